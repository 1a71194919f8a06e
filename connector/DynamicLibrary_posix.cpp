#include "DynamicLibrary.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace DynamicLibrary {
namespace {

constexpr unsigned char OwnClass = sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32;

// Reads exactly `length` bytes at `offset`; false on a short read or an error.
bool readAt(int fd, void *buffer, std::size_t length, off_t offset)
{
    auto *bytes = static_cast<char *>(buffer);
    while (length > 0) {
        const ssize_t got = pread(fd, bytes, length, offset);
        if (got <= 0)
            return false;
        bytes += got;
        length -= static_cast<std::size_t>(got);
        offset += got;
    }
    return true;
}

// NOTE: the dynamic linker maps a library's segments without comparing them with the file's size, and then
// dies of SIGBUS inside dlopen when a segment lies past the end of a truncated file. A crash there cannot be
// caught (the linker holds its lock), so we look at the headers first: a regular file, an ELF object of our
// own class, program headers inside the file, every loadable segment inside the file. The linker itself
// still checks the rest (machine, type, dependencies) and refuses cleanly.
bool looksLoadable(const char *path)
{
    // Non-blocking: a FIFO under the library's name must not hang the load.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    bool good = false;
    struct stat status {};
    ElfW(Ehdr) header{};
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && readAt(fd, &header, sizeof header, 0)) {
        const auto fileSize = static_cast<std::uint64_t>(status.st_size);
        const std::uint64_t headersEnd =
            static_cast<std::uint64_t>(header.e_phoff) + std::uint64_t{header.e_phnum} * sizeof(ElfW(Phdr));
        good = std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == OwnClass
            && header.e_phentsize == sizeof(ElfW(Phdr)) && header.e_phnum > 0 && headersEnd <= fileSize;
        if (good) {
            std::vector<ElfW(Phdr)> segments(header.e_phnum);
            good = readAt(fd, segments.data(), segments.size() * sizeof(ElfW(Phdr)),
                          static_cast<off_t>(header.e_phoff));
            for (std::size_t i = 0; good && i < segments.size(); ++i) {
                const ElfW(Phdr) &segment = segments[i];
                if (segment.p_type == PT_LOAD || segment.p_type == PT_DYNAMIC)
                    good = segment.p_offset <= fileSize && segment.p_filesz <= fileSize - segment.p_offset;
            }
        }
    }
    close(fd);
    return good;
}

} // namespace

Handle load(const std::string &path)
{
    // NOTE: a name without a slash is searched for by the dynamic linker (DT_RUNPATH, LD_LIBRARY_PATH, the
    // cache, the system folders): the current folder is not among them unless the user put it there. Only a
    // named file can be looked at before the linker sees it.
    if (path.find('/') != std::string::npos && !looksLoadable(path.c_str()))
        return nullptr;
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void *resolve(Handle library, const char *name)
{
    return dlsym(library, name);
}

void unload(Handle library)
{
    dlclose(library);
}

} // namespace DynamicLibrary
