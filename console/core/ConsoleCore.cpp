#include "ConsoleCore.h"

#include "ConnectorApi.h"

#include "FileVersion.h"
#include "SettingsFile.h"
#include "VersionText.h"
#include "qvSQLLoader.h"

#ifdef _WIN32
#include "WidePath.h"

#include <windows.h>
#endif

#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace {

const char *const LibraryName = "roRIVIDI.dll";
const char *const PluginsFolderName = "Plugins";
const std::string RequiredVersion = QV_CONNECTOR_REQUIRED_VERSION;
#ifdef _WIN32
const char PathSeparator = '\\';
#else
const char PathSeparator = '/';
#endif

const char *const SettingsFileNames[EditedTextCount] = {
    "sqldriver.txt", "sqlconnection.txt", "sqlselect.txt", "sqlother.txt"};

// Makes the folder at `path` and any parent it lacks; a failure is left for the files in it to meet.
void createFolder(const std::string &path)
{
#ifdef _WIN32
    // NOTE: the standard library would read a narrow path in the ANSI code page, and ours is UTF-8; nor does
    // it take a long path. The system's own call takes both.
    const auto create = [](const std::wstring &folder, const auto &self) -> bool {
        if (::CreateDirectoryW(folder.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS)
            return true;
        if (::GetLastError() != ERROR_PATH_NOT_FOUND)
            return false;
        const std::size_t separator = folder.find_last_of(L"\\/");
        if (separator == std::wstring::npos || separator == 0 || folder[separator - 1] == L':')
            return false;
        return self(folder.substr(0, separator), self) && ::CreateDirectoryW(folder.c_str(), nullptr) != FALSE;
    };
    create(WidePath::forSystem(path), create);
#else
    std::error_code ignored;
    std::filesystem::create_directories(path, ignored);
#endif
}

std::string currentErrorText()
{
    try {
        throw;
    } catch (const std::exception &error) {
        return error.what();
    } catch (...) {
        return "An unknown error occurred.";
    }
}

// The library reads each text only up to its first zero byte. A text holding one (read from its file, or
// pasted) would reach it cut short and run as something else than the window shows (a DELETE without its
// WHERE): it is not sent. Returns why, or nothing when the text can go.
std::optional<std::string> zeroByteIn(const std::string &text, const std::string &what)
{
    const std::size_t zero = text.find('\0');
    if (zero == std::string::npos)
        return std::nullopt;
    return what + " holds a zero byte (byte " + std::to_string(zero + 1)
        + "): the library would get only the text before it, so nothing was sent.";
}

std::optional<std::string> zeroByteIn(const LineList &lines, const std::string &areaName)
{
    for (std::size_t i = 0, n = lines.lineCount(); i < n; ++i)
        if (auto why = zeroByteIn(lines.line(i), "Line " + std::to_string(i + 1) + " of the " + areaName))
            return why;
    return std::nullopt;
}

} // namespace

const char *const ConsoleCore::AboutText =
    "duDiruVIZ, a test console for SQL connector libraries. (c) 2026 the duDiruVIZ authors, dudiruviz@example.org";

ConsoleCore::ConsoleCore(ConsoleView &view, std::string programFolder)
    : view_(view), programFolder_(std::move(programFolder))
{
    if (programFolder_.empty() || (programFolder_.back() != '/' && programFolder_.back() != PathSeparator))
        programFolder_ += PathSeparator;
    libraryPath_ = programFolder_ + PluginsFolderName + PathSeparator + LibraryName;
    for (std::size_t i = 0; i < EditedTextCount; ++i) {
        settings_[i].which = static_cast<EditedText>(i);
        settings_[i].path = programFolder_ + SettingsFileNames[i];
    }
}

std::string ConsoleCore::loadedCaption(std::int32_t connector)
{
    return std::string(" ") + LibraryName + " " + RequiredVersion + " loaded - connector number "
        + std::to_string(connector) + " created";
}

std::string ConsoleCore::notLoadedCaption(const std::string &foundVersion)
{
    return std::string(" ") + LibraryName + " " + foundVersion + " not loaded - I need version "
        + MajorMinorVersion(RequiredVersion) + " in my Plugins folder!";
}

void ConsoleCore::start()
{
    std::vector<std::string> errors;
    const auto noteError = [&errors] { errors.push_back(currentErrorText()); };

    createFolder(programFolder_ + PluginsFolderName);

    // Each file by itself: one that cannot be read keeps its area's defaults and is left as it is (see
    // keepsFileAsItIs), and the others are read all the same.
    for (Setting &setting : settings_) {
        try {
            setting.unread = SettingsFileExists(setting.path);
            if (setting.unread) {
                view_.loadEditedText(setting.which, ReadSettingsFile(setting.path));
                setting.unread = false;
                setting.fileKnown = true;
                setting.fileRevision = view_.editedTextRevision(setting.which);
            }
        } catch (...) {
            noteError();
        }
    }

    try {
        UnloadDllSQL();
        const std::string found = GetFileVersionString(libraryPath_);
        if (MajorMinorVersion(found) == MajorMinorVersion(RequiredVersion) && !LoadDllSQL(libraryPath_)) {
            // A library that crashed or threw while it started is not loaded either; the message area says why.
            view_.showMessage(DllSQLLoadFailure());
        }
        if (DllSQLLoaded()) {
            std::string ignoredMessage;
            ConnectorNumber = DllSQLCreateConnector(ignoredMessage);
            view_.showCaption(loadedCaption(ConnectorNumber));
        } else {
            view_.showCaption(notLoadedCaption(found));
        }
        view_.showAbout(AboutText);
    } catch (...) {
        noteError();
    }

    if (!errors.empty()) {
        std::string text;
        for (const std::string &error : errors)
            text += (text.empty() ? "" : "\n") + error;
        view_.showError(text);
    }
}

bool ConsoleCore::keepsFileAsItIs(const Setting &setting)
{
    return setting.unread && !view_.editedTextModified(setting.which);
}

bool ConsoleCore::fileHoldsTheText(const Setting &setting)
{
    return setting.fileKnown && setting.fileRevision == view_.editedTextRevision(setting.which);
}

void ConsoleCore::save(Setting &setting)
{
    WriteSettingsFile(setting.path, view_.editedText(setting.which).text());
    setting.unread = false;
    setting.fileKnown = true;
    setting.fileRevision = view_.editedTextRevision(setting.which);
}

bool ConsoleCore::close()
{
    // Every file is tried: one that cannot be written (a full disk, a link loop) keeps none of the others
    // from being saved. The window stays open while one fails, so that no edit is lost with it. A file is
    // written even where it held the text when last read or written, since something else may have changed
    // it since; a file that holds the text now is left untouched by the writing itself.
    std::vector<std::string> errors;
    for (Setting &setting : settings_) {
        if (keepsFileAsItIs(setting))
            continue;
        try {
            save(setting);
        } catch (...) {
            errors.push_back(currentErrorText());
        }
    }
    if (errors.empty())
        return true;
    std::string text;
    for (const std::string &error : errors)
        text += (text.empty() ? "" : "\n") + error;
    view_.showError(text);
    return false;
}

void ConsoleCore::saveBeforeLibraryCall()
{
    if (!DllSQLLoaded())
        return;
    for (Setting &setting : settings_) {
        if (keepsFileAsItIs(setting) || fileHoldsTheText(setting))
            continue;
        try {
            save(setting);
        } catch (const SettingsFileError &) {
            // Shown when the window closes, if it still fails then.
        }
    }
}

template <typename Action>
void ConsoleCore::run(Action action)
{
    try {
        action();
    } catch (...) {
        view_.showError(currentErrorText());
    }
}

void ConsoleCore::connect()
{
    run([this] {
        view_.rows().clearLines();
        const TextArea &drivers = view_.editedText(EditedText::Drivers);
        const TextArea &params = view_.editedText(EditedText::Params);
        std::optional<std::string> why = zeroByteIn(drivers, "drivers");
        if (!why)
            why = zeroByteIn(params, "connection params");
        if (why) {
            // Nothing reached the library: a connection it holds from before is still there.
            view_.showMessage(*why);
            return;
        }
        saveBeforeLibraryCall();
        std::string message;
        const bool connected = DllSQLConnect(ConnectorNumber, drivers, params, message);
        view_.showMessage(message);
        view_.showStatus(connected ? "connected" : "");
    });
}

void ConsoleCore::disconnect()
{
    run([this] {
        view_.rows().clearLines();
        saveBeforeLibraryCall();
        DllSQLDisconnect(ConnectorNumber);
        view_.showMessage("");
        view_.showStatus("");
    });
}

void ConsoleCore::querySelect()
{
    run([this] {
        LineList &rows = view_.rows();
        rows.clearLines();
        const std::int32_t maxRows = view_.maximumRows();
        const std::int32_t keyField = view_.keyField();
        const std::string statement = view_.editedText(EditedText::Select).text();
        if (const auto why = zeroByteIn(statement, "The SELECT statement")) {
            view_.showMessage(*why);
            view_.showStatus("rows shown: -1");
            return;
        }
        saveBeforeLibraryCall();
        std::string message;
        const std::int32_t shown = DllSQLExecSelect(ConnectorNumber, statement, rows, maxRows, keyField, message);
        view_.showMessage(message);
        view_.showStatus("rows shown: " + std::to_string(shown));
    });
}

void ConsoleCore::queryOther()
{
    run([this] {
        view_.rows().clearLines();
        const std::string statement = view_.editedText(EditedText::Other).text();
        if (const auto why = zeroByteIn(statement, "The OTHER statement")) {
            view_.showMessage(*why);
            view_.showStatus("rows affected: -1");
            return;
        }
        saveBeforeLibraryCall();
        std::string message;
        const std::int32_t affected = DllSQLExecSQL(ConnectorNumber, statement, message);
        view_.showMessage(message);
        view_.showStatus("rows affected: " + std::to_string(affected));
    });
}
