// The program's one reading and writing of UTF-8: the version reader (the keys of a query, the values it
// gives back), the versionblock tool (the keys and values it writes) and the rows area (which bytes of a
// row show as characters) all take a sequence by the same rules, so a key is found by the bytes it was
// written from and a row shows as characters exactly the bytes the reader would take as such.
// Header-only and without dependencies, since the tool links no library.
#pragma once

#include <cstdint>

namespace Utf8 {

// The length (1 to 4) of the UTF-8 sequence that begins at `at` (before `end`, which must lie past `at`),
// with the code point it encodes in `codePoint`; 0 when the bytes there begin none, and then `codePoint` is
// left as it was. Only the shortest form of a code point up to U+10FFFF that is no surrogate counts: a lone
// continuation byte, a lead byte without all its continuation bytes, an overlong form, an encoded surrogate
// and a code point above U+10FFFF begin no sequence.
inline int SequenceAt(const char *at, const char *end, char32_t &codePoint)
{
    const auto byte = [](const char *p) { return static_cast<std::uint8_t>(*p); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    int length;
    char32_t value;
    // C0 and C1 never lead, so two bytes are never overlong; three and four bytes can be.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, value = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, value = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, value = lead & 0x07;
    else
        return 0;
    if (end - at < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        value = value << 6 | (byte(at + i) & 0x3F);
    }
    if ((length == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) ||
        (length == 4 && (value < 0x10000 || value > 0x10FFFF)))
        return 0;
    codePoint = value;
    return length;
}

// Decodes the sequence at `at` (before `end`, which must lie past `at`) into one or two UTF-16 units,
// moves `at` past it and returns how many units it wrote. A byte that begins no sequence (see SequenceAt)
// is taken by itself as the Latin-1 character it would be, so no text is refused for its bytes.
inline int Decode(const char *&at, const char *end, char16_t units[2])
{
    char32_t codePoint = 0;
    const int length = SequenceAt(at, end, codePoint);
    if (length == 0) {
        units[0] = static_cast<std::uint8_t>(*at);
        ++at;
        return 1;
    }
    at += length;
    if (codePoint >= 0x10000) {
        codePoint -= 0x10000;
        units[0] = static_cast<char16_t>(0xD800 + (codePoint >> 10));
        units[1] = static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
        return 2;
    }
    units[0] = static_cast<char16_t>(codePoint);
    return 1;
}

// Writes the UTF-8 form of `codePoint` to `out` (room for four bytes) and returns how many bytes it wrote.
// A surrogate or a number above U+10FFFF, which no sequence may encode, is written as U+FFFD, so that what
// is written always reads back as characters.
inline int Encode(char32_t codePoint, char *out)
{
    if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF)
        codePoint = 0xFFFD;
    if (codePoint < 0x80) {
        out[0] = static_cast<char>(codePoint);
        return 1;
    }
    if (codePoint < 0x800) {
        out[0] = static_cast<char>(0xC0 | codePoint >> 6);
        out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 2;
    }
    if (codePoint < 0x10000) {
        out[0] = static_cast<char>(0xE0 | codePoint >> 12);
        out[1] = static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
        out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | codePoint >> 18);
    out[1] = static_cast<char>(0x80 | (codePoint >> 12 & 0x3F));
    out[2] = static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
    out[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 4;
}

} // namespace Utf8
