#include "RowText.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

void RowText::separate()
{
    if (fields_++ > 0)
        bytes_ += '\t';
}

void RowText::appendNull()
{
    separate();
    bytes_ += "\\N";
}

namespace {

bool needsEscape(char c)
{
    return c == '\\' || c == '\t' || c == '\n' || c == '\r';
}

// Whether any of the eight bytes of `word` may need an escape: a byte below 0x0E (TAB, LF and CR among
// them) or a backslash. Exact about there being none, which is what lets whole words go by.
bool mayNeedEscape(std::uint64_t word)
{
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    const std::uint64_t low = (word - ones * 0x0E) & ~word & highs;
    const std::uint64_t backslashes = word ^ (ones * '\\');
    const std::uint64_t backslash = (backslashes - ones) & ~backslashes & highs;
    return (low | backslash) != 0;
}

// The first byte of text[from, size) that needs an escape, or size. Rows are mostly plain text: it goes
// by eight bytes at a time.
std::size_t findEscape(std::string_view text, std::size_t from)
{
    const char *const bytes = text.data();
    std::size_t i = from;
    for (; text.size() - i >= 8; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        if (mayNeedEscape(word))
            for (std::size_t k = i; k < i + 8; ++k)
                if (needsEscape(bytes[k]))
                    return k;
    }
    for (; i < text.size(); ++i)
        if (needsEscape(bytes[i]))
            return i;
    return text.size();
}

char escapeLetter(char c)
{
    switch (c) {
    case '\t': return 't';
    case '\n': return 'n';
    case '\r': return 'r';
    default: return c; // the backslash
    }
}

} // namespace

void RowText::appendText(std::string_view text)
{
    separate();
    appendEscaped(bytes_, text);
}

void RowText::appendBinary(std::string_view bytes)
{
    separate();
    if (binaryAsIs_)
        bytes_.append(bytes);
    else
        appendEscaped(bytes_, bytes);
}

void RowText::appendEscaped(std::string &to, std::string_view text)
{
    std::size_t plainFrom = 0;
    for (std::size_t i = findEscape(text, 0); i < text.size(); i = findEscape(text, plainFrom)) {
        to.append(text.data() + plainFrom, i - plainFrom);
        to += '\\';
        to += escapeLetter(text[i]);
        plainFrom = i + 1;
    }
    to.append(text.data() + plainFrom, text.size() - plainFrom);
}

bool RowText::deliver(QvRowCallback callback, std::string &message) const
{
    if (bytes_.size() > static_cast<std::size_t>(INT32_MAX)) {
        message = "a row is longer than 2 GiB and cannot be delivered";
        return false;
    }
    if (callback != nullptr)
        callback(0, bytes_.data(), static_cast<std::int32_t>(bytes_.size()));
    return true;
}

FieldRange fieldRange(std::int32_t keyField, int fieldCount)
{
    if (keyField < 0)
        return {0, fieldCount};
    if (keyField >= fieldCount) // no such field (a statement without rows has none): nothing to show
        return {fieldCount, fieldCount};
    return {keyField, keyField + 1};
}

bool keyFieldFits(std::int32_t keyField, int fieldCount, std::string &message)
{
    if (keyField < fieldCount)
        return true;
    char text[160];
    std::snprintf(text, sizeof text, "key field %d is past the last field: the result has %d field%s, counted from 0",
                  static_cast<int>(keyField), fieldCount, fieldCount == 1 ? "" : "s");
    message = text;
    return false;
}

namespace {

std::string stoppedAtMaximum(std::int32_t maxRows)
{
    char text[64];
    std::snprintf(text, sizeof text, "stopped at the maximum of %d row%s; ", static_cast<int>(maxRows),
                  maxRows == 1 ? "" : "s");
    return text;
}

} // namespace

std::string stoppedAtMaximumMessage(std::int32_t maxRows, const std::string &error)
{
    return stoppedAtMaximum(maxRows) + "reading on failed: " + error;
}

std::string stoppedAtMaximumMessage(std::int32_t maxRows)
{
    return stoppedAtMaximum(maxRows) + "the result has more";
}

std::string ranOnAfterKeyFieldNote(const std::string &laterError)
{
    return laterError.empty() ? "; the statement still ran to its end"
                              : "; the statement still ran, and failed: " + laterError;
}
