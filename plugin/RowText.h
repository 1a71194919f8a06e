// The text of one row as the row callback receives it.
//
// Format (kept in step with the README):
//  - the row's fields in order, joined by one TAB byte; with a key field k >= 0, field k alone;
//  - NULL is the two bytes "\N";
//  - a text, number or date field is its bytes as the database gives them, except that a backslash becomes
//    "\\", a TAB "\t", a line feed "\n" and a carriage return "\r" — so no field can be taken for NULL or
//    for two fields, and a row always fits on one line;
//  - a binary field (SQLite BLOB, MariaDB BLOB/BINARY/VARBINARY/BIT, PostgreSQL bytea) shown alone (the key
//    field, or the only field of the result) is its raw bytes, zero bytes included, untouched, so that it
//    reads back exactly; among other fields it takes the same four escapes as text, since a raw TAB in it
//    would pass for a second field, and a raw "\N" for NULL. Its other bytes, zero bytes included, stay raw.
#pragma once

#include "ConnectorApi.h"

#include <cstdint>
#include <string>
#include <string_view>

// The fields a row shows: all of them for keyField -1, otherwise just keyField.
struct FieldRange {
    int first = 0;
    int end = 0;
};

class RowText {
public:
    // A row of the fields in `shown`.
    void beginRow(FieldRange shown)
    {
        bytes_.clear();
        fields_ = 0;
        binaryAsIs_ = shown.end - shown.first == 1;
    }
    void appendNull();
    void appendText(std::string_view text);
    // A text in another encoding than the caller's: `convert(text, buffer)` answers its bytes in the caller's
    // encoding, as `text` itself or a view of `buffer` (ansiFromUtf8 of AnsiText.h is one).
    // NOTE: the text is escaped before it is converted. In a double-byte code page (932, 936, 950) the second
    // byte of a character may be 0x5C, which is no backslash there and must not be doubled.
    template <typename Convert>
    void appendText(std::string_view text, Convert &&convert)
    {
        separate();
        unconverted_.clear();
        appendEscaped(unconverted_, text);
        bytes_.append(convert(std::string_view(unconverted_), converted_));
    }
    void appendBinary(std::string_view bytes);

    // Hands the row to `callback`. False (with `message` set) when the row is too long for the callback.
    bool deliver(QvRowCallback callback, std::string &message) const;

private:
    void separate();
    static void appendEscaped(std::string &to, std::string_view text);

    // Reused for every row, so a result of any size costs one buffer as large as its longest row.
    std::string bytes_;
    // The same for a text that is converted: its escaped bytes, and what they became.
    std::string unconverted_;
    std::string converted_;
    std::size_t fields_ = 0;
    bool binaryAsIs_ = true;
};

FieldRange fieldRange(std::int32_t keyField, int fieldCount);

// Checks keyField against a result's field count; false with `message` set when it is past the last field.
bool keyFieldFits(std::int32_t keyField, int fieldCount, std::string &message);

// The message for a SELECT cut short by its maximum row count.
std::string stoppedAtMaximumMessage(std::int32_t maxRows);
// The message for a query cut short by its maximum when reading the row after it failed with `error`.
std::string stoppedAtMaximumMessage(std::int32_t maxRows, const std::string &error);

// What follows the key field's message when the statement could not be stopped and ran on: how it ended,
// `laterError` being empty when it ended well.
std::string ranOnAfterKeyFieldNote(const std::string &laterError);
