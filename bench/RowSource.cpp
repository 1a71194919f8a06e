// A connector library for the benchmarks: ExecSelect sends rows of a fixed size straight from memory, and
// ExecSQL only reads the statement once, so all that is measured is the console's side of the boundary.
#define QV_CONNECTOR_IMPLEMENTATION
#include "ConnectorApi.h"

#include <cstring>
#include <string>

#define BENCH_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::int32_t rowCount = 0;
std::int32_t rowLength = 60;
std::size_t statementBytes = 0;
} // namespace

extern "C" int32_t CreateConnector(void) { return 1; }
extern "C" int32_t FreeConnector(int32_t) { return 1; }
extern "C" int32_t PrepareConnection(void) { return 0; }
extern "C" int32_t AddDriver(const char *) { return 0; }
extern "C" int32_t AddParam(const char *) { return 0; }
extern "C" int32_t Connect(int32_t) { return 1; }
extern "C" int32_t Disconnect(int32_t) { return 0; }
extern "C" const char *GetLastError(int32_t) { return ""; }

extern "C" int32_t ExecSQL(int32_t, const char *sql)
{
    statementBytes = std::strlen(sql);
    return 1;
}

extern "C" int32_t ExecSelect(int32_t, const char *, int32_t, int32_t, QvRowCallback callback)
{
    std::string row(static_cast<std::size_t>(rowLength), 'r');
    for (std::int32_t i = 0; i < rowCount; ++i)
        callback(0, row.data(), rowLength);
    return rowCount;
}

BENCH_EXPORT void BenchSetRows(int32_t count, int32_t length)
{
    rowCount = count;
    rowLength = length;
}

BENCH_EXPORT std::size_t BenchStatementBytes(void) { return statementBytes; }
