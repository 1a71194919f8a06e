// The statement the long-line benchmarks of both windows show: the same bytes, so their figures compare.
#pragma once

#include <cstddef>
#include <string>

namespace Bench {

// A statement of `bytes` bytes: one line, or lines of 100 characters.
inline std::string statement(std::size_t bytes, bool oneLine)
{
    std::string text = "SELECT '";
    text.reserve(bytes + bytes / 50);
    while (text.size() < bytes) {
        if (!oneLine && text.size() % 102 == 100)
            text += "\r\n";
        else
            text += 'q';
    }
    return text + "'";
}

} // namespace Bench
