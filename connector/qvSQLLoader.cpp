#include "qvSQLLoader.h"

#include "CrashGuard.h"
#include "FloatingPointState.h"
#include "GuardedLibrary.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

namespace {

DllSQLBinding Binding;

// The thread that runs the current SELECT; rows from any other thread are dropped.
std::thread::id RowThread;

// An error of our own while taking a row (the rows area out of memory). It must not unwind through the
// library's frames: a library in C has no unwind tables for them, and one in C++ would leave its statement
// half read. It is kept, the rows after it are dropped, and it is raised once the library has returned.
std::exception_ptr RowFailure;

// The loaded library's file name, for the text of a crash inside it.
std::string LibraryFileName;

// Why the last load failed inside the library, when it did.
std::string LoadFailure;

// Whether a library crashed or threw while it was loaded or released.
bool FailedInTheLoader = false;

// The libraries that crashed or threw as they were loaded or released, by place, with the text of that
// failure. The system keeps what is left of each in the process and, when the same file is loaded again,
// hands out that one without starting it again: such a load is refused, with the first failure's text.
std::vector<std::pair<DynamicLibrary::Place, std::string>> FailedLibraries;

const std::string *earlierFailure(DynamicLibrary::Place place)
{
    for (const auto &[failedPlace, failure] : FailedLibraries)
        if (failedPlace == place)
            return &failure;
    return nullptr;
}

// Every call into the library, its loading and releasing included: under the crash guard, with the
// floating-point state put back afterwards.
template <typename Call>
auto callLibrary(Call call) -> decltype(call())
{
    const FloatingPointState kept;
    return CrashGuard::guarded(LibraryFileName.c_str(), call);
}

bool resolveAll()
{
    // In the order of the contract; stop at the first name that is missing.
    return GuardedLibrary::resolve(Binding.LibraryHandle, Binding, GuardedLibrary::Missing::StopAtFirst).empty();
}

// Copies the library's message at once; a null message reads as empty.
std::string lastError(std::int32_t connector)
{
    return callLibrary([connector] { return GuardedLibrary::lastError(Binding.GetLastError, connector); }).copy();
}

// Empties Binding.RowTarget however the SELECT ends, exception included.
struct RowTargetScope {
    explicit RowTargetScope(LineList &rows)
    {
        RowThread = std::this_thread::get_id();
        RowFailure = nullptr;
        Binding.RowTarget = &rows;
    }
    ~RowTargetScope()
    {
        Binding.RowTarget = nullptr;
        RowThread = std::thread::id();
        RowFailure = nullptr;
    }
    RowTargetScope(const RowTargetScope &) = delete;
    RowTargetScope &operator=(const RowTargetScope &) = delete;
};

} // namespace

const DllSQLBinding &DllSQLState()
{
    return Binding;
}

bool DllSQLLoaded()
{
    return Binding.LibraryHandle != nullptr;
}

bool UnloadDllSQL()
{
    if (DllSQLLoaded()) {
        const DynamicLibrary::Handle library = std::exchange(Binding.LibraryHandle, nullptr);
        const DynamicLibrary::Place place = DynamicLibrary::placeOf(library);
        // Releasing runs the library's finalisation, which may crash or throw like any call into it. The
        // library is released all the same, as far as the binding goes; the error goes no further.
        try {
            GuardedLibrary::unload(library, LibraryFileName);
        } catch (const std::exception &failure) {
            FailedInTheLoader = true;
            FailedLibraries.emplace_back(place, failure.what());
        }
    }
    return !DllSQLLoaded();
}

bool LoadDllSQL(const std::string &path)
{
    UnloadDllSQL();
    LoadFailure.clear();
    LibraryFileName = GuardedLibrary::fileNameOf(path);
    // A crash or an exception in the library's initialisation fails the load; what the load left in the
    // process is remembered.
    GuardedLibrary::LoadResult loaded = GuardedLibrary::load(path, LibraryFileName);
    Binding.LibraryHandle = loaded.handle;
    using Outcome = GuardedLibrary::LoadResult::Outcome;
    if (loaded.outcome == Outcome::Crashed || loaded.outcome == Outcome::Threw) {
        FailedInTheLoader = true;
        LoadFailure = std::move(loaded.failure);
        for (const DynamicLibrary::Place place : loaded.leftInProcess)
            FailedLibraries.emplace_back(place, LoadFailure);
    } else if (loaded.outcome == Outcome::FailedInStartUp) {
        // Its start-up crashed or threw, and the system's loader caught it: as if the guard had.
        FailedInTheLoader = true;
        LoadFailure = std::move(loaded.failure);
    } else if (loaded.outcome == Outcome::Refused && !loaded.failure.empty()) {
        // The system refused it (not a library, or one it needs is missing): its reason is all there is.
        LoadFailure = "Cannot load library \"" + LibraryFileName + "\". " + loaded.failure;
    }
    if (DllSQLLoaded()) {
        if (const std::string *failure = earlierFailure(DynamicLibrary::placeOf(Binding.LibraryHandle))) {
            // What is left of a library that failed before: never started, or already finalised. It stays
            // in the process as it is.
            LoadFailure = *failure;
            Binding.LibraryHandle = nullptr;
        }
    }
    if (DllSQLLoaded()) {
        try {
            if (!resolveAll())
                UnloadDllSQL();
        } catch (...) {
            UnloadDllSQL();
        }
    }
    return DllSQLLoaded();
}

const std::string &DllSQLLoadFailure()
{
    return LoadFailure;
}

bool DllSQLLeftInProcess()
{
    return FailedInTheLoader;
}

std::int32_t DllSQLCreateConnector(std::string &message)
{
    message = NotLoadedMessage;
    if (!DllSQLLoaded())
        return -1;
    const std::int32_t connector = callLibrary([] { return Binding.CreateConnector(); });
    if (connector > 0)
        message = lastError(connector);
    return connector;
}

bool DllSQLConnect(std::int32_t connector, const LineList &drivers, const LineList &params, std::string &message)
{
    message = NotLoadedMessage;
    if (!DllSQLLoaded())
        return false;
    callLibrary([] { Binding.PrepareConnection(); });
    for (std::size_t i = 0, n = drivers.lineCount(); i < n; ++i) {
        const std::string line = drivers.line(i);
        const char *text = line.c_str();
        callLibrary([text] { Binding.AddDriver(text); });
    }
    for (std::size_t i = 0, n = params.lineCount(); i < n; ++i) {
        const std::string line = params.line(i);
        const char *text = line.c_str();
        callLibrary([text] { Binding.AddParam(text); });
    }
    const bool connected = callLibrary([connector] { return Binding.Connect(connector); }) != 0;
    message = lastError(connector);
    return connected;
}

void DllSQLDisconnect(std::int32_t connector)
{
    if (DllSQLLoaded())
        callLibrary([connector] { Binding.Disconnect(connector); });
}

std::int32_t DllSQLExecSQL(std::int32_t connector, const std::string &sql, std::string &message)
{
    message = NotLoadedMessage;
    if (!DllSQLLoaded())
        return -1;
    const char *text = sql.c_str();
    const std::int32_t result = callLibrary([connector, text] { return Binding.ExecSQL(connector, text); });
    message = lastError(connector);
    return result;
}

std::int32_t DllSQLExecSelect(std::int32_t connector, const std::string &sql, LineList &rows, std::int32_t maxRows,
                              std::int32_t keyField, std::string &message)
{
    message = NotLoadedMessage;
    rows.clearLines();
    if (!DllSQLLoaded())
        return -1;
    const char *text = sql.c_str();
    std::int32_t result = -1;
    std::exception_ptr failure;
    {
        RowTargetScope scope(rows);
        result = callLibrary([connector, text, maxRows, keyField] {
            return Binding.ExecSelect(connector, text, maxRows, keyField, &DllSQLRowReceived);
        });
        failure = std::exchange(RowFailure, nullptr);
    }
    // Rows end when ExecSelect returns: one sent while the message is read is dropped.
    message = lastError(connector);
    if (failure)
        std::rethrow_exception(failure);
    return result;
}

void QV_CONNECTOR_CALL DllSQLRowReceived(std::int32_t, const char *bytes, std::int32_t length) noexcept
{
    if (Binding.RowTarget == nullptr || std::this_thread::get_id() != RowThread || RowFailure)
        return;
    // Once the row is taken it is our own code that runs, even though the library called it.
    GuardedLibrary::takeRow(bytes, length, [](std::string_view row) {
        try {
            Binding.RowTarget->appendLine(row);
        } catch (...) {
            RowFailure = std::current_exception();
        }
    });
}

void qvSQLLoaderStartUp()
{
    LoadDllSQL(StartUpLibraryName);
}

void qvSQLLoaderFinish()
{
    UnloadDllSQL();
}
