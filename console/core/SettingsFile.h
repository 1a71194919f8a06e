// Reading and writing the texts the window keeps between runs, one file per text.
//
// A settings file holds exactly an area's text: bytes, lines separated by CR LF, nothing added. Files are
// treated as hostile on reading (a folder, a pipe, a huge file, any bytes) and replaced whole on writing,
// so a write that fails half-way leaves the old file as it was.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

class SettingsFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Settings are texts for edit fields: tens of megabytes load (and save back unchanged), but a file of
// gigabytes is refused rather than read into memory. The limits bound the text as the console holds and
// writes it, every line break a CR LF, so that whatever it reads it can write back within them.
//
// Once in the window, a text costs about 6.5 bytes of memory a byte and, besides, about 480 bytes a line
// (a block of the text area's document), however short the line. So the costliest file per byte is one of
// LF line breaks, each byte a line: about 480 bytes of memory a byte of file, at worst. The line limit keeps
// that to about 480 MB and some 6 s to a shown window; the largest file accepted (256 MiB in 1,000,000
// lines) takes about 1.7 GB and 15-17 s here (bench/settings_bench.cpp measures both).
inline constexpr std::size_t MaxSettingsFileBytes = std::size_t{256} << 20;
inline constexpr std::size_t MaxSettingsFileLines = 1000000;

struct SettingsFileLimits {
    std::size_t bytes = MaxSettingsFileBytes;
    std::size_t lines = MaxSettingsFileLines;
};

// True when something exists at `path`, or something stands there that cannot be told apart from a file
// (a link loop, a folder that may not be searched): reading it then reports why. Only nothing there, or a
// link to a file not made yet, counts as missing.
bool SettingsFileExists(const std::string &path);

// The whole file with every CR LF, lone CR and lone LF turned into CR LF.
// Throws SettingsFileError "Cannot open file "<path>". <reason>" when it cannot be read, or when the text
// would be beyond `limits` (checked as it is read, so a refused file is never held whole).
std::string ReadSettingsFile(const std::string &path, const SettingsFileLimits &limits = {});

// Replaces the file by one holding exactly `text`: written to a temporary file in the same folder, then
// renamed over the old one. A new file is readable by its owner only (it may hold a password); a file
// that existed keeps its permissions, and its owner and group where the writer may give them (the
// superuser always: it never takes another user's file). A link is followed, so the file it names is replaced, or made where
// it does not exist yet (a link stays a link; one into a missing folder fails to write). Anything but a
// regular file there (a device, a pipe, a socket, a folder) is an error naming it, and is left as it was.
// Only where the user may not make a file beside it (a folder the user may not write to) is a file that
// exists written in place, its room taken first; a full disk is an error, the old file whole. A text the
// file already holds (the same bytes) is not written at all: the file keeps its times, and a full disk
// cannot fail the save.
// Throws SettingsFileError "Cannot create file "<path>". <reason>" when it cannot be written, unless the
// user may not write it and it already holds the text (as ReadSettingsFile reads it). A text that
// ReadSettingsFile would refuse under `limits` is refused before anything is written.
void WriteSettingsFile(const std::string &path, std::string_view text, const SettingsFileLimits &limits = {});
