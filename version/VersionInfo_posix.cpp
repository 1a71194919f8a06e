/*
 * Answers the version queries on POSIX systems by handing an open file, wrapped as a ByteSource,
 * to the VersionResource reader. The size query and the fill each open the path afresh and close
 * it on return, so nothing is kept between them and the file may differ from one to the next.
 * Value queries then work on the caller's filled buffer alone and open no file.
 */
#include "VersionInfo.h"

#include "VersionResource.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A regular file read with pread, so only the headers and the block are ever read.
class FileSource final : public ByteSource {
public:
    explicit FileSource(const char *path)
    {
        if (path == nullptr)
            return;
        // O_NONBLOCK: opening a FIFO must not wait for a writer.
        fd_ = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat status;
        // Past this test an open descriptor means a regular file of known size; directories, pipes
        // and devices count as not opened.
        if (fd_ < 0 || ::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
            close();
            return;
        }
        size_ = static_cast<std::uint64_t>(status.st_size);
    }
    ~FileSource() override { close(); }
    FileSource(const FileSource &) = delete;
    FileSource &operator=(const FileSource &) = delete;

    bool isOpen() const { return fd_ >= 0; }
    std::uint64_t size() const override { return size_; }
    bool readAt(std::uint64_t offset, void *out, std::size_t length) const override
    {
        // Testing the offset first keeps the subtraction from wrapping when an offset lies past
        // the end.
        if (fd_ < 0 || offset > size_ || length > size_ - offset)
            return false;
        auto *bytes = static_cast<char *>(out);
        // pread may return fewer bytes than asked, so the loop runs until the whole range is in.
        while (length > 0) {
            const ssize_t got = ::pread(fd_, bytes, length, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false; // an error, or the file shrank under us
            bytes += got;
            offset += static_cast<std::uint64_t>(got);
            length -= static_cast<std::size_t>(got);
        }
        return true;
    }

private:
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    int fd_ = -1;
    std::uint64_t size_ = 0;
};

} // namespace

namespace VersionInfo {

std::uint32_t GetFileVersionInfoSizeA(const char *path, std::uint32_t *handle)
{
    if (handle != nullptr)
        *handle = 0;
    const FileSource file(path);
    return file.isOpen() ? VersionResource::VersionInfoSize(file) : 0;
}

bool GetFileVersionInfoA(const char *path, std::uint32_t, std::uint32_t length, void *data)
{
    // If the file did not open, its readAt fails, so no block is found and the result is false.
    const FileSource file(path);
    return VersionResource::ReadVersionInfo(file, length, data);
}

bool VerQueryValueA(const void *block, const char *subBlock, void **buffer, std::uint32_t *length)
{
    return VersionResource::QueryValue(block, subBlock, buffer, length);
}

} // namespace VersionInfo
