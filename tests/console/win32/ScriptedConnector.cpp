// A connector library for driving the Windows window from outside: what it does is chosen by the statement
// the window sends, and its message tells what it was given, so a test reads both from the window alone.
//   SELECT "rows"  delivers rows holding a tab, control bytes, a zero byte and a byte cp1252 leaves undefined
//   SELECT "crash" delivers one row, then writes through a null pointer
//   SELECT "long"  delivers five rows of 300 bytes
//   SELECT "pump <input>"  delivers two rows, then, as a library's message box would, runs a message loop
//                  in which the window gets <input> (click: Query Select clicked; enter: Enter in the SELECT
//                  area; connect: Connect clicked; close: the window asked to close), then three rows more;
//                  its message ends with how many calls came in while it ran: " calls inside: N"
//   SELECT "keys"  delivers the rows of the table of the rows area's keys (../RowsKeyCases.h)
//   anything else  delivers no row
// Every message names the entry point and what it got: "ExecSelect max=0 key=-1 sql=[...]".
#include "../RowsKeyCases.h"
#include "ConnectorApi.h"
#include "ControlIds.h"

#include <windows.h>

#include <cstdio>
#include <string>

// NOTE: the exports are named in ScriptedConnector.def, since "GetLastError" is also a name kernel32 exports.
#define SCRIPTED_EXPORT extern "C"

namespace {

std::string lastMessage;
int driverLines = 0;
int paramLines = 0;
// While a "pump" call runs: the calls that came in meanwhile.
bool pumping = false;
int callsInside = 0;

void send(QvRowCallback callback, const std::string &row)
{
    callback(0, row.data(), static_cast<int32_t>(row.size()));
}

void noteCall()
{
    if (pumping)
        ++callsInside;
}

BOOL CALLBACK findConsoleWindow(HWND window, LPARAM found)
{
    char className[64] = "";
    GetClassNameA(window, className, sizeof className);
    if (std::string(className) != DUDIRUVIZ_WINDOW_CLASS)
        return TRUE;
    *reinterpret_cast<HWND *>(found) = window;
    return FALSE;
}

// Gives the console's window `input` from inside a message loop of the library's, as a message box does,
// and runs that loop until the input has been handled.
void pumpWith(const std::string &input)
{
    HWND window = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), &findConsoleWindow, reinterpret_cast<LPARAM>(&window));
    if (!window)
        return;
    if (input == "click")
        PostMessageA(GetDlgItem(window, ControlId::buttonQuerySelect), BM_CLICK, 0, 0);
    else if (input == "enter")
        PostMessageA(GetDlgItem(window, ControlId::memoQuerySelect), WM_KEYDOWN, VK_RETURN, 1);
    else if (input == "connect")
        PostMessageA(GetDlgItem(window, ControlId::buttonOpen), BM_CLICK, 0, 0);
    else if (input == "close")
        PostMessageA(window, WM_CLOSE, 0, 0);
    // Posted after the input, so it comes after the input has been dispatched.
    const UINT done = WM_APP + 0x34;
    PostThreadMessageA(GetCurrentThreadId(), done, 0, 0);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (message.hwnd == nullptr && message.message == done)
            break;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

} // namespace

SCRIPTED_EXPORT int32_t QV_CONNECTOR_CALL CreateConnector(void) { return 7; }
SCRIPTED_EXPORT int32_t QV_CONNECTOR_CALL FreeConnector(int32_t) { return 1; }
SCRIPTED_EXPORT int32_t QV_CONNECTOR_CALL PrepareConnection(void)
{
    noteCall();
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
SCRIPTED_EXPORT int32_t QV_CONNECTOR_CALL Disconnect(int32_t) { return noteCall(), 0; }
SCRIPTED_EXPORT int32_t QV_CONNECTOR_CALL ExecSQL(int32_t, const char *sql)
{
    noteCall();
    lastMessage = std::string("ExecSQL sql=[") + sql + "]";
    return 3;
}
SCRIPTED_EXPORT int32_t QV_CONNECTOR_CALL ExecSelect(int32_t, const char *sql, int32_t maxRows, int32_t keyField,
                                                     QvRowCallback callback)
{
    noteCall();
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
    if (statement.rfind("long", 0) == 0) {
        for (char c = 'a'; c < 'f'; ++c)
            send(callback, std::string(300, c));
        return 5;
    }
    if (statement.rfind("pump ", 0) == 0 && !pumping) {
        send(callback, "outer 1");
        send(callback, "outer 2");
        pumping = true;
        callsInside = 0;
        const std::string message = lastMessage;
        pumpWith(statement.substr(5));
        pumping = false;
        lastMessage = message + " calls inside: " + std::to_string(callsInside);
        send(callback, "outer 3");
        send(callback, "outer 4");
        send(callback, "outer 5");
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
