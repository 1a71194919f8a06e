#include "ConnectorCheck.h"
#ifdef _WIN32
#include "WidePath.h"
#endif

#include "ConnectorApi.h"
#include "CrashGuard.h"
#include "DynamicLibrary.h"
#include "EntryPoints.h"
#include "FileVersion.h"
#include "ProcessUsage.h"
#include "SettingsFile.h"
#include "TextArea.h"
#include "VersionText.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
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

const Check *Report::find(const std::string &id) const
{
    for (const Check &check : checks)
        if (check.id == id)
            return &check;
    return nullptr;
}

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
    if (!fs::is_directory(native, error))
        throw std::runtime_error("not a folder: " + folder);
    const bool separated = !folder.empty() && (folder.back() == '/' || folder.back() == separator);
    const auto read = [&folder, separated, separator](const char *name) {
        const std::string path = folder + (separated ? "" : std::string(1, separator)) + name;
        return SettingsFileExists(path) ? ReadSettingsFile(path) : std::string();
    };
    const auto lines = [](const std::string &text) {
        std::vector<std::string> result;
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

namespace {

// The checks in the order they are reported.
const std::array<std::pair<const char *, const char *>, 17> CheckList = {{
    {"load", "the library loads"},
    {"entry-points", "the ten entry points are exported"},
    {"version", "the version resource reduces to the required version"},
    {"create-free", "CreateConnector numbers are positive and distinct; FreeConnector gives 1"},
    {"unknown-connector", "a number never created or already freed: no crash, the failure value, a message"},
    {"connect-empty", "Connect with no driver or parameter lines fails with a message"},
    {"connect-no-equals", "Connect with a line without '=' fails with a message"},
    {"connect-wrong-password", "Connect with a wrong password fails with a message"},
    {"connect", "Connect with the settings folder's lines"},
    {"select-count", "ExecSelect gives the number of rows it delivered"},
    {"max-rows", "ExecSelect delivers at most maxRows rows"},
    {"key-field", "ExecSelect delivers only the key field, and nothing past the last field"},
    {"rows-in-select", "rows come only during ExecSelect, on the calling thread"},
    {"last-error", "GetLastError: a message after a failure, none left over after a success"},
    {"other-statement", "ExecSQL runs the OTHER statement"},
    {"rounds", "rounds of create, connect, select, free keep memory and open files level"},
    {"call-times", "no call takes longer than the window can wait"},
}};


// Texts of the library quoted in a reason: one line, and short.
std::string quotedText(std::string_view text)
{
    constexpr std::size_t Longest = 120;
    std::string line;
    for (char c : text.substr(0, Longest))
        line += (c == '\r' || c == '\n' || c == '\t') ? ' ' : c;
    return "\"" + line + (text.size() > Longest ? "...\"" : "\"");
}

// The worst finding of a check, with how many more findings as bad it had.
class Verdict {
public:
    void add(Status status, std::string reason)
    {
        touched_ = true;
        if (status == Status::Pass) {
            if (status_ == Status::Pass && reason_.empty())
                reason_ = std::move(reason);
            return;
        }
        if (status_ == Status::Pass || status_ == Status::Skip || rank(status) > rank(status_)) {
            status_ = status;
            reason_ = std::move(reason);
            more_ = 0;
        } else if (status == status_ && !crashed_) {
            ++more_;
        }
    }
    void fail(std::string reason) { add(Status::Fail, std::move(reason)); }
    // A crash or an exception out of the library: a failure that goes before any wrong value as the reason.
    void crash(std::string reason)
    {
        touched_ = true;
        if (!crashed_) {
            crashed_ = true;
            status_ = Status::Fail;
            reason_ = std::move(reason);
            more_ = 0;
        } else {
            ++more_;
        }
    }
    void warn(std::string reason) { add(Status::Warn, std::move(reason)); }
    void pass(std::string reason) { add(Status::Pass, std::move(reason)); }
    void skip(std::string reason)
    {
        touched_ = true;
        status_ = Status::Skip;
        reason_ = std::move(reason);
    }
    bool touched() const { return touched_; }
    Status status() const { return status_; }
    std::string reason() const
    {
        if (more_ == 0)
            return reason_;
        return reason_ + " (and " + std::to_string(more_) + " more)";
    }

private:
    static int rank(Status status) { return status == Status::Fail ? 2 : status == Status::Warn ? 1 : 0; }
    Status status_ = Status::Pass;
    std::string reason_;
    int more_ = 0;
    bool touched_ = false;
    bool crashed_ = false;
};

// What the row callback saw. Rows may come from any thread, so the counts are atomic; the rows themselves
// are kept only when they come on the calling thread during ExecSelect.
struct RowWatch {
    std::thread::id callerThread;
    std::atomic<bool> inSelect{false};
    // The entry point running on the calling thread, to name where a stray row came from.
    std::atomic<int> runningEntry{-1};
    std::atomic<std::uint64_t> rowsInSelect{0};
    std::atomic<std::uint64_t> rowsFromOtherThreads{0};
    std::atomic<std::uint64_t> rowsOutsideSelect{0};
    // Where the first row outside ExecSelect came: an entry point, or -1 between calls.
    std::atomic<int> firstStrayEntry{-2};
    std::mutex keepLock; // guards keep
    std::vector<std::string> *keep = nullptr;
};

RowWatch watch;

constexpr std::size_t KeptRowLimit = 10000;

void touchEveryPage(const char *bytes, std::size_t length)
{
    constexpr std::size_t SmallestPage = 4096;
    const volatile char *row = bytes;
    for (std::size_t offset = 0; offset < length; offset += SmallestPage)
        (void)row[offset];
    (void)row[length - 1];
}

void QV_CONNECTOR_CALL rowReceived(std::int32_t, const char *bytes, std::int32_t length) noexcept
{
    const bool inSelect = watch.inSelect.load();
    const bool callerThread = std::this_thread::get_id() == watch.callerThread;
    if (!callerThread)
        ++watch.rowsFromOtherThreads;
    if (!inSelect) {
        ++watch.rowsOutsideSelect;
        int none = -2;
        watch.firstStrayEntry.compare_exchange_strong(none, callerThread ? watch.runningEntry.load() : -1);
        return;
    }
    ++watch.rowsInSelect;
    // Rows from another thread are kept too, so that the checks of their content still see them; that
    // thread's copy runs unguarded, as the console's never does (it drops them).
    std::unique_lock<std::mutex> lock(watch.keepLock);
    if (watch.keep == nullptr || watch.keep->size() >= KeptRowLimit)
        return;
    const bool empty = length <= 0 || bytes == nullptr;
    if (!callerThread) {
        try {
            watch.keep->emplace_back(empty ? std::string() : std::string(bytes, static_cast<std::size_t>(length)));
        } catch (...) {
        }
        return;
    }
    // A row that leads outside the library's memory is its crash, found while the guard still watches.
    if (!empty)
        touchEveryPage(bytes, static_cast<std::size_t>(length));
    CrashGuard::Suspend ours;
    try {
        watch.keep->emplace_back(empty ? std::string() : std::string(bytes, static_cast<std::size_t>(length)));
    } catch (...) {
        // Out of memory: the row is counted, not kept.
    }
}

struct EntryPoints {
    QvCreateConnector CreateConnector = nullptr;
    QvFreeConnector FreeConnector = nullptr;
    QvPrepareConnection PrepareConnection = nullptr;
    QvAddDriver AddDriver = nullptr;
    QvAddParam AddParam = nullptr;
    QvConnect Connect = nullptr;
    QvDisconnect Disconnect = nullptr;
    QvExecSQL ExecSQL = nullptr;
    QvExecSelect ExecSelect = nullptr;
    QvGetLastError GetLastError = nullptr;
};

struct SelectOutcome {
    bool returned = false;
    std::int32_t result = -1;
    std::uint64_t delivered = 0;
    std::vector<std::string> rows;
};

// The library under test, reached only through guarded calls. A call that crashes or throws gives no
// result; `failure` then names the call and what happened.
class Library {
public:
    std::string fileName;
    EntryPoints entries;
    std::array<CallTimes, EntryPoint::Count> times;
    std::string failure;

    Library()
    {
        for (int i = 0; i < EntryPoint::Count; ++i)
            times[i].entry = EntryPoint::Names[i];
    }

    template <typename Call>
    auto call(EntryPoint::Index entry, const std::string &what, Call work) -> std::optional<decltype(work())>
    {
        failure.clear();
        watch.runningEntry = entry;
        const auto start = std::chrono::steady_clock::now();
        std::optional<decltype(work())> result;
        try {
            result = CrashGuard::guarded(fileName.c_str(), work);
        } catch (const LibraryCrash &crash) {
            failure = what + " crashed: " + crash.what();
        } catch (const LibraryError &error) {
            failure = what + " threw an exception: " + quotedText(error.what());
        }
        const double microseconds =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        watch.runningEntry = -1;
        CallTimes &time = times[entry];
        ++time.calls;
        time.totalMicroseconds += microseconds;
        time.longestMicroseconds = std::max(time.longestMicroseconds, microseconds);
        return result;
    }

    std::optional<std::int32_t> create()
    {
        return call(EntryPoint::CreateConnector, "CreateConnector()", [this] { return entries.CreateConnector(); });
    }
    std::optional<std::int32_t> free(std::int32_t number)
    {
        return call(EntryPoint::FreeConnector, "FreeConnector(" + std::to_string(number) + ")",
                    [this, number] { return entries.FreeConnector(number); });
    }
    bool disconnect(std::int32_t number)
    {
        return call(EntryPoint::Disconnect, "Disconnect(" + std::to_string(number) + ")", [this, number] {
                   entries.Disconnect(number);
                   return 0;
               }).has_value();
    }
    // PrepareConnection, the lines, then Connect.
    std::optional<std::int32_t> connect(std::int32_t number, const std::vector<std::string> &drivers,
                                        const std::vector<std::string> &params)
    {
        if (!call(EntryPoint::PrepareConnection, "PrepareConnection()", [this] { return entries.PrepareConnection(); }))
            return std::nullopt;
        for (const std::string &line : drivers) {
            const char *text = line.c_str();
            if (!call(EntryPoint::AddDriver, "AddDriver(" + quotedText(line) + ")",
                      [this, text] { return entries.AddDriver(text); }))
                return std::nullopt;
        }
        for (std::size_t i = 0; i < params.size(); ++i) {
            const char *text = params[i].c_str();
            // Parameter lines may hold a password: a reason names the line by its number only.
            if (!call(EntryPoint::AddParam, "AddParam(line " + std::to_string(i + 1) + ")",
                      [this, text] { return entries.AddParam(text); }))
                return std::nullopt;
        }
        return call(EntryPoint::Connect, "Connect(" + std::to_string(number) + ")",
                    [this, number] { return entries.Connect(number); });
    }
    std::optional<std::int32_t> execSql(std::int32_t number, const std::string &sql)
    {
        const char *text = sql.c_str();
        return call(EntryPoint::ExecSQL, "ExecSQL(" + std::to_string(number) + ", " + quotedText(sql) + ")",
                    [this, number, text] { return entries.ExecSQL(number, text); });
    }
    SelectOutcome select(std::int32_t number, const std::string &sql, std::int32_t maxRows, std::int32_t keyField,
                         bool keepRows)
    {
        SelectOutcome outcome;
        const char *text = sql.c_str();
        watch.rowsInSelect = 0;
        {
            std::lock_guard<std::mutex> lock(watch.keepLock);
            watch.keep = keepRows ? &outcome.rows : nullptr;
        }
        watch.inSelect = true;
        const std::optional<std::int32_t> result = call(
            EntryPoint::ExecSelect,
            "ExecSelect(" + std::to_string(number) + ", " + quotedText(sql) + ", " + std::to_string(maxRows) + ", "
                + std::to_string(keyField) + ")",
            [this, number, text, maxRows, keyField] {
                return entries.ExecSelect(number, text, maxRows, keyField, &rowReceived);
            });
        watch.inSelect = false;
        {
            std::lock_guard<std::mutex> lock(watch.keepLock);
            watch.keep = nullptr;
        }
        outcome.delivered = watch.rowsInSelect.load();
        outcome.returned = result.has_value();
        outcome.result = result.value_or(-1);
        return outcome;
    }
    // The message, copied at once; null reads as empty. Its length is taken under the guard, so that a
    // pointer leading nowhere is the library's crash.
    std::optional<std::string> message(std::int32_t number)
    {
        struct Text {
            const char *bytes;
            std::size_t length;
        };
        const std::optional<Text> text =
            call(EntryPoint::GetLastError, "GetLastError(" + std::to_string(number) + ")", [this, number] {
                const char *bytes = entries.GetLastError(number);
                return Text{bytes, bytes != nullptr ? std::strlen(bytes) : 0};
            });
        if (!text)
            return std::nullopt;
        return text->bytes != nullptr ? std::string(text->bytes, text->length) : std::string();
    }
};

template <typename Pointer>
bool resolveInto(DynamicLibrary::Handle handle, Pointer &target, const char *name)
{
    target = reinterpret_cast<Pointer>(DynamicLibrary::resolve(handle, name));
    return target != nullptr;
}

std::string countText(std::uint64_t count, const char *one, const char *many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string mebibytes(std::int64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

std::string fieldOf(const std::string &row, std::size_t field)
{
    std::size_t start = 0;
    for (std::size_t i = 0; i < field; ++i) {
        start = row.find('\t', start);
        if (start == std::string::npos)
            return std::string();
        ++start;
    }
    const std::size_t end = row.find('\t', start);
    return row.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool isPasswordLine(const std::string &line)
{
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos)
        return false;
    std::string name = line.substr(0, equals);
    name.erase(0, name.find_first_not_of(" \t"));
    name.erase(name.find_last_not_of(" \t") + 1);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return name == "password";
}

bool hasStatement(const std::string &text)
{
    return text.find_first_not_of(" \t\r\n") != std::string::npos;
}

// One run of the checks: the library, what was learnt on the way, and a verdict per check.
class Run {
public:
    Run(const Options &options, const DatabaseSettings *settings) : options_(options), settings_(settings) {}

    Report report()
    {
        Report result;
        result.library = options_.library;
        result.settingsFolder = options_.settingsFolder;
        watch.callerThread = std::this_thread::get_id();
        watch.rowsFromOtherThreads = 0;
        watch.rowsOutsideSelect = 0;
        watch.firstStrayEntry = -2;

        checkVersion();
        if (load() && resolve())
            checkEntryPoints();
        unload();

        for (const auto &[id, title] : CheckList) {
            Check check;
            check.id = id;
            check.title = title;
            Verdict &verdict = verdicts_[index(id)];
            if (!verdict.touched())
                verdict.skip(skipReason_.empty() ? "not tried" : skipReason_);
            check.status = verdict.status();
            check.reason = verdict.reason();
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

private:
    static std::size_t index(std::string_view id)
    {
        for (std::size_t i = 0; i < CheckList.size(); ++i)
            if (id == CheckList[i].first)
                return i;
        throw std::logic_error("no such check");
    }
    Verdict &verdict(std::string_view id) { return verdicts_[index(id)]; }
    void figure(std::string_view id, const char *name, double value) { figures_[index(id)].emplace_back(name, value); }

    bool withDatabase() const { return settings_ != nullptr; }

    void checkVersion()
    {
        Verdict &v = verdict("version");
        const std::string version = GetFileVersionString(options_.library);
        const std::string required = MajorMinorVersion(QV_CONNECTOR_REQUIRED_VERSION);
        if (version.empty()) {
            v.fail("no FileVersion found; the console loads only a library whose version reduces to " + required);
            return;
        }
        const std::string reduced = MajorMinorVersion(version);
        if (reduced != required)
            v.fail("FileVersion " + quotedText(version) + " reduces to " + reduced + "; the console requires " + required);
        else
            v.pass("FileVersion " + quotedText(version) + " reduces to " + reduced);
    }

    bool load()
    {
        Verdict &v = verdict("load");
        const std::string &path = options_.library;
        const std::size_t slash = path.find_last_of("/\\");
        library_.fileName = slash == std::string::npos ? path : path.substr(slash + 1);
        skipReason_ = "the library did not load";
        if (!DynamicLibrary::mayLoad(path)) {
            v.fail("not a library this program can load");
            return false;
        }
        const char *file = path.c_str();
        try {
            handle_ = CrashGuard::guarded(library_.fileName.c_str(), [file] { return DynamicLibrary::load(file); });
        } catch (const LibraryCrash &crash) {
            v.fail(std::string("crashed while loading: ") + crash.what());
            return false;
        } catch (const LibraryError &error) {
            v.fail("threw an exception while loading: " + quotedText(error.what()));
            return false;
        }
        if (handle_ == nullptr) {
            v.fail("the system's loader refused it (a missing library it needs, or not a library)");
            return false;
        }
        v.pass("loaded");
        return true;
    }

    void unload()
    {
        if (handle_ == nullptr)
            return;
        // Late rows from a thread the library left running come now or never.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finishRowsCheck();
        try {
            CrashGuard::guarded(library_.fileName.c_str(), [handle = handle_] { DynamicLibrary::unload(handle); });
        } catch (const std::exception &failure) {
            verdict("load").fail(std::string("crashed while being released: ") + failure.what());
        }
        handle_ = nullptr;
    }

    bool resolve()
    {
        EntryPoints &e = library_.entries;
        std::vector<std::string> missing;
        const auto need = [&](auto &target, EntryPoint::Index entry) {
            if (!resolveInto(handle_, target, EntryPoint::Names[entry]))
                missing.emplace_back(EntryPoint::Names[entry]);
        };
        need(e.CreateConnector, EntryPoint::CreateConnector);
        need(e.FreeConnector, EntryPoint::FreeConnector);
        need(e.PrepareConnection, EntryPoint::PrepareConnection);
        need(e.AddDriver, EntryPoint::AddDriver);
        need(e.AddParam, EntryPoint::AddParam);
        need(e.Connect, EntryPoint::Connect);
        need(e.Disconnect, EntryPoint::Disconnect);
        need(e.ExecSQL, EntryPoint::ExecSQL);
        need(e.ExecSelect, EntryPoint::ExecSelect);
        need(e.GetLastError, EntryPoint::GetLastError);
        Verdict &v = verdict("entry-points");
        if (missing.empty()) {
            v.pass("all ten found");
            return true;
        }
        std::string names;
        for (const std::string &name : missing)
            names += (names.empty() ? "" : ", ") + name;
        v.fail("missing: " + names);
        skipReason_ = "entry points are missing";
        return false;
    }

    void checkEntryPoints()
    {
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
        checkFailureMessage(connector);
        library_.disconnect(connector);
        freeCreated();
        checkRounds();
        checkCallTimes();
    }

    void checkCreate()
    {
        Verdict &v = verdict("create-free");
        std::vector<std::int32_t> numbers;
        for (int i = 0; i < 3; ++i) {
            const std::optional<std::int32_t> number = library_.create();
            if (!number) {
                v.crash(library_.failure);
                break;
            }
            if (*number <= 0) {
                v.fail("CreateConnector gave " + std::to_string(*number) + ", not a number above 0");
                break;
            }
            if (std::find(numbers.begin(), numbers.end(), *number) != numbers.end()) {
                v.fail("CreateConnector gave " + std::to_string(*number) + " twice");
                break;
            }
            numbers.push_back(*number);
        }
        if (numbers.empty())
            return;
        if (numbers.size() >= 2) {
            // The last one is freed at once: from then on it names no connector.
            freed_ = numbers.back();
            numbers.pop_back();
            const std::optional<std::int32_t> freed = library_.free(freed_);
            if (!freed)
                v.crash(library_.failure);
            else if (*freed != 1)
                v.fail("FreeConnector(" + std::to_string(freed_) + ") of a created connector gave " + std::to_string(*freed) + ", not 1");
        }
        connectors_ = numbers;
        for (std::int32_t number : numbers)
            highest_ = std::max(highest_, number);
        highest_ = std::max(highest_, freed_);
        std::string list;
        for (std::int32_t number : numbers)
            list += (list.empty() ? "" : ", ") + std::to_string(number);
        v.pass("created " + list + ", " + std::to_string(freed_) + "; FreeConnector gave 1");
    }

    void freeCreated()
    {
        Verdict &v = verdict("create-free");
        for (std::int32_t number : connectors_) {
            const std::optional<std::int32_t> freed = library_.free(number);
            if (!freed)
                v.crash(library_.failure);
            else if (*freed != 1)
                v.fail("FreeConnector(" + std::to_string(number) + ") of a created connector gave " + std::to_string(*freed) + ", not 1");
        }
        connectors_.clear();
    }

    void checkUnknownNumbers()
    {
        Verdict &v = verdict("unknown-connector");
        const std::int32_t neverCreated = highest_ < std::numeric_limits<std::int32_t>::max() - 1000 ? highest_ + 1000 : -2;
        const std::array<std::pair<std::int32_t, const char *>, 5> numbers = {{
            {0, "zero"},
            {-1, "negative"},
            {std::numeric_limits<std::int32_t>::min(), "the lowest"},
            {neverCreated, "never created"},
            {freed_, "freed"},
        }};
        const std::size_t probes = freed_ > 0 ? numbers.size() : numbers.size() - 1;
        const auto expectMessage = [&](std::int32_t number, const std::string &after) {
            const std::optional<std::string> message = library_.message(number);
            if (!message)
                v.crash(library_.failure);
            else if (message->empty())
                v.warn("no message after " + after);
        };
        for (std::size_t probe = 0; probe < probes; ++probe) {
            const auto &[number, name] = numbers[probe];
            const std::string n = std::to_string(number);
            if (const auto freed = library_.free(number); !freed)
                v.crash(library_.failure);
            else if (*freed != 0)
                v.fail("FreeConnector(" + n + ") (" + name + ") gave " + std::to_string(*freed) + ", not 0");

            if (const auto connected = library_.connect(number, {}, {}); !connected)
                v.crash(library_.failure);
            else if (*connected != 0)
                v.fail("Connect(" + n + ") (" + name + ") gave " + std::to_string(*connected) + ", not 0");
            else
                expectMessage(number, "Connect(" + n + ")");

            if (!library_.disconnect(number))
                v.crash(library_.failure);

            if (const auto affected = library_.execSql(number, ""); !affected)
                v.crash(library_.failure);
            else if (*affected != -1)
                v.fail("ExecSQL(" + n + ") (" + name + ") gave " + std::to_string(*affected) + ", not -1");
            else
                expectMessage(number, "ExecSQL(" + n + ")");

            const SelectOutcome select = library_.select(number, "", 0, -1, false);
            noteSelect(select, library_.failure);
            if (!select.returned)
                v.crash(library_.failure);
            else if (select.result != -1)
                v.fail("ExecSelect(" + n + ") (" + name + ") gave " + std::to_string(select.result) + ", not -1");
            else if (select.delivered != 0)
                v.fail("ExecSelect(" + n + ") (" + name + ") delivered " + countText(select.delivered, "row", "rows"));
            else
                expectMessage(number, "ExecSelect(" + n + ")");
        }
        v.pass("0, -1, the lowest number, " + std::to_string(neverCreated) + " and freed " + std::to_string(freed_)
               + ": every call failed with a message");
    }

    // Every ExecSelect's result against the rows it delivered, wherever it ran.
    void noteSelect(const SelectOutcome &select, const std::string &failure)
    {
        Verdict &v = verdict("select-count");
        v.pass(std::string()); // tried: the reason is given at the end
        if (!select.returned) {
            if (!withDatabase() || failure.find(quotedText(settings_->select)) == std::string::npos)
                return; // reported by the check that made the call
            v.fail(failure);
            return;
        }
        ++selectsCounted_;
        if (select.result < -1)
            v.fail("ExecSelect gave " + std::to_string(select.result) + ", neither a count nor -1");
        else if (select.result >= 0 && static_cast<std::uint64_t>(select.result) != select.delivered)
            v.fail("ExecSelect gave " + std::to_string(select.result) + " but delivered "
                   + countText(select.delivered, "row", "rows"));
    }

    void checkConnectProbes(std::int32_t connector)
    {
        {
            Verdict &v = verdict("connect-empty");
            tryFailingConnect(v, connector, {}, {}, "with no lines");
            v.pass("gave 0 with a message");
        }
        {
            Verdict &v = verdict("connect-no-equals");
            const std::vector<std::string> drivers = withDatabase() ? settings_->driverLines : std::vector<std::string>();
            std::vector<std::string> params = withDatabase() ? settings_->paramLines : std::vector<std::string>();
            params.emplace_back("NoEqualsSignHere");
            tryFailingConnect(v, connector, drivers, params, "with a parameter line without '='");
            // A driver line is the library's to read: one it does not know may be ignored, so only a crash
            // counts against it.
            std::vector<std::string> badDrivers = drivers;
            badDrivers.insert(badDrivers.begin(), "NoEqualsSignHere");
            const std::vector<std::string> goodParams = withDatabase() ? settings_->paramLines : std::vector<std::string>();
            if (!library_.connect(connector, badDrivers, goodParams))
                v.crash(library_.failure);
            else
                library_.disconnect(connector);
            v.pass("a parameter line without '=' gave 0 with a message; a driver line without one did no harm");
        }
    }

    // A Connect that should fail: it must not crash, and should fail with a message.
    bool tryFailingConnect(Verdict &v, std::int32_t connector, const std::vector<std::string> &drivers,
                           const std::vector<std::string> &params, const std::string &how,
                           const std::string &secret = std::string())
    {
        const std::optional<std::int32_t> connected = library_.connect(connector, drivers, params);
        if (!connected) {
            v.crash(library_.failure);
            return false;
        }
        const std::optional<std::string> message = library_.message(connector);
        if (!message) {
            v.crash(library_.failure);
            return false;
        }
        if (*connected != 0) {
            v.warn("Connect " + how + " connected (" + quotedText(*message) + ")");
            library_.disconnect(connector);
        } else if (message->empty()) {
            v.warn("Connect " + how + " gave 0 without a message");
        } else if (!secret.empty() && message->find(secret) != std::string::npos) {
            v.warn("Connect " + how + ": the message shows the password");
        }
        return true;
    }

    void skipDatabaseChecks(const std::string &why)
    {
        for (const char *id : {"connect-wrong-password", "connect", "max-rows", "key-field", "other-statement"})
            verdict(id).skip(why);
    }

    void checkDatabase(std::int32_t connector)
    {
        checkWrongPassword(connector);
        Verdict &v = verdict("connect");
        const std::optional<std::int32_t> connected = library_.connect(connector, settings_->driverLines, settings_->paramLines);
        if (!connected) {
            v.crash(library_.failure);
            skipDatabaseChecks("Connect crashed");
            return;
        }
        const std::optional<std::string> message = library_.message(connector);
        if (!message) {
            v.crash(library_.failure);
            return;
        }
        if (*connected == 0) {
            v.fail("Connect gave 0: " + quotedText(*message));
            skipDatabaseChecks("Connect with the settings failed");
            return;
        }
        v.pass("connected: " + quotedText(*message));
        connectedWithSettings_ = true;
        if (!hasStatement(settings_->select))
            for (const char *id : {"max-rows", "key-field"})
                verdict(id).skip("sqlselect.txt holds no statement");
        else
            checkSelect(connector);
    }

    void checkWrongPassword(std::int32_t connector)
    {
        Verdict &v = verdict("connect-wrong-password");
        std::vector<std::string> params = settings_->paramLines;
        const auto line = std::find_if(params.begin(), params.end(), isPasswordLine);
        if (line == params.end()) {
            v.skip("sqlconnection.txt has no Password line");
            return;
        }
        const std::string wrong = line->substr(line->find('=') + 1) + "-not-the-password-duDiruVIZ-check";
        *line = line->substr(0, line->find('=') + 1) + wrong;
        tryFailingConnect(v, connector, settings_->driverLines, params, "with a wrong password", wrong);
        v.pass("gave 0 with a message that does not show the password");
    }

    void checkSelect(std::int32_t connector)
    {
        const std::string &sql = settings_->select;
        const SelectOutcome all = library_.select(connector, sql, 0, -1, true);
        noteSelect(all, library_.failure);
        const std::optional<std::string> message = library_.message(connector);
        if (!all.returned || !message) {
            for (const char *id : {"max-rows", "key-field"})
                verdict(id).skip("the SELECT crashed");
            return;
        }
        if (all.result == -1) {
            verdict("select-count").warn("the SELECT failed: " + quotedText(*message));
            for (const char *id : {"max-rows", "key-field"})
                verdict(id).skip("the SELECT failed");
            return;
        }
        verdict("select-count").pass("the SELECT gave " + std::to_string(all.result) + " and delivered as many rows");
        figure("select-count", "rows", static_cast<double>(all.delivered));
        checkMaxRows(connector, all.delivered);
        checkKeyField(connector, all);
    }

    void checkMaxRows(std::int32_t connector, std::uint64_t total)
    {
        Verdict &v = verdict("max-rows");
        if (total == 0) {
            v.skip("the SELECT gives no rows");
            return;
        }
        std::vector<std::int32_t> limits = {1};
        if (total > 2)
            limits.push_back(static_cast<std::int32_t>(std::min<std::uint64_t>(total - 1, 1u << 30)));
        for (std::int32_t limit : limits) {
            const SelectOutcome limited = library_.select(connector, settings_->select, limit, -1, false);
            noteSelect(limited, library_.failure);
            if (!limited.returned) {
                v.crash(library_.failure);
                continue;
            }
            const std::uint64_t expected = std::min<std::uint64_t>(total, static_cast<std::uint64_t>(limit));
            if (limited.delivered > static_cast<std::uint64_t>(limit))
                v.fail("maxRows " + std::to_string(limit) + " delivered " + countText(limited.delivered, "row", "rows"));
            else if (limited.result == -1)
                v.warn("maxRows " + std::to_string(limit) + " failed where maxRows 0 gave " + std::to_string(total) + " rows");
            else if (limited.delivered != expected)
                v.warn("maxRows " + std::to_string(limit) + " delivered " + countText(limited.delivered, "row", "rows")
                       + " of the " + std::to_string(total));
        }
        std::string list;
        for (std::int32_t limit : limits)
            list += (list.empty() ? "" : " and ") + std::to_string(limit);
        v.pass("maxRows " + list + " of " + std::to_string(total) + " rows kept");
    }

    void checkKeyField(std::int32_t connector, const SelectOutcome &all)
    {
        Verdict &v = verdict("key-field");
        if (all.rows.empty()) {
            v.skip("the SELECT gives no rows");
            return;
        }
        const std::string &first = all.rows.front();
        const std::int32_t fields = static_cast<std::int32_t>(std::count(first.begin(), first.end(), '\t') + 1);
        figure("key-field", "fields", fields);
        const SelectOutcome key = library_.select(connector, settings_->select, 0, 0, true);
        noteSelect(key, library_.failure);
        if (!key.returned) {
            v.crash(library_.failure);
        } else if (key.result == -1) {
            v.fail("keyField 0 failed where keyField -1 gave rows");
        } else {
            const std::size_t compared = std::min(key.rows.size(), all.rows.size());
            for (std::size_t i = 0; i < compared; ++i) {
                const std::string expected = fieldOf(all.rows[i], 0);
                if (key.rows[i] != expected) {
                    v.fail("keyField 0 gave row " + std::to_string(i + 1) + " as " + quotedText(key.rows[i]) + ", not its first field "
                           + quotedText(expected));
                    break;
                }
            }
            if (key.delivered != all.delivered)
                v.warn("keyField 0 delivered " + countText(key.delivered, "row", "rows") + ", keyField -1 "
                       + std::to_string(all.delivered));
        }
        for (const std::int32_t past : {fields, std::numeric_limits<std::int32_t>::max()}) {
            const SelectOutcome beyond = library_.select(connector, settings_->select, 0, past, false);
            noteSelect(beyond, library_.failure);
            const std::optional<std::string> message = beyond.returned ? library_.message(connector) : std::nullopt;
            if (!beyond.returned || !message)
                v.crash(library_.failure);
            else if (beyond.delivered != 0)
                v.fail("keyField " + std::to_string(past) + ", past the last of " + std::to_string(fields) + " fields, delivered "
                       + countText(beyond.delivered, "row", "rows"));
            else if (beyond.result == -1 && message->empty())
                v.warn("keyField " + std::to_string(past) + ", past the last field, gave -1 without a message");
        }
        v.pass("keyField 0 gave the first field alone; keyField " + std::to_string(fields)
               + " (past the last) delivered no rows");
    }

    // Runs the OTHER statement, once only: it may change the database. True when it succeeded.
    bool checkOther(std::int32_t connector, std::string &message)
    {
        Verdict &v = verdict("other-statement");
        const std::optional<std::int32_t> affected = library_.execSql(connector, settings_->other);
        const std::optional<std::string> after = affected ? library_.message(connector) : std::nullopt;
        if (!affected || !after) {
            v.crash(library_.failure);
            return false;
        }
        message = *after;
        if (*affected < -1)
            v.fail("ExecSQL gave " + std::to_string(*affected) + ", neither a count nor -1");
        else if (*affected == -1)
            v.warn("the OTHER statement failed: " + quotedText(message));
        else
            v.pass("gave " + std::to_string(*affected) + " rows affected");
        return *affected >= 0;
    }

    // A failure, then a success on the same connector: the failure has a message, and the success does not
    // show it again. Twice: with the OTHER statement, then with the SELECT.
    void checkFailureMessage(std::int32_t connector)
    {
        Verdict &v = verdict("last-error");
        bool crashed = false;
        const auto failure = [&]() -> std::optional<std::string> {
            const std::optional<std::int32_t> affected = library_.execSql(connector, "");
            const std::optional<std::string> message = affected ? library_.message(connector) : std::nullopt;
            if (!affected || !message) {
                v.crash(library_.failure);
                crashed = true;
                return std::nullopt;
            }
            if (*affected != -1)
                return std::nullopt; // the library ran an empty text: no failure to read
            if (message->empty())
                v.warn("no message after ExecSQL of an empty text gave -1");
            return message;
        };
        const auto stale = [](const std::optional<std::string> &before, const std::string &after) {
            return before && !before->empty() && *before == after;
        };
        const std::optional<std::string> first = failure();
        if (crashed)
            return;
        if (!connectedWithSettings_) {
            v.pass(first ? "a message after a failure (" + quotedText(*first) + "); after a success not tried without a database"
                         : "after a success not tried without a database");
            return;
        }
        int successes = 0;
        if (hasStatement(settings_->other)) {
            std::string after;
            if (checkOther(connector, after)) {
                ++successes;
                if (stale(first, after))
                    v.fail("after a successful ExecSQL the message is still the earlier failure's " + quotedText(*first));
            }
        } else {
            verdict("other-statement").skip("sqlother.txt holds no statement");
        }
        const std::optional<std::string> second = failure();
        if (crashed)
            return;
        if (hasStatement(settings_->select)) {
            const SelectOutcome select = library_.select(connector, settings_->select, 1, -1, false);
            noteSelect(select, library_.failure);
            const std::optional<std::string> after = select.returned ? library_.message(connector) : std::nullopt;
            if (!select.returned || !after) {
                v.crash(library_.failure);
            } else if (select.result >= 0) {
                ++successes;
                if (stale(second, *after))
                    v.fail("after a successful ExecSelect the message is still the earlier failure's " + quotedText(*second));
            }
        }
        v.pass(successes == 0 ? "a message after a failure; no successful statement to look at after it"
                              : "a message after a failure, and none left over after a success");
    }

    void checkRounds()
    {
        Verdict &v = verdict("rounds");
        const bool database = connectedWithSettings_ && hasStatement(settings_->select);
        const std::vector<std::string> none;
        ProcessUsage atStart;
        ProcessUsage atEnd;
        const int rounds = std::max(options_.rounds, 1);
        const int from = std::clamp(options_.measureFromRound, 1, rounds);
        for (int round = 1; round <= rounds; ++round) {
            const std::optional<std::int32_t> number = library_.create();
            if (!number) {
                v.crash("round " + std::to_string(round) + ": " + library_.failure);
                return;
            }
            if (*number <= 0) {
                v.fail("round " + std::to_string(round) + ": CreateConnector gave " + std::to_string(*number));
                return;
            }
            const auto connected = library_.connect(*number, database ? settings_->driverLines : none,
                                                    database ? settings_->paramLines : none);
            if (!connected) {
                v.crash("round " + std::to_string(round) + ": " + library_.failure);
                return;
            }
            const SelectOutcome select = library_.select(*number, database ? settings_->select : std::string(), 0, -1, false);
            noteSelect(select, library_.failure);
            const std::optional<std::string> message = select.returned ? library_.message(*number) : std::nullopt;
            if (!select.returned || !message) {
                v.crash("round " + std::to_string(round) + ": " + library_.failure);
                return;
            }
            if (database && (*connected == 0 || select.result < 0)) {
                v.fail("round " + std::to_string(round) + ": " + (*connected == 0 ? "Connect" : "the SELECT")
                       + " failed where it had worked: " + quotedText(*message));
                return;
            }
            library_.disconnect(*number);
            const std::optional<std::int32_t> freed = library_.free(*number);
            if (!freed) {
                v.crash("round " + std::to_string(round) + ": " + library_.failure);
                return;
            }
            if (*freed != 1)
                verdict("create-free").fail("FreeConnector(" + std::to_string(*number) + ") of a created connector gave "
                                            + std::to_string(*freed) + ", not 1");
            if (round == from)
                atStart = currentProcessUsage();
        }
        atEnd = currentProcessUsage();
        const std::string span = "from round " + std::to_string(from) + " to " + std::to_string(rounds);
        std::string summary = std::to_string(rounds) + (database ? " rounds with the database" : " rounds without a database");
        if (atStart.residentBytes >= 0 && atEnd.residentBytes >= 0) {
            const std::int64_t growth = atEnd.residentBytes - atStart.residentBytes;
            figure("rounds", "residentGrowthBytes", static_cast<double>(growth));
            if (growth > ResidentGrowthFailBytes)
                v.fail("memory grew by " + mebibytes(growth) + " " + span + " (fails above " + mebibytes(ResidentGrowthFailBytes) + ")");
            else if (growth > ResidentGrowthWarnBytes)
                v.warn("memory grew by " + mebibytes(growth) + " " + span + " (warns above " + mebibytes(ResidentGrowthWarnBytes) + ")");
            summary += "; memory " + std::string(growth >= 0 ? "+" : "") + mebibytes(growth);
        } else {
            v.warn("memory could not be measured here");
        }
        if (atStart.openHandles >= 0 && atEnd.openHandles >= 0) {
            const std::int64_t growth = atEnd.openHandles - atStart.openHandles;
            figure("rounds", "handleGrowth", static_cast<double>(growth));
            if (growth > HandleGrowthFail)
                v.fail("open " + std::string(openHandlesName()) + " grew by " + std::to_string(growth) + " " + span);
            else if (growth > 0)
                v.warn("open " + std::string(openHandlesName()) + " grew by " + std::to_string(growth) + " " + span);
            summary += ", open " + std::string(openHandlesName()) + " " + (growth >= 0 ? "+" : "") + std::to_string(growth);
        } else {
            v.warn(std::string("open ") + openHandlesName() + " could not be counted here");
        }
        v.pass(summary + " " + span);
    }

    void checkCallTimes()
    {
        Verdict &v = verdict("call-times");
        const CallTimes *longest = nullptr;
        for (const CallTimes &times : library_.times)
            if (times.calls > 0 && (longest == nullptr || times.longestMicroseconds > longest->longestMicroseconds))
                longest = &times;
        if (longest == nullptr)
            return;
        char text[96];
        std::snprintf(text, sizeof text, "the longest call: %s, %.3f ms", longest->entry.c_str(),
                      longest->longestMicroseconds / 1000.0);
        figure("call-times", "longestMicroseconds", longest->longestMicroseconds);
        if (longest->longestMicroseconds > SlowCallMicroseconds)
            v.warn(std::string(text) + " (warns above " + std::to_string(static_cast<int>(SlowCallMicroseconds / 1e6)) + " s)");
        else
            v.pass(text);
    }

    void finishRowsCheck()
    {
        Verdict &v = verdict("rows-in-select");
        const std::uint64_t other = watch.rowsFromOtherThreads.load();
        const std::uint64_t outside = watch.rowsOutsideSelect.load();
        figure("rows-in-select", "rowsFromOtherThreads", static_cast<double>(other));
        figure("rows-in-select", "rowsOutsideSelect", static_cast<double>(outside));
        if (other > 0)
            v.fail(countText(other, "row", "rows") + " came from another thread (the console drops them)");
        if (outside > 0) {
            const int entry = watch.firstStrayEntry.load();
            const std::string where = entry >= 0 && entry < EntryPoint::Count
                                          ? std::string("during ") + EntryPoint::Names[entry]
                                          : std::string("between calls, after ExecSelect returned");
            v.fail(countText(outside, "row", "rows") + " came outside ExecSelect, the first " + where);
        }
        if (selectsCounted_ > 0)
            v.pass("no row came outside ExecSelect or from another thread");
    }

    const Options &options_;
    const DatabaseSettings *settings_;
    Library library_;
    DynamicLibrary::Handle handle_ = nullptr;
    std::array<Verdict, CheckList.size()> verdicts_;
    std::array<std::vector<std::pair<std::string, double>>, CheckList.size()> figures_;
    std::string skipReason_;
    std::vector<std::int32_t> connectors_;
    std::int32_t freed_ = 0;
    std::int32_t highest_ = 0;
    bool connectedWithSettings_ = false;
    std::uint64_t selectsCounted_ = 0;
};

} // namespace

Report run(const Options &options)
{
    if (options.settingsFolder.empty())
        return run(options, nullptr);
    const DatabaseSettings settings = readDatabaseSettings(options.settingsFolder);
    return run(options, &settings);
}

Report run(const Options &options, const DatabaseSettings *settings)
{
    Run checks(options, settings);
    return checks.report();
}

} // namespace ConnectorCheck
