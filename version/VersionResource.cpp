#include "VersionResource.h"

#include "Utf8.h"

#include <array>
#include <cstring>

namespace VersionResource {
namespace {

std::uint16_t le16(const std::uint8_t *p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t le32(const std::uint8_t *p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t le64(const std::uint8_t *p) { return le32(p) | static_cast<std::uint64_t>(le32(p + 4)) << 32; }

bool readU16(const ByteSource &file, std::uint64_t offset, std::uint16_t &value)
{
    std::uint8_t bytes[2];
    if (!file.readAt(offset, bytes, sizeof bytes))
        return false;
    value = le16(bytes);
    return true;
}

bool readU32(const ByteSource &file, std::uint64_t offset, std::uint32_t &value)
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
std::optional<BlockLocation> checkBlock(const ByteSource &file, std::uint64_t offset, std::uint64_t available)
{
    std::uint16_t length = 0;
    if (available < NodeHeaderSize || !readU16(file, offset, length))
        return std::nullopt;
    if (length < NodeHeaderSize || length > available)
        return std::nullopt;
    return BlockLocation{offset, length};
}

// ---- PE ----------------------------------------------------------------------------------------------

// A little-endian field of a PE header, by where it sits from the header's start. A header is always taken
// whole (its `Bytes`, checked against the file) before a field of it is read, and a field can only be made
// at compile time inside its header, so reading a field never needs a check of its own.
template <std::uint32_t HeaderBytes> struct Field16 {
    std::uint32_t at;
    consteval Field16(std::uint32_t offset) : at(offset)
    {
        if (offset > HeaderBytes || HeaderBytes - offset < 2)
            throw "a field must lie inside its header";
    }
    std::uint16_t in(const std::uint8_t *header) const { return le16(header + at); }
};

template <std::uint32_t HeaderBytes> struct Field32 {
    std::uint32_t at;
    consteval Field32(std::uint32_t offset) : at(offset)
    {
        if (offset > HeaderBytes || HeaderBytes - offset < 4)
            throw "a field must lie inside its header";
    }
    std::uint32_t in(const std::uint8_t *header) const { return le32(header + at); }
};

// The fields are named as the format names them, so each line can be checked against its description.

// IMAGE_DOS_HEADER: only where the PE headers start.
struct DosHeader {
    static constexpr std::uint32_t Bytes = 64;
    static constexpr Field32<Bytes> e_lfanew{0x3C};
};

// The signature, then IMAGE_FILE_HEADER; the optional header follows.
struct PeHeaders {
    static constexpr std::uint32_t Bytes = 24;
    static constexpr std::uint32_t PeSignature = 0x00004550; // "PE\0\0"
    static constexpr Field32<Bytes> Signature{0};
    static constexpr Field16<Bytes> NumberOfSections{4 + 2};
    static constexpr Field16<Bytes> SizeOfOptionalHeader{4 + 16};
};

// The optional header's size is its own (SizeOfOptionalHeader), so it is not read whole: each field past
// Magic is checked against that size first. Its two forms differ in where the data directories start:
// PE32+ widens ImageBase and the stack and heap sizes ahead of them.
struct OptionalHeaderForm {
    std::uint16_t magic;
    std::uint32_t numberOfRvaAndSizesAt;
    std::uint32_t dataDirectoryAt;
};
constexpr std::uint32_t OptionalHeaderMagicAt = 0;
constexpr OptionalHeaderForm OptionalHeader32{0x10B, 92, 96};   // PE32
constexpr OptionalHeaderForm OptionalHeader64{0x20B, 108, 112}; // PE32+
constexpr std::uint32_t ResourceDirectoryIndex = 2;             // IMAGE_DIRECTORY_ENTRY_RESOURCE

// IMAGE_DATA_DIRECTORY
struct DataDirectory {
    static constexpr std::uint32_t Bytes = 8;
    static constexpr Field32<Bytes> VirtualAddress{0};
    static constexpr Field32<Bytes> Size{4};
};

// IMAGE_SECTION_HEADER
struct SectionHeader {
    static constexpr std::uint32_t Bytes = 40;
    static constexpr Field32<Bytes> VirtualAddress{12};
    static constexpr Field32<Bytes> SizeOfRawData{16};
    static constexpr Field32<Bytes> PointerToRawData{20};
};

// IMAGE_RESOURCE_DIRECTORY; its entries follow it, the named ones first.
struct ResourceDirectory {
    static constexpr std::uint32_t Bytes = 16;
    static constexpr Field16<Bytes> NumberOfNamedEntries{12};
    static constexpr Field16<Bytes> NumberOfIdEntries{14};
};

// IMAGE_RESOURCE_DIRECTORY_ENTRY
struct ResourceDirectoryEntry {
    static constexpr std::uint32_t Bytes = 8;
    static constexpr Field32<Bytes> Name{0};
    static constexpr Field32<Bytes> OffsetToData{4};
};

// IMAGE_RESOURCE_DATA_ENTRY
struct ResourceDataEntry {
    static constexpr std::uint32_t Bytes = 16;
    static constexpr Field32<Bytes> OffsetToData{0}; // an RVA, unlike the directory entries' offsets
    static constexpr Field32<Bytes> Size{4};
};

struct Section {
    std::uint32_t virtualAddress = 0;
    std::uint32_t rawSize = 0;
    std::uint32_t rawOffset = 0;
};

struct PeImage {
    const ByteSource &file;
    std::uint64_t sectionTable = 0;
    std::uint16_t sectionCount = 0;

    // The section holding `rva` in the file: where that byte is and how many bytes of the section follow.
    bool map(std::uint32_t rva, std::uint64_t &offset, std::uint64_t &available) const
    {
        ChunkReader reader(file);
        for (std::uint16_t i = 0; i < sectionCount; ++i) {
            const std::uint8_t *header =
                reader.at(sectionTable + static_cast<std::uint64_t>(i) * SectionHeader::Bytes, SectionHeader::Bytes);
            if (header == nullptr)
                return false;
            const Section section{SectionHeader::VirtualAddress.in(header), SectionHeader::SizeOfRawData.in(header),
                                  SectionHeader::PointerToRawData.in(header)};
            // NOTE: only the bytes present in the file count; the rest of a section is zeros in memory
            // and holds no resource data worth reading.
            if (rva < section.virtualAddress || rva - section.virtualAddress >= section.rawSize)
                continue;
            const std::uint64_t into = rva - section.virtualAddress;
            const std::uint64_t start = static_cast<std::uint64_t>(section.rawOffset) + into;
            const std::uint64_t end = static_cast<std::uint64_t>(section.rawOffset) + section.rawSize;
            const std::uint64_t fileEnd = file.size();
            if (start >= fileEnd)
                return false;
            offset = start;
            available = (end < fileEnd ? end : fileEnd) - start;
            return true;
        }
        return false;
    }
};

struct ResourceEntry {
    std::uint32_t name = 0;
    std::uint32_t target = 0;
};

constexpr std::uint32_t HighBit = 0x80000000u;

// Looks in the resource directory at `directory` (relative to the resource area) for the entry to follow.
// With `wantedId` set: the entry with that numeric id. Without: language 0, else 0x0409, else the first.
bool pickEntry(const ByteSource &file, std::uint64_t area, std::uint64_t areaSize, std::uint32_t directory,
               std::optional<std::uint32_t> wantedId, ResourceEntry &picked)
{
    if (directory > areaSize || areaSize - directory < ResourceDirectory::Bytes)
        return false;
    std::uint8_t header[ResourceDirectory::Bytes];
    if (!file.readAt(area + directory, header, sizeof header))
        return false;
    const std::uint32_t count = static_cast<std::uint32_t>(ResourceDirectory::NumberOfNamedEntries.in(header)) +
                                ResourceDirectory::NumberOfIdEntries.in(header);
    const std::uint64_t entries = static_cast<std::uint64_t>(directory) + ResourceDirectory::Bytes;
    if ((areaSize - entries) / ResourceDirectoryEntry::Bytes < count)
        return false;
    bool have0409 = false;
    ResourceEntry first, english;
    ChunkReader reader(file);
    // NOTE: a named entry has the high bit set in its name field, so it never equals a numeric id.
    for (std::uint32_t i = 0; i < count; ++i) {
        using Entry = ResourceDirectoryEntry;
        const std::uint8_t *bytes =
            reader.at(area + entries + static_cast<std::uint64_t>(i) * Entry::Bytes, Entry::Bytes);
        if (bytes == nullptr)
            return false;
        const ResourceEntry entry{Entry::Name.in(bytes), Entry::OffsetToData.in(bytes)};
        if (i == 0)
            first = entry;
        if (wantedId) {
            if (entry.name == *wantedId) {
                picked = entry;
                return true;
            }
        } else if (entry.name == 0) {
            picked = entry;
            return true;
        } else if (entry.name == 0x0409 && !have0409) {
            english = entry;
            have0409 = true;
        }
    }
    if (wantedId || count == 0)
        return false;
    picked = have0409 ? english : first;
    return true;
}

std::optional<BlockLocation> findInPe(const ByteSource &file)
{
    std::uint8_t dos[DosHeader::Bytes];
    if (!file.readAt(0, dos, sizeof dos))
        return std::nullopt;
    const std::uint64_t peHeaders = DosHeader::e_lfanew.in(dos);
    std::uint8_t pe[PeHeaders::Bytes];
    if (!file.readAt(peHeaders, pe, sizeof pe) || PeHeaders::Signature.in(pe) != PeHeaders::PeSignature)
        return std::nullopt;
    const std::uint16_t sectionCount = PeHeaders::NumberOfSections.in(pe);
    const std::uint16_t optionalSize = PeHeaders::SizeOfOptionalHeader.in(pe);
    const std::uint64_t optional = peHeaders + PeHeaders::Bytes;

    std::uint16_t magic = 0;
    if (optionalSize < OptionalHeaderMagicAt + 2 || !readU16(file, optional + OptionalHeaderMagicAt, magic))
        return std::nullopt;
    const OptionalHeaderForm *form = nullptr;
    if (magic == OptionalHeader32.magic)
        form = &OptionalHeader32;
    else if (magic == OptionalHeader64.magic)
        form = &OptionalHeader64;
    else
        return std::nullopt;
    std::uint32_t directoryCount = 0;
    if (optionalSize < form->numberOfRvaAndSizesAt + 4 ||
        !readU32(file, optional + form->numberOfRvaAndSizesAt, directoryCount))
        return std::nullopt;
    const std::uint32_t resourceDirectoryAt = form->dataDirectoryAt + ResourceDirectoryIndex * DataDirectory::Bytes;
    if (directoryCount <= ResourceDirectoryIndex || optionalSize < resourceDirectoryAt + DataDirectory::Bytes)
        return std::nullopt;
    std::uint8_t resource[DataDirectory::Bytes];
    if (!file.readAt(optional + resourceDirectoryAt, resource, sizeof resource))
        return std::nullopt;
    const std::uint32_t resourceRva = DataDirectory::VirtualAddress.in(resource);
    if (resourceRva == 0 || DataDirectory::Size.in(resource) == 0)
        return std::nullopt;

    const PeImage image{file, optional + optionalSize, sectionCount};
    std::uint64_t area = 0, areaSize = 0;
    if (!image.map(resourceRva, area, areaSize))
        return std::nullopt;

    // Three fixed levels (type, name, language), so an offset that points back cannot make us loop.
    ResourceEntry entry;
    if (!pickEntry(file, area, areaSize, 0, 16u, entry) || !(entry.target & HighBit))
        return std::nullopt;
    if (!pickEntry(file, area, areaSize, entry.target & ~HighBit, 1u, entry) || !(entry.target & HighBit))
        return std::nullopt;
    if (!pickEntry(file, area, areaSize, entry.target & ~HighBit, std::nullopt, entry) || (entry.target & HighBit))
        return std::nullopt;

    const std::uint32_t dataEntry = entry.target;
    std::uint8_t data[ResourceDataEntry::Bytes];
    if (dataEntry > areaSize || areaSize - dataEntry < sizeof data || !file.readAt(area + dataEntry, data, sizeof data))
        return std::nullopt;
    std::uint64_t blockOffset = 0, blockAvailable = 0;
    if (!image.map(ResourceDataEntry::OffsetToData.in(data), blockOffset, blockAvailable))
        return std::nullopt;
    const std::uint32_t declaredSize = ResourceDataEntry::Size.in(data);
    if (declaredSize > blockAvailable)
        return std::nullopt;
    return checkBlock(file, blockOffset, declaredSize);
}

// ---- ELF ---------------------------------------------------------------------------------------------

constexpr char NoteOwner[] = "VersionInfo"; // with its NUL: 12 bytes
constexpr std::uint32_t NoteType = 1;

// An ELF file's headers and note headers are in its own byte order; the version block inside a note is
// little-endian wherever it is.
struct ElfByteOrder {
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

// Walks the notes in [start, start + size), clipped to the file, and checks the first "VersionInfo" one.
std::optional<BlockLocation> findInNotes(const ByteSource &file, const ElfByteOrder &order, std::uint64_t start,
                                         std::uint64_t size, std::uint64_t alignment, std::uint32_t &budget)
{
    ChunkReader reader(file);
    const std::uint64_t fileEnd = file.size();
    if (start >= fileEnd)
        return std::nullopt;
    const std::uint64_t end = size > fileEnd - start ? fileEnd : start + size;
    std::uint64_t at = start;
    while (end - at >= 12) {
        // Many segments may name the same long run of notes: the whole file gets one budget of notes.
        if (budget == 0)
            return std::nullopt;
        --budget;
        const std::uint8_t *header = reader.at(at, 12);
        if (header == nullptr)
            return std::nullopt;
        const std::uint32_t nameSize = order.u32(header), descriptorSize = order.u32(header + 4),
                            type = order.u32(header + 8);
        const std::uint64_t name = at + 12;
        // Counted from the note's start, header included: in an 8-aligned run of notes the owner's padding
        // depends on the 12 bytes of header before it.
        const std::uint64_t descriptor = at + alignUp(12 + static_cast<std::uint64_t>(nameSize), alignment);
        if (descriptor > end || descriptorSize > end - descriptor)
            return std::nullopt;
        if (nameSize == sizeof NoteOwner && type == NoteType) {
            const std::uint8_t *owner = reader.at(name, sizeof NoteOwner);
            if (owner == nullptr)
                return std::nullopt;
            if (std::memcmp(owner, NoteOwner, sizeof NoteOwner) == 0)
                return checkBlock(file, descriptor, descriptorSize);
        }
        const std::uint64_t next = descriptor + alignUp(descriptorSize, alignment);
        if (next > end)
            break;
        at = next; // every note is at least 12 bytes, so this always moves forward
    }
    return std::nullopt;
}

// Where an entry of an ELF header table (program or section headers) keeps its type and, for a note,
// the note's place, size and alignment.
struct NoteTableLayout {
    std::uint32_t entrySize; // the least an entry may take
    std::uint32_t typeAt;
    std::uint32_t noteType;
    bool wide; // place, size and alignment are 64-bit
    std::uint32_t offsetAt;
    std::uint32_t sizeAt;
    std::uint32_t alignmentAt;
};

constexpr NoteTableLayout ProgramNotes32{32, 0, 4, false, 4, 16, 28};  // PT_NOTE
constexpr NoteTableLayout ProgramNotes64{56, 0, 4, true, 8, 32, 48};
constexpr NoteTableLayout SectionNotes32{40, 4, 7, false, 16, 20, 32}; // SHT_NOTE
constexpr NoteTableLayout SectionNotes64{64, 4, 7, true, 24, 32, 48};

// The first version block in the notes that the table's note entries point at.
std::optional<BlockLocation> findInNoteTable(const ByteSource &file, const ElfByteOrder &order, ChunkReader &reader,
                                             const NoteTableLayout &layout, std::uint64_t tableStart,
                                             std::uint32_t count, std::uint16_t entrySize,
                                             std::uint32_t &noteBudget)
{
    if (count == 0 || tableStart == 0 || entrySize < layout.entrySize)
        return std::nullopt;
    const auto field = [&](const std::uint8_t *entry, std::uint32_t at) -> std::uint64_t {
        return layout.wide ? order.u64(entry + at) : order.u32(entry + at);
    };
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t *entry = reader.at(tableStart + static_cast<std::uint64_t>(i) * entrySize, layout.entrySize);
        if (entry == nullptr)
            return std::nullopt;
        if (order.u32(entry + layout.typeAt) != layout.noteType)
            continue;
        const std::uint64_t alignment = field(entry, layout.alignmentAt) == 8 ? 8 : 4;
        if (auto found = findInNotes(file, order, field(entry, layout.offsetAt), field(entry, layout.sizeAt),
                                     alignment, noteBudget))
            return found;
    }
    return std::nullopt;
}

std::optional<BlockLocation> findInElf(const ByteSource &file)
{
    std::uint8_t header[64];
    std::uint8_t ident[16];
    if (!file.readAt(0, ident, sizeof ident))
        return std::nullopt;
    const bool is64 = ident[4] == 2;
    if (ident[4] != 1 && !is64) // 32- or 64-bit
        return std::nullopt;
    if (ident[5] != 1 && ident[5] != 2) // little- or big-endian
        return std::nullopt;
    const ElfByteOrder order{ident[5] == 2};
    const std::size_t headerSize = is64 ? 64 : 52;
    if (!file.readAt(0, header, headerSize))
        return std::nullopt;
    const std::uint64_t programHeaders = is64 ? order.u64(header + 32) : order.u32(header + 28);
    const std::uint64_t sectionHeaders = is64 ? order.u64(header + 40) : order.u32(header + 32);
    const std::uint16_t programEntrySize = order.u16(header + (is64 ? 54 : 42));
    const std::uint16_t programCount = order.u16(header + (is64 ? 56 : 44));
    const std::uint16_t sectionEntrySize = order.u16(header + (is64 ? 58 : 46));
    const std::uint16_t sectionCount = order.u16(header + (is64 ? 60 : 48));

    // The note segments that a loaded image has, then the note sections: an object file has no segments,
    // and a note added to a finished library (objcopy --add-section) is a section that no segment covers.
    // Both walks share one budget of notes.
    std::uint32_t noteBudget = 1u << 16;
    ChunkReader reader(file);
    if (auto found = findInNoteTable(file, order, reader, is64 ? ProgramNotes64 : ProgramNotes32, programHeaders,
                                     programCount, programEntrySize, noteBudget))
        return found;
    return findInNoteTable(file, order, reader, is64 ? SectionNotes64 : SectionNotes32, sectionHeaders, sectionCount,
                           sectionEntrySize, noteBudget);
}

// ---- The block ---------------------------------------------------------------------------------------

// One node of the block, all positions relative to the block's start (which is 4-byte aligned).
struct Node {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint16_t valueLength = 0;
    std::uint16_t type = 0;
    std::uint32_t key = 0;      // first UTF-16 unit of the key
    std::uint32_t keyUnits = 0; // without its NUL
    std::uint32_t value = 0;
    std::uint32_t children = 0;
};

// Reads the node at `start`, which must end by `limit`. False for a node that is too short, too long or
// whose key has no NUL before the node's end.
bool readNode(const std::uint8_t *block, std::uint32_t start, std::uint32_t limit, Node &node)
{
    if (start > limit || limit - start < NodeHeaderSize)
        return false;
    const std::uint16_t length = le16(block + start);
    if (length < NodeHeaderSize || length > limit - start)
        return false;
    node.start = start;
    node.end = start + length;
    node.valueLength = le16(block + start + 2);
    node.type = le16(block + start + 4);
    node.key = start + NodeHeaderSize;
    std::uint32_t at = node.key;
    while (true) {
        if (node.end - at < 2)
            return false;
        if (le16(block + at) == 0)
            break;
        at += 2;
    }
    node.keyUnits = (at - node.key) / 2;
    node.value = static_cast<std::uint32_t>(alignUp(at + 2, 4));
    // NOTE: a text value's wValueLength counts characters, so the children come after twice that many
    // bytes. Compilers that count bytes there only do so on leaves, whose children we never look for.
    const std::uint64_t valueBytes = node.type == 1 ? 2ull * node.valueLength : node.valueLength;
    const std::uint64_t children = alignUp(node.value + valueBytes, 4);
    node.children = children > node.end ? node.end : static_cast<std::uint32_t>(children);
    return true;
}

char16_t foldCase(char16_t unit)
{
    if ((unit >= u'a' && unit <= u'z') || (unit >= 0xE0 && unit <= 0xFE && unit != 0xF7))
        return static_cast<char16_t>(unit - 0x20);
    return unit;
}

bool keyMatches(const std::uint8_t *block, const Node &node, const char *part, const char *partEnd)
{
    std::uint32_t unit = 0;
    while (part < partEnd) {
        char16_t units[2];
        const int count = Utf8::Decode(part, partEnd, units);
        for (int i = 0; i < count; ++i, ++unit) {
            if (unit >= node.keyUnits)
                return false;
            if (foldCase(static_cast<char16_t>(le16(block + node.key + 2 * unit))) != foldCase(units[i]))
                return false;
        }
    }
    return unit == node.keyUnits;
}

bool findChild(const std::uint8_t *block, const Node &parent, const char *part, const char *partEnd, Node &child)
{
    std::uint32_t at = parent.children;
    while (parent.end - at >= NodeHeaderSize) {
        if (le16(block + at) == 0)
            return false;
        if (!readNode(block, at, parent.end, child))
            return false;
        if (keyMatches(block, child, part, partEnd))
            return true;
        // Every node is at least a header long, so the scan always moves forward.
        const std::uint64_t next = alignUp(child.end, 4);
        if (next >= parent.end)
            return false;
        at = static_cast<std::uint32_t>(next);
    }
    return false;
}

// Converts UTF-16 to UTF-8; a lone surrogate becomes U+FFFD (see Utf8::Encode). At most three bytes per unit.
std::uint32_t toUtf8(const std::uint8_t *units, std::uint32_t count, char *out)
{
    std::uint32_t written = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        char32_t codePoint = le16(units + 2 * i);
        if (codePoint >= 0xD800 && codePoint <= 0xDBFF && i + 1 < count) {
            const char32_t low = le16(units + 2 * (i + 1));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        written += static_cast<std::uint32_t>(Utf8::Encode(codePoint, out + written));
    }
    return written;
}

std::uint32_t textAreaOffset(std::uint32_t blockLength) { return static_cast<std::uint32_t>(alignUp(blockLength, 4)); }

} // namespace

std::optional<BlockLocation> FindVersionBlock(const ByteSource &file)
{
    std::uint8_t magic[4];
    if (!file.readAt(0, magic, sizeof magic))
        return std::nullopt;
    if (magic[0] == 'M' && magic[1] == 'Z')
        return findInPe(file);
    if (std::memcmp(magic, "\x7F" "ELF", 4) == 0)
        return findInElf(file);
    return std::nullopt;
}

std::uint32_t BufferSizeFor(std::uint32_t blockLength)
{
    // A text of n UTF-16 bytes at block offset x becomes at most 1.5n + 1 bytes at 2x in the text area;
    // those places never overlap, and 2 * (block length) + 4 holds them all.
    return textAreaOffset(blockLength) + 2 * textAreaOffset(blockLength) + 4;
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
    if (data != nullptr && length >= 2)
        std::memset(data, 0, 2);
    return false;
}

} // namespace

bool ReadVersionInfo(const ByteSource &file, std::uint32_t length, void *data)
{
    if (data == nullptr)
        return false;
    const auto block = FindVersionBlock(file);
    if (!block || length < BufferSizeFor(block->length))
        return refuse(length, data);
    auto *bytes = static_cast<std::uint8_t *>(data);
    if (!file.readAt(block->offset, bytes, block->length))
        return refuse(length, data);
    // The file may have changed since the block was found: its first word must still be the length.
    if (le16(bytes) != block->length)
        return refuse(length, data);
    std::memset(bytes + block->length, 0, BufferSizeFor(block->length) - block->length);
    return true;
}

bool VersionInfoFromBlock(const void *block, std::uint32_t blockLength, std::uint32_t length, void *data)
{
    if (data == nullptr)
        return false;
    const MemorySource source({static_cast<const std::uint8_t *>(block), blockLength});
    const auto found = checkBlock(source, 0, blockLength);
    if (!found || length < BufferSizeFor(found->length))
        return refuse(length, data);
    std::memcpy(data, block, found->length);
    std::memset(static_cast<std::uint8_t *>(data) + found->length, 0, BufferSizeFor(found->length) - found->length);
    return true;
}

bool QueryValue(const void *data, const char *subBlock, void **buffer, std::uint32_t *length)
{
    if (data == nullptr || subBlock == nullptr || buffer == nullptr)
        return false;
    const auto *block = static_cast<const std::uint8_t *>(data);
    Node node;
    if (!readNode(block, 0, le16(block), node))
        return false;
    const char *at = subBlock;
    while (*at != '\0') {
        while (*at == '\\')
            ++at;
        if (*at == '\0')
            break;
        const char *partEnd = at;
        while (*partEnd != '\0' && *partEnd != '\\')
            ++partEnd;
        Node child;
        if (!findChild(block, node, at, partEnd, child))
            return false;
        node = child;
        at = partEnd;
    }

    const std::uint32_t valueRoom = node.value < node.end ? node.end - node.value : 0;
    if (node.type != 1) {
        *buffer = const_cast<std::uint8_t *>(block) + (valueRoom != 0 ? node.value : node.end);
        if (length != nullptr)
            *length = node.valueLength < valueRoom ? node.valueLength : valueRoom;
        return true;
    }
    // The text runs up to its first NUL, never past wValueLength characters nor the node's end. Compilers
    // that count bytes in wValueLength give a bound twice too large, which the node's end still limits.
    std::uint32_t units = 0;
    const std::uint32_t maxUnits = valueRoom / 2 < node.valueLength ? valueRoom / 2 : node.valueLength;
    while (units < maxUnits && le16(block + node.value + 2 * units) != 0)
        ++units;
    // NOTE: like VerQueryValueA, the query writes its 8-bit text into the caller's buffer, at a place of
    // its own for each value.
    char *text = reinterpret_cast<char *>(const_cast<std::uint8_t *>(block)) + textAreaOffset(le16(block)) +
                 2 * node.value;
    const std::uint32_t written = toUtf8(block + node.value, units, text);
    text[written] = '\0';
    *buffer = text;
    if (length != nullptr)
        *length = written == 0 ? 0 : written + 1;
    return true;
}

} // namespace VersionResource
