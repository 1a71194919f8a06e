// Reading 8-bit text as UTF-16 the one way both the version reader (the keys of a query) and the
// versionblock tool (the keys and values it writes) take it, so a key is found by the bytes it was written
// from. Header-only and without dependencies, since the tool links no library.
#pragma once

#include <cstdint>

namespace Utf8 {

// Decodes the sequence at `at` (before `end`, which must lie past `at`) into one or two UTF-16 units,
// moves `at` past it and returns how many units it wrote. Only the shortest form of a code point up to
// U+10FFFF that is no surrogate counts as a sequence; any other byte (a lone continuation byte, a lead
// byte without all its continuation bytes, an overlong form, an encoded surrogate, a code point above
// U+10FFFF) is taken by itself as the Latin-1 character it would be, so no text is refused for its bytes.
inline int Decode(const char *&at, const char *end, char16_t units[2])
{
    const auto byte = [](const char *p) { return static_cast<std::uint8_t>(*p); };
    const std::uint8_t lead = byte(at);
    std::uint32_t codePoint = lead;
    int extra = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
        extra = 1, codePoint = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF)
        extra = 2, codePoint = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4)
        extra = 3, codePoint = lead & 0x07;
    bool valid = extra > 0 && end - at > extra;
    for (int i = 1; valid && i <= extra; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            valid = false;
        else
            codePoint = codePoint << 6 | (byte(at + i) & 0x3F);
    }
    // C0 and C1 never lead, so two bytes are never overlong; three and four bytes can be.
    if (valid && ((extra == 2 && (codePoint < 0x800 || (codePoint >= 0xD800 && codePoint <= 0xDFFF))) ||
                  (extra == 3 && (codePoint < 0x10000 || codePoint > 0x10FFFF))))
        valid = false;
    if (!valid) {
        ++at;
        units[0] = lead;
        return 1;
    }
    at += extra + 1;
    if (codePoint >= 0x10000) {
        codePoint -= 0x10000;
        units[0] = static_cast<char16_t>(0xD800 + (codePoint >> 10));
        units[1] = static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
        return 2;
    }
    units[0] = static_cast<char16_t>(codePoint);
    return 1;
}

} // namespace Utf8
