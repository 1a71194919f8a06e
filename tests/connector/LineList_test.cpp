/*
 * Checks that a LineStore keeps each line's exact bytes, adding CR LF only in its joined text, and
 * can be refilled once cleared.
 */
#include "LineList.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(LineStore, KeepsLinesByteForByteWithCrLfText)
{
    using namespace std::string_literals;
    LineStore store;
    EXPECT_EQ(store.text(), "");
    store.appendLine("one");
    store.appendLine("");
    store.appendLine("z\0z"s);
    ASSERT_EQ(store.lineCount(), 3u);
    EXPECT_EQ(store.line(0), "one");
    EXPECT_EQ(store.line(1), "");
    EXPECT_EQ(store.line(2), "z\0z"s);
    // 3 + 0 + 3 bytes: CR LF is not counted here, while text() comes to 12 bytes.
    EXPECT_EQ(store.byteCount(), 6u);
    EXPECT_EQ(store.text(), "one\r\n\r\nz\0z\r\n"s);
    EXPECT_THROW(store.lineView(3), std::out_of_range);
    store.clearLines();
    EXPECT_EQ(store.lineCount(), 0u);
    EXPECT_EQ(store.text(), "");
    store.appendLine("again");
    EXPECT_EQ(store.line(0), "again");
}
