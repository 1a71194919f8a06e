/*
 * Judges a file by its ELF headers alone, from the cheapest test to the most detailed: file type,
 * identification and header sizes, then the program header table and the segments it lists. The
 * first test that fails decides the text returned.
 */
#include "LoadableFile.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <vector>

namespace LoadableFile {
namespace {

// Reads exactly `length` bytes at `offset`; false on a short read or an error.
bool readAt(int fd, void *buffer, std::size_t length, off_t offset)
{
    auto *bytes = static_cast<char *>(buffer);
    while (length > 0) {
        // pread may return fewer bytes than asked, so the loop continues from there; 0 means the
        // file ended early.
        const ssize_t got = pread(fd, bytes, length, offset);
        if (got <= 0)
            return false;
        bytes += got;
        length -= static_cast<std::size_t>(got);
        offset += got;
    }
    return true;
}

} // namespace

std::string whyNotLoadable(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::error_code(errno, std::generic_category()).message();
    std::string problem;
    struct stat status {};
    ElfW(Ehdr) header{};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        problem = "not a regular file";
    } else if (!readAt(fd, &header, sizeof header, 0) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0
               || header.e_ident[EI_CLASS] != (sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32)
               || header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0) {
        problem = "not a shared library of this kind";
    } else {
        const auto fileSize = static_cast<std::uint64_t>(status.st_size);
        std::vector<ElfW(Phdr)> segments(header.e_phnum);
        // The order matters: the offset is checked first so that the subtraction cannot wrap below
        // zero. In a 1000-byte file with the table at 960, one 56-byte header exceeds the 40 bytes
        // left.
        bool inside = static_cast<std::uint64_t>(header.e_phoff) <= fileSize
            && segments.size() * sizeof(ElfW(Phdr)) <= fileSize - header.e_phoff
            && readAt(fd, segments.data(), segments.size() * sizeof(ElfW(Phdr)), static_cast<off_t>(header.e_phoff));
        for (std::size_t i = 0; inside && i < segments.size(); ++i) {
            const ElfW(Phdr) &segment = segments[i];
            // p_filesz is compared, not p_memsz, because zero-filled memory beyond the file's data
            // takes no bytes in the file.
            if (segment.p_type == PT_LOAD || segment.p_type == PT_DYNAMIC)
                inside = segment.p_offset <= fileSize && segment.p_filesz <= fileSize - segment.p_offset;
        }
        if (!inside)
            problem = "the file is cut short";
    }
    close(fd);
    return problem;
}

} // namespace LoadableFile
