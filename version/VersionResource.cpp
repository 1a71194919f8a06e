// Finding the version block in a file of either format, and filling the buffer that queries read.
#include "VersionResource.h"

#include "ByteFields.h"

#include <cstring>

namespace VersionResource {

namespace Detail {

// Judges a block by its first word, its own length in bytes: with 100 bytes available from
// `offset` on, a word of 101 is refused. The word has 16 bits, so no block is longer than 65535
// bytes.
std::optional<BlockLocation> checkBlock(const ByteSource &file, std::uint64_t offset, std::uint64_t available)
{
    std::uint16_t length = 0;
    if (available < NodeHeaderSize || !readU16(file, offset, length))
        return std::nullopt;
    if (length < NodeHeaderSize || length > available)
        return std::nullopt;
    return BlockLocation{offset, length};
}

} // namespace Detail

std::optional<BlockLocation> FindVersionBlock(const ByteSource &file)
{
    std::uint8_t magic[4];
    // A file shorter than four bytes ends here, as one without a block.
    if (!file.readAt(0, magic, sizeof magic))
        return std::nullopt;
    if (magic[0] == 'M' && magic[1] == 'Z')
        return Detail::findInPe(file);
    if (std::memcmp(magic, "\x7F" "ELF", 4) == 0)
        return Detail::findInElf(file);
    return std::nullopt;
}

std::uint32_t VersionInfoSize(const ByteSource &file)
{
    const auto block = FindVersionBlock(file);
    return block ? BufferSizeFor(block->length) : 0;
}

namespace {

// Leaves the buffer answering no query.
bool refuse(std::uint32_t length, void *data)
{
    // These two bytes are the block's length word, so the buffer then holds a block of length
    // zero. A buffer too small for the word is left untouched.
    if (data != nullptr && length >= 2)
        std::memset(data, 0, 2);
    return false;
}

} // namespace

bool ReadVersionInfo(const ByteSource &file, std::uint32_t length, void *data)
{
    if (data == nullptr)
        return false;
    // Looked up anew, since the file may have changed after the size query; a buffer too small for
    // the present block is refused.
    const auto block = FindVersionBlock(file);
    if (!block || length < BufferSizeFor(block->length))
        return refuse(length, data);
    auto *bytes = static_cast<std::uint8_t *>(data);
    // A failed read may already have written part of the block, so the length word is cleared
    // again.
    if (!file.readAt(block->offset, bytes, block->length))
        return refuse(length, data);
    // The file may have changed since the block was found: its first word must still be the length.
    if (Detail::le16(bytes) != block->length)
        return refuse(length, data);
    // The room for the 8-bit texts starts out as zeros, not as whatever the caller's memory held.
    std::memset(bytes + block->length, 0, BufferSizeFor(block->length) - block->length);
    return true;
}

bool VersionInfoFromBlock(const void *block, std::uint32_t blockLength, std::uint32_t length, void *data)
{
    if (data == nullptr)
        return false;
    const MemorySource source({static_cast<const std::uint8_t *>(block), blockLength});
    // `block` may be followed by extra bytes: only the length it claims for itself is copied.
    const auto found = Detail::checkBlock(source, 0, blockLength);
    if (!found || length < BufferSizeFor(found->length))
        return refuse(length, data);
    std::memcpy(data, block, found->length);
    std::memset(static_cast<std::uint8_t *>(data) + found->length, 0, BufferSizeFor(found->length) - found->length);
    return true;
}

} // namespace VersionResource
