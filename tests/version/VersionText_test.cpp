#include "VersionText.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

struct SplitCase {
    const char *text;
    const char *separator;
    const char *head;
    const char *rest;
};

const SplitCase splitCases[] = {
    {"a.b", ".", "a", "b"},
    {"a.", ".", "a", ""},
    {".b", ".", "", "b"},
    {"ab", ".", "ab", ""},
    {"", ".", "", ""},
    {".", ".", "", ""},
    {"a.b.c", ".", "a", "b.c"},       // the first occurrence only
    {"1::2::3", "::", "1", "2::3"},   // a separator longer than one character
    {"1::", "::", "1", ""},
    {"abc", "", "abc", ""},           // an empty separator is never found
    {"abc", "abcd", "abc", ""},       // a separator longer than the text
    {"a.b", "x", "a.b", ""},
};

TEST(SplitAt, CutsAtTheFirstSeparator)
{
    for (const SplitCase &c : splitCases) {
        SCOPED_TRACE(std::string("text '") + c.text + "' separator '" + c.separator + "'");
        std::string head = "old head", rest = "old rest";
        SplitAt(c.text, c.separator, head, rest);
        EXPECT_EQ(head, c.head);
        EXPECT_EQ(rest, c.rest);
    }
}

TEST(SplitAt, TakesTheHeadOffTheFrontWhenRestIsTheText)
{
    for (const SplitCase &c : splitCases) {
        SCOPED_TRACE(std::string("text '") + c.text + "' separator '" + c.separator + "'");
        std::string text = c.text;
        std::string head;
        SplitAt(text, c.separator, head, text);
        EXPECT_EQ(head, c.head);
        EXPECT_EQ(text, c.rest);
    }
    // And the other way round: the head written over the text.
    std::string text = "left.right";
    std::string rest;
    SplitAt(text, ".", text, rest);
    EXPECT_EQ(text, "left");
    EXPECT_EQ(rest, "right");
}

struct IntegerCase {
    const char *text;
    std::int32_t expected;
};

TEST(StrToIntDef, ReadsWhatTheVersionCheckAccepts)
{
    constexpr std::int32_t fallback = -77;
    const IntegerCase cases[] = {
        {"0", 0},
        {"7", 7},
        {"007", 7},
        {"  12", 12},          // leading spaces
        {"+5", 5},
        {"-5", -5},
        {"  -5", -5},
        {"$1F", 31},
        {"$1f", 31},
        {"0x1f", 31},
        {"0X1F", fallback},    // only a lower-case x marks hexadecimal
        {"-$10", -16},
        {"-0x10", -16},
        {"$FFFFFFFF", -1},     // a 32-bit pattern
        {"$7FFFFFFF", INT_MAX},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"", fallback},
        {" ", fallback},
        {"12 ", fallback},     // trailing spaces
        {"\t12", fallback},    // only spaces may lead
        {"1 2", fallback},
        {"- 5", fallback},
        {"+-5", fallback},
        {"--5", fallback},
        {"+", fallback},
        {"-", fallback},
        {"$", fallback},
        {"0x", fallback},
        {"1a", fallback},
        {"$1G", fallback},
        {"1.0", fallback},
        {"1, 0, 0, 0", fallback},
        {"2147483648", fallback},   // past 32 bits
        {"-2147483649", fallback},
        {"99999999999999999999", fallback},
        {"$100000000", fallback},
        {"0x00000000000000001", 1}, // leading zeros are not extra bits
    };
    for (const IntegerCase &c : cases) {
        SCOPED_TRACE(std::string("text '") + c.text + "'");
        EXPECT_EQ(StrToIntDef(c.text, fallback), c.expected);
    }
    EXPECT_EQ(StrToIntDef("x", 0), 0);
}

struct VersionCase {
    const char *version;
    const char *expected;
};

TEST(MajorMinorVersion, KeepsTheFirstTwoNumbers)
{
    const VersionCase cases[] = {
        {"1.0.0.0", "1.0"},
        {"1.0.7.12", "1.0"},
        {"2", "2.0"},
        {"", "0.0"},
        {"1.10", "1.10"},
        {"01.00", "1.0"},
        {"1, 0, 0, 0", "0.0"},   // no dot: the whole text is the major part, and not an integer
        {"1.1.0.0", "1.1"},
        {"2.0.0.0", "2.0"},
        {"1.0.3.7", "1.0"},
        {"-1.-2", "-1.-2"},
        {"$A.0x0B.3", "10.11"},
        {"1 .0", "0.0"},
        {" 1. 0", "1.0"},
        {"1.5 ", "1.0"},         // a trailing space makes the minor part no integer
        {"1.0. ", "1.0"},
        {"1.x", "1.0"},
        {".5", "0.5"},
        {"...", "0.0"},
        {"4294967296.1", "0.1"},
    };
    for (const VersionCase &c : cases) {
        SCOPED_TRACE(std::string("version '") + c.version + "'");
        EXPECT_EQ(MajorMinorVersion(c.version), c.expected);
    }
}

} // namespace
