// The ten entry points of a connector library by the plain names it exports them under, in the order of
// the contract (ConnectorApi.h). GuardedLibrary resolves them in this order for the binding and the
// connector checker; the checker names the ones a library misses and the one a stray call came during. The
// top-level CMakeLists.txt reads this table too, for the fixtures' and the reference library's export lists.
#pragma once

#include <array>

namespace EntryPoint {

enum Index { CreateConnector, FreeConnector, PrepareConnection, AddDriver, AddParam, Connect, Disconnect, ExecSQL,
             ExecSelect, GetLastError, Count };

inline constexpr std::array<const char *, Count> Names = {
    "CreateConnector", "FreeConnector", "PrepareConnection", "AddDriver", "AddParam",
    "Connect", "Disconnect", "ExecSQL", "ExecSelect", "GetLastError",
};

} // namespace EntryPoint
