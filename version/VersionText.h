// Cutting a text at a separator, reading an integer the way the version check expects, and reducing a
// dotted version to major.minor. Texts are 8-bit strings held as bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Cuts `text` at the first occurrence of `separator`: `head` gets what comes before it, `rest` what comes
// after it. Without the separator (or with an empty one) `head` is the whole text and `rest` is empty.
// `rest` (or `head`) may be the very variable passed as `text`, so a caller can take the head off the front.
void SplitAt(const std::string &text, const std::string &separator, std::string &head, std::string &rest);

// "1.0.7.12" -> "1.0". A part that is not an integer counts as 0, so "1, 0, 0, 0" -> "0.0".
std::string MajorMinorVersion(const std::string &version);

// Leading spaces, one optional sign, then decimal digits, or hexadecimal digits (either case) after "$" or
// "0x", whose x is lower-case only. Anything else (nothing at all, "0X1F", trailing spaces, a value that
// does not fit in 32 bits) gives `fallback`. Hexadecimal takes any 32-bit pattern, so "$FFFFFFFF" is -1.
std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback);
