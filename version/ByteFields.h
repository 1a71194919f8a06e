// What the PE reader, the ELF reader and the version block share: reading numbers out of bytes in a given
// byte order, headers read by named fields, a buffered reader for tables of small entries, and the check
// that a version block fits where it was found. Internal to the version library.
#pragma once

#include "ByteSource.h"
#include "VersionResource.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>

namespace VersionResource::Detail {

inline std::uint16_t le16(const std::uint8_t *p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline std::uint32_t le32(const std::uint8_t *p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::uint64_t le64(const std::uint8_t *p) { return le32(p) | static_cast<std::uint64_t>(le32(p + 4)) << 32; }

// PE headers and the version block are little-endian; an ELF file's headers and note headers are in its
// own byte order.
struct ByteOrder {
    bool big = false;
    std::uint16_t u16(const std::uint8_t *p) const
    {
        return big ? static_cast<std::uint16_t>(p[0] << 8 | p[1]) : le16(p);
    }
    std::uint32_t u32(const std::uint8_t *p) const
    {
        return big ? static_cast<std::uint32_t>(u16(p)) << 16 | u16(p + 2) : le32(p);
    }
    std::uint64_t u64(const std::uint8_t *p) const
    {
        return big ? static_cast<std::uint64_t>(u32(p)) << 32 | u32(p + 4) : le64(p);
    }
};
inline constexpr ByteOrder LittleEndian{false};

// A field of a header, by where it sits from the header's start. A header is always taken whole (its
// `Bytes`, checked against the file) before a field of it is read, and a field can only be made at compile
// time inside its header, so reading a field never needs a check of its own.
template <std::uint32_t HeaderBytes, std::uint32_t Width> struct Field {
    static_assert(Width == 2 || Width == 4 || Width == 8);
    using Value = std::conditional_t<Width == 2, std::uint16_t,
                                     std::conditional_t<Width == 4, std::uint32_t, std::uint64_t>>;
    std::uint32_t at;
    consteval Field(std::uint32_t offset) : at(offset)
    {
        if (offset > HeaderBytes || HeaderBytes - offset < Width)
            throw "a field must lie inside its header";
    }
    Value in(const std::uint8_t *header, const ByteOrder &order = LittleEndian) const
    {
        if constexpr (Width == 2)
            return order.u16(header + at);
        else if constexpr (Width == 4)
            return order.u32(header + at);
        else
            return order.u64(header + at);
    }
};
template <std::uint32_t HeaderBytes> using Field16 = Field<HeaderBytes, 2>;
template <std::uint32_t HeaderBytes> using Field32 = Field<HeaderBytes, 4>;
template <std::uint32_t HeaderBytes> using Field64 = Field<HeaderBytes, 8>;

inline bool readU16(const ByteSource &file, std::uint64_t offset, std::uint16_t &value)
{
    std::uint8_t bytes[2];
    if (!file.readAt(offset, bytes, sizeof bytes))
        return false;
    value = le16(bytes);
    return true;
}

inline bool readU32(const ByteSource &file, std::uint64_t offset, std::uint32_t &value)
{
    std::uint8_t bytes[4];
    if (!file.readAt(offset, bytes, sizeof bytes))
        return false;
    value = le32(bytes);
    return true;
}

constexpr std::uint32_t NodeHeaderSize = 6; // wLength, wValueLength, wType
constexpr std::uint64_t alignUp(std::uint64_t value, std::uint64_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

// Reads small structures through one buffer, so walking a table of entries costs few reads of the file.
class ChunkReader {
public:
    explicit ChunkReader(const ByteSource &file) : file_(file) {}

    // `length` bytes at `offset`, or null when they are not all in the file. Valid until the next call.
    const std::uint8_t *at(std::uint64_t offset, std::size_t length)
    {
        if (length > sizeof buffer_)
            return nullptr;
        if (offset >= start_ && offset - start_ <= filled_ && length <= filled_ - (offset - start_))
            return buffer_ + (offset - start_);
        const std::uint64_t size = file_.size();
        if (offset > size || length > size - offset)
            return nullptr;
        const std::size_t want = size - offset < sizeof buffer_ ? static_cast<std::size_t>(size - offset) : sizeof buffer_;
        if (!file_.readAt(offset, buffer_, want)) {
            filled_ = 0;
            return nullptr;
        }
        start_ = offset;
        filled_ = want;
        return buffer_;
    }

private:
    const ByteSource &file_;
    std::uint64_t start_ = 0;
    std::size_t filled_ = 0;
    std::uint8_t buffer_[1024];
};

// A block is usable when its wLength covers at least a node header and fits in what holds it.
std::optional<BlockLocation> checkBlock(const ByteSource &file, std::uint64_t offset, std::uint64_t available);

// The version block in a PE file's resources (PeResource.cpp) and in an ELF file's notes (ElfNote.cpp).
std::optional<BlockLocation> findInPe(const ByteSource &file);
std::optional<BlockLocation> findInElf(const ByteSource &file);

} // namespace VersionResource::Detail
