// Random access to the bytes of a file or of a buffer, so the version reader reads only the headers and the
// block it needs and never the whole file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Fills `out` with `length` bytes from `offset`. False, with `out` unspecified, when any of those bytes
    // lies past the end or cannot be read.
    virtual bool readAt(std::uint64_t offset, void *out, std::size_t length) const = 0;
};

// Bytes already in memory (a test's image, a fuzzer's input). The bytes are borrowed.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    bool readAt(std::uint64_t offset, void *out, std::size_t length) const override
    {
        if (offset > bytes_.size() || length > bytes_.size() - offset)
            return false;
        if (length != 0)
            std::memcpy(out, bytes_.data() + offset, length);
        return true;
    }

private:
    std::span<const std::uint8_t> bytes_;
};
