// A connector library for driving the Windows window from outside: what it does is chosen by the statement
// the window sends, and its message tells what it was given, so a test reads both from the window alone.
//   SELECT "rows"  delivers rows holding a tab, control bytes, a zero byte and a byte cp1252 leaves undefined
//   SELECT "crash" delivers one row, then writes through a null pointer
//   SELECT "keys"  delivers the rows of the table of the rows area's keys (../RowsKeyCases.h)
//   anything else  delivers no row
// Every message names the entry point and what it got: "ExecSelect max=0 key=-1 sql=[...]".
#include "../RowsKeyCases.h"
#include "ConnectorApi.h"

#include <cstdio>
#include <string>

// NOTE: the exports are named in ScriptedConnector.def, since "GetLastError" is also a name kernel32 exports.
#define SCRIPTED_EXPORT extern "C"

namespace {

std::string lastMessage;
int driverLines = 0;
int paramLines = 0;

void send(QvRowCallback callback, const std::string &row)
{
    callback(0, row.data(), static_cast<int32_t>(row.size()));
}

} // namespace

SCRIPTED_EXPORT int32_t QV_CONNECTOR_CALL CreateConnector(void) { return 7; }
SCRIPTED_EXPORT int32_t QV_CONNECTOR_CALL FreeConnector(int32_t) { return 1; }
SCRIPTED_EXPORT int32_t QV_CONNECTOR_CALL PrepareConnection(void)
{
    driverLines = paramLines = 0;
    return 0;
}
SCRIPTED_EXPORT int32_t QV_CONNECTOR_CALL AddDriver(const char *) { return ++driverLines, 0; }
SCRIPTED_EXPORT int32_t QV_CONNECTOR_CALL AddParam(const char *) { return ++paramLines, 0; }
SCRIPTED_EXPORT int32_t QV_CONNECTOR_CALL Connect(int32_t connector)
{
    lastMessage = "Connect " + std::to_string(connector) + " drivers=" + std::to_string(driverLines)
        + " params=" + std::to_string(paramLines);
    return 1;
}
SCRIPTED_EXPORT int32_t QV_CONNECTOR_CALL Disconnect(int32_t) { return 0; }
SCRIPTED_EXPORT int32_t QV_CONNECTOR_CALL ExecSQL(int32_t, const char *sql)
{
    lastMessage = std::string("ExecSQL sql=[") + sql + "]";
    return 3;
}
SCRIPTED_EXPORT int32_t QV_CONNECTOR_CALL ExecSelect(int32_t, const char *sql, int32_t maxRows, int32_t keyField,
                                                     QvRowCallback callback)
{
    const std::string statement(sql);
    lastMessage = "ExecSelect max=" + std::to_string(maxRows) + " key=" + std::to_string(keyField) + " sql=["
        + statement + "]";
    if (statement.rfind("rows", 0) == 0) {
        send(callback, "id\tname");
        send(callback, "1\tbell\x07here");
        send(callback, std::string("2\tzero\0byte", 11));
        send(callback, "3\tundefined\x81" "byte");
        send(callback, "4\tplain");
        return 5;
    }
    if (statement.rfind("keys", 0) == 0) {
        for (int i = 0; i < RowsKeys::RowCount; ++i)
            send(callback, RowsKeys::row(i));
        return RowsKeys::RowCount;
    }
    if (statement.rfind("crash", 0) == 0) {
        send(callback, "before the crash");
        *static_cast<volatile int *>(nullptr) = 1;
    }
    return 0;
}
SCRIPTED_EXPORT const char *QV_CONNECTOR_CALL ScriptedGetLastError(int32_t) { return lastMessage.c_str(); }
