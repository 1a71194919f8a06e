// Finding a version block (the 32-bit UTF-16 VS_VERSIONINFO layout) in a PE file's resources or in an ELF
// file's "VersionInfo" note, and answering queries on it the way the Windows version functions do.
//
// Every function here treats its input as hostile: a truncated, looping or lying file or block gives
// "not found" (0 or false), never an overread or a hang. Nothing here allocates.
#pragma once

#include "ByteSource.h"

#include <cstdint>
#include <optional>

namespace VersionResource {

// Where a version block lies in a file. `length` is the block's own wLength, checked against what holds it.
struct BlockLocation {
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
};

// PE (32- and 64-bit): resource type 16, name 1, language 0 if present, else 0x0409, else the first.
// ELF (32- and 64-bit, either byte order): the first note with owner "VersionInfo" and type 1, looked for in
// the PT_NOTE segments, then in the SHT_NOTE sections. The block in the note is little-endian, as in a PE.
std::optional<BlockLocation> FindVersionBlock(const ByteSource &file);

// The buffer the query needs for a block of `blockLength` bytes: the block itself, then room where queries
// leave their 8-bit texts (each value has its own place there, so earlier answers stay valid).
std::uint32_t BufferSizeFor(std::uint32_t blockLength);

// The same contract as GetFileVersionInfoSizeA / GetFileVersionInfoA, on any byte source.
std::uint32_t VersionInfoSize(const ByteSource &file);
// Fills `data` (of `length` bytes) for later queries. False when there is no block or `length` is too
// small for it; then the buffer answers no query.
bool ReadVersionInfo(const ByteSource &file, std::uint32_t length, void *data);
// Builds the query buffer from a block already in memory (tests and fuzzing). Same rules as ReadVersionInfo.
bool VersionInfoFromBlock(const void *block, std::uint32_t blockLength, std::uint32_t length, void *data);

// The same contract as VerQueryValueA, on a buffer filled by ReadVersionInfo or VersionInfoFromBlock.
// `subBlock` is a backslash-separated path of keys; empty parts are skipped and keys match
// case-insensitively. A text value comes back as a NUL-terminated 8-bit (UTF-8) text stored in the
// buffer, with `*length` its size in bytes including the NUL (0 for an empty text); a binary
// value comes back as it is in the block, with `*length` in bytes. The empty path names the root value.
bool QueryValue(const void *data, const char *subBlock, void **buffer, std::uint32_t *length);

} // namespace VersionResource
