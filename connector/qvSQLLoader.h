// The binding to the one connector library the process may have loaded.
//
// Every operation first asks whether a library is loaded; with none loaded it answers with its sentinel
// (-1, or false for a connect) and the message "DLLSQL not loaded" and never calls into an absent library.
// An error raised inside a library call is not caught here: it reaches the caller, as a LibraryError that
// carries its text. A crash inside a library call (a fault or an abort) reaches the caller the same way, as
// a LibraryCrash error (CrashGuard.h).
// Everything runs on one thread; DllSQLExecSelect is not re-entrant.
#pragma once

#include "ConnectorApi.h"
#include "DynamicLibrary.h"
#include "GuardedLibrary.h"
#include "LineList.h"

#include <cstdint>
#include <string>

// The binding's state: one per process, changed only by the operations below. The entry points mean something
// only while LibraryHandle is set; unloading leaves them as they were.
// The ten entry points (CreateConnector ... GetLastError) come from the table the checker resolves too.
struct DllSQLBinding : GuardedLibrary::EntryPointTable {
    DynamicLibrary::Handle LibraryHandle = nullptr;
    // The list that receives rows while DllSQLExecSelect runs; borrowed, never owned. Null otherwise.
    LineList *RowTarget = nullptr;
};
// The state as it is now, to look at (tests and tools call the entry points through it).
const DllSQLBinding &DllSQLState();

// The message every operation gives when no library is loaded.
inline constexpr const char *NotLoadedMessage = "DLLSQL not loaded";
// The name the program loads by at start, before its window exists.
inline constexpr const char *StartUpLibraryName = "roRivIDI.dll";

bool DllSQLLoaded();
// Releases the library when one is loaded. Returns true when none is loaded afterwards: a crash or an
// exception in the library's finalisation does not keep it loaded.
bool UnloadDllSQL();
// Releases any loaded library, then loads the one at `path` and resolves its ten entry points. A library
// lacking one of them is released again. Returns true when a library is loaded afterwards.
// A library whose initialisation crashes or throws is not loaded.
bool LoadDllSQL(const std::string &path);
// Why the last LoadDllSQL failed: the error inside the library's own initialisation (the text of its crash
// or exception), or the system's reason for refusing the file ("Cannot load library "roRIVIDI.dll". " and
// the reason, e.g. a library it needs that is found nowhere). A file whose library failed as it was loaded or
// released earlier in the process is not loaded again: the system would hand back what is left of it,
// without starting it again; then this is the text of that earlier failure. Empty when the load did not
// fail, failed for a missing entry point, or never reached the system (a file refused beforehand).
const std::string &DllSQLLoadFailure();
// True once a library crashed or threw while it was being loaded or released. The system's loader then
// keeps what is left of it in the process and, from a failed release on, releases no library for good;
// whatever it still holds it would finalise as the process ends, where nothing guards the library's code.
bool DllSQLLeftInProcess();

std::int32_t DllSQLCreateConnector(std::string &message);
bool DllSQLConnect(std::int32_t connector, const LineList &drivers, const LineList &params, std::string &message);
void DllSQLDisconnect(std::int32_t connector);
std::int32_t DllSQLExecSQL(std::int32_t connector, const std::string &sql, std::string &message);
// Empties `rows`, then appends every row the library delivers as a new last line. When `rows` cannot take a
// row (out of memory), the rows after it are dropped and its error is raised once the library has returned;
// the rows before it stay.
std::int32_t DllSQLExecSelect(std::int32_t connector, const std::string &sql, LineList &rows, std::int32_t maxRows,
                              std::int32_t keyField, std::string &message);
// The row callback handed to the library: appends the row to RowTarget while a SELECT runs on this thread.
// It lets no error out into the library.
void QV_CONNECTOR_CALL DllSQLRowReceived(std::int32_t unused, const char *bytes, std::int32_t length) noexcept;

// Program start, called by main before the window exists: loads the library by its bare name.
void qvSQLLoaderStartUp();
// Program end, called by main after the window is gone: releases the library. The connector is neither
// disconnected nor freed.
void qvSQLLoaderFinish();
