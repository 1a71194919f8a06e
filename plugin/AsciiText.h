// Names and keywords compared without regard to case, in ASCII only.
//
// The C library's case mapping follows the process locale, which the console takes from the user: in a
// Turkish one, "I" and "i" are no pair, and "DRIVERNAME" would not name "DriverName".
#pragma once

#include <algorithm>
#include <string_view>

inline char asciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline bool sameTextIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
           && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiUpper(x) == asciiUpper(y); });
}
