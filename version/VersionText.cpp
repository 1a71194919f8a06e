/*
 * Reduces a dotted version text to its first two numbers, by way of a splitter and a strict
 * integer parser. MajorMinorVersion cuts a part off the front twice, parses each with 0 as the
 * fallback and prints the pair, so malformed input still gives a well-formed result. Nothing is
 * kept between calls.
 */
#include "VersionText.h"

#include <cstdio>

void SplitAt(const std::string &text, const std::string &separator, std::string &head, std::string &rest)
{
    // Work on copies: `head` or `rest` may alias `text`.
    std::string newHead = text;
    std::string newRest;
    const std::size_t found = separator.empty() ? std::string::npos : text.find(separator);
    if (found != std::string::npos) {
        newHead = text.substr(0, found);
        if (found + separator.size() <= text.size())
            newRest = text.substr(found + separator.size());
    }
    head = std::move(newHead);
    rest = std::move(newRest);
}

std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback)
{
    std::size_t at = 0;
    while (at < text.size() && text[at] == ' ')
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    bool hex = false;
    if (at < text.size() && text[at] == '$') {
        hex = true;
        ++at;
    } else if (at + 1 < text.size() && text[at] == '0' && text[at + 1] == 'x') { // "0X" is no prefix
        hex = true;
        at += 2;
    }
    // No digits follow the sign or prefix: "", "-", "$" and "0x" end here.
    if (at == text.size())
        return fallback;

    std::uint64_t value = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return fallback;
        value = value * (hex ? 16u : 10u) + digit;
        // Checked after each digit, so the next multiplication starts from at most 0xFFFFFFFF and
        // cannot overflow 64 bits.
        if (value > 0xFFFFFFFFull)
            return fallback;
    }

    if (hex) {
        // A hexadecimal text is a 32-bit pattern; the sign applies to what that pattern means.
        const std::uint32_t pattern = static_cast<std::uint32_t>(value);
        // Unsigned negation wraps: "-$1" gives the pattern 0xFFFFFFFF, which is -1, and
        // "-$FFFFFFFF" gives 1.
        return static_cast<std::int32_t>(negative ? 0u - pattern : pattern);
    }
    if (negative) {
        // The negative range reaches one further, so "-2147483648" is accepted; negating it as
        // unsigned avoids signed overflow.
        if (value > 0x80000000ull)
            return fallback;
        return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(value));
    }
    if (value > 0x7FFFFFFFull)
        return fallback;
    return static_cast<std::int32_t>(value);
}

std::string MajorMinorVersion(const std::string &version)
{
    std::string rest = version;
    std::string head;
    SplitAt(rest, ".", head, rest);
    const std::int32_t major = StrToIntDef(head, 0);
    SplitAt(rest, ".", head, rest);
    const std::int32_t minor = StrToIntDef(head, 0);
    // Two numbers of up to 11 characters, the dot and the NUL need at most 24 bytes.
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d", static_cast<int>(major), static_cast<int>(minor));
    return text;
}
