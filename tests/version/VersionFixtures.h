// Where the version fixtures are, and small helpers to read and shape them.
#pragma once

#include "ByteSource.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

inline std::string fixturePath(const std::string &name) { return std::string(VERSION_FIXTURE_DIR) + "/" + name; }

inline Bytes readBytes(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

inline std::uint16_t getU16(const Bytes &bytes, std::size_t at) { return static_cast<std::uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8); }
inline std::uint32_t getU32(const Bytes &bytes, std::size_t at)
{
    return getU16(bytes, at) | static_cast<std::uint32_t>(getU16(bytes, at + 2)) << 16;
}
inline void putU16(Bytes &bytes, std::size_t at, std::uint32_t value)
{
    bytes.at(at) = static_cast<std::uint8_t>(value);
    bytes.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
}
inline void putU32(Bytes &bytes, std::size_t at, std::uint32_t value)
{
    putU16(bytes, at, value & 0xFFFF);
    putU16(bytes, at + 2, value >> 16);
}
inline void putU64(Bytes &bytes, std::size_t at, std::uint64_t value)
{
    putU32(bytes, at, static_cast<std::uint32_t>(value));
    putU32(bytes, at + 4, static_cast<std::uint32_t>(value >> 32));
}

// A memory source that adds up what the reader asks of it.
class CountingSource final : public ByteSource {
public:
    explicit CountingSource(const Bytes &bytes) : inner_(bytes) {}
    std::uint64_t size() const override { return inner_.size(); }
    bool readAt(std::uint64_t offset, void *out, std::size_t length) const override
    {
        ++reads;
        bytesRead += length;
        return inner_.readAt(offset, out, length);
    }
    mutable std::uint64_t reads = 0;
    mutable std::uint64_t bytesRead = 0;

private:
    MemorySource inner_;
};

// A hand-made ELF image carrying notes, 32- or 64-bit, in either byte order, with the notes reachable
// through a PT_NOTE program header, through a SHT_NOTE section, or both. The offsets let a test break one
// field. Headers follow the image's byte order; the version block in a note is little-endian in both.
struct ElfImage {
    Bytes bytes;
    std::size_t programHeaders = 0; // offset of the PT_NOTE entry, 0 when there is none
    std::size_t sectionHeaders = 0; // offset of the SHT_NOTE entry, 0 when there is none
    std::size_t notes = 0;          // offset of the first note
    std::size_t versionNote = 0;    // offset of the "VersionInfo" note's header
};

struct Note {
    std::string owner; // without the NUL
    std::uint32_t type = 0;
    Bytes descriptor;
};

// Writes numbers in an ELF image's byte order.
struct ElfOrder {
    bool big = false;
    void u16(Bytes &bytes, std::size_t at, std::uint32_t value) const
    {
        if (!big)
            return putU16(bytes, at, value);
        bytes.at(at) = static_cast<std::uint8_t>(value >> 8);
        bytes.at(at + 1) = static_cast<std::uint8_t>(value);
    }
    void u32(Bytes &bytes, std::size_t at, std::uint32_t value) const
    {
        if (!big)
            return putU32(bytes, at, value);
        u16(bytes, at, value >> 16);
        u16(bytes, at + 2, value & 0xFFFF);
    }
    void u64(Bytes &bytes, std::size_t at, std::uint64_t value) const
    {
        if (!big)
            return putU64(bytes, at, value);
        u32(bytes, at, static_cast<std::uint32_t>(value >> 32));
        u32(bytes, at + 4, static_cast<std::uint32_t>(value));
    }
};

// A note as the ELF rules lay it out: the owner and the descriptor each padded to `alignment` (4, or 8 in
// an 8-aligned note segment or section), counted from the note's start.
inline void appendNote(Bytes &bytes, const Note &note, ElfOrder order = {}, std::size_t alignment = 4)
{
    const std::size_t at = bytes.size();
    const auto pad = [&] {
        while ((bytes.size() - at) % alignment != 0)
            bytes.push_back(0);
    };
    bytes.resize(at + 12);
    order.u32(bytes, at, static_cast<std::uint32_t>(note.owner.size() + 1));
    order.u32(bytes, at + 4, static_cast<std::uint32_t>(note.descriptor.size()));
    order.u32(bytes, at + 8, note.type);
    bytes.insert(bytes.end(), note.owner.begin(), note.owner.end());
    bytes.push_back(0);
    pad();
    bytes.insert(bytes.end(), note.descriptor.begin(), note.descriptor.end());
    pad();
}

inline ElfImage makeElf(bool is64, bool withProgramHeaders, bool withSections, const Bytes &block,
                        const std::vector<Note> &notesBefore = {}, ElfOrder order = {}, std::size_t alignment = 4)
{
    ElfImage image;
    Bytes &b = image.bytes;
    const std::size_t headerSize = is64 ? 64 : 52;
    const std::size_t programEntry = is64 ? 56 : 32;
    const std::size_t sectionEntry = is64 ? 64 : 40;
    b.assign(headerSize, 0);
    std::memcpy(b.data(), "\x7F" "ELF", 4);
    b[4] = is64 ? 2 : 1;
    b[5] = order.big ? 2 : 1;
    b[6] = 1; // version
    order.u16(b, 16, 3); // ET_DYN
    order.u16(b, 18, is64 ? (order.big ? 21 : 62) : (order.big ? 20 : 3)); // PowerPC or x86
    order.u32(b, 20, 1);
    order.u16(b, is64 ? 52 : 40, static_cast<std::uint32_t>(headerSize));
    if (withProgramHeaders) {
        image.programHeaders = b.size();
        b.resize(b.size() + programEntry, 0);
    }
    b.resize((b.size() + alignment - 1) / alignment * alignment, 0);
    image.notes = b.size();
    for (const Note &note : notesBefore)
        appendNote(b, note, order, alignment);
    image.versionNote = b.size();
    appendNote(b, {"VersionInfo", 1, block}, order, alignment);
    const std::size_t notesSize = b.size() - image.notes;
    if (withSections) {
        image.sectionHeaders = b.size() + sectionEntry; // entry 0 is the null section
        b.resize(b.size() + 2 * sectionEntry, 0);
        const std::size_t s = image.sectionHeaders;
        order.u32(b, s + 4, 7); // SHT_NOTE
        if (is64) {
            order.u64(b, s + 8, 2); // SHF_ALLOC
            order.u64(b, s + 24, image.notes);
            order.u64(b, s + 32, notesSize);
            order.u64(b, s + 48, alignment);
        } else {
            order.u32(b, s + 8, 2);
            order.u32(b, s + 16, static_cast<std::uint32_t>(image.notes));
            order.u32(b, s + 20, static_cast<std::uint32_t>(notesSize));
            order.u32(b, s + 32, static_cast<std::uint32_t>(alignment));
        }
        const std::size_t table = image.sectionHeaders - sectionEntry;
        if (is64) {
            order.u64(b, 40, table);
            order.u16(b, 58, static_cast<std::uint32_t>(sectionEntry));
            order.u16(b, 60, 2);
        } else {
            order.u32(b, 32, static_cast<std::uint32_t>(table));
            order.u16(b, 46, static_cast<std::uint32_t>(sectionEntry));
            order.u16(b, 48, 2);
        }
    }
    if (withProgramHeaders) {
        const std::size_t p = image.programHeaders;
        order.u32(b, p, 4); // PT_NOTE
        if (is64) {
            order.u32(b, p + 4, 4); // PF_R
            order.u64(b, p + 8, image.notes);
            order.u64(b, p + 32, notesSize);
            order.u64(b, p + 40, notesSize);
            order.u64(b, p + 48, alignment);
            order.u64(b, 32, p);
            order.u16(b, 54, static_cast<std::uint32_t>(programEntry));
            order.u16(b, 56, 1);
        } else {
            order.u32(b, p + 4, static_cast<std::uint32_t>(image.notes));
            order.u32(b, p + 16, static_cast<std::uint32_t>(notesSize));
            order.u32(b, p + 20, static_cast<std::uint32_t>(notesSize));
            order.u32(b, p + 24, 4);
            order.u32(b, p + 28, static_cast<std::uint32_t>(alignment));
            order.u32(b, 28, static_cast<std::uint32_t>(p));
            order.u16(b, 42, static_cast<std::uint32_t>(programEntry));
            order.u16(b, 44, 1);
        }
    }
    return image;
}

// Where the parts of a PE file's resource tree are, found the plain way, so tests can break them.
struct PeLayout {
    std::size_t optionalHeader = 0;
    std::size_t resourceDirectoryEntry = 0; // data directory 2 in the optional header
    std::size_t sectionTable = 0;
    std::size_t resourceArea = 0;           // file offset of the root resource directory
    std::size_t versionNameDirectoryEntry = 0; // the root's entry for type 16
    std::size_t languageDirectory = 0;      // file offset of the language level
    std::size_t dataEntry = 0;              // file offset of the chosen IMAGE_RESOURCE_DATA_ENTRY
    std::size_t block = 0;
};

inline PeLayout locatePe(const Bytes &b)
{
    PeLayout layout;
    const std::size_t pe = getU32(b, 0x3C);
    layout.optionalHeader = pe + 24;
    const bool is64 = getU16(b, layout.optionalHeader) == 0x20B;
    layout.resourceDirectoryEntry = layout.optionalHeader + (is64 ? 112 : 96) + 2 * 8;
    layout.sectionTable = layout.optionalHeader + getU16(b, pe + 20);
    const std::uint32_t rva = getU32(b, layout.resourceDirectoryEntry);
    const auto toFile = [&](std::uint32_t address) -> std::size_t {
        for (std::size_t i = 0; i < getU16(b, pe + 6); ++i) {
            const std::size_t s = layout.sectionTable + 40 * i;
            const std::uint32_t va = getU32(b, s + 12), raw = getU32(b, s + 16), offset = getU32(b, s + 20);
            if (address >= va && address < va + raw)
                return offset + (address - va);
        }
        return 0;
    };
    layout.resourceArea = toFile(rva);
    const auto entryFor = [&](std::size_t directory, std::uint32_t id) -> std::size_t {
        const std::size_t count = getU16(b, directory + 12) + getU16(b, directory + 14);
        for (std::size_t i = 0; i < count; ++i)
            if (getU32(b, directory + 16 + 8 * i) == id)
                return directory + 16 + 8 * i;
        return 0;
    };
    layout.versionNameDirectoryEntry = entryFor(layout.resourceArea, 16);
    const std::size_t names = layout.resourceArea + (getU32(b, layout.versionNameDirectoryEntry + 4) & 0x7FFFFFFF);
    const std::size_t nameEntry = entryFor(names, 1);
    layout.languageDirectory = layout.resourceArea + (getU32(b, nameEntry + 4) & 0x7FFFFFFF);
    layout.dataEntry = layout.resourceArea + getU32(b, layout.languageDirectory + 16 + 4);
    layout.block = toFile(getU32(b, layout.dataEntry));
    return layout;
}
