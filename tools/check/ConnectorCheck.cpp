/*
 * Runs the checks and turns their verdicts into a Report. The settings folder, when given, is read
 * first; a Run then resets the shared row watch, checks the version, loads the library, resolves
 * its entry points, tries them and unloads. Only afterwards is the list of checks walked, so a
 * listed check gets its line even when an early step ended the run.
 */
#include "ConnectorCheck.h"
#ifdef _WIN32
#include "WidePath.h"
#endif

#include "CheckRun.h"
#include "SettingsFile.h"
#include "TextArea.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace ConnectorCheck {

const char *statusName(Status status)
{
    switch (status) {
    case Status::Pass: return "pass";
    case Status::Warn: return "warn";
    case Status::Fail: return "fail";
    case Status::Skip: return "skip";
    }
    return "?";
}

bool Report::anyFailed() const
{
    return std::any_of(checks.begin(), checks.end(), [](const Check &check) { return check.status == Status::Fail; });
}

// The pointer leads into this report's own list, so it holds only while the report lives and its
// checks are not changed. An unknown id gives null.
const Check *Report::find(const std::string &id) const
{
    for (const Check &check : checks)
        if (check.id == id)
            return &check;
    return nullptr;
}

// Throws when the folder is not there; a missing file in it just reads as empty.
DatabaseSettings readDatabaseSettings(const std::string &folder)
{
    namespace fs = std::filesystem;
    std::error_code error;
#ifdef _WIN32
    // A path is UTF-8 here, as the console holds it; the standard library would read it in the ANSI code page.
    const fs::path native(WidePath::fromUtf8(folder));
    const char separator = '\\';
#else
    const fs::path native(folder);
    const char separator = '/';
#endif
    // With the error code, a path that cannot be examined gives false instead of a filesystem
    // exception, and so ends in the same message.
    if (!fs::is_directory(native, error))
        throw std::runtime_error("not a folder: " + folder);
    const bool separated = !folder.empty() && (folder.back() == '/' || folder.back() == separator);
    const auto read = [&folder, separated, separator](const char *name) {
        const std::string path = folder + (separated ? "" : std::string(1, separator)) + name;
        return SettingsFileExists(path) ? ReadSettingsFile(path) : std::string();
    };
    const auto lines = [](const std::string &text) {
        std::vector<std::string> result;
        // The views point into the text, which is gone once the settings are filled, so each line
        // is copied.
        for (std::string_view line : TextLines::split(text))
            result.emplace_back(line);
        return result;
    };
    DatabaseSettings settings;
    settings.driverLines = lines(read("sqldriver.txt"));
    settings.paramLines = lines(read("sqlconnection.txt"));
    settings.select = read("sqlselect.txt");
    settings.other = read("sqlother.txt");
    return settings;
}

namespace Detail {

Report Run::report()
{
    Report result;
    result.library = options_.library;
    result.settingsFolder = options_.settingsFolder;
    // The watch is global and outlives a run, so the counts of an earlier one are cleared. Rows
    // are compared with this thread, so the library's calls must be made from it.
    watch.callerThread = std::this_thread::get_id();
    watch.rowsFromOtherThreads = 0;
    watch.rowsOutsideSelect = 0;
    watch.firstStrayEntry = -2;

    checkVersion();
    // Entry points are resolved only after a successful load, and tried only when resolving
    // succeeded too.
    if (load() && resolve())
        checkEntryPoints();
    unload();

    for (const auto &[id, title] : CheckList) {
        Check check;
        check.id = id;
        check.title = title;
        Verdict &verdict = verdicts_[index(id)];
        // A check no step has touched is reported as skipped, with the reason the run stopped
        // early, if one was noted.
        if (!verdict.touched())
            verdict.skip(skipReason_.empty() ? "not tried" : skipReason_);
        check.status = verdict.status();
        check.reason = verdict.reason();
        // A pass without words of its own gets a standard reason; select-count also tells how many
        // calls it rests on.
        if (check.status == Status::Pass && check.reason.empty())
            check.reason = check.id == std::string("select-count")
                               ? "every ExecSelect gave -1 or the rows it delivered (" + std::to_string(selectsCounted_)
                                     + " calls" + (settings_ == nullptr ? ", failures only: no SELECT given)" : ")")
                               : "kept";
        check.figures = figures_[index(id)];
        result.checks.push_back(std::move(check));
    }
    result.callTimes.assign(library_.times.begin(), library_.times.end());
    return result;
}

void Run::checkEntryPoints()
{
    // From here a reason left by an earlier step no longer applies to untouched checks.
    skipReason_.clear();
    checkCreate();
    if (connectors_.empty()) {
        skipReason_ = "no connector could be created";
        return;
    }
    const std::int32_t connector = connectors_.front();
    checkUnknownNumbers();
    checkConnectProbes(connector);
    if (withDatabase())
        checkDatabase(connector);
    else
        skipDatabaseChecks("no settings folder given");
    // Uses the first connector, so it has to come before that one is disconnected and the created
    // ones are freed.
    checkFailureMessage(connector);
    library_.disconnect(connector);
    freeCreated();
    checkRounds();
    // Comes last, when the calls of all the steps above have been added to the times.
    checkCallTimes();
}

} // namespace Detail

Report run(const Options &options)
{
    // No folder means null settings, which limits the run to the probes that need no database.
    if (options.settingsFolder.empty())
        return run(options, nullptr);
    const DatabaseSettings settings = readDatabaseSettings(options.settingsFolder);
    return run(options, &settings);
}

Report run(const Options &options, const DatabaseSettings *settings)
{
    // Run keeps a reference to the options and the bare settings pointer, so both must outlive
    // report().
    Detail::Run checks(options, settings);
    return checks.report();
}

} // namespace ConnectorCheck
