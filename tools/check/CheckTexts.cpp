/*
 * Text helpers for the checks: some shape values for a verdict's reason, others pick apart a
 * delivered row or a line of the settings. They work on their arguments alone and share no state.
 */
#include "Verdict.h"

#include <algorithm>
#include <cstdio>

namespace ConnectorCheck::Detail {

std::string quotedText(std::string_view text)
{
    constexpr std::size_t Longest = 120;
    std::string line;
    // Line breaks and tabs become spaces, so the quoted text stays on one line of the report.
    for (char c : text.substr(0, Longest))
        line += (c == '\r' || c == '\n' || c == '\t') ? ' ' : c;
    return "\"" + line + (text.size() > Longest ? "...\"" : "\"");
}

std::string countText(std::uint64_t count, const char *one, const char *many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string mebibytes(std::int64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

// Fields count from 0 and are split at tabs: field 1 of "a\tb" is "b". A field past the end reads
// as empty, just like an empty one.
std::string fieldOf(const std::string &row, std::size_t field)
{
    std::size_t start = 0;
    for (std::size_t i = 0; i < field; ++i) {
        start = row.find('\t', start);
        if (start == std::string::npos)
            return std::string();
        ++start;
    }
    const std::size_t end = row.find('\t', start);
    return row.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool isPasswordLine(const std::string &line)
{
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos)
        return false;
    std::string name = line.substr(0, equals);
    // A name of blanks only ends up empty here, and the next line then leaves it so.
    name.erase(0, name.find_first_not_of(" \t"));
    name.erase(name.find_last_not_of(" \t") + 1);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return name == "password";
}

bool hasStatement(const std::string &text)
{
    return text.find_first_not_of(" \t\r\n") != std::string::npos;
}

} // namespace ConnectorCheck::Detail
