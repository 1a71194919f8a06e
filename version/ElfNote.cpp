// The version block in an ELF file (32- and 64-bit, either byte order): the first note with owner
// "VersionInfo" and type 1, in the note segments, then in the note sections.
#include "ByteFields.h"

#include <cstring>

namespace VersionResource::Detail {
namespace {

constexpr char NoteOwner[] = "VersionInfo"; // with its NUL: 12 bytes
constexpr std::uint32_t NoteType = 1;

// The fields are named as the format names them, so each line can be checked against its description.
// Every field below is in the file's own byte order (e_ident[EI_DATA]).

// e_ident: the first bytes of every ELF file, the same in both classes.
struct ElfIdent {
    static constexpr std::uint32_t Bytes = 16;
    static constexpr std::uint32_t EI_CLASS = 4;
    static constexpr std::uint32_t EI_DATA = 5;
    static constexpr std::uint8_t ELFCLASS32 = 1;
    static constexpr std::uint8_t ELFCLASS64 = 2;
    static constexpr std::uint8_t ELFDATA2LSB = 1;
    static constexpr std::uint8_t ELFDATA2MSB = 2;
};

// Elf32_Ehdr and Elf64_Ehdr: where the two header tables are, their entries' size and count.
struct Elf32Header {
    static constexpr std::uint32_t Bytes = 52;
    static constexpr Field32<Bytes> e_phoff{28};
    static constexpr Field32<Bytes> e_shoff{32};
    static constexpr Field16<Bytes> e_phentsize{42};
    static constexpr Field16<Bytes> e_phnum{44};
    static constexpr Field16<Bytes> e_shentsize{46};
    static constexpr Field16<Bytes> e_shnum{48};
};

struct Elf64Header {
    static constexpr std::uint32_t Bytes = 64;
    static constexpr Field64<Bytes> e_phoff{32};
    static constexpr Field64<Bytes> e_shoff{40};
    static constexpr Field16<Bytes> e_phentsize{54};
    static constexpr Field16<Bytes> e_phnum{56};
    static constexpr Field16<Bytes> e_shentsize{58};
    static constexpr Field16<Bytes> e_shnum{60};
};

// Elf32_Phdr and Elf64_Phdr: a segment's type and the place, size and alignment of its bytes in the file.
// `Bytes` is the least an entry may take; e_phentsize may say more.
struct Elf32ProgramHeader {
    static constexpr std::uint32_t Bytes = 32;
    static constexpr Field32<Bytes> p_type{0};
    static constexpr Field32<Bytes> p_offset{4};
    static constexpr Field32<Bytes> p_filesz{16};
    static constexpr Field32<Bytes> p_align{28};
};

struct Elf64ProgramHeader {
    static constexpr std::uint32_t Bytes = 56;
    static constexpr Field32<Bytes> p_type{0};
    static constexpr Field64<Bytes> p_offset{8};
    static constexpr Field64<Bytes> p_filesz{32};
    static constexpr Field64<Bytes> p_align{48};
};

// Elf32_Shdr and Elf64_Shdr: the same for a section.
struct Elf32SectionHeader {
    static constexpr std::uint32_t Bytes = 40;
    static constexpr Field32<Bytes> sh_type{4};
    static constexpr Field32<Bytes> sh_offset{16};
    static constexpr Field32<Bytes> sh_size{20};
    static constexpr Field32<Bytes> sh_addralign{32};
};

struct Elf64SectionHeader {
    static constexpr std::uint32_t Bytes = 64;
    static constexpr Field32<Bytes> sh_type{4};
    static constexpr Field64<Bytes> sh_offset{24};
    static constexpr Field64<Bytes> sh_size{32};
    static constexpr Field64<Bytes> sh_addralign{48};
};

// Elf32_Nhdr (Elf64_Nhdr is the same): the owner's name and the descriptor follow it, each padded.
struct NoteHeader {
    static constexpr std::uint32_t Bytes = 12;
    static constexpr Field32<Bytes> n_namesz{0};
    static constexpr Field32<Bytes> n_descsz{4};
    static constexpr Field32<Bytes> n_type{8};
};

// The note entries of a header table, under one set of names for both tables.
template <class ProgramHeader> struct ProgramNotes {
    static constexpr std::uint32_t Bytes = ProgramHeader::Bytes;
    static constexpr std::uint32_t Note = 4; // PT_NOTE
    static constexpr auto Type = ProgramHeader::p_type;
    static constexpr auto Offset = ProgramHeader::p_offset;
    static constexpr auto Size = ProgramHeader::p_filesz;
    static constexpr auto Alignment = ProgramHeader::p_align;
};

template <class SectionHeader> struct SectionNotes {
    static constexpr std::uint32_t Bytes = SectionHeader::Bytes;
    static constexpr std::uint32_t Note = 7; // SHT_NOTE
    static constexpr auto Type = SectionHeader::sh_type;
    static constexpr auto Offset = SectionHeader::sh_offset;
    static constexpr auto Size = SectionHeader::sh_size;
    static constexpr auto Alignment = SectionHeader::sh_addralign;
};

// Walks the notes in [start, start + size), clipped to the file, and checks the first "VersionInfo" one.
std::optional<BlockLocation> findInNotes(const ByteSource &file, const ByteOrder &order, std::uint64_t start,
                                         std::uint64_t size, std::uint64_t alignment, std::uint32_t &budget)
{
    ChunkReader reader(file);
    const std::uint64_t fileEnd = file.size();
    if (start >= fileEnd)
        return std::nullopt;
    const std::uint64_t end = size > fileEnd - start ? fileEnd : start + size;
    std::uint64_t at = start;
    while (end - at >= NoteHeader::Bytes) {
        // Many segments may name the same long run of notes: the whole file gets one budget of notes.
        if (budget == 0)
            return std::nullopt;
        --budget;
        const std::uint8_t *header = reader.at(at, NoteHeader::Bytes);
        if (header == nullptr)
            return std::nullopt;
        const std::uint32_t nameSize = NoteHeader::n_namesz.in(header, order),
                            descriptorSize = NoteHeader::n_descsz.in(header, order),
                            type = NoteHeader::n_type.in(header, order);
        const std::uint64_t name = at + NoteHeader::Bytes;
        // Counted from the note's start, header included: in an 8-aligned run of notes the owner's padding
        // depends on the 12 bytes of header before it.
        const std::uint64_t descriptor =
            at + alignUp(NoteHeader::Bytes + static_cast<std::uint64_t>(nameSize), alignment);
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

// The first version block in the notes that the table's note entries point at.
template <class Notes>
std::optional<BlockLocation> findInNoteTable(const ByteSource &file, const ByteOrder &order, ChunkReader &reader,
                                             std::uint64_t tableStart, std::uint32_t count, std::uint16_t entrySize,
                                             std::uint32_t &noteBudget)
{
    if (count == 0 || tableStart == 0 || entrySize < Notes::Bytes)
        return std::nullopt;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t *entry = reader.at(tableStart + static_cast<std::uint64_t>(i) * entrySize, Notes::Bytes);
        if (entry == nullptr)
            return std::nullopt;
        if (Notes::Type.in(entry, order) != Notes::Note)
            continue;
        const std::uint64_t alignment = Notes::Alignment.in(entry, order) == 8 ? 8 : 4;
        if (auto found = findInNotes(file, order, Notes::Offset.in(entry, order), Notes::Size.in(entry, order),
                                     alignment, noteBudget))
            return found;
    }
    return std::nullopt;
}

template <class Header, class ProgramHeader, class SectionHeader>
std::optional<BlockLocation> findInElfOfClass(const ByteSource &file, const ByteOrder &order)
{
    std::uint8_t header[Header::Bytes];
    if (!file.readAt(0, header, sizeof header))
        return std::nullopt;

    // The note segments that a loaded image has, then the note sections: an object file has no segments,
    // and a note added to a finished library (objcopy --add-section) is a section that no segment covers.
    // Both walks share one budget of notes.
    std::uint32_t noteBudget = 1u << 16;
    ChunkReader reader(file);
    if (auto found = findInNoteTable<ProgramNotes<ProgramHeader>>(
            file, order, reader, Header::e_phoff.in(header, order), Header::e_phnum.in(header, order),
            Header::e_phentsize.in(header, order), noteBudget))
        return found;
    return findInNoteTable<SectionNotes<SectionHeader>>(file, order, reader, Header::e_shoff.in(header, order),
                                                        Header::e_shnum.in(header, order),
                                                        Header::e_shentsize.in(header, order), noteBudget);
}

} // namespace

std::optional<BlockLocation> findInElf(const ByteSource &file)
{
    std::uint8_t ident[ElfIdent::Bytes];
    if (!file.readAt(0, ident, sizeof ident))
        return std::nullopt;
    const std::uint8_t elfClass = ident[ElfIdent::EI_CLASS], data = ident[ElfIdent::EI_DATA];
    if (data != ElfIdent::ELFDATA2LSB && data != ElfIdent::ELFDATA2MSB)
        return std::nullopt;
    const ByteOrder order{data == ElfIdent::ELFDATA2MSB};
    if (elfClass == ElfIdent::ELFCLASS64)
        return findInElfOfClass<Elf64Header, Elf64ProgramHeader, Elf64SectionHeader>(file, order);
    if (elfClass == ElfIdent::ELFCLASS32)
        return findInElfOfClass<Elf32Header, Elf32ProgramHeader, Elf32SectionHeader>(file, order);
    return std::nullopt;
}

} // namespace VersionResource::Detail
