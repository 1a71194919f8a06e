// The ten entry points of a connector library by the plain names it exports them under, in the order of
// the contract (ConnectorApi.h). The binding resolves them in this order; the connector checker, which loads
// a library on its own, names the ones it misses and the one a stray call came during. The top-level
// CMakeLists.txt reads this table too, for the fixtures' and the reference library's export lists.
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
