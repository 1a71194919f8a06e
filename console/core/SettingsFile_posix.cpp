#include "SettingsFilePlatform.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace SettingsFiles;

namespace {

// Throws the error for a step that wrote nothing yet; refused when the system would not let the user write.
[[noreturn]] void failBeforeWriting(const std::string &path, int error)
{
    if (error == EACCES || error == EPERM || error == EROFS)
        throw WriteRefused(createError(path, std::strerror(error)));
    throw SettingsFileError(createError(path, std::strerror(error)));
}

// Closes a descriptor on every way out.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }
    // Closes now and reports whether the data reached the file.
    bool close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// Writes all of `text` to the file, then waits until it is on the disk and closes it; `fail` gets the error
// of the first step that fails and does not return.
void writeToDisk(Descriptor &file, std::string_view text, const std::function<void(int)> &fail)
{
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t put = ::write(file.get(), text.data() + written, text.size() - written);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        written += static_cast<std::size_t>(put);
    }
    if (::fsync(file.get()) != 0)
        fail(errno);
    if (!file.close())
        fail(errno);
}

// Why a file that is no regular file is not written, naming what stands there.
std::string notRegularFile(const std::string &target, mode_t mode)
{
    const char *kind = S_ISCHR(mode) ? "a character device"
        : S_ISBLK(mode)              ? "a block device"
        : S_ISFIFO(mode)             ? "a pipe"
        : S_ISSOCK(mode)             ? "a socket"
                                     : "not a file";
    return "Not a regular file: \"" + target + "\" is " + kind;
}

// Replaces the file's bytes where they are. Not all-or-nothing like the usual way through a temporary file
// and a rename, so only for when that way is closed.
void writeInPlace(const std::string &path, const std::string &target, const struct stat &old, std::string_view text)
{
    // Not truncated on opening: what was opened is checked first to be the regular file that was found.
    Descriptor file(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (file.get() < 0)
        failBeforeWriting(path, errno);
    struct stat opened;
    if (::fstat(file.get(), &opened) != 0)
        failBeforeWriting(path, errno);
    if (!S_ISREG(opened.st_mode))
        throw SettingsFileError(createError(path, notRegularFile(target, opened.st_mode)));
    if (opened.st_dev != old.st_dev || opened.st_ino != old.st_ino)
        throw SettingsFileError(createError(path, "Replaced by another file while it was being saved"));
    // The room for the new text is taken before a byte of the old one changes, so that a full disk fails
    // here with the file whole. Overwritten from its start and cut to length only once all is written.
    if (static_cast<std::uint64_t>(opened.st_size) < text.size()
        && ::fallocate(file.get(), 0, 0, static_cast<off_t>(text.size())) != 0 && errno != EOPNOTSUPP)
        throw SettingsFileError(createError(path, std::strerror(errno)));
    const auto fail = [&](int error) { throw SettingsFileError(createError(path, std::strerror(error))); };
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t put = ::pwrite(file.get(), text.data() + written, text.size() - written, static_cast<off_t>(written));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        written += static_cast<std::size_t>(put);
    }
    if (::ftruncate(file.get(), static_cast<off_t>(text.size())) != 0)
        fail(errno);
    writeToDisk(file, std::string_view(), fail);
}

} // namespace

std::string SettingsFiles::shownPath(const std::string &path)
{
    return path;
}

bool SettingsFileExists(const std::string &path)
{
    struct stat status;
    if (::stat(path.c_str(), &status) == 0)
        return true;
    // Only "nothing there" is missing. A link loop, a folder that may not be searched or a failing disk is
    // something the read at start-up must report; taken for missing, it would stay unsaid until every close
    // failed on it.
    return errno != ENOENT && errno != ENOTDIR;
}

std::string ReadSettingsFile(const std::string &path, const SettingsFileLimits &limits)
{
    // A device is not even opened: opening alone does something on some (a tape rewinds, a watchdog starts).
    struct stat found;
    if (::stat(path.c_str(), &found) == 0 && !S_ISREG(found.st_mode) && !S_ISDIR(found.st_mode))
        throw SettingsFileError(openError(path, "Not a regular file"));
    // NOTE: O_NONBLOCK so that a pipe put in place of the file cannot keep the window from opening.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0)
        throw SettingsFileError(openError(path, std::strerror(errno)));
    struct stat status;
    if (::fstat(file.get(), &status) != 0)
        throw SettingsFileError(openError(path, std::strerror(errno)));
    if (S_ISDIR(status.st_mode))
        throw SettingsFileError(openError(path, std::strerror(EISDIR)));
    if (!S_ISREG(status.st_mode))
        throw SettingsFileError(openError(path, "Not a regular file"));
    if (static_cast<std::uint64_t>(status.st_size) > limits.bytes)
        throw SettingsFileError(openError(path, tooLarge(limits)));

    std::string text;
    text.reserve(static_cast<std::size_t>(status.st_size));
    HeldText held(&text, limits);
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw SettingsFileError(openError(path, std::strerror(errno)));
        }
        if (got == 0)
            break;
        held.add(std::string_view(buffer, static_cast<std::size_t>(got)));
        // Checked as the file is read: it may grow meanwhile, and its line breaks grow as they become CR LF.
        if (const std::string reason = held.beyondLimits(); !reason.empty())
            throw SettingsFileError(openError(path, reason));
    }
    return text;
}

namespace {

// The file that writing to `path` would write: `path` itself, or the file its links lead to, also where that
// file does not exist yet (a link to a file not made yet, or on a drive not mounted, is not replaced by a
// file of its own).
std::string fileWrittenThrough(const std::string &path)
{
    std::string current = path;
    for (int links = 0; links <= 40; ++links) {
        struct stat link;
        if (::lstat(current.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
            return current;
        std::string to(PATH_MAX, '\0');
        const ssize_t size = ::readlink(current.c_str(), to.data(), to.size());
        if (size < 0 || static_cast<std::size_t>(size) >= to.size())
            throw SettingsFileError(createError(path, std::strerror(size < 0 ? errno : ENAMETOOLONG)));
        to.resize(static_cast<std::size_t>(size));
        if (to.empty() || to.front() != '/') {
            const std::size_t slash = current.rfind('/');
            to.insert(0, slash == std::string::npos ? std::string() : current.substr(0, slash + 1));
        }
        current = std::move(to);
    }
    // As the system counts: more links in a row than this is a loop.
    throw SettingsFileError(createError(path, std::strerror(ELOOP)));
}

// Whether the regular file found as `found` holds exactly `text`; false when it cannot be read.
bool holdsBytes(const std::string &target, const struct stat &found, std::string_view text)
{
    Descriptor file(::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    struct stat opened;
    if (file.get() < 0 || ::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode)
        || opened.st_dev != found.st_dev || opened.st_ino != found.st_ino)
        return false;
    char buffer[65536];
    std::size_t compared = 0;
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return compared == text.size();
        const std::size_t size = static_cast<std::size_t>(got);
        if (size > text.size() - compared || std::memcmp(buffer, text.data() + compared, size) != 0)
            return false;
        compared += size;
    }
}

} // namespace

void SettingsFiles::replaceFile(const std::string &path, std::string_view text)
{
    const std::string target = fileWrittenThrough(path);
    struct stat old;
    const bool existed = ::lstat(target.c_str(), &old) == 0;
    if (existed && S_ISDIR(old.st_mode))
        throw SettingsFileError(createError(path, std::strerror(EISDIR)));
    // Renaming over a device, a pipe or a socket would put the settings, password and all, where a device
    // node was (/dev/zero, when run as root). Only a settings file is replaced.
    if (existed && !S_ISREG(old.st_mode))
        throw SettingsFileError(createError(path, notRegularFile(target, old.st_mode)));
    // A text the file already holds needs no write: nothing is made, so saving an unedited text succeeds
    // on a full disk and leaves the file as it was, its times included.
    if (existed && static_cast<std::uint64_t>(old.st_size) == text.size() && holdsBytes(target, old, text))
        return;
    // A file the user may not write keeps its text, although renaming over it would succeed.
    if (existed && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        failBeforeWriting(path, errno);

    // mkstemp creates the file for its owner only.
    std::string temporary = target + ".XXXXXX";
    int made = ::mkstemp(temporary.data());
    if (made < 0 && errno == ENAMETOOLONG) {
        // A name so long that the suffix does not fit beside it: a short name in the same folder.
        const std::size_t slash = target.rfind('/');
        temporary = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + ".settings-XXXXXX";
        made = ::mkstemp(temporary.data());
    }
    Descriptor file(made);
    if (file.get() < 0) {
        const int error = errno;
        // Only a folder the user may not write to (beside a program installed for every user) leaves the
        // file itself to take the text. A full disk, a quota or a lack of descriptors says nothing of that:
        // written in place, the file would be cut where the room ended.
        if (existed && (error == EACCES || error == EPERM || error == EROFS))
            return writeInPlace(path, target, old, text);
        failBeforeWriting(path, error);
    }
    const auto fail = [&](int error) {
        ::unlink(temporary.c_str());
        throw SettingsFileError(createError(path, std::strerror(error)));
    };
    if (existed) {
        // Run as the superuser, the console must not take other users' files: theirs would become root's
        // and they could no longer read them. Any other user cannot give a file away; the group alone may
        // be kept where the user is in it, else the file becomes the user's, as when made anew.
        if (::fchown(file.get(), old.st_uid, old.st_gid) != 0)
            (void)!::fchown(file.get(), static_cast<uid_t>(-1), old.st_gid);
        // After the owner: a change of owner drops the set-user-ID and set-group-ID bits.
        if (::fchmod(file.get(), old.st_mode & 07777) != 0)
            fail(errno);
    }
    writeToDisk(file, text, fail);
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        fail(errno);
}
