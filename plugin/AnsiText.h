// The contract's texts between the ANSI code page and UTF-8, for a driver whose database keeps and expects
// UTF-8 (SQLite).
//
// The contract's texts are 8-bit texts in the ANSI code page, both ways. On Linux that code page is UTF-8,
// so such a database's texts pass as they are and nothing here costs a thing. On Windows it is the system's
// code page (1252, 932, ...): AnsiText_win.cpp converts. A driver whose client already speaks the code page
// (ODBC's ANSI calls) has no use for this.
#pragma once

#include <string>
#include <string_view>

#ifdef _WIN32

// Known when the library is built: whether every text passes as it is.
inline constexpr bool AnsiTextIsUtf8 = false;

// `utf8` in the ANSI code page: `utf8` itself where that changes nothing (ASCII, or a system whose code page
// is UTF-8), otherwise a view of `buffer`, which holds the conversion.
//  - A character the code page lacks becomes the code page's default character, as Windows' own ANSI
//    functions give it: never a best-fit lookalike, which would pass for another character.
//  - A byte that is not part of a well-formed UTF-8 character stays that byte: bytes a text column holds
//    without being UTF-8 (say, written in the code page by another program) reach the caller as they are.
std::string_view ansiFromUtf8(std::string_view utf8, std::string &buffer);

// `ansi` in UTF-8: `ansi` itself where that changes nothing, otherwise `buffer`, which holds the conversion.
// Null when the text is too long for Windows to convert (past INT_MAX / 3 bytes, about 680 MiB).
const std::string *utf8FromAnsi(const std::string &ansi, std::string &buffer);

#else

inline constexpr bool AnsiTextIsUtf8 = true;

inline std::string_view ansiFromUtf8(std::string_view utf8, std::string &)
{
    return utf8;
}

inline const std::string *utf8FromAnsi(const std::string &ansi, std::string &)
{
    return &ansi;
}

#endif
