#include "SettingsFilePlatform.h"

namespace SettingsFiles {

std::string openError(const std::string &path, const std::string &reason)
{
    return "Cannot open file \"" + shownPath(path) + "\". " + reason;
}

std::string createError(const std::string &path, const std::string &reason)
{
    return "Cannot create file \"" + shownPath(path) + "\". " + reason;
}

// "256 MiB", "1,000,000": limits as a user reads them.
std::string countText(std::size_t count)
{
    const std::string digits = std::to_string(count);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += ',';
        text += digits[i];
    }
    return text;
}

static std::string bytesText(std::size_t bytes)
{
    if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0)
        return countText(bytes >> 20) + " MiB";
    return countText(bytes) + " bytes";
}

std::string tooLarge(const SettingsFileLimits &limits)
{
    return "File too large: settings files hold at most " + bytesText(limits.bytes);
}

} // namespace SettingsFiles

using namespace SettingsFiles;

namespace {

bool holdsText(const std::string &path, std::string_view text, const SettingsFileLimits &limits)
{
    try {
        return ReadSettingsFile(path, limits) == text;
    } catch (const SettingsFileError &) {
        return false;
    }
}

} // namespace

void WriteSettingsFile(const std::string &path, std::string_view text, const SettingsFileLimits &limits)
{
    // A file the console writes must read back: measured as the reading will hold it, so that lone line
    // breaks that grow into CR LF cannot take it past the limits.
    HeldText measured(nullptr, limits);
    measured.add(text);
    if (const std::string reason = measured.beyondLimits(); !reason.empty())
        throw SettingsFileError(createError(path, reason));
    try {
        replaceFile(path, text);
    } catch (const WriteRefused &) {
        // A file the user may not write that already holds the text (settings beside a program installed
        // for every user, and not edited) loses nothing. A write that failed on its way (a full disk, an
        // error of the device) is still an error, whatever the file now seems to hold.
        if (!holdsText(path, text, limits))
            throw;
    }
}
