// The line lists the binding reads (driver and parameter lines) and fills (rows).
// Lines are byte strings; a line never holds the line break that separates it from the next.
#pragma once

#include <cstddef>
#include <string>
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
    std::string bytes_;
    std::vector<std::size_t> ends_;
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
