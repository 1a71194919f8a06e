/*
 * Writes the bytes to a hidden temporary file, syncs it to disk, and only then gives it its real
 * name through a hard link. The path createTemporary returns is what publish expects, and publish
 * uses it up, whether or not it succeeds.
 */
#include "NewFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace NewFile {

std::optional<std::string> createTemporary(const std::string &folder, const std::string &name,
                                           const std::string &bytes, std::string &error)
{
    std::string temporary = folder + "/." + name + ".XXXXXX";
    // mkstemp replaces the six X's in place, so from here on `temporary` holds the real path.
    const int fd = mkstemp(temporary.data()); // mode 0600
    if (fd < 0) {
        error = "cannot create a file in " + folder + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // write may take fewer bytes than asked: if 6 of 10 go in, the next round offers 4 from offset
    // 6.
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = "cannot write " + name + ": " + std::strerror(errno);
            close(fd);
            unlink(temporary.c_str());
            return std::nullopt;
        }
        written += static_cast<std::size_t>(n);
    }
    if (fsync(fd) != 0 || close(fd) != 0) {
        error = "cannot write " + name + ": " + std::strerror(errno);
        unlink(temporary.c_str());
        return std::nullopt;
    }
    return temporary;
}

bool publish(const std::string &temporary, const std::string &target, std::string &error)
{
    // link, unlike rename, refuses to replace a file.
    const int linked = link(temporary.c_str(), target.c_str());
    // Saved before unlink, which may overwrite errno.
    const int linkError = errno;
    unlink(temporary.c_str());
    if (linked != 0) {
        error = "cannot create " + target + ": " + std::strerror(linkError);
        return false;
    }
    return true;
}

} // namespace NewFile
