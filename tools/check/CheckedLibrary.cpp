#include "CheckedLibrary.h"

namespace ConnectorCheck::Detail {

RowWatch watch;

namespace {

constexpr std::size_t KeptRowLimit = 10000;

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
    if (!callerThread) {
        const bool empty = length <= 0 || bytes == nullptr;
        try {
            watch.keep->emplace_back(empty ? std::string() : std::string(bytes, static_cast<std::size_t>(length)));
        } catch (...) {
        }
        return;
    }
    // A row that leads outside the library's memory is its crash, found while the guard still watches.
    GuardedLibrary::takeRow(bytes, length, [](std::string_view row) {
        try {
            watch.keep->emplace_back(row);
        } catch (...) {
            // Out of memory: the row is counted, not kept.
        }
    });
}

} // namespace

std::optional<std::int32_t> Library::create()
{
    return call(EntryPoint::CreateConnector, "CreateConnector()", [this] { return entries.CreateConnector(); });
}

std::optional<std::int32_t> Library::free(std::int32_t number)
{
    return call(EntryPoint::FreeConnector, "FreeConnector(" + std::to_string(number) + ")",
                [this, number] { return entries.FreeConnector(number); });
}

bool Library::disconnect(std::int32_t number)
{
    return call(EntryPoint::Disconnect, "Disconnect(" + std::to_string(number) + ")", [this, number] {
               entries.Disconnect(number);
               return 0;
           }).has_value();
}

// PrepareConnection, the lines, then Connect.
std::optional<std::int32_t> Library::connect(std::int32_t number, const std::vector<std::string> &drivers,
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

std::optional<std::int32_t> Library::execSql(std::int32_t number, const std::string &sql)
{
    const char *text = sql.c_str();
    return call(EntryPoint::ExecSQL, "ExecSQL(" + std::to_string(number) + ", " + quotedText(sql) + ")",
                [this, number, text] { return entries.ExecSQL(number, text); });
}

SelectOutcome Library::select(std::int32_t number, const std::string &sql, std::int32_t maxRows, std::int32_t keyField,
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
std::optional<std::string> Library::message(std::int32_t number)
{
    const auto getLastError = entries.GetLastError;
    const std::optional<GuardedLibrary::LentText> text =
        call(EntryPoint::GetLastError, "GetLastError(" + std::to_string(number) + ")",
             [getLastError, number] { return GuardedLibrary::lastError(getLastError, number); });
    if (!text)
        return std::nullopt;
    return text->copy();
}

} // namespace ConnectorCheck::Detail
