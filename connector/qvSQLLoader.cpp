#include "qvSQLLoader.h"

#include "CrashGuard.h"
#include "EntryPoints.h"
#include "FloatingPointState.h"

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

template <typename Pointer>
bool resolveInto(Pointer &target, EntryPoint::Index entry)
{
    target = reinterpret_cast<Pointer>(DynamicLibrary::resolve(Binding.LibraryHandle, EntryPoint::Names[entry]));
    return target != nullptr;
}

bool resolveAll()
{
    // In the order of the contract; stop at the first name that is missing.
    return resolveInto(Binding.CreateConnector, EntryPoint::CreateConnector)
        && resolveInto(Binding.FreeConnector, EntryPoint::FreeConnector)
        && resolveInto(Binding.PrepareConnection, EntryPoint::PrepareConnection)
        && resolveInto(Binding.AddDriver, EntryPoint::AddDriver) && resolveInto(Binding.AddParam, EntryPoint::AddParam)
        && resolveInto(Binding.Connect, EntryPoint::Connect) && resolveInto(Binding.Disconnect, EntryPoint::Disconnect)
        && resolveInto(Binding.ExecSQL, EntryPoint::ExecSQL) && resolveInto(Binding.ExecSelect, EntryPoint::ExecSelect)
        && resolveInto(Binding.GetLastError, EntryPoint::GetLastError);
}

// Copies the library's message at once; a null message reads as empty. Its length is taken while the guard
// still watches the call: a message pointer that leads nowhere is the library's crash, not ours.
std::string lastError(std::int32_t connector)
{
    struct Text {
        const char *bytes;
        std::size_t length;
    };
    const Text text = callLibrary([connector] {
        const char *bytes = Binding.GetLastError(connector);
        return Text{bytes, bytes != nullptr ? std::strlen(bytes) : 0};
    });
    return text.bytes != nullptr ? std::string(text.bytes, text.length) : std::string();
}

// Reads one byte of every page of a row the library hands over, while the guard still watches the call, so
// that a row pointer or length that leads outside the library's memory is its crash. The store's copy
// afterwards then only reads memory that is there.
void touchEveryPage(const char *bytes, std::size_t length)
{
    constexpr std::size_t SmallestPage = 4096; // larger pages are merely touched more than once
    const volatile char *row = bytes;
    for (std::size_t offset = 0; offset < length; offset += SmallestPage)
        (void)row[offset];
    (void)row[length - 1];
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
            callLibrary([library] { DynamicLibrary::unload(library); });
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
    const std::size_t slash = path.find_last_of("/\\");
    LibraryFileName = slash == std::string::npos ? path : path.substr(slash + 1);
    if (DynamicLibrary::mayLoad(path)) {
        const std::vector<DynamicLibrary::Place> before = DynamicLibrary::placesOfAll();
        // Loading runs the library's initialisation: a crash or an exception there fails the load, as a
        // library whose start-up fails is not loaded. What the load left in the process (the library, and
        // any library of its own it brought) is remembered.
        const char *file = path.c_str();
        try {
            Binding.LibraryHandle = callLibrary([file] { return DynamicLibrary::load(file); });
            if (!DllSQLLoaded()) {
                const std::string reason = DynamicLibrary::whyNotLoaded();
                if (DynamicLibrary::failedInStartUp()) {
                    // Its start-up crashed or threw, and the system's loader caught it: as if the guard had.
                    FailedInTheLoader = true;
                    LoadFailure = reason;
                } else if (!reason.empty()) {
                    // The system refused it (not a library, or one it needs is missing): its reason is all
                    // there is.
                    LoadFailure = "Cannot load library \"" + LibraryFileName + "\". " + reason;
                }
            }
        } catch (const std::exception &failure) {
            FailedInTheLoader = true;
            LoadFailure = failure.what();
            for (const DynamicLibrary::Place place : DynamicLibrary::placesOfAll())
                if (std::find(before.begin(), before.end(), place) == before.end())
                    FailedLibraries.emplace_back(place, LoadFailure);
        }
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
    const bool empty = length <= 0 || bytes == nullptr;
    if (!empty)
        touchEveryPage(bytes, static_cast<std::size_t>(length));
    // From here on it is our own code that runs, even though the library called it.
    CrashGuard::Suspend ours;
    try {
        Binding.RowTarget->appendLine(empty ? std::string_view() : std::string_view(bytes, static_cast<std::size_t>(length)));
    } catch (...) {
        RowFailure = std::current_exception();
    }
}

void qvSQLLoaderStartUp()
{
    LoadDllSQL(StartUpLibraryName);
}

void qvSQLLoaderFinish()
{
    UnloadDllSQL();
}
