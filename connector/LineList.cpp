/*
 * Keeps lines end to end in one byte array beside an array of their end offsets, from which
 * lineView() and text() work out where each line starts.
 */
#include "LineList.h"

#include <cstdint>

#include <stdexcept>

void *reallocateLarge(void *block, std::size_t bytes)
{
    // On failure the old block stays allocated and still belongs to the caller.
    void *grown = std::realloc(block, bytes);
    if (grown == nullptr)
        throw std::bad_alloc();
    return grown;
}

void LineStore::clearLines()
{
    bytes_.clear();
    ends_.clear();
}

void LineStore::appendLine(std::string_view line)
{
    bytes_.append(line.data(), line.size());
    ends_.push_back(bytes_.size());
}

std::string_view LineStore::lineView(std::size_t index) const
{
    if (index >= ends_.size())
        throw std::out_of_range("LineStore: no line at this index");
    const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(bytes_.data() + begin, ends_[index] - begin);
}

std::string LineStore::text() const
{
    std::string result;
    result.reserve(bytes_.size() + 2 * ends_.size());
    std::size_t begin = 0;
    for (std::size_t end : ends_) {
        result.append(bytes_.data() + begin, end - begin);
        result.append("\r\n");
        begin = end;
    }
    return result;
}

void LineStore::reserve(std::size_t lines, std::size_t bytes)
{
    ends_.reserve(lines);
    bytes_.reserve(bytes);
}
