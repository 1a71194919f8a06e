// versionblock: writes a version block (the 32-bit UTF-16 VS_VERSIONINFO layout, byte for byte as a PE
// file's version resource holds it) and, for ELF targets, a C source that puts it in a "VersionInfo" note.
//
//   versionblock --file-version TEXT [--language HEX4] [--code-page HEX4] [--string KEY=VALUE]...
//                [--table HEX8 [--string KEY=VALUE]...]... [--value-length-in-bytes]
//                [--block FILE] [--note-source FILE]
//
// --file-version  the version text: its first four numbers (any non-digits between them) make the fixed
//                 file and product versions; it is also the first string table's "FileVersion" unless
//                 that table gives one with --string.
// --language, --code-page  the first string table (default 0409 and 04B0).
// --table         starts a further string table, e.g. 041304E4; the --string options after it go there.
// --value-length-in-bytes  write a text's wValueLength as a byte count, as some resource compilers do,
//                 instead of a count of characters.
// --block         the raw block.  --note-source  a C file whose only content is the ELF note
//                 (section .note.versioninfo, type SHT_NOTE, owner "VersionInfo", type 1).
#include "Utf8.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace {

struct StringTable {
    std::string key; // language + code page, eight hex digits
    std::vector<std::pair<std::string, std::string>> strings;
};

struct Options {
    std::string fileVersion;
    bool haveFileVersion = false;
    std::vector<StringTable> tables{StringTable{"040904B0", {}}};
    bool valueLengthInBytes = false;
    std::string blockPath;
    std::string notePath;
};

[[noreturn]] void fail(const std::string &message)
{
    std::cerr << "versionblock: " << message << '\n';
    std::exit(2);
}

bool isHex(const std::string &text, std::size_t digits)
{
    if (text.size() != digits)
        return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

std::string upper(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool sameKey(const std::string &a, const std::string &b)
{
    return upper(a) == upper(b);
}

// UTF-8 to UTF-16; bytes that are not valid UTF-8 are taken as Latin-1, as the version reader takes the
// keys of a query.
std::u16string toUtf16(const std::string &text)
{
    std::u16string out;
    const char *at = text.data();
    const char *const end = at + text.size();
    while (at < end) {
        char16_t units[2];
        const int count = Utf8::Decode(at, end, units);
        out.append(units, static_cast<std::size_t>(count));
    }
    return out;
}

class Writer {
public:
    std::vector<std::uint8_t> bytes;

    void u16(std::uint32_t value)
    {
        bytes.push_back(static_cast<std::uint8_t>(value));
        bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    void u32(std::uint32_t value)
    {
        u16(value & 0xFFFF);
        u16(value >> 16);
    }
    void text(const std::u16string &text)
    {
        for (char16_t unit : text)
            u16(unit);
        u16(0);
    }
    void align()
    {
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
    }
    void setU16(std::size_t at, std::size_t value)
    {
        if (value > 0xFFFF)
            fail("the version block would be larger than 65535 bytes");
        bytes[at] = static_cast<std::uint8_t>(value);
        bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
    }

    // Starts a node; `end` patches its wLength once its value and children are written.
    std::size_t begin(std::uint32_t valueLength, std::uint32_t type, const std::string &key)
    {
        align();
        const std::size_t start = bytes.size();
        u16(0);
        u16(valueLength);
        u16(type);
        text(toUtf16(key));
        align();
        return start;
    }
    void end(std::size_t start) { setU16(start, bytes.size() - start); }
};

std::vector<std::uint8_t> buildBlock(const Options &options)
{
    std::uint32_t numbers[4] = {0, 0, 0, 0};
    int count = 0;
    for (std::size_t i = 0; i < options.fileVersion.size() && count < 4;) {
        if (!std::isdigit(static_cast<unsigned char>(options.fileVersion[i]))) {
            ++i;
            continue;
        }
        std::uint32_t value = 0;
        while (i < options.fileVersion.size() && std::isdigit(static_cast<unsigned char>(options.fileVersion[i]))) {
            value = value * 10 + static_cast<std::uint32_t>(options.fileVersion[i] - '0');
            if (value > 0xFFFF)
                fail("a version number is above 65535: " + options.fileVersion);
            ++i;
        }
        numbers[count++] = value;
    }

    Writer out;
    const std::size_t root = out.begin(52, 0, "VS_VERSION_INFO");
    // VS_FIXEDFILEINFO
    out.u32(0xFEEF04BD);
    out.u32(0x00010000);
    for (int twice = 0; twice < 2; ++twice) { // file version, then product version
        out.u32(numbers[0] << 16 | numbers[1]);
        out.u32(numbers[2] << 16 | numbers[3]);
    }
    out.u32(0x3F);      // dwFileFlagsMask
    out.u32(0);         // dwFileFlags
    out.u32(0x40004);   // VOS_NT_WINDOWS32
    out.u32(2);         // VFT_DLL
    out.u32(0);         // dwFileSubtype
    out.u32(0);         // dwFileDateMS
    out.u32(0);         // dwFileDateLS

    const std::size_t stringInfo = out.begin(0, 1, "StringFileInfo");
    for (std::size_t t = 0; t < options.tables.size(); ++t) {
        auto strings = options.tables[t].strings;
        if (t == 0) {
            bool given = false;
            // Keys match without regard to case, as readers look them up.
            for (const auto &entry : strings)
                given = given || sameKey(entry.first, "FileVersion");
            if (!given)
                strings.insert(strings.begin(), {"FileVersion", options.fileVersion});
        }
        const std::size_t table = out.begin(0, 1, options.tables[t].key);
        for (const auto &[key, value] : strings) {
            const std::u16string text = toUtf16(value);
            const std::size_t characters = text.size() + 1; // with the NUL
            const std::size_t node =
                out.begin(static_cast<std::uint32_t>(options.valueLengthInBytes ? 2 * characters : characters), 1, key);
            if (characters > 0x7FFF)
                fail("a string value is too long: " + key);
            out.text(text);
            out.end(node);
        }
        out.end(table);
    }
    out.end(stringInfo);

    const std::size_t varInfo = out.begin(0, 1, "VarFileInfo");
    const std::size_t var = out.begin(static_cast<std::uint32_t>(4 * options.tables.size()), 0, "Translation");
    for (const auto &table : options.tables) {
        const auto language = static_cast<std::uint32_t>(std::stoul(table.key.substr(0, 4), nullptr, 16));
        const auto codePage = static_cast<std::uint32_t>(std::stoul(table.key.substr(4, 4), nullptr, 16));
        out.u16(language);
        out.u16(codePage);
    }
    out.end(var);
    out.end(varInfo);
    out.end(root);
    return out.bytes;
}

void writeFile(const std::string &path, const std::string &content)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
    file.close();
    if (!file)
        fail("cannot write " + path);
}

std::string noteSource(const std::vector<std::uint8_t> &block)
{
    std::string source =
        "/* Written by versionblock: this library's version block as an ELF note. */\n"
        "typedef int version_note_only;\n"
        "__asm__(\n"
        "    \".pushsection .note.versioninfo,\\\"a\\\",%note\\n\"\n"
        "    \".balign 4\\n\"\n"
        "    \".long 12\\n\"\n"
        "    \".long " + std::to_string(block.size()) + "\\n\"\n"
        "    \".long 1\\n\"\n"
        "    \".asciz \\\"VersionInfo\\\"\\n\"\n"
        "    \".balign 4\\n\"\n";
    for (std::size_t i = 0; i < block.size(); i += 16) {
        source += "    \".byte ";
        for (std::size_t k = i; k < block.size() && k < i + 16; ++k) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%s0x%02x", k == i ? "" : ",", block[k]);
            source += hex;
        }
        source += "\\n\"\n";
    }
    source += "    \".balign 4\\n\"\n"
              "    \".popsection\\n\");\n";
    return source;
}

Options parse(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                fail(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--file-version") {
            options.fileVersion = value();
            options.haveFileVersion = true;
        } else if (arg == "--language" || arg == "--code-page") {
            const std::string hex = upper(value());
            if (!isHex(hex, 4))
                fail(arg + " takes four hexadecimal digits, not " + hex);
            if (options.tables.size() != 1)
                fail(arg + " must come before --table");
            options.tables[0].key.replace(arg == "--language" ? 0 : 4, 4, hex);
        } else if (arg == "--table") {
            const std::string hex = upper(value());
            if (!isHex(hex, 8))
                fail("--table takes eight hexadecimal digits, not " + hex);
            options.tables.push_back({hex, {}});
        } else if (arg == "--string") {
            const std::string pair = value();
            const std::size_t equals = pair.find('=');
            if (equals == std::string::npos || equals == 0)
                fail("--string takes KEY=VALUE, not " + pair);
            options.tables.back().strings.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
        } else if (arg == "--value-length-in-bytes") {
            options.valueLengthInBytes = true;
        } else if (arg == "--block") {
            options.blockPath = value();
        } else if (arg == "--note-source") {
            options.notePath = value();
        } else {
            fail("unknown argument " + arg);
        }
    }
    if (!options.haveFileVersion)
        fail("--file-version is required");
    if (options.blockPath.empty() && options.notePath.empty())
        fail("nothing to write: give --block and/or --note-source");
    return options;
}

} // namespace

int main(int argc, char **argv)
{
    const Options options = parse(argc, argv);
    const std::vector<std::uint8_t> block = buildBlock(options);
    if (!options.blockPath.empty())
        writeFile(options.blockPath, std::string(block.begin(), block.end()));
    if (!options.notePath.empty())
        writeFile(options.notePath, noteSource(block));
    return 0;
}
