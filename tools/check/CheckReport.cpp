// The report of a run as a table for people and as JSON for scripts.
#include "ConnectorCheck.h"

#include <algorithm>
#include <cstdio>

namespace ConnectorCheck {

namespace {

// Only ASCII letters change, whatever the locale: "pass" becomes "PASS", and other bytes stay as
// they are.
std::string upper(const char *text)
{
    std::string result = text;
    for (char &c : result)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return result;
}

// Text already as wide as the column comes back whole, so a long value pushes the line out instead
// of being cut. The width counts bytes.
std::string padded(std::string text, std::size_t width)
{
    if (text.size() < width)
        text.append(width - text.size(), ' ');
    return text;
}

// Three decimals keep single microseconds visible: 1500 gives "1.500".
std::string milliseconds(double microseconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", microseconds / 1000.0);
    return text;
}

// The length of the UTF-8 sequence at `at` when it is a valid one, otherwise 0.
std::size_t utf8Length(const std::string &text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned codePoint = 0;
    if (lead < 0x80)
        return 1;
    // C0 and C1 are left out because they could only spell ASCII in two bytes, and leads above F4
    // would pass U+10FFFF. The mask keeps the lead's payload bits.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, codePoint = lead & 0x1Fu;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, codePoint = lead & 0x0Fu;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, codePoint = lead & 0x07u;
    else
        return 0;
    // A sequence cut off by the end of the text is invalid. The subtraction cannot wrap, as the
    // caller passes an `at` inside the text.
    if (text.size() - at < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
        // sign.
        codePoint = codePoint << 6 | (byte(at + i) & 0x3Fu);
    }
    // Refuses values written longer than needed, the surrogates and anything past U+10FFFF. Two
    // bytes need no such test, since a lead of C2 or more already gives at least 0x80.
    if ((length == 3 && (codePoint < 0x800 || (codePoint >= 0xD800 && codePoint <= 0xDFFF)))
        || (length == 4 && (codePoint < 0x10000 || codePoint > 0x10FFFF)))
        return 0;
    return length;
}

// Returns the text with its quotes. Whatever bytes come in, the result is valid UTF-8, so a
// message in another encoding cannot spoil the whole JSON document.
std::string jsonString(const std::string &text)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else if (c >= 0x80) {
            const std::size_t length = utf8Length(text, i);
            if (length == 0) {
                out += "\xEF\xBF\xBD"; // U+FFFD
                // Only one byte is given up, then reading resumes at the next. E2 82 41 therefore
                // gives two replacement characters and an intact "A".
                ++i;
                continue;
            }
            out.append(text, i, length);
            i += length;
            continue;
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    return out + "\"";
}

std::string jsonNumber(double value)
{
    char text[40];
    // Seventeen significant digits let a reader get back exactly the same double; 0.1 is written
    // as 0.10000000000000001.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

} // namespace

std::string formatTable(const Report &report)
{
    std::string out = "duDiruVIZ-check " + report.library + "\n";
    out += "settings: " + (report.settingsFolder.empty() ? std::string("none (probes only)") : report.settingsFolder) + "\n\n";
    // The length of the heading "CHECK", so that the column fits it even when every id is shorter.
    std::size_t idWidth = 5;
    for (const Check &check : report.checks)
        idWidth = std::max(idWidth, check.id.size());
    out += padded("CHECK", idWidth) + "  RESULT  REASON\n";
    // Indexed by the numeric value of Status. The summary line below reads the slots as pass,
    // warn, fail and skipped, so the enum must keep that order and stay within 0 to 3.
    int counts[4] = {};
    for (const Check &check : report.checks) {
        ++counts[static_cast<int>(check.status)];
        out += padded(check.id, idWidth) + "  " + padded(upper(statusName(check.status)), 6) + "  " + check.reason + "\n";
    }
    out += "\n" + std::to_string(counts[0]) + " pass, " + std::to_string(counts[1]) + " warn, "
        + std::to_string(counts[2]) + " fail, " + std::to_string(counts[3]) + " skipped\n";
    // Without a single call, as when the library could not be loaded, the table of times is left
    // out, heading included.
    bool anyCalls = false;
    for (const CallTimes &times : report.callTimes)
        anyCalls = anyCalls || times.calls > 0;
    if (!anyCalls)
        return out;
    out += "\n" + padded("CALL", 17) + "   CALLS   MEAN ms  LONGEST ms\n";
    for (const CallTimes &times : report.callTimes) {
        // Also keeps the mean below from dividing by zero.
        if (times.calls == 0)
            continue;
        char line[128];
        // The widths match the heading above: 17 for the name, then 7, 9 and 11, each after one
        // space. A change to one needs the same change to the other.
        std::snprintf(line, sizeof line, "%-17s %7llu %9s %11s\n", times.entry.c_str(),
                      static_cast<unsigned long long>(times.calls),
                      milliseconds(times.totalMicroseconds / static_cast<double>(times.calls)).c_str(),
                      milliseconds(times.longestMicroseconds).c_str());
        out += line;
    }
    return out;
}

std::string formatJson(const Report &report)
{
    std::string out = "{\n  \"library\": " + jsonString(report.library) + ",\n  \"settings\": "
        + (report.settingsFolder.empty() ? std::string("null") : jsonString(report.settingsFolder)) + ",\n";
    // Warnings and skipped checks still count as "pass" here; only a failed check makes the result
    // "fail".
    out += "  \"result\": " + jsonString(report.anyFailed() ? "fail" : "pass") + ",\n  \"checks\": [";
    for (std::size_t i = 0; i < report.checks.size(); ++i) {
        const Check &check = report.checks[i];
        // The comma goes before each element but the first, so none trails after the last, and an
        // empty list is still a valid array.
        out += i == 0 ? "\n" : ",\n";
        out += "    {\"id\": " + jsonString(check.id) + ", \"status\": " + jsonString(statusName(check.status))
            + ", \"reason\": " + jsonString(check.reason) + ", \"title\": " + jsonString(check.title) + ", \"figures\": {";
        for (std::size_t f = 0; f < check.figures.size(); ++f)
            out += (f == 0 ? "" : ", ") + jsonString(check.figures[f].first) + ": " + jsonNumber(check.figures[f].second);
        out += "}}";
    }
    out += "\n  ],\n  \"calls\": [";
    for (std::size_t i = 0; i < report.callTimes.size(); ++i) {
        const CallTimes &times = report.callTimes[i];
        out += i == 0 ? "\n" : ",\n";
        // Entry points that were not called are listed too, with 0 calls, unlike in the table.
        out += "    {\"entry\": " + jsonString(times.entry) + ", \"calls\": " + std::to_string(times.calls)
            + ", \"totalMicroseconds\": " + jsonNumber(times.totalMicroseconds)
            + ", \"longestMicroseconds\": " + jsonNumber(times.longestMicroseconds) + "}";
    }
    out += "\n  ]\n}\n";
    return out;
}

} // namespace ConnectorCheck
