#include "../TemporaryFolder.h"
#include "VersionFixtures.h"
#include "VersionResource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

TEST(Versionblock, WritesWhatWindresWrites)
{
    const Bytes dll = readBytes(fixturePath("pe32_twin.dll"));
    const Bytes ours = readBytes(fixturePath("twin.bin"));
    ASSERT_FALSE(dll.empty());
    ASSERT_FALSE(ours.empty());
    MemorySource source(dll);
    const auto found = VersionResource::FindVersionBlock(source);
    ASSERT_TRUE(found);
    const Bytes theirs(dll.begin() + static_cast<std::ptrdiff_t>(found->offset),
                       dll.begin() + static_cast<std::ptrdiff_t>(found->offset + found->length));
    EXPECT_EQ(theirs, ours);
}

// The wValueLength of the string node whose key is `key`, found by its UTF-16 key.
std::uint16_t valueLengthOf(const Bytes &block, const std::u16string &key)
{
    Bytes pattern;
    for (char16_t unit : key) {
        pattern.push_back(static_cast<std::uint8_t>(unit));
        pattern.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    pattern.insert(pattern.end(), {0, 0});
    const auto at = std::search(block.begin(), block.end(), pattern.begin(), pattern.end());
    if (at == block.end() || at - block.begin() < 6)
        return 0xFFFF;
    return getU16(block, static_cast<std::size_t>(at - block.begin()) - 4);
}

TEST(Versionblock, CountsCharactersOrBytesAsAsked)
{
    // "2.0.0.0" and "1.0.3.7" are seven characters and a NUL.
    const Bytes characters = readBytes(fixturePath("fixture_version_elf_english_version.bin"));
    const Bytes bytes = readBytes(fixturePath("fixture_version_elf_bytes_version.bin"));
    ASSERT_FALSE(characters.empty());
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(valueLengthOf(characters, u"FileVersion"), 8u);
    EXPECT_EQ(valueLengthOf(bytes, u"FileVersion"), 16u);
    EXPECT_EQ(valueLengthOf(bytes, u"ProductName"), 24u); // "byte counts"
    // The block's first word is its length, and the file holds exactly the block.
    EXPECT_EQ(getU16(characters, 0), characters.size());
    EXPECT_EQ(getU16(bytes, 0), bytes.size());
}

TEST(Versionblock, PutsTheNoteInANoteSectionInsideANoteSegment)
{
    for (const char *file : {"fixture_version_elf_english.so", "elf32_version.so"}) {
        SCOPED_TRACE(file);
        const Bytes elf = readBytes(fixturePath(file));
        ASSERT_GE(elf.size(), 64u);
        const bool is64 = elf[4] == 2;
        const auto word = [&](std::size_t at) -> std::uint64_t {
            return is64 ? getU32(elf, at) | static_cast<std::uint64_t>(getU32(elf, at + 4)) << 32 : getU32(elf, at);
        };
        const std::uint64_t sections = word(is64 ? 40 : 32);
        const std::size_t sectionSize = getU16(elf, is64 ? 58 : 46);
        const std::size_t sectionCount = getU16(elf, is64 ? 60 : 48);
        const std::size_t namesIndex = getU16(elf, is64 ? 62 : 50);
        const std::size_t namesEntry = sections + namesIndex * sectionSize;
        const std::uint64_t names = word(namesEntry + (is64 ? 24 : 16));
        std::uint64_t noteOffset = 0, noteSize = 0;
        for (std::size_t i = 0; i < sectionCount; ++i) {
            const std::size_t entry = sections + i * sectionSize;
            const std::string name(reinterpret_cast<const char *>(elf.data() + names + getU32(elf, entry)));
            if (name != ".note.versioninfo")
                continue;
            EXPECT_EQ(getU32(elf, entry + 4), 7u); // SHT_NOTE
            EXPECT_TRUE(word(entry + 8) & 2);      // SHF_ALLOC
            noteOffset = word(entry + (is64 ? 24 : 16));
            noteSize = word(entry + (is64 ? 32 : 20));
        }
        ASSERT_NE(noteSize, 0u) << "no .note.versioninfo section";
        EXPECT_EQ(getU32(elf, noteOffset), 12u); // "VersionInfo" and its NUL
        EXPECT_EQ(getU32(elf, noteOffset + 8), 1u);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(elf.data() + noteOffset + 12)), "VersionInfo");

        const std::uint64_t programs = word(is64 ? 32 : 28);
        const std::size_t programSize = getU16(elf, is64 ? 54 : 42);
        const std::size_t programCount = getU16(elf, is64 ? 56 : 44);
        bool covered = false;
        for (std::size_t i = 0; i < programCount; ++i) {
            const std::size_t entry = programs + i * programSize;
            if (getU32(elf, entry) != 4) // PT_NOTE
                continue;
            const std::uint64_t offset = word(entry + (is64 ? 8 : 4));
            const std::uint64_t size = word(entry + (is64 ? 32 : 16));
            covered = covered || (noteOffset >= offset && noteOffset + noteSize <= offset + size);
        }
        EXPECT_TRUE(covered) << "no PT_NOTE segment holds the note";
    }
}

// A FileVersion given with --string, in any case, is the only one: readers match keys without regard to
// case, and would take whichever came first.
TEST(Versionblock, AFileVersionStringInAnyCaseReplacesTheDefault)
{
    const TemporaryFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::filesystem::path out = folder.path() / "versionblock_override.bin";
    const std::string command = "'" + std::string(VERSIONBLOCK_TOOL)
                                + "' --file-version 1.0.0.0 --string fileversion=2.0.0.0 --block '" + out.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const Bytes block = readBytes(out.string());
    std::filesystem::remove(out);
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(valueLengthOf(block, u"fileversion"), 8u);
    EXPECT_EQ(valueLengthOf(block, u"FileVersion"), 0xFFFFu) << "a second FileVersion was written";
}

struct TextCase {
    const char *key;
    const char *written; // the value's bytes on the command line
    const char *read;    // what the reader gives back, as UTF-8
};

// The tool takes its texts as UTF-8 and a byte that starts no valid sequence as the Latin-1 character it
// would be, as the reader does for the keys of a query. Forms UTF-8 does not allow (overlong, surrogates,
// beyond U+10FFFF, cut short) are such bytes: each comes back as its Latin-1 characters, nothing cut off.
TEST(Versionblock, TakesBytesThatAreNotUtf8AsLatin1)
{
    const TextCase cases[] = {
        {"TwoBytes", "<\xC3\xA9>", "<\xC3\xA9>"},                                        // U+00E9
        {"ThreeBytes", "<\xE2\x82\xAC>", "<\xE2\x82\xAC>"},                              // U+20AC
        {"FourBytes", "<\xF0\x9F\x98\x80>", "<\xF0\x9F\x98\x80>"},                       // U+1F600, a surrogate pair
        {"LowestTwo", "<\xC2\x80>", "<\xC2\x80>"},                                       // U+0080
        {"LowestThree", "<\xE0\xA0\x80>", "<\xE0\xA0\x80>"},                             // U+0800
        {"LowestFour", "<\xF0\x90\x80\x80>", "<\xF0\x90\x80\x80>"},                      // U+10000
        {"BelowSurrogates", "<\xED\x9F\xBF>", "<\xED\x9F\xBF>"},                         // U+D7FF
        {"AboveSurrogates", "<\xEE\x80\x80>", "<\xEE\x80\x80>"},                         // U+E000
        {"Highest", "<\xF4\x8F\xBF\xBF>", "<\xF4\x8F\xBF\xBF>"},                         // U+10FFFF
        {"OverlongTwo", "<\xC0\xBC>", "<\xC3\x80\xC2\xBC>"},                             // '<' in two bytes
        {"OverlongNul", "<\xE0\x80\x80>", "<\xC3\xA0\xC2\x80\xC2\x80>"},                 // U+0000 in three bytes
        {"OverlongThree", "<\xE0\x9F\xBF>", "<\xC3\xA0\xC2\x9F\xC2\xBF>"},               // U+07FF in three bytes
        {"OverlongFour", "<\xF0\x8F\xBF\xBF>", "<\xC3\xB0\xC2\x8F\xC2\xBF\xC2\xBF>"},    // U+FFFF in four bytes
        {"OverlongFourNul", "<\xF0\x80\x80\x80>", "<\xC3\xB0\xC2\x80\xC2\x80\xC2\x80>"}, // U+0000 in four bytes
        {"FirstSurrogate", "<\xED\xA0\x80>", "<\xC3\xAD\xC2\xA0\xC2\x80>"},              // U+D800
        {"LastSurrogate", "<\xED\xBF\xBF>", "<\xC3\xAD\xC2\xBF\xC2\xBF>"},               // U+DFFF
        {"AboveHighest", "<\xF4\x90\x80\x80>", "<\xC3\xB4\xC2\x90\xC2\x80\xC2\x80>"},    // U+110000
        {"LoneContinuation", "<\x80>", "<\xC2\x80>"},
        {"CutShortThree", "<\xE2\x82", "<\xC3\xA2\xC2\x82"},                             // the value ends inside it
        {"CutShortFour", "<\xF0\x9F\x98", "<\xC3\xB0\xC2\x9F\xC2\x98"},
    };
    // A key is written the same way, so the reader finds it by the same bytes.
    const std::string oddKey = "Key\xED\xA0\x80";
    const TemporaryFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::filesystem::path out = folder.path() / "versionblock_latin1.bin";
    std::string command = "'" + std::string(VERSIONBLOCK_TOOL) + "' --file-version 1.0.0.0";
    command += " --string '" + oddKey + "=odd'";
    for (const TextCase &c : cases)
        command += " --string '" + std::string(c.key) + "=" + c.written + "'";
    command += " --block '" + out.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const Bytes block = readBytes(out.string());
    std::filesystem::remove(out);
    ASSERT_GE(block.size(), 2u);
    const auto size = static_cast<std::uint32_t>(block.size());
    Bytes buffer(VersionResource::BufferSizeFor(size));
    ASSERT_TRUE(VersionResource::VersionInfoFromBlock(block.data(), size, static_cast<std::uint32_t>(buffer.size()),
                                                      buffer.data()));

    const auto read = [&](const std::string &key) -> std::string {
        void *value = nullptr;
        std::uint32_t length = 0;
        const std::string path = "StringFileInfo\\040904B0\\" + key;
        if (!VersionResource::QueryValue(buffer.data(), path.c_str(), &value, &length))
            return "(not found)";
        const std::string text(static_cast<const char *>(value));
        EXPECT_EQ(length, text.size() + 1) << key;
        return text;
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(read(c.key), c.read);
    }
    EXPECT_EQ(read(oddKey), "odd");
}

TEST(Versionblock, RefusesBadArgumentsWithoutWritingAnything)
{
    const TemporaryFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::filesystem::path out = folder.path() / "versionblock_refused.bin";
    const std::string tool = VERSIONBLOCK_TOOL;
    const std::string cases[] = {
        "--block OUT",                                            // no --file-version
        "--file-version 1.0.0.0",                                 // nothing to write
        "--file-version 1.0.0.0 --language 12345 --block OUT",
        "--file-version 1.0.0.0 --code-page 4B0 --block OUT",
        "--file-version 1.0.0.0 --table 0409 --block OUT",
        "--file-version 1.0.0.0 --string NoEquals --block OUT",
        "--file-version 1.0.0.0 --string =value --block OUT",
        "--file-version 1.70000.0.0 --block OUT",                 // above 65535
        "--file-version 1.0.0.0 --frobnicate --block OUT",
        "--file-version 1.0.0.0 --table 041304E4 --language 0407 --block OUT",
        "--file-version",
    };
    for (std::string arguments : cases) {
        SCOPED_TRACE(arguments);
        std::filesystem::remove(out);
        if (const auto at = arguments.find("OUT"); at != std::string::npos)
            arguments.replace(at, 3, "'" + out.string() + "'");
        const int status = std::system(("'" + tool + "' " + arguments + " 2>/dev/null").c_str());
        EXPECT_NE(status, 0);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    // And the same command line, made right, writes the block.
    const int status = std::system(("'" + tool + "' --file-version 1.0.0.0 --block '" + out.string() + "'").c_str());
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(std::filesystem::exists(out));
    std::filesystem::remove(out);
}

} // namespace
