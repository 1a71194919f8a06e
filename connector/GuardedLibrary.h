// A connector library loaded, released and read under the crash guard (CrashGuard.h). The binding
// (qvSQLLoader) and the connector checker both load and call libraries this way: written once here, a fix to
// the guard's side of a call reaches both.
//
// Everything runs on the thread that calls it; nothing here keeps state between calls.
#pragma once

#include "ConnectorApi.h"
#include "CrashGuard.h"
#include "DynamicLibrary.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace GuardedLibrary {

// The ten entry points of a loaded library, in the contract's order (EntryPoints.h); null where the
// library lacks one.
struct EntryPointTable {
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

// The name a library goes by in the text of its crash: its path without the folder.
std::string fileNameOf(const std::string &path);

struct LoadResult {
    enum class Outcome {
        Loaded,
        NotLoadable, // DynamicLibrary::mayLoad refused the file: the system's loader never saw it
        Crashed,     // the library's initialisation crashed (LibraryCrash)
        Threw,       // the library's initialisation threw (LibraryError)
        Refused,     // the system's loader gave no library
        FailedInStartUp, // its initialisation crashed or threw inside the system's loader, which caught it
    };
    Outcome outcome = Outcome::Refused;
    DynamicLibrary::Handle handle = nullptr; // set only when Loaded
    // Crashed, Threw, FailedInStartUp: the error's text; Refused: the system's reason, where it gives one
    std::string failure;
    // Crashed, Threw: the libraries that the failed load left in the process (the library itself, and any
    // it brought), by place. The system hands out what is left of them when they are loaded again.
    std::vector<DynamicLibrary::Place> leftInProcess;
};

// Loads the library at `path` with its initialisation under the guard; a crash in it names `fileName`. The
// floating-point state is the caller's again afterwards, whatever the initialisation did to it.
LoadResult load(const std::string &path, const std::string &fileName);

// Releases `library` with its finalisation under the guard, the floating-point state kept as in load(). Throws LibraryCrash or LibraryError as a
// guarded call does; the library is released as far as the caller goes all the same.
void unload(DynamicLibrary::Handle library, const std::string &fileName);

// Whether resolving goes on past the first entry point the library lacks.
enum class Missing {
    StopAtFirst, // the binding: the entry points after it stay as they were
    ListAll,     // the checker: every one it lacks is named
};
// Resolves the entry points of `library` into `table`, in the contract's order. Returns the names of those
// it lacks (with StopAtFirst, the first only): empty when all ten are there.
std::vector<const char *> resolve(DynamicLibrary::Handle library, EntryPointTable &table, Missing missing);

// Reads one byte of every page of a row the library hands over. Called while the guard still watches the
// call, it makes a row pointer or length that leads outside the library's memory the library's crash; the
// copy afterwards then only reads memory that is there. `length` is above 0.
void touchEveryPage(const char *bytes, std::size_t length);

// Takes a row the library hands to a row callback: first its pages are touched (touchEveryPage) while the
// guard still watches the call, then `take` runs with the row (empty for a null or empty one) as our own
// code, the guard suspended. `take` lets no error out: the callback runs on the library's frames.
template <typename Take>
void takeRow(const char *bytes, std::int32_t length, Take &&take) noexcept
{
    const bool empty = length <= 0 || bytes == nullptr;
    if (!empty)
        touchEveryPage(bytes, static_cast<std::size_t>(length));
    CrashGuard::Suspend ours;
    take(empty ? std::string_view() : std::string_view(bytes, static_cast<std::size_t>(length)));
}

// A text the library lends (GetLastError's answer), measured where it lies. Trivially destructible, so a
// guarded call may return it.
struct LentText {
    const char *bytes = nullptr;
    std::size_t length = 0;
    // The text copied; a null text reads as empty.
    std::string copy() const { return bytes != nullptr ? std::string(bytes, length) : std::string(); }
};

// Calls GetLastError and measures its text. Run it under the guard: a message pointer that leads nowhere is
// then the library's crash, not ours.
LentText lastError(QvGetLastError getLastError, std::int32_t connector);

} // namespace GuardedLibrary
