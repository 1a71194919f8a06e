#include "AnsiText.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace {

bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// UTF-16 units handed to Windows at a time: a buffer on the stack, and every length far from INT_MAX
// whatever the size of the text. Two are left for a character's surrogate pair.
constexpr std::size_t RunUnits = 4096;

// Characters decoded from UTF-8 and not yet converted.
struct WideRun {
    wchar_t units[RunUnits + 2];
    std::size_t size = 0;
};

// The length of the well-formed UTF-8 character at text[at], with its code point; 0 when none starts there
// (a stray continuation byte, an overlong form, a surrogate, a character cut short, a byte never in UTF-8).
std::size_t utf8Character(std::string_view text, std::size_t at, char32_t &codePoint)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
        smallest = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - at < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if ((next & 0xC0u) != 0x80u)
            return 0;
        value = (value << 6) | (next & 0x3Fu);
    }
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    codePoint = value;
    return length;
}

// Appends the run in the ANSI code page to `to`, and empties it.
void appendAnsi(WideRun &wide, std::string &to)
{
    if (wide.size == 0)
        return;
    // NOTE: WC_NO_BEST_FIT_CHARS: without it Windows writes a lookalike where it knows one ("A" for "Ā" in
    // 1252), and the caller could not tell it from the real character.
    const DWORD flags = WC_NO_BEST_FIT_CHARS;
    const int units = static_cast<int>(wide.size);
    wide.size = 0;
    // A UTF-16 unit takes at most two bytes in an ANSI code page (a UTF-8 one never comes here): one call
    // mostly does, and asking for the length first would take twice the time.
    const std::size_t at = to.size();
    to.resize(at + 2 * static_cast<std::size_t>(units));
    int length = WideCharToMultiByte(CP_ACP, flags, wide.units, units, to.data() + at, 2 * units, nullptr, nullptr);
    if (length <= 0) {
        length = WideCharToMultiByte(CP_ACP, flags, wide.units, units, nullptr, 0, nullptr, nullptr);
        if (length <= 0)
            throw std::runtime_error("a text cannot be converted into the ANSI code page");
        to.resize(at + static_cast<std::size_t>(length));
        WideCharToMultiByte(CP_ACP, flags, wide.units, units, to.data() + at, length, nullptr, nullptr);
    }
    to.resize(at + static_cast<std::size_t>(length));
}

} // namespace

std::string_view ansiFromUtf8(std::string_view utf8, std::string &buffer)
{
    if (isAscii(utf8) || GetACP() == CP_UTF8)
        return utf8;
    buffer.clear();
    WideRun wide;
    for (std::size_t at = 0; at < utf8.size();) {
        char32_t codePoint = 0;
        const std::size_t length = utf8Character(utf8, at, codePoint);
        if (length == 0) {
            appendAnsi(wide, buffer);
            buffer += utf8[at++];
            continue;
        }
        if (codePoint < 0x10000) {
            wide.units[wide.size++] = static_cast<wchar_t>(codePoint);
        } else {
            wide.units[wide.size++] = static_cast<wchar_t>(0xD800 + ((codePoint - 0x10000) >> 10));
            wide.units[wide.size++] = static_cast<wchar_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
        }
        at += length;
        if (wide.size >= RunUnits) // only ever after a whole character
            appendAnsi(wide, buffer);
    }
    appendAnsi(wide, buffer);
    return buffer;
}

const std::string *utf8FromAnsi(const std::string &ansi, std::string &buffer)
{
    if (isAscii(ansi) || GetACP() == CP_UTF8)
        return &ansi;
    // A byte of the code page takes at most three of UTF-8.
    if (ansi.size() > static_cast<std::size_t>(INT_MAX / 3))
        return nullptr;
    const int length = static_cast<int>(ansi.size());
    const int units = MultiByteToWideChar(CP_ACP, 0, ansi.data(), length, nullptr, 0);
    if (units <= 0)
        return nullptr;
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), length, wide.data(), units);
    const int utf8Length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
    if (utf8Length <= 0)
        return nullptr;
    buffer.assign(static_cast<std::size_t>(utf8Length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, buffer.data(), utf8Length, nullptr, nullptr);
    return &buffer;
}
