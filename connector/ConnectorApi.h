/*
 * The calling contract of a connector library (file name "roRIVIDI.dll").
 *
 * A connector library owns numbered database connections ("connectors") and runs SQL on them.
 * The console reaches it only through the ten entry points declared here, resolved by name.
 *
 * Rules that hold for every entry point:
 *  - Integers are signed 32-bit. Texts are zero-terminated 8-bit strings in the process's 8-bit code page
 *    (UTF-8 on Linux); a text passed in is never null.
 *  - Every pointer passed in is owned by the caller and valid only for the duration of the call: a library
 *    that needs a text later copies it.
 *  - Everything runs on the caller's thread; the caller makes one call at a time.
 *  - No C++ exception may leave an entry point.
 *  - An entry point whose result is "ignored" should return 0; the caller never looks at it.
 *
 * Calling order used by the console:
 *   CreateConnector once at start-up;
 *   per connect: PrepareConnection, AddDriver per driver line, AddParam per parameter line, Connect, GetLastError;
 *   per statement: ExecSQL or ExecSelect, then GetLastError;
 *   Disconnect alone.
 * AddDriver and AddParam take no connector number: the library keeps the set of lines from the latest
 * PrepareConnection until the next Connect.
 *
 * This header is self-contained C11 and C++: it includes nothing but <stdint.h>.
 */
#ifndef DUDIRUVIZ_CONNECTOR_API_H
#define DUDIRUVIZ_CONNECTOR_API_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define QV_CONNECTOR_CALL __stdcall
#else
#define QV_CONNECTOR_CALL
#endif

/* The FileVersion a connector library must carry to be loaded: the console compares its major and minor
 * numbers ("1.0") with those of the library's FileVersion. */
#define QV_CONNECTOR_REQUIRED_VERSION "1.0.0.0"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Row callback, handed to ExecSelect. The library calls it once per row, on the thread that called
 * ExecSelect and before ExecSelect returns; rows delivered from any other thread are dropped.
 *  unused: ignored by the receiver.
 *  row:    the row's bytes, owned by the library and read only during the call. Not zero-terminated;
 *          may hold zero bytes. May be null when length is 0.
 *  length: the number of bytes at row; 0 or less is an empty row.
 * The callback returns nothing and never fails towards the library. It must not call back into the library
 * (no entry point may be called from inside it), and the library must not call it re-entrantly.
 */
typedef void(QV_CONNECTOR_CALL *QvRowCallback)(int32_t unused, const char *row, int32_t length);

/* Creates a connector. Result: its number; above 0 names a usable connector, 0 or less is the failure. */
typedef int32_t(QV_CONNECTOR_CALL *QvCreateConnector)(void);

/* Frees a connector and its connection. Result: 1 when the number named a connector, otherwise 0.
 * Exported by every library; the console never calls it. */
typedef int32_t(QV_CONNECTOR_CALL *QvFreeConnector)(int32_t connector);

/* Starts a fresh, empty set of driver and parameter lines. Result ignored. */
typedef int32_t(QV_CONNECTOR_CALL *QvPrepareConnection)(void);

/* Adds one driver line ("Name=Value", uninterpreted by the caller) to the set.
 * line: owned by the caller, valid during the call only. Result ignored. */
typedef int32_t(QV_CONNECTOR_CALL *QvAddDriver)(const char *line);

/* Adds one connection parameter line ("Name=Value") to the set.
 * line: owned by the caller, valid during the call only. Result ignored. */
typedef int32_t(QV_CONNECTOR_CALL *QvAddParam)(const char *line);

/* Connects the connector with the current set of lines. Result: non-zero when connected; 0 is the failure,
 * also for a number that names no connector. */
typedef int32_t(QV_CONNECTOR_CALL *QvConnect)(int32_t connector);

/* Closes the connector's connection. Result ignored; a number that names no connector is no error. */
typedef int32_t(QV_CONNECTOR_CALL *QvDisconnect)(int32_t connector);

/* Runs a statement that is not a query.
 * sql: owned by the caller, valid during the call only. Result: rows affected; -1 is the failure (the
 * statement failed, or the number names no connector), with the reason in GetLastError. */
typedef int32_t(QV_CONNECTOR_CALL *QvExecSQL)(int32_t connector, const char *sql);

/* Runs a query and delivers every row through callback before returning.
 * sql: owned by the caller, valid during the call only. maxRows and keyField are passed as the user set them.
 * callback: owned by the caller; called on the calling thread only, never after ExecSelect returns.
 * Result: rows shown, equal to the number of rows delivered; -1 is the failure (the query failed, or the
 * number names no connector), with the reason in GetLastError; rows delivered before a failure stay. */
typedef int32_t(QV_CONNECTOR_CALL *QvExecSelect)(int32_t connector, const char *sql, int32_t maxRows,
                                                 int32_t keyField, QvRowCallback callback);

/* The latest message for the connector. The text is owned by the library and stays valid at least until
 * the next call into the library; the caller copies it at once. A null result reads as an empty text. Never
 * fails: a number that names no connector gives a message that says so (or null). */
typedef const char *(QV_CONNECTOR_CALL *QvGetLastError)(int32_t connector);

/*
 * Prototypes for a library that implements the contract: define QV_CONNECTOR_IMPLEMENTATION before
 * including this header, so that the compiler checks each definition against its pointer type.
 *
 * The entry points are looked up by their plain names. On 32-bit Windows a __stdcall function is exported
 * under a decorated name (CreateConnector@0 with MinGW, _CreateConnector@0 with MSVC), which no lookup by
 * the plain name finds: export the plain names with a module-definition file (EXPORTS CreateConnector ...),
 * with MinGW's -Wl,--kill-at, or with MSVC's /EXPORT:CreateConnector=_CreateConnector@0.
 */
#ifdef QV_CONNECTOR_IMPLEMENTATION
#if defined(_WIN32)
#define QV_CONNECTOR_EXPORT __declspec(dllexport)
#else
#define QV_CONNECTOR_EXPORT __attribute__((visibility("default")))
#endif
QV_CONNECTOR_EXPORT int32_t QV_CONNECTOR_CALL CreateConnector(void);
QV_CONNECTOR_EXPORT int32_t QV_CONNECTOR_CALL FreeConnector(int32_t connector);
QV_CONNECTOR_EXPORT int32_t QV_CONNECTOR_CALL PrepareConnection(void);
QV_CONNECTOR_EXPORT int32_t QV_CONNECTOR_CALL AddDriver(const char *line);
QV_CONNECTOR_EXPORT int32_t QV_CONNECTOR_CALL AddParam(const char *line);
QV_CONNECTOR_EXPORT int32_t QV_CONNECTOR_CALL Connect(int32_t connector);
QV_CONNECTOR_EXPORT int32_t QV_CONNECTOR_CALL Disconnect(int32_t connector);
QV_CONNECTOR_EXPORT int32_t QV_CONNECTOR_CALL ExecSQL(int32_t connector, const char *sql);
QV_CONNECTOR_EXPORT int32_t QV_CONNECTOR_CALL ExecSelect(int32_t connector, const char *sql, int32_t maxRows,
                                                         int32_t keyField, QvRowCallback callback);
QV_CONNECTOR_EXPORT const char *QV_CONNECTOR_CALL GetLastError(int32_t connector);
#endif

#ifdef __cplusplus
}
#endif

#endif
