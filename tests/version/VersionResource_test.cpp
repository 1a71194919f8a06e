/*
 * Checks the version reader in two halves: how a value is looked up in a version block, and how
 * the block is found inside ELF and PE files. Blocks are built node by node or read from fixtures,
 * loaded into a query buffer by bufferFor, and asked through queryText, which also checks the
 * reported length. The file tests damage a good image in one way at a time, or cut it short, and
 * expect either the known answer or size zero. Sources that count their reads put a bound on the
 * work the reader may do.
 */
#include "VersionResource.h"

#include "VersionFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>

namespace {

using namespace VersionResource;

// The query buffer for a block held in memory.
Bytes bufferFor(const Bytes &block)
{
    // The block's first two bytes are its own claimed length, from which the buffer size follows;
    // a block too short to hold them gets 0. The buffer is one byte longer than the size passed
    // on, so it is never empty and data() points at real storage even for size 0.
    const std::uint32_t length = block.size() >= 2 ? BufferSizeFor(getU16(block, 0)) : 0;
    Bytes buffer(length + 1, 0xEE);
    // An empty result stands for a refused block, and queryText turns it into nullopt.
    if (!VersionInfoFromBlock(block.data(), static_cast<std::uint32_t>(block.size()), length, buffer.data()))
        return {};
    return buffer;
}

// Follows the order a caller has to keep: ask for the size, allocate that much, then read with the
// same size. Both ways of failing give an empty buffer.
Bytes bufferFor(const ByteSource &file)
{
    const std::uint32_t size = VersionInfoSize(file);
    if (size == 0)
        return {};
    Bytes buffer(size, 0);
    if (!ReadVersionInfo(file, size, buffer.data()))
        return {};
    return buffer;
}

// Gives nullopt for a refused buffer as well as for a path that is not found. Tests that expect
// nullopt should therefore check first that the buffer is not empty.
std::optional<std::string> queryText(Bytes &buffer, const char *path)
{
    if (buffer.empty())
        return std::nullopt;
    void *value = nullptr;
    // Starts at 99, so a length of 0 for an empty text can only have been written by the call.
    std::uint32_t length = 99;
    if (!QueryValue(buffer.data(), path, &value, &length))
        return std::nullopt;
    // The answer is read as a C string, so a value that is found but empty must still point at a
    // NUL.
    const std::string text(static_cast<const char *>(value));
    // The length counts the NUL, so "1.2" gives 4, but an empty text gives 0 and not 1.
    EXPECT_EQ(length, text.empty() ? 0u : text.size() + 1) << path;
    return text;
}

// Runs the whole way from an image to its version text. A result of nullopt does not tell whether
// the block, the table or the key was missing.
std::optional<std::string> fileVersionOf(const Bytes &image)
{
    MemorySource source(image);
    Bytes buffer = bufferFor(source);
    return queryText(buffer, "StringFileInfo\\040904B0\\FileVersion");
}

// ---- Building blocks by hand -------------------------------------------------------------------------

Bytes utf16(const std::u16string &text, bool withNul = true)
{
    // Writes the low byte of each unit first, whatever the byte order of the machine running the
    // test. Leaving out the NUL gives a text that only the end of its node can stop.
    Bytes bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<std::uint8_t>(unit));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    if (withNul)
        bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

// One node; children are placed at 4-byte boundaries. `length` 0 means "as long as it is".
Bytes node(const std::u16string &key, std::uint16_t valueLength, std::uint16_t type, const Bytes &value,
           const std::vector<Bytes> &children = {}, std::optional<std::uint16_t> length = std::nullopt)
{
    // Room for three 16-bit fields: the node's length, its value's length and its type. They are
    // written at the end, once the total length is known.
    Bytes bytes(6, 0);
    const Bytes keyBytes = utf16(key);
    bytes.insert(bytes.end(), keyBytes.begin(), keyBytes.end());
    // The value begins at a multiple of 4 from the node's start. With the key "A", 6 bytes of
    // header and 4 of key make 10, padded to 12.
    while (bytes.size() % 4 != 0)
        bytes.push_back(0);
    bytes.insert(bytes.end(), value.begin(), value.end());
    for (const Bytes &child : children) {
        // Padding goes before a child and not after the last one, so a node's length ends at its
        // last real byte. As each child starts at a multiple of 4 within its parent, offsets
        // aligned inside the child are aligned in the whole block too.
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
        bytes.insert(bytes.end(), child.begin(), child.end());
    }
    // The three fields take whatever the caller gives, so a test can make them contradict the
    // bytes. putU16 keeps only the low 16 bits, so a node has to stay below 65536 bytes for its
    // computed length to be true.
    putU16(bytes, 0, length ? *length : static_cast<std::uint32_t>(bytes.size()));
    putU16(bytes, 2, valueLength);
    putU16(bytes, 4, type);
    return bytes;
}

Bytes text(const char16_t *key, const std::u16string &value, std::optional<std::uint16_t> valueLength = std::nullopt)
{
    return node(key, valueLength ? *valueLength : static_cast<std::uint16_t>(value.size() + 1), 1, utf16(value));
}

// VS_VERSION_INFO > StringFileInfo > 040904B0 > the given strings.
Bytes blockWith(const std::vector<Bytes> &strings)
{
    // Built from the inside out, because a parent copies the finished bytes of its children. The
    // root gets no value, so these blocks have no fixed part to query.
    const Bytes table = node(u"040904B0", 0, 1, {}, strings);
    const Bytes info = node(u"StringFileInfo", 0, 1, {}, {table});
    return node(u"VS_VERSION_INFO", 0, 0, {}, {info});
}

// ---- Queries on well-formed blocks -------------------------------------------------------------------

TEST(QueryValue, FollowsTheWindowsPathRules)
{
    Bytes block = readBytes(fixturePath("fixture_version_elf_english_version.bin"));
    ASSERT_FALSE(block.empty());
    Bytes buffer = bufferFor(block);
    // Without this check a refused block would satisfy every case below that expects nullopt.
    ASSERT_FALSE(buffer.empty());
    // The cases pin down the path rules: leading, trailing and repeated backslashes add no part,
    // keys match in any letter case but only over their full length, and each part has to name a
    // direct child of the node before it.
    const struct {
        const char *path;
        std::optional<std::string> expected;
    } cases[] = {
        {"StringFileInfo\\040904B0\\FileVersion", "1.0.3.7"},
        {"\\StringFileInfo\\040904B0\\FileVersion", "1.0.3.7"},
        {"\\\\StringFileInfo\\\\040904B0\\\\\\FileVersion\\", "1.0.3.7"},
        {"stringfileinfo\\040904b0\\FILEVERSION", "1.0.3.7"},
        {"StringFileInfo\\040904B0\\CompanyName", "duDiruVIZ fixtures"},
        {"StringFileInfo\\040904B0\\ProductName", "Caf\xC3\xA9 \xE2\x82\xAC"}, // UTF-16 made UTF-8
        {"StringFileInfo/040904B0/FileVersion", std::nullopt},                 // "/" separates nothing
        {"StringFileInfo\\040904B0\\FileVersio", std::nullopt},                // keys match whole
        {"StringFileInfo\\040904B0\\FileVersionX", std::nullopt},
        {"StringFileInfo\\040904B0 \\FileVersion", std::nullopt},
        {"StringFileInfo\\040904E4\\FileVersion", std::nullopt},
        {"StringFileInfo\\040904B0\\FileVersion\\More", std::nullopt},
        {"FileVersion", std::nullopt},                                         // no searching in depth
        {"StringFileInfo\\\xFF\xFE", std::nullopt},                            // not UTF-8
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(queryText(buffer, c.path), c.expected);
    }
}

TEST(QueryValue, GivesBinaryValuesAsTheyAre)
{
    for (const char *file : {"fixture_version_elf_english_version.bin", "twin.bin"}) {
        SCOPED_TRACE(file);
        Bytes buffer = bufferFor(readBytes(fixturePath(file)));
        ASSERT_FALSE(buffer.empty());
        // An empty path and paths of backslashes alone all name the root node, whose value is the
        // fixed part.
        for (const char *root : {"", "\\", "\\\\"}) {
            void *value = nullptr;
            std::uint32_t length = 0;
            ASSERT_TRUE(QueryValue(buffer.data(), root, &value, &length));
            ASSERT_EQ(length, 52u); // VS_FIXEDFILEINFO
            // The copy lets getU32 put the numbers together byte by byte, with bounds checks and
            // without relying on the alignment of the value's address.
            const Bytes fixed(static_cast<std::uint8_t *>(value), static_cast<std::uint8_t *>(value) + 52);
            EXPECT_EQ(getU32(fixed, 0), 0xFEEF04BDu);
            EXPECT_EQ(getU32(fixed, 8), 0x00010000u); // 1.0
            EXPECT_EQ(getU32(fixed, 12), 0x00030007u); // 3.7
        }
        void *value = nullptr;
        std::uint32_t length = 0;
        ASSERT_TRUE(QueryValue(buffer.data(), "\\VarFileInfo\\Translation", &value, &length));
        // The value is a list of 4-byte pairs of language and code page, and may hold more than
        // one. The first pair, 0x0409 and 0x04B0, spells the table name 040904B0.
        ASSERT_GE(length, 4u);
        const Bytes translation(static_cast<std::uint8_t *>(value), static_cast<std::uint8_t *>(value) + 4);
        EXPECT_EQ(getU16(translation, 0), 0x0409u);
        EXPECT_EQ(getU16(translation, 2), 0x04B0u);
    }
}

TEST(QueryValue, EarlierAnswersStayValid)
{
    Bytes buffer = bufferFor(readBytes(fixturePath("twin.bin")));
    ASSERT_FALSE(buffer.empty());
    const char *paths[] = {"StringFileInfo\\040904B0\\FileVersion", "StringFileInfo\\040904B0\\ProductName",
                           "StringFileInfo\\041304E4\\FileVersion", "StringFileInfo\\041304E4\\Comments"};
    const char *expected[] = {"1.0.3.7", "Caf\xC3\xA9 \xE2\x82\xAC", "1.0.3.7", "two tables"};
    // All four pointers are collected before any text is read. An answer that overwrote an earlier
    // one would show up as a wrong text in the last loop.
    void *answers[4] = {};
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(QueryValue(buffer.data(), paths[i], &answers[i], &length));
    for (int i = 3; i >= 0; --i) { // and asking again changes nothing
        void *again = nullptr;
        ASSERT_TRUE(QueryValue(buffer.data(), paths[i], &again, &length));
        // Compares the addresses, not the texts: asking again must lead to the same place and not
        // to a second copy.
        EXPECT_EQ(again, answers[i]);
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_STREQ(static_cast<const char *>(answers[i]), expected[i]) << paths[i];
}

TEST(QueryValue, ReadsTextValuesWithinTheirBounds)
{
    // The later cases break the walk over the children. A child whose length is 0, below the 6
    // bytes of a header, or beyond its parent ends the scan, so a good sibling after it is not
    // reached. A length of 26 ends the "FileVersion" node inside its key: 6 bytes of header and 11
    // characters of 2 bytes already need 28. In the last case the claimed value length of 0x7FFF
    // covers the whole node and leaves no room for children.
    const struct {
        const char *what;
        Bytes block;
        const char *path;
        std::optional<std::string> expected;
    } cases[] = {
        {"characters counted", blockWith({text(u"FileVersion", u"1.2.3.4")}), "StringFileInfo\\040904B0\\FileVersion",
         "1.2.3.4"},
        {"bytes counted", blockWith({text(u"FileVersion", u"1.2.3.4", 16)}), "StringFileInfo\\040904B0\\FileVersion",
         "1.2.3.4"},
        {"wValueLength cuts the text", blockWith({text(u"FileVersion", u"1.2.3.4", 3)}),
         "StringFileInfo\\040904B0\\FileVersion", "1.2"},
        {"no NUL: the node's end cuts it",
         blockWith({node(u"FileVersion", 200, 1, utf16(u"5.6", false)), text(u"Other", u"next")}),
         "StringFileInfo\\040904B0\\FileVersion", "5.6"},
        {"empty value is found", blockWith({node(u"FileVersion", 0, 1, {})}), "StringFileInfo\\040904B0\\FileVersion",
         ""},
        {"wValueLength 0 hides the text", blockWith({text(u"FileVersion", u"1.0", 0)}),
         "StringFileInfo\\040904B0\\FileVersion", ""},
        {"NUL first", blockWith({text(u"FileVersion", std::u16string(u"\0" "9", 2))}),
         "StringFileInfo\\040904B0\\FileVersion", ""},
        {"later sibling found", blockWith({text(u"A", u"a"), text(u"Bb", u"bb"), text(u"FileVersion", u"7.0")}),
         "StringFileInfo\\040904B0\\FileVersion", "7.0"},
        {"non-ASCII key, any case", blockWith({text(u"Caf\u00e9", u"yes")}), "StringFileInfo\\040904B0\\CAF\xC3\x89",
         "yes"},
        {"lone surrogate", blockWith({text(u"FileVersion", std::u16string(u"1\xD800" "2", 3))}),
         "StringFileInfo\\040904B0\\FileVersion", "1\xEF\xBF\xBD" "2"},
        {"outside the BMP", blockWith({text(u"FileVersion", u"\U0001F600")}),
         "StringFileInfo\\040904B0\\FileVersion", "\xF0\x9F\x98\x80"},
        {"a child of length 0 ends the scan", blockWith({Bytes(4, 0), text(u"FileVersion", u"1.0")}),
         "StringFileInfo\\040904B0\\FileVersion", std::nullopt},
        {"a zero-length node ends the scan", blockWith({node(u"A", 0, 1, {}, {}, 0), text(u"FileVersion", u"1.0")}),
         "StringFileInfo\\040904B0\\FileVersion", std::nullopt},
        {"a child shorter than its header", blockWith({node(u"A", 0, 1, {}, {}, 4), text(u"FileVersion", u"1.0")}),
         "StringFileInfo\\040904B0\\FileVersion", std::nullopt},
        {"a child longer than its parent", blockWith({text(u"A", u"a"), node(u"FileVersion", 4, 1, utf16(u"1.0"), {}, 4000)}),
         "StringFileInfo\\040904B0\\FileVersion", std::nullopt},
        {"a key without its NUL", blockWith({node(u"FileVersion", 0, 1, {}, {}, 26)}),
         "StringFileInfo\\040904B0\\FileVersion", std::nullopt},
        {"a parent whose value hides its children", node(u"VS_VERSION_INFO", 0x7FFF, 1, {}, {node(u"StringFileInfo", 0, 1, {})}),
         "StringFileInfo", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes buffer = bufferFor(c.block);
        // Every block here has to load, broken children included, since loading judges the root's
        // length. The damage may show only once a query walks into it.
        ASSERT_FALSE(buffer.empty());
        EXPECT_EQ(queryText(buffer, c.path), c.expected);
    }
}

TEST(QueryValue, RefusesBuffersWithoutABlock)
{
    const struct {
        const char *what;
        Bytes block;
    } cases[] = {
        {"empty", {}},
        {"one byte", {6}},
        {"wLength 0", blockWith({text(u"FileVersion", u"1.0")})},
        {"wLength below a header", Bytes{4, 0, 0, 0, 0, 0}},
        {"wLength past the block", blockWith({text(u"FileVersion", u"1.0")})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Two cases need a change that depends on the finished block, so it is made here on a copy
        // and picked by the case's label. Renaming a label in the table without changing it here
        // leaves that block intact, and the test then fails.
        Bytes block = c.block;
        if (std::string(c.what) == "wLength 0")
            putU16(block, 0, 0);
        if (std::string(c.what) == "wLength past the block")
            putU16(block, 0, static_cast<std::uint32_t>(block.size() + 2));
        // Large enough for the longest block a 16-bit length can state, so the refusal has to come
        // from the block. The fill of 0xEE means that the refused load itself must leave a buffer
        // QueryValue rejects.
        Bytes buffer(BufferSizeFor(0xFFFF), 0xEE);
        EXPECT_FALSE(VersionInfoFromBlock(block.data(), static_cast<std::uint32_t>(block.size()),
                                          static_cast<std::uint32_t>(buffer.size()), buffer.data()));
        void *value = nullptr;
        std::uint32_t length = 0;
        EXPECT_FALSE(QueryValue(buffer.data(), "", &value, &length));
        EXPECT_FALSE(QueryValue(buffer.data(), "StringFileInfo\\040904B0\\FileVersion", &value, &length));
    }
    // Too small a buffer for a good block is refused and answers nothing.
    const Bytes good = blockWith({text(u"FileVersion", u"1.0")});
    // One byte less than BufferSizeFor asks for this very block; everything else about the call is
    // in order.
    Bytes small(BufferSizeFor(static_cast<std::uint32_t>(good.size())) - 1, 0xEE);
    EXPECT_FALSE(VersionInfoFromBlock(good.data(), static_cast<std::uint32_t>(good.size()),
                                      static_cast<std::uint32_t>(small.size()), small.data()));
    void *value = nullptr;
    std::uint32_t length = 0;
    EXPECT_FALSE(QueryValue(small.data(), "", &value, &length));
}

// ---- Finding the block in files ----------------------------------------------------------------------

TEST(FindVersionBlock, FindsTheNoteInHandMadeElfFiles)
{
    const Bytes block = readBytes(fixturePath("fixture_version_elf_english_version.bin"));
    // Notes the search must pass over. The first has another owner, the second the right owner but
    // another type, and the third an owner that begins with the whole of "VersionInfo", so
    // comparing only that many characters would stop at the wrong note.
    const Note buildId{"GNU", 3, Bytes(20, 0xAB)};
    const Note otherVersionType{"VersionInfo", 2, Bytes(8, 0)};
    const Note longerOwner{"VersionInfoX", 1, Bytes(8, 0)};
    const ElfOrder little{false}, big{true};
    const struct {
        const char *what;
        bool is64, programHeaders, sections;
        std::vector<Note> before;
        ElfOrder order;
        std::size_t alignment = 4;
    } cases[] = {
        {"64-bit, program headers", true, true, false, {}, little},
        {"32-bit, program headers", false, true, false, {}, little},
        {"64-bit, sections only", true, false, true, {}, little},
        {"32-bit, sections only", false, false, true, {}, little},
        {"32-bit, both", false, true, true, {buildId}, little},
        {"after other notes", true, true, false, {buildId, otherVersionType, longerOwner}, little},
        {"big-endian 64-bit, program headers", true, true, false, {buildId}, big},
        {"big-endian 32-bit, program headers", false, true, false, {}, big},
        {"big-endian 64-bit, sections only", true, false, true, {}, big},
        {"big-endian 32-bit, sections only", false, false, true, {otherVersionType}, big},
        // Notes in an 8-aligned segment or section: each descriptor and each next note lies on a multiple
        // of 8 from the note's start, header included.
        {"8-aligned, program headers", true, true, false, {buildId, otherVersionType}, little, 8},
        {"8-aligned, sections only", true, false, true, {buildId}, little, 8},
        {"8-aligned 32-bit, both", false, true, true, {buildId, longerOwner}, little, 8},
        {"8-aligned big-endian", true, true, false, {buildId}, big, 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const ElfImage image = makeElf(c.is64, c.programHeaders, c.sections, block, c.before, c.order, c.alignment);
        MemorySource source(image.bytes);
        const auto found = FindVersionBlock(source);
        ASSERT_TRUE(found);
        // The note's header takes 12 bytes and "VersionInfo" with its NUL another 12, so the block
        // starts 24 bytes in. As 24 is a multiple of both 4 and 8, the same number holds for
        // either alignment.
        EXPECT_EQ(found->offset, image.versionNote + 24);
        EXPECT_EQ(found->length, block.size());
        // Finding the place is not enough: the block must also load and answer, which in the
        // big-endian images needs its own little-endian fields read apart from the headers' order.
        EXPECT_EQ(fileVersionOf(image.bytes), "1.0.3.7");
    }
}

// One way of breaking a file, and what the reader must make of it.
struct Damage {
    const char *what;
    // Changes a fresh copy of the good image in place, and may resize it.
    std::function<void(Bytes &)> apply;
    bool stillFound = false; // a lie the reader can see through without harm
};

// Shows first that the intact image answers, so that a size of zero afterwards is the work of the
// damage. Each damage starts from the original again, so they do not add up.
void checkDamage(const Bytes &original, const std::vector<Damage> &damages)
{
    ASSERT_FALSE(original.empty());
    ASSERT_EQ(fileVersionOf(original), "1.0.3.7");
    for (const Damage &damage : damages) {
        SCOPED_TRACE(damage.what);
        Bytes image = original;
        damage.apply(image);
        MemorySource source(image);
        const std::uint32_t size = VersionInfoSize(source);
        if (damage.stillFound) {
            EXPECT_NE(size, 0u);
            EXPECT_EQ(fileVersionOf(image), "1.0.3.7");
        } else {
            EXPECT_EQ(size, 0u);
            // Reading is tried even though the size was zero, and with room for the largest block,
            // so ReadVersionInfo has to refuse on its own and cannot lean on the caller having
            // checked the size.
            Bytes buffer(BufferSizeFor(0xFFFF), 0xEE);
            EXPECT_FALSE(ReadVersionInfo(source, static_cast<std::uint32_t>(buffer.size()), buffer.data()));
        }
    }
}

TEST(FindVersionBlock, DamagedPeFilesHaveNoVersion)
{
    const Bytes original = readBytes(fixturePath("pe32_english.dll"));
    const PeLayout pe = locatePe(original);
    // locatePe gives 0 for a part it does not find. A damage written through such an offset would
    // hit the start of the file instead of its target, so the test stops here.
    ASSERT_NE(pe.resourceArea, 0u);
    ASSERT_NE(pe.versionNameDirectoryEntry, 0u);
    ASSERT_NE(pe.block, 0u);
    const std::size_t peHeader = getU32(original, 0x3C);
    // The first byte after the resource section's bytes in the file.
    std::size_t resourcesEnd = 0;
    // A section header is 40 bytes long, with the size of the section's bytes at 16 and their file
    // offset at 20. The section whose range holds the root directory is the one that bounds the
    // resources.
    for (std::size_t i = 0; i < getU16(original, peHeader + 6); ++i) {
        const std::size_t section = pe.sectionTable + 40 * i;
        const std::size_t start = getU32(original, section + 20), end = start + getU32(original, section + 16);
        if (pe.resourceArea >= start && pe.resourceArea < end)
            resourcesEnd = end;
    }
    ASSERT_NE(resourcesEnd, 0u);
    // Most values here follow from the layout. A 32-bit optional header keeps its directories from
    // 96 on, so entry 2 ends at 120 and a header size of 100 cuts it off; a count of 2 leaves
    // entries 0 and 1 only. In the tree, the top bit of an entry's second number marks a
    // directory: 0x80000000 is a directory at offset 0, which is the root itself, while 0x10
    // without that bit means data.
    const std::vector<Damage> damages = {
        {"PE header offset past the end", [](Bytes &b) { putU32(b, 0x3C, 0x7FFFFFF0); }},
        {"PE header offset at the very end", [](Bytes &b) { putU32(b, 0x3C, static_cast<std::uint32_t>(b.size() - 4)); }},
        {"no PE signature", [=](Bytes &b) { b[peHeader + 1] = 'X'; }},
        {"unknown optional header", [&](Bytes &b) { putU16(b, pe.optionalHeader, 0x999); }},
        {"optional header too short for the directories", [=](Bytes &b) { putU16(b, peHeader + 20, 100); }},
        {"two data directories only", [&](Bytes &b) { putU32(b, pe.resourceDirectoryEntry - 2 * 8 - 4, 2); }},
        {"resources outside every section", [&](Bytes &b) { putU32(b, pe.resourceDirectoryEntry, 0x7FFFFFF0); }},
        {"no resources", [&](Bytes &b) { putU32(b, pe.resourceDirectoryEntry, 0); }},
        {"resource size 0", [&](Bytes &b) { putU32(b, pe.resourceDirectoryEntry + 4, 0); }},
        {"no sections", [=](Bytes &b) { putU16(b, peHeader + 6, 0); }},
        {"sections' data past the end",
         [&](Bytes &b) {
             // The address ranges stay right, so an address still maps to a section and only the
             // place in the file is wrong. Adding 256 or more to 0xFFFFFF00 also passes 32 bits,
             // so a sum kept in 32 bits would wrap to the start of the file.
             for (std::size_t i = 0; i < getU16(b, peHeader + 6); ++i)
                 putU32(b, pe.sectionTable + 40 * i + 20, 0xFFFFFF00);
         }},
        {"more directory entries than there is room for", [&](Bytes &b) { putU16(b, pe.resourceArea + 14, 0xFFFF); }},
        {"type 16 points back at the root",
         [&](Bytes &b) { putU32(b, pe.versionNameDirectoryEntry + 4, 0x80000000); }},
        {"type 16 points past the resources",
         [&](Bytes &b) { putU32(b, pe.versionNameDirectoryEntry + 4, 0xFFFFFFF0); }},
        {"type 16 is data, not a directory", [&](Bytes &b) { putU32(b, pe.versionNameDirectoryEntry + 4, 0x10); }},
        {"the language is a directory", [&](Bytes &b) { putU32(b, pe.languageDirectory + 16 + 4, 0x80000000); }},
        {"the data entry past the resources", [&](Bytes &b) { putU32(b, pe.languageDirectory + 16 + 4, 0x7FFFFFF8); }},
        {"a good data entry just past the resources, still in the file",
         [&](Bytes &b) {
             // The resources may be the last thing in the file, so it is grown where needed to
             // hold the 16 bytes of one more data entry.
             if (b.size() < resourcesEnd + 16)
                 b.resize(resourcesEnd + 16, 0);
             // The copy is a valid entry for the same block, and only its place is wrong. A reader
             // that checked it against the file's size instead of the resources' would accept it.
             std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(pe.dataEntry), 16,
                         b.begin() + static_cast<std::ptrdiff_t>(resourcesEnd));
             // Offsets in the tree count from the root directory, not from the start of the file.
             putU32(b, pe.languageDirectory + 16 + 4, static_cast<std::uint32_t>(resourcesEnd - pe.resourceArea));
         }},
        {"the block outside every section", [&](Bytes &b) { putU32(b, pe.dataEntry, 0x7FFFFFF0); }},
        {"a huge block size", [&](Bytes &b) { putU32(b, pe.dataEntry + 4, 0xFFFFFFF0); }},
        {"a block size below wLength", [&](Bytes &b) { putU32(b, pe.dataEntry + 4, 8); }},
        {"wLength 0", [&](Bytes &b) { putU16(b, pe.block, 0); }},
        {"wLength past the resource's size", [&](Bytes &b) { putU16(b, pe.block, getU32(b, pe.dataEntry + 4) + 4); }},
        {"truncated after the headers", [&](Bytes &b) { b.resize(pe.resourceArea + 8); }},
        {"truncated inside the block", [&](Bytes &b) { b.resize(pe.block + 20); }},
        {"truncated to the DOS header", [](Bytes &b) { b.resize(0x40); }},
        {"empty", [](Bytes &b) { b.clear(); }},
        {"a smaller block size still holding wLength",
         [&](Bytes &b) { putU32(b, pe.dataEntry + 4, getU16(b, pe.block)); }, true},
    };
    checkDamage(original, damages);
}

TEST(FindVersionBlock, DamagedElfFilesHaveNoVersion)
{
    const Bytes block = readBytes(fixturePath("fixture_version_elf_english_version.bin"));
    ASSERT_FALSE(block.empty());
    for (const bool is64 : {true, false}) {
        SCOPED_TRACE(is64 ? "64-bit" : "32-bit");
        // Writes a field whose place and width both depend on the class: 8 bytes at `at64` or 4
        // bytes at `at32`. It writes little-endian, as makeElf does unless told otherwise.
        const auto setWord = [is64](Bytes &b, std::size_t at64, std::size_t at32, std::uint64_t value) {
            if (is64)
                putU64(b, at64, value);
            else
                putU32(b, at32, static_cast<std::uint32_t>(value));
        };
        // The header and the note itself, which every way to the note leads to.
        const ElfImage both = makeElf(is64, true, true, block);
        // From here the note has its owner's size at 0, the descriptor's size at 4, the type at 8,
        // the owner at 12 and the block at 24. So n + 12 + 10 is the last letter of the 11-letter
        // owner.
        const std::size_t n = both.versionNote;
        // The image offers both ways to the same note. Damage to the header or the note defeats
        // both, while damage to one table leaves the other, which is why the last three cases
        // still expect the version.
        checkDamage(both.bytes, {
            {"declared big-endian", [](Bytes &b) { b[5] = 2; }},
            {"unknown byte order", [](Bytes &b) { b[5] = 3; }},
            {"unknown class", [](Bytes &b) { b[4] = 3; }},
            {"truncated header", [](Bytes &b) { b.resize(30); }},
            {"owner size huge", [&](Bytes &b) { putU32(b, n, 0xFFFFFFF0); }},
            {"descriptor size huge", [&](Bytes &b) { putU32(b, n + 4, 0xFFFFFFF0); }},
            {"descriptor shorter than wLength", [&](Bytes &b) { putU32(b, n + 4, 100); }},
            {"descriptor shorter than a node header", [&](Bytes &b) { putU32(b, n + 4, 4); }},
            {"another owner", [&](Bytes &b) { b[n + 12 + 10] = 'X'; }},
            {"another note type", [&](Bytes &b) { putU32(b, n + 8, 2); }},
            {"wLength 0", [&](Bytes &b) { putU16(b, n + 24, 0); }},
            {"truncated inside the block", [&](Bytes &b) { b.resize(n + 24 + 40); }},
            // A broken way to the note leaves the other.
            {"program headers past the end, the section stands", [&](Bytes &b) { setWord(b, 32, 28, 0x7FFFFFF0); }, true},
            {"note segment past the end, the section stands",
             [&](Bytes &b) { setWord(b, both.programHeaders + 8, both.programHeaders + 4, 0x7FFFFFF0); }, true},
            {"sections past the end, the segment stands", [&](Bytes &b) { setWord(b, 40, 32, 0x7FFFFFF0); }, true},
        });
        // Only program headers lead to the note.
        const ElfImage segments = makeElf(is64, true, false, block);
        // With no section table to fall back on, the damages that the image above survived now
        // have to end in no version.
        const std::size_t p = segments.programHeaders;
        // A segment offset of 0 makes the reader take the ELF header for a note: the four magic
        // bytes read as an owner size give 0x464C457F, far more than the file holds. In the last
        // case only the segment's size is false; its first note is ours and still lies whole in
        // the file, so it is found.
        checkDamage(segments.bytes, {
            {"program headers past the end", [&](Bytes &b) { setWord(b, 32, 28, 0x7FFFFFF0); }},
            {"program header entries too small", [is64](Bytes &b) { putU16(b, is64 ? 54 : 42, 8); }},
            {"more program headers than the file holds", [is64](Bytes &b) {
                 // 65535 entries would take 3669960 bytes at 56 each, or 2097120 at 32 each, far
                 // more than this image has.
                 putU16(b, is64 ? 56 : 44, 0xFFFF);
                 putU32(b, is64 ? 64 : 52, 1); // the note entry becomes PT_LOAD, the rest runs off the end
             }},
            {"note segment past the end", [&](Bytes &b) { setWord(b, p + 8, p + 4, 0x7FFFFFF0); }},
            {"note segment points back at the header", [&](Bytes &b) { setWord(b, p + 8, p + 4, 0); }},
            {"no program headers", [is64](Bytes &b) { putU16(b, is64 ? 56 : 44, 0); }},
            {"note segment larger than the file", [&](Bytes &b) { setWord(b, p + 32, p + 16, 0xFFFFFFF0); }, true},
        });
        // Only sections lead to the note.
        const ElfImage sections = makeElf(is64, false, true, block);
        // The entry of the note section, second in the table after the null one. Its file offset
        // lies at 24 in the 64-bit layout and at 16 in the 32-bit one. An entry size of 16 is too
        // small for either, as they need 64 and 40.
        const std::size_t s = sections.sectionHeaders;
        checkDamage(sections.bytes, {
            {"sections past the end", [&](Bytes &b) { setWord(b, 40, 32, 0x7FFFFFF0); }},
            {"note section past the end", [&](Bytes &b) { setWord(b, s + 24, s + 16, 0x7FFFFFF0); }},
            {"section entries too small", [is64](Bytes &b) { putU16(b, is64 ? 58 : 46, 16); }},
            {"no sections", [is64](Bytes &b) { putU16(b, is64 ? 60 : 48, 0); }},
        });
    }
}

TEST(FindVersionBlock, ManySegmentsOverManyNotesEndQuickly)
{
    // 70000 empty notes, then ours, named by 65535 PT_NOTE segments: the reader gives up instead of
    // walking billions of notes.
    const Bytes block = readBytes(fixturePath("fixture_version_elf_english_version.bin"));
    // The header of a hand-made image, then the notes, then the program header table.
    Bytes b = makeElf(true, false, false, block).bytes;
    // Drops the note makeElf appended and keeps the 64-byte header. Its program header fields are
    // still zero and are filled in at the end, when the place of the table is known.
    b.resize(64);
    const std::size_t notes = b.size();
    // Twelve zero bytes are one complete note, so the walk moves on by 12 bytes each time, the
    // least a note can take.
    b.resize(b.size() + 70000 * 12, 0); // notes with no owner, no descriptor, type 0
    appendNote(b, {"VersionInfo", 1, block});
    const std::size_t notesSize = b.size() - notes;
    const std::size_t table = b.size();
    // Every entry names the same range, so a full walk would pass 65535 times 70001 notes, about
    // 4.6 billion. Ours is the last note of that range, so a size of zero means that even the
    // first segment was given up before its end.
    for (int i = 0; i < 0xFFFF; ++i) {
        const std::size_t at = b.size();
        b.resize(at + 56, 0);
        putU32(b, at, 4);
        putU64(b, at + 8, notes);
        putU64(b, at + 32, notesSize);
        putU64(b, at + 48, 4);
    }
    putU64(b, 32, table);
    putU16(b, 54, 56);
    putU16(b, 56, 0xFFFF);
    CountingSource source(b);
    EXPECT_EQ(VersionInfoSize(source), 0u);
    // The limit is on calls to readAt, and lies well below one call for each note of a single
    // segment.
    EXPECT_LT(source.reads, 10000u);
}

// Each name here must be a fixture in which the reader finds a block, since the truncation test
// asserts a size other than zero for the whole file.
std::vector<std::string> versionedFixtures()
{
    return {"pe32_english.dll",      "pe64_english.dll",  "pe32_dutch.dll",
            "pe32_empty_first.dll",  "pe64_bytes.dll",    "pe32_languages_first.dll",
            "fixture_version_elf_english.so", "fixture_version_elf_bytes.so", "elf32_version.so",
            "fixture_version_elf_empty_first.so"};
}

// Cuts each fixture at every length from 0 to one byte short of the whole. A cut must give size
// zero or exactly what the whole file gives, so losing a part the reader needs can never pass for
// a shorter version.
TEST(FindVersionBlock, EveryTruncationIsEitherWholeOrNothing)
{
    for (const std::string &name : versionedFixtures()) {
        SCOPED_TRACE(name);
        const Bytes whole = readBytes(fixturePath(name));
        ASSERT_FALSE(whole.empty());
        MemorySource wholeSource(whole);
        const std::uint32_t wholeSize = VersionInfoSize(wholeSource);
        ASSERT_NE(wholeSize, 0u);
        Bytes wholeBuffer = bufferFor(wholeSource);
        // A fixture need not hold this table. The expected answer is then nullopt, and every cut
        // that keeps the block must give nullopt as well.
        const auto expected = queryText(wholeBuffer, "StringFileInfo\\040904B0\\FileVersion");
        int found = 0;
        for (std::size_t length = 0; length < whole.size(); ++length) {
            MemorySource prefix({whole.data(), length});
            const std::uint32_t size = VersionInfoSize(prefix);
            if (size == 0)
                continue;
            ++found;
            // A different size would mean that a cut block had been taken for a whole one, or
            // another block chosen.
            ASSERT_EQ(size, wholeSize) << "cut at " << length;
            Bytes buffer = bufferFor(prefix);
            ASSERT_EQ(queryText(buffer, "StringFileInfo\\040904B0\\FileVersion"), expected) << "cut at " << length;
        }
        // The block lies before the end in every fixture, so some truncations keep it.
        EXPECT_GT(found, 0);
    }
}

TEST(FindVersionBlock, ReadsOnlyHeadersAndTheBlock)
{
    // 8 MiB of zeros behind each file, so a reader that loads or scans the whole file exceeds the
    // limit at the end by far.
    constexpr std::size_t padding = 8u << 20;
    std::vector<std::string> files = versionedFixtures();
    // Files without version information are measured as well, since finding nothing has to be just
    // as cheap.
    files.push_back("fixture_version_elf_none.so");
    files.push_back("pe32_none.dll");
    for (const std::string &name : files) {
        SCOPED_TRACE(name);
        Bytes image = readBytes(fixturePath(name));
        ASSERT_FALSE(image.empty());
        const std::size_t original = image.size();
        image.resize(original + padding, 0);
        // One source serves both the size call and the read, so its counter adds up the cost of
        // the two.
        CountingSource source(image);
        const std::uint32_t size = VersionInfoSize(source);
        Bytes buffer(size, 0);
        // Where there is no version the size call alone is measured, as there is no buffer to read
        // into.
        if (size != 0) {
            EXPECT_TRUE(ReadVersionInfo(source, size, buffer.data()));
        }
        // Twice over the headers and the block, in chunks of at most 1 KiB: far below the file's size.
        EXPECT_LT(source.bytesRead, 64u * 1024) << "of " << image.size();
    }
}

} // namespace
