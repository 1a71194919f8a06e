// The console's logic without a window: start-up, shut-down, the four settings files and the four actions.
//
// A window (the Qt one on Linux, the Win32 one on Windows) gives the core its controls through ConsoleView and
// calls it from its event handlers; the core decides what is read, written, loaded and called, and what each
// control shows afterwards. Everything runs on the window's thread.
#pragma once

#include "LineList.h"
#include "TextArea.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The four texts a user edits and the console keeps in its settings files, in the order of their files.
enum class EditedText { Drivers, Params, Select, Other };
inline constexpr std::size_t EditedTextCount = 4;

// What the core needs of a window.
class ConsoleView {
public:
    virtual ~ConsoleView() = default;

    // The area that holds one of the four texts: its text as bytes with CR LF, and its lines.
    virtual TextArea &editedText(EditedText which) = 0;
    // Replaces the area's text with one read from its file; the area then counts as not edited.
    virtual void loadEditedText(EditedText which, std::string_view bytes) = 0;
    // A mark that changes whenever the area's text changes (typed, pasted, undone or set).
    virtual std::uint64_t editedTextRevision(EditedText which) const = 0;
    // Whether the user changed the area since its text was last set.
    virtual bool editedTextModified(EditedText which) const = 0;

    // The rows area, filled by Query Select.
    virtual LineList &rows() = 0;
    // The key field and the maximum number of rows, read as the spin fields read them.
    virtual std::int32_t keyField() = 0;
    virtual std::int32_t maximumRows() = 0;

    // The message area (the library's message), the status line, the caption and the about line.
    virtual void showMessage(std::string_view bytes) = 0;
    virtual void showStatus(const std::string &text) = 0;
    virtual void showCaption(const std::string &text) = 0;
    virtual void showAbout(const std::string &text) = 0;
    // An error nothing else handles, in the window's error box; the window goes on.
    virtual void showError(const std::string &text) = 0;
};

class ConsoleCore {
public:
    // `programFolder` ends with its separator. On Windows it is UTF-8, as every path the core holds; the
    // platform files hand paths to the system as UTF-16.
    ConsoleCore(ConsoleView &view, std::string programFolder);
    ConsoleCore(const ConsoleCore &) = delete;
    ConsoleCore &operator=(const ConsoleCore &) = delete;

    // Start-up, once, before the window is first shown: the settings files, the Plugins folder, the version
    // check, the library and its connector, the caption and the about line. A file that cannot be read costs
    // only itself: the others are read, the library is loaded, and the errors are shown together at the end.
    void start();
    // Shut-down, each time the window is asked to close: saves every text whose file does not hold it yet.
    // Returns false, after showing why, when a file could not be written; the others are written all the same.
    bool close();

    void connect();
    void disconnect();
    void querySelect();
    void queryOther();

    // The connector the actions work on; 0 when none was created.
    std::int32_t ConnectorNumber = 0;

    const std::string &programFolder() const { return programFolder_; }
    const std::string &settingsFile(EditedText which) const { return settings_[index(which)].path; }
    // Plugins/roRIVIDI.dll in the program folder.
    const std::string &libraryPath() const { return libraryPath_; }

    // The texts the console shows, as it shows them.
    static std::string loadedCaption(std::int32_t connector);
    static std::string notLoadedCaption(const std::string &foundVersion);
    static const char *const AboutText;

private:
    struct Setting {
        EditedText which;
        std::string path;
        // The file was there at start-up but its text never reached the area.
        bool unread = false;
        // Whether `fileRevision` is known: the file holds the area's text of that revision.
        bool fileKnown = false;
        std::uint64_t fileRevision = 0;
    };
    static std::size_t index(EditedText which) { return static_cast<std::size_t>(which); }

    // An unread file whose area the user did not touch keeps its bytes: the area shows defaults, not them.
    bool keepsFileAsItIs(const Setting &setting);
    bool fileHoldsTheText(const Setting &setting);
    void save(Setting &setting);
    // Saves what changed, quietly: the library call that follows may end the process, and the user's texts
    // must not go with it. What fails here is said when the window closes.
    void saveBeforeLibraryCall();
    // Runs an action; an error escaping it goes to the error box.
    template <typename Action>
    void run(Action action);

    ConsoleView &view_;
    std::string programFolder_;
    std::string libraryPath_;
    std::array<Setting, EditedTextCount> settings_;
};
