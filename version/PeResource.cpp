// The version block in a PE file (32- and 64-bit): resource type 16, name 1, and the language the Windows
// version functions pick.
#include "ByteFields.h"

namespace VersionResource::Detail {
namespace {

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

} // namespace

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

} // namespace VersionResource::Detail
