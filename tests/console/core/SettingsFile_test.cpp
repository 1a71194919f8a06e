// The settings-file layer on its own, against hostile files and failing disks: whatever stands at a
// settings file's name, the outcome is sound (nothing torn, nothing replaced that is not a settings file,
// nothing lost) and every error names the file.
#include "SettingsFile.h"
#include "TextArea.h"

#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

void writeBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The message of the SettingsFileError that `work` throws; empty when it throws none.
template <typename Work>
std::string errorOf(Work work)
{
    try {
        work();
    } catch (const SettingsFileError &error) {
        return error.what();
    }
    return {};
}

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(folder_.path().empty()); }

    std::string file(const std::string &name) const { return (folder_.path() / name).string(); }

    TemporaryFolder folder_;
};

} // namespace

// Start-up reads only what exists and makes the rest from the defaults: a name that cannot be told apart
// from a file must count as existing, so that the read says why, instead of the first close failing on it.
TEST_F(SettingsFileTest, OnlyNothingThereCountsAsMissing)
{
    ASSERT_EQ(::symlink("loop-b", file("loop-a").c_str()), 0);
    ASSERT_EQ(::symlink("loop-a", file("loop-b").c_str()), 0);
    ASSERT_EQ(::symlink("not-made-yet.txt", file("dangling").c_str()), 0);
    writeBytes(file("plain.txt"), "x");
    const struct {
        const char *name;
        bool exists;
    } cases[] = {
        {"plain.txt", true},
        {"loop-a", true},
        {"missing.txt", false},
        {"dangling", false},
        {"plain.txt/below", false},
        {"missing-folder/file.txt", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SettingsFileExists(file(c.name)), c.exists);
    }
    EXPECT_EQ(errorOf([&] { ReadSettingsFile(file("loop-a")); }),
              "Cannot open file \"" + file("loop-a") + "\". Too many levels of symbolic links");
}

// The limits bound the text as the console holds it, every line break a CR LF: a file of lone line breaks
// just under the limit in bytes grows past it once read.
TEST_F(SettingsFileTest, LimitsCountEveryLineBreakAsCrLf)
{
    const SettingsFileLimits limits{8, 100};
    const std::string tooLarge = "File too large: settings files hold at most 8 bytes";
    const std::string grown = tooLarge + ", every line break counted as CR LF";
    const struct {
        const char *name;
        std::string bytes;
        std::string reason; // empty: read whole
    } cases[] = {
        {"CR LF to the limit", "123456\r\n", ""},
        {"LF grows past it", "1234567\n", grown},
        {"lone CRs grow past it", "\r\r\r\r\r", grown},
        {"mixed, to the limit", "a\rb\n\r\n", ""},
        {"one byte past it", "123456789", tooLarge},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file("case.txt");
        writeBytes(path, c.bytes);
        const std::string error = errorOf([&] { EXPECT_EQ(ReadSettingsFile(path, limits), TextLines::normalizeLineBreaks(c.bytes)); });
        EXPECT_EQ(error, c.reason.empty() ? "" : "Cannot open file \"" + path + "\". " + c.reason);
    }
}

// Read in pieces, a CR LF may be cut between two of them; it stays one line break.
TEST_F(SettingsFileTest, ReadsLineBreaksAcrossItsReadsAsOne)
{
    std::string bytes;
    for (int i = 0; i < 3000; ++i)
        bytes += std::string(static_cast<std::size_t>(i % 97), 'x') + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\r" : "\n");
    // A CR LF astride each multiple of 64 KiB, as a reader with a buffer of that size meets it.
    for (std::size_t at = 65535; at + 1 < bytes.size(); at += 65536) {
        bytes[at] = '\r';
        bytes[at + 1] = '\n';
    }
    writeBytes(file("pieces.txt"), bytes);
    EXPECT_EQ(ReadSettingsFile(file("pieces.txt")), TextLines::normalizeLineBreaks(bytes));
}

// A file the console wrote must read back: a text beyond the limits as the reading counts them is refused
// before anything is written, and the old file stays.
TEST_F(SettingsFileTest, WritesOnlyWhatReadsBack)
{
    const SettingsFileLimits limits{8, 100};
    const struct {
        const char *name;
        std::string text;
        bool written;
    } cases[] = {
        {"CR LF to the limit", "123456\r\n", true},
        {"lone LF that grows past it", "1234567\n", false},
        {"lone CRs that grow past it", "\r\r\r\r\r", false},
        {"past the limit", "123456789", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file("case.txt");
        writeBytes(path, "old");
        const std::string error = errorOf([&] { WriteSettingsFile(path, c.text, limits); });
        if (c.written) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(ReadSettingsFile(path, limits), TextLines::normalizeLineBreaks(c.text));
        } else {
            EXPECT_EQ(error, "Cannot create file \"" + path + "\". File too large: settings files hold at most 8 bytes, "
                             "every line break counted as CR LF");
            EXPECT_EQ(readBytes(path), "old");
        }
    }
}

// Every line costs the window a block of its document however short it is: a file of nothing but line
// breaks, far under the limit in bytes, is refused by its lines, counted as the areas count them.
TEST_F(SettingsFileTest, BoundsTheLinesOnReadingAndWriting)
{
    const SettingsFileLimits limits{100, 3};
    const std::string tooMany = "Too many lines: settings files hold at most 3 lines";
    const struct {
        const char *name;
        std::string text;
        SettingsFileLimits limits;
        std::string reason; // empty: within the limits
    } cases[] = {
        {"three lines, the last without a break", "a\r\nb\r\nc", limits, ""},
        {"three line breaks", "\r\n\r\n\r\n", limits, ""},
        {"a fourth line without a break", "a\r\nb\r\nc\r\nd", limits, tooMany},
        {"four lone LFs", "\n\n\n\n", limits, tooMany},
        {"line breaks to the real limit", std::string(MaxSettingsFileLines, '\n'), {}, ""},
        {"one past the real limit", std::string(MaxSettingsFileLines, '\n') + "x", {},
         "Too many lines: settings files hold at most 1,000,000 lines"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file("case.txt");
        writeBytes(path, c.text);
        const std::string readError = errorOf([&] { EXPECT_EQ(ReadSettingsFile(path, c.limits), TextLines::normalizeLineBreaks(c.text)); });
        EXPECT_EQ(readError, c.reason.empty() ? "" : "Cannot open file \"" + path + "\". " + c.reason);
        writeBytes(path, "old");
        const std::string writeError = errorOf([&] { WriteSettingsFile(path, c.text, c.limits); });
        EXPECT_EQ(writeError, c.reason.empty() ? "" : "Cannot create file \"" + path + "\". " + c.reason);
        EXPECT_EQ(readBytes(path), c.reason.empty() ? c.text : "old");
    }
}

namespace {

// Makes `kind` at `path`: a folder, a pipe, a socket, a character device (as /dev/null's), a regular file, or
// nothing.
bool make(const std::string &kind, const std::string &path)
{
    if (kind == "folder")
        return ::mkdir(path.c_str(), 0700) == 0;
    if (kind == "pipe")
        return ::mkfifo(path.c_str(), 0600) == 0;
    if (kind == "character device")
        return ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    if (kind == "socket") {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path)
            return false;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        if (fd >= 0)
            ::close(fd);
        return bound;
    }
    if (kind == "nothing")
        return true;
    writeBytes(path, "old\r\n");
    return true;
}

mode_t typeOf(const std::string &path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? (status.st_mode & S_IFMT) : 0;
}

} // namespace

// Only a settings file is replaced: whatever else stands at the name, or at the end of its links, stays as
// it was, and the error names it. A regular file, a link chain to one and a link to a file not made yet
// are written, the links staying links.
class SettingsFileKindsTest : public SettingsFileTest {
protected:
    struct Case {
        const char *kind;
        bool throughLinks; // sqlselect.txt -> link -> the thing, else the thing itself
        const char *refusal; // null: written; else "Is a directory" or what the thing is
    };

    void check(const Case &c)
    {
        SCOPED_TRACE(std::string(c.kind) + (c.throughLinks ? " through links" : ""));
        TemporaryFolder folder;
        const std::string thing = (folder.path() / "thing").string();
        const std::string path = c.throughLinks ? (folder.path() / "sqlselect.txt").string() : thing;
        ASSERT_TRUE(make(c.kind, thing));
        if (c.throughLinks) {
            ASSERT_EQ(::symlink((folder.path() / "link").c_str(), path.c_str()), 0);
            ASSERT_EQ(::symlink("thing", (folder.path() / "link").c_str()), 0);
        }
        const mode_t type = typeOf(thing);
        const std::string error = errorOf([&] { WriteSettingsFile(path, "SELECT 1\r\n"); });
        if (!c.refusal) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(typeOf(thing), S_IFREG);
            EXPECT_EQ(readBytes(thing), "SELECT 1\r\n");
        } else {
            const std::string reason = std::string(c.kind) == "folder"
                ? std::string(c.refusal)
                : "Not a regular file: \"" + thing + "\" is " + c.refusal;
            EXPECT_EQ(error, "Cannot create file \"" + path + "\". " + reason);
            EXPECT_EQ(typeOf(thing), type);
        }
        if (c.throughLinks) {
            EXPECT_EQ(typeOf(path), S_IFLNK);
        }
        // Nothing is left beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), c.throughLinks ? 3 : 1);
    }
};

TEST_F(SettingsFileKindsTest, ReplacesOnlyARegularFile)
{
    const Case cases[] = {
        {"regular file", false, nullptr},
        {"regular file", true, nullptr},
        {"nothing", true, nullptr},
        {"folder", false, "Is a directory"},
        {"folder", true, "Is a directory"},
        {"pipe", false, "a pipe"},
        {"pipe", true, "a pipe"},
        {"socket", false, "a socket"},
        {"socket", true, "a socket"},
    };
    for (const Case &c : cases)
        check(c);
}

// A device node stays one, and is not even opened for reading; made with mknod, which needs the superuser.
TEST_F(SettingsFileKindsTest, LeavesADeviceAlone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a device node needs the superuser";
    const Case cases[] = {
        {"character device", false, "a character device"},
        {"character device", true, "a character device"},
    };
    for (const Case &c : cases)
        check(c);
}

// Opening alone does something on some devices (a tape rewinds, a watchdog starts): reading refuses what is
// no file without opening it.
TEST_F(SettingsFileKindsTest, ReadingDoesNotOpenWhatIsNoFile)
{
    for (const char *kind : {"pipe", "character device"}) {
        SCOPED_TRACE(kind);
        if (std::string(kind) == "character device" && ::geteuid() != 0)
            continue; // mknod needs the superuser
        const std::string path = file(kind);
        ASSERT_TRUE(make(kind, path));
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, path.c_str(), IN_OPEN), 0);
        EXPECT_EQ(errorOf([&] { ReadSettingsFile(path); }), "Cannot open file \"" + path + "\". Not a regular file");
        char events[4096];
        EXPECT_EQ(::read(watch, events, sizeof events), -1) << "the " << kind << " was opened";
        ::close(watch);
    }
}

namespace {

// What a save on a full disk came to, reported by the process that ran it.
struct FullDiskOutcome {
    bool ran = false;    // false: no small disk of its own could be made here
    std::string error;   // the save's error, empty when it succeeded
    std::string after;   // the settings file's bytes after the save
};

enum class Full { NoInodeLeft, NoSpaceLeft, NoInodeNorSpaceLeft };

// Saves `text` over a settings file holding `old`, on a disk of its own that is full: a small tmpfs mounted
// in a private mount namespace of a child process, so nothing outside the test's folder is touched and the
// mount ends with the child. As the superuser only; `unprivileged` saves as "nobody" in a folder it may not
// write to, where the file itself may be written.
FullDiskOutcome saveOnFullDisk(const fs::path &folder, Full full, bool unprivileged, const std::string &old,
                               const std::string &text)
{
    FullDiskOutcome outcome;
    if (::geteuid() != 0)
        return outcome;
    const fs::path disk = folder / "disk";
    fs::create_directory(disk);
    // "nobody" must reach the disk's folder.
    fs::permissions(folder, fs::perms::others_exec, fs::perm_options::add);
    int report[2];
    if (::pipe(report) != 0)
        return outcome;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        const auto say = [&](const std::string &line) {
            const std::string withEnd = line + '\n';
            (void)!::write(report[1], withEnd.data(), withEnd.size());
        };
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k,nr_inodes=64,mode=0777") != 0)
            ::_exit(77);
        const std::string path = (disk / "sqlselect.txt").string();
        writeBytes(path, old);
        ::chmod(path.c_str(), 0666);
        // Fill the disk: one file until no byte is left, then empty files until no inode is.
        if (full != Full::NoInodeLeft) {
            const int fd = ::open((disk / "filler").c_str(), O_CREAT | O_WRONLY, 0600);
            const std::string block(4096, 'f');
            while (::write(fd, block.data(), block.size()) > 0) {
            }
            ::close(fd);
        }
        for (int i = 0; full != Full::NoSpaceLeft; ++i) {
            const int fd = ::open((disk / ("filler" + std::to_string(i))).c_str(), O_CREAT | O_WRONLY, 0600);
            if (fd < 0)
                break;
            ::close(fd);
        }
        if (unprivileged && (::chmod(disk.c_str(), 0755) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(78);
        say("ran");
        say("error " + errorOf([&] { WriteSettingsFile(path, text); }));
        say(readBytes(path) == old ? "old" : readBytes(path) == text ? "new" : "torn");
        ::_exit(0);
    }
    ::close(report[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<std::size_t>(got));
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::istringstream lines(said);
    std::string line;
    outcome.ran = std::getline(lines, line) && line == "ran";
    if (std::getline(lines, line))
        outcome.error = line.substr(6);
    std::getline(lines, outcome.after);
    return outcome;
}

} // namespace

// A full disk fails the save and leaves the old file whole: the in-place write is only for a folder the
// user may not write to, and even there it takes the room for the new text before changing a byte.
TEST_F(SettingsFileTest, AFullDiskLeavesTheOldFileWhole)
{
    const std::string old(4096, 'o');
    const std::string text(8196, 'n');
    const struct {
        const char *name;
        Full full;
        bool unprivileged;
    } cases[] = {
        {"no inode left, with room for the text", Full::NoInodeLeft, false},
        {"no inode nor space left", Full::NoInodeNorSpaceLeft, false},
        {"no space left", Full::NoSpaceLeft, false},
        {"no space left, in a folder the user may not write to", Full::NoSpaceLeft, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const FullDiskOutcome outcome = saveOnFullDisk(folder.path(), c.full, c.unprivileged, old, text);
        if (!outcome.ran)
            GTEST_SKIP() << "no disk of the test's own: mounting a tmpfs needs the superuser and mount namespaces";
        const std::string path = (folder.path() / "disk" / "sqlselect.txt").string();
        EXPECT_EQ(outcome.error, "Cannot create file \"" + path + "\". No space left on device");
        EXPECT_EQ(outcome.after, "old");
    }
}

// A name so long that the temporary's suffix does not fit beside it is still replaced whole, through a
// temporary of a short name, not written in place.
TEST_F(SettingsFileTest, ALongNameIsReplacedWhole)
{
    const std::string path = file(std::string(250, 'n'));
    writeBytes(path, "old\r\n");
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    EXPECT_EQ(errorOf([&] { WriteSettingsFile(path, "new\r\n"); }), "");
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(readBytes(path), "new\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_.path()), fs::directory_iterator()), 1);
}

// Saving a text the file already holds writes nothing: the file keeps its inode and times, and no
// temporary is made, so it succeeds on a full disk. A text of the same size that differs is written.
TEST_F(SettingsFileTest, ATextTheFileHoldsIsNotWritten)
{
    const std::string path = file("sqlselect.txt");
    const struct {
        const char *name;
        std::string text;
        bool written;
    } cases[] = {
        {"the same bytes", "SELECT 1\r\n", false},
        {"the same size, one byte changed", "SELECT 2\r\n", true},
        {"one byte longer", "SELECT 1\r\n ", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path, "SELECT 1\r\n");
        const timespec longAgo[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), longAgo, 0), 0);
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        EXPECT_EQ(errorOf([&] { WriteSettingsFile(path, c.text); }), "");
        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_EQ(readBytes(path), c.text);
        EXPECT_EQ(after.st_ino != before.st_ino, c.written);
        EXPECT_EQ(after.st_mtim.tv_sec != before.st_mtim.tv_sec, c.written);
    }
    TemporaryFolder full;
    const FullDiskOutcome outcome = saveOnFullDisk(full.path(), Full::NoInodeNorSpaceLeft, false, "SELECT 1\r\n", "SELECT 1\r\n");
    if (!outcome.ran)
        GTEST_SKIP() << "no disk of the test's own: mounting a tmpfs needs the superuser and mount namespaces";
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.after, "old");
}

// Run as the superuser, saving must not take other users' files: a replaced file keeps its owner, group
// and mode.
TEST_F(SettingsFileTest, AReplacedFileKeepsItsOwnerGroupAndMode)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs the superuser";
    const struct {
        uid_t owner;
        gid_t group;
        mode_t mode;
    } cases[] = {
        {12345, 12345, 0600},
        {12345, 0, 0640},
        {0, 12345, 0660},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.owner) + ":" + std::to_string(c.group));
        const std::string path = file("sqlconnection.txt");
        writeBytes(path, "Password=old\r\n");
        ASSERT_EQ(::chown(path.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        EXPECT_EQ(errorOf([&] { WriteSettingsFile(path, "Password=new\r\n"); }), "");
        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_NE(after.st_ino, before.st_ino); // replaced, not written in place
        EXPECT_EQ(readBytes(path), "Password=new\r\n");
        EXPECT_EQ(after.st_uid, c.owner);
        EXPECT_EQ(after.st_gid, c.group);
        EXPECT_EQ(after.st_mode & 07777, c.mode);
    }
}
