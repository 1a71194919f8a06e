// What the settings files need of the platform, and what every platform's file shares: the two error texts,
// the limits and the text as the console holds it. SettingsFile.cpp holds the shared rules; one file per
// platform (SettingsFile_posix.cpp, SettingsFile_win.cpp) reads, tells what exists and replaces.
#pragma once

#include "SettingsFile.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace SettingsFiles {

// A path as the error texts show it: on Windows in the ANSI code page, as every message there is; elsewhere
// the bytes as they are. One per platform.
std::string shownPath(const std::string &path);

std::string openError(const std::string &path, const std::string &reason);
std::string createError(const std::string &path, const std::string &reason);

// A write refused before a byte of it was written, because the system would not let the user write: the file
// is as it was.
class WriteRefused : public SettingsFileError {
public:
    using SettingsFileError::SettingsFileError;
};

// "1,000,000": a count as a user reads it.
std::string countText(std::size_t count);
// "File too large: settings files hold at most 256 MiB".
std::string tooLarge(const SettingsFileLimits &limits);

// The text as the console holds it, made from a file's bytes piece by piece: every CR LF, lone CR and lone
// LF becomes CR LF, also a CR LF split between two pieces. Counts what the limits bound as it goes, so a
// file is refused before it is read whole, and a text before a byte of it is written.
class HeldText {
public:
    // Keeps the text in `text`, or only counts it when that is null.
    HeldText(std::string *text, const SettingsFileLimits &limits) : text_(text), limits_(limits) {}

    void add(std::string_view bytes)
    {
        std::size_t begin = 0;
        while (begin < bytes.size()) {
            std::size_t end = begin;
            while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n')
                ++end;
            if (end > begin) {
                keep(bytes.substr(begin, end - begin));
                afterCarriageReturn_ = false;
                insideLine_ = true;
            }
            if (end == bytes.size())
                break;
            // The LF of a CR LF was kept with its CR.
            if (!(bytes[end] == '\n' && afterCarriageReturn_)) {
                keep("\r\n");
                ++lineBreaks_;
            }
            afterCarriageReturn_ = bytes[end] == '\r';
            insideLine_ = false;
            begin = end + 1;
        }
    }

    std::size_t bytes() const { return bytes_; }
    // As TextLines::split counts them: a last line without a line break counts, nothing after one does.
    std::size_t lines() const { return lineBreaks_ + (insideLine_ ? 1 : 0); }

    // Why the text is beyond what a settings file holds; empty when it is within.
    std::string beyondLimits() const
    {
        if (bytes_ > limits_.bytes)
            return tooLarge(limits_) + ", every line break counted as CR LF";
        // Each line costs the window's text area a block of its own, some 500 bytes however short the line.
        if (lines() > limits_.lines)
            return "Too many lines: settings files hold at most " + countText(limits_.lines) + " lines";
        return {};
    }

private:
    void keep(std::string_view part)
    {
        bytes_ += part.size();
        // Nothing is kept beyond the limit: the caller stops at it.
        if (text_ && bytes_ <= limits_.bytes)
            text_->append(part);
    }

    std::string *text_;
    SettingsFileLimits limits_;
    std::size_t bytes_ = 0;
    std::size_t lineBreaks_ = 0;
    bool afterCarriageReturn_ = false;
    bool insideLine_ = false;
};

// Replaces the file at `path` (through its links) by one holding exactly `text`, as WriteSettingsFile
// promises; the text is within the limits. Throws WriteRefused or SettingsFileError. One per platform.
void replaceFile(const std::string &path, std::string_view text);

#ifdef _WIN32
// How an existing file is replaced by the new one written beside it: the system's ReplaceFileW; 0 when it
// was, else the system's error. Tests put a file system that cannot replace in its place.
extern unsigned long (*ReplaceFileCall)(const wchar_t *replaced, const wchar_t *replacement);
#endif

} // namespace SettingsFiles
