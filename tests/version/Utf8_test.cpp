#include "Utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using namespace std::string_literals;

namespace {

struct SequenceCase {
    std::string bytes;
    int length; // 0: the bytes begin no sequence
    char32_t codePoint;
};

// Each length at its least and most, the first and last code point around every gap in the rules, and
// every way a sequence can be broken.
const SequenceCase sequenceCases[] = {
    {"A", 1, U'A'},
    {"\x7F", 1, 0x7F},
    {"\0"s, 1, 0},
    {"\xC2\x80", 2, 0x80},
    {"\xDF\xBF", 2, 0x7FF},
    {"\xE0\xA0\x80", 3, 0x800},
    {"\xED\x9F\xBF", 3, 0xD7FF},
    {"\xEE\x80\x80", 3, 0xE000},
    {"\xEF\xBF\xBF", 3, 0xFFFF},
    {"\xF0\x90\x80\x80", 4, 0x10000},
    {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
    {"\xC3\xA9z", 2, 0xE9}, // the bytes after a sequence are not its own
    {"\xC0\xAF", 0, 0},     // overlong slash
    {"\xC1\xBF", 0, 0},
    {"\xE0\x9F\xBF", 0, 0},     // overlong U+07FF
    {"\xF0\x8F\xBF\xBF", 0, 0}, // overlong U+FFFF
    {"\xED\xA0\x80", 0, 0},     // surrogates
    {"\xED\xBF\xBF", 0, 0},
    {"\xF4\x90\x80\x80", 0, 0}, // above U+10FFFF
    {"\xF5\x80\x80\x80", 0, 0},
    {"\xFF", 0, 0},
    {"\x80", 0, 0}, // a lone continuation byte
    {"\xE2\x82", 0, 0},     // cut short by the end
    {"\xF0\x9F\x98", 0, 0},
    {"\xE2\x82\x41", 0, 0}, // a continuation byte missing
    {"\xC3\xC3\xA9", 0, 0},
};

TEST(Utf8, TakesOnlyTheShortestFormOfACharacterAsASequence)
{
    for (const SequenceCase &c : sequenceCases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        char32_t codePoint = 0x12345; // left alone when there is no sequence
        EXPECT_EQ(Utf8::SequenceAt(c.bytes.data(), c.bytes.data() + c.bytes.size(), codePoint), c.length);
        EXPECT_EQ(codePoint, c.length == 0 ? char32_t(0x12345) : c.codePoint);
    }
}

TEST(Utf8, DecodesAByteThatBeginsNoSequenceAsLatin1)
{
    const struct {
        std::string bytes;
        std::u16string units;
    } cases[] = {
        {"caf\xC3\xA9", u"caf\u00E9"},
        {"\xE9t\xE9", u"\u00E9t\u00E9"},
        {"\xF0\x9F\x98\x80!", u"\U0001F600!"},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"\xED\xA0\x80", u"\u00ED\u00A0\u0080"},
        {"\xE2\x82", u"\u00E2\u0082"},
        {"\xC0\xAF", u"\u00C0\u00AF"},
        {"\xF4\x90\x80\x80", u"\u00F4\u0090\u0080\u0080"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        std::u16string units;
        const char *at = c.bytes.data();
        const char *const end = at + c.bytes.size();
        while (at < end) {
            char16_t pair[2];
            const int count = Utf8::Decode(at, end, pair);
            ASSERT_TRUE(count == 1 || count == 2);
            units.append(pair, static_cast<std::size_t>(count));
        }
        EXPECT_EQ(at, end);
        EXPECT_TRUE(units == c.units);
    }
}

TEST(Utf8, EncodesWhatNoSequenceMayHoldAsTheReplacementCharacter)
{
    const struct {
        char32_t codePoint;
        std::string bytes;
    } cases[] = {
        {0, "\0"s},
        {U'A', "A"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0xD800, "\xEF\xBF\xBD"},
        {0xDFFF, "\xEF\xBF\xBD"},
        {0x110000, "\xEF\xBF\xBD"},
        {0xFFFFFFFF, "\xEF\xBF\xBD"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<unsigned long>(c.codePoint));
        char out[4];
        const int written = Utf8::Encode(c.codePoint, out);
        EXPECT_EQ(std::string(out, static_cast<std::size_t>(written)), c.bytes);
    }
}

// What is written is read back as the same character, whichever it is: the two halves hold the same rules.
TEST(Utf8, ReadsBackEveryCharacterItWrites)
{
    int mismatches = 0;
    for (char32_t codePoint = 0; codePoint <= 0x10FFFF; ++codePoint) {
        if (codePoint >= 0xD800 && codePoint <= 0xDFFF)
            continue;
        char out[4];
        const int written = Utf8::Encode(codePoint, out);
        char32_t read = 0;
        if (Utf8::SequenceAt(out, out + written, read) != written || read != codePoint) {
            if (++mismatches <= 5)
                ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned long>(codePoint);
        }
    }
    EXPECT_EQ(mismatches, 0);
}

} // namespace
