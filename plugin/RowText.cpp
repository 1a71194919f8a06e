#include "RowText.h"

#include <climits>
#include <cstdio>

void RowText::separate()
{
    if (fields_++ > 0)
        bytes_ += '\t';
}

void RowText::appendNull()
{
    separate();
    bytes_ += "\\N";
}

void RowText::appendText(std::string_view text)
{
    separate();
    std::size_t plainFrom = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char *escaped = nullptr;
        switch (c) {
        case '\\': escaped = "\\\\"; break;
        case '\t': escaped = "\\t"; break;
        case '\n': escaped = "\\n"; break;
        case '\r': escaped = "\\r"; break;
        default: continue;
        }
        bytes_.append(text.substr(plainFrom, i - plainFrom));
        bytes_ += escaped;
        plainFrom = i + 1;
    }
    bytes_.append(text.substr(plainFrom));
}

void RowText::appendBinary(std::string_view bytes)
{
    separate();
    bytes_.append(bytes);
}

bool RowText::deliver(QvRowCallback callback, std::string &message) const
{
    if (bytes_.size() > static_cast<std::size_t>(INT32_MAX)) {
        message = "a row is longer than 2 GiB and cannot be delivered";
        return false;
    }
    if (callback != nullptr)
        callback(0, bytes_.data(), static_cast<std::int32_t>(bytes_.size()));
    return true;
}

FieldRange fieldRange(std::int32_t keyField, int fieldCount)
{
    if (keyField < 0)
        return {0, fieldCount};
    return {keyField, keyField + 1};
}

bool keyFieldFits(std::int32_t keyField, int fieldCount, std::string &message)
{
    if (keyField < fieldCount)
        return true;
    char text[160];
    std::snprintf(text, sizeof text, "key field %d is past the last field: the result has %d field%s, counted from 0",
                  static_cast<int>(keyField), fieldCount, fieldCount == 1 ? "" : "s");
    message = text;
    return false;
}

std::string stoppedAtMaximumMessage(std::int32_t maxRows)
{
    char text[96];
    std::snprintf(text, sizeof text, "stopped at the maximum of %d rows; the result has more",
                  static_cast<int>(maxRows));
    return text;
}
