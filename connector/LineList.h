// The line lists the binding reads (driver and parameter lines) and fills (rows).
// Lines are byte strings; a line never holds the line break that separates it from the next.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <string_view>
#include <vector>

class LineList {
public:
    virtual ~LineList() = default;

    virtual std::size_t lineCount() const = 0;
    // A copy of line `index` (0-based, below lineCount()).
    virtual std::string line(std::size_t index) const = 0;
    virtual void clearLines() = 0;
    // Copies the bytes of `line` as the new last line; zero bytes are kept.
    virtual void appendLine(std::string_view line) = 0;
};

// realloc that throws std::bad_alloc instead of answering null.
void *reallocateLarge(void *block, std::size_t bytes);

// A growing array of trivially copyable values that grows with realloc: for large sizes the C library
// moves whole pages (mremap) instead of copying them, so growing to gigabytes costs no copy of the data.
template <typename T>
class GrowingArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    GrowingArray() = default;
    ~GrowingArray() { std::free(data_); }
    GrowingArray(const GrowingArray &) = delete;
    GrowingArray &operator=(const GrowingArray &) = delete;
    GrowingArray(GrowingArray &&other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0))
    {
    }
    GrowingArray &operator=(GrowingArray &&other) noexcept
    {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        return *this;
    }

    const T *data() const { return data_; }
    std::size_t size() const { return size_; }
    const T &operator[](std::size_t index) const { return data_[index]; }
    const T *begin() const { return data_; }
    const T *end() const { return data_ + size_; }
    void clear() { size_ = 0; }

    void append(const T *values, std::size_t count)
    {
        if (count > capacity_ - size_)
            grow(count);
        if (count > 0)
            std::memcpy(data_ + size_, values, count * sizeof(T));
        size_ += count;
    }
    void push_back(const T &value)
    {
        if (size_ == capacity_)
            grow(1);
        data_[size_++] = value;
    }
    void reserve(std::size_t count)
    {
        if (count > capacity_)
            reallocate(count);
    }

private:
    void grow(std::size_t extra)
    {
        if (extra > std::numeric_limits<std::size_t>::max() / sizeof(T) - size_)
            throw std::bad_alloc();
        reallocate(std::max({size_ + extra, capacity_ * 2, std::size_t{4096} / sizeof(T)}));
    }
    void reallocate(std::size_t capacity)
    {
        data_ = static_cast<T *>(reallocateLarge(data_, capacity * sizeof(T)));
        capacity_ = capacity;
    }

    T *data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// All lines in one contiguous byte buffer with an index of line ends, so appending a row costs one
// amortised copy of its bytes and a million rows need no per-row allocation.
class LineStore final : public LineList {
public:
    std::size_t lineCount() const override { return ends_.size(); }
    std::string line(std::size_t index) const override { return std::string(lineView(index)); }
    void clearLines() override;
    void appendLine(std::string_view line) override;

    // A view of line `index`, valid until the store changes.
    std::string_view lineView(std::size_t index) const;
    // Bytes of all lines, without line breaks.
    std::size_t byteCount() const { return bytes_.size(); }
    // The lines as a text area holds them: every line followed by CR LF.
    std::string text() const;
    void reserve(std::size_t lines, std::size_t bytes);

private:
    GrowingArray<char> bytes_;
    GrowingArray<std::size_t> ends_;
};

// Plain lines for callers that build a list by hand (tests, the command line tools).
class VectorLineList final : public LineList {
public:
    VectorLineList() = default;
    VectorLineList(std::initializer_list<std::string> lines) : lines_(lines) {}
    std::size_t lineCount() const override { return lines_.size(); }
    std::string line(std::size_t index) const override { return lines_.at(index); }
    void clearLines() override { lines_.clear(); }
    void appendLine(std::string_view line) override { lines_.emplace_back(line); }
    const std::vector<std::string> &lines() const { return lines_; }

private:
    std::vector<std::string> lines_;
};
