// The ten entry points of the connector library and the connectors they keep.
//
// Every entry point runs its work inside `guarded` or `onConnector`, so no C++ exception leaves the
// library: one that escapes the work becomes a message and the entry point's failure result.
// NOTE: on Windows the .def file CMake writes exports the plain names; the header's prototypes would export
// the decorated names of 32-bit stdcall besides. The definitions are checked against the contract's pointer
// types at the end of this file instead.
#ifndef _WIN32
#define QV_CONNECTOR_IMPLEMENTATION
#endif
#include "ConnectorApi.h"

#include "ConnectionLines.h"
#include "DriverModule.h"
#include "Session.h"

#include <climits>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

namespace {

struct Connector {
    std::unique_ptr<Session> session;
    std::string message;
    bool busy = false; // a statement is running on it
};

struct Library {
    // The contract allows one call at a time; the lock keeps a careless multi-threaded caller from
    // corrupting the table. Recursive, because a row callback may call back in (and is refused there).
    std::recursive_mutex lock;
    std::map<std::int32_t, std::unique_ptr<Connector>> connectors;
    std::int32_t nextNumber = 1;
    std::vector<std::string> driverLines;
    std::vector<std::string> paramLines;
    // The message for calls that name no connector (a bad number), kept until the next such call.
    std::string strayMessage;
};

Library &library()
{
    static Library *instance = new Library; // never destroyed: entry points may run during process exit
    return *instance;
}

Connector *findConnector(std::int32_t number)
{
    Library &lib = library();
    const auto found = lib.connectors.find(number);
    if (found != lib.connectors.end())
        return found->second.get();
    lib.strayMessage = "no connector " + std::to_string(number) + ": create one with CreateConnector";
    return nullptr;
}

// Runs `work` under the library's lock; an exception it lets out becomes the library's stray message and
// the result `failure`.
template <typename Result, typename Work>
Result guarded(Result failure, Work &&work) noexcept
{
    Library &lib = library();
    try {
        std::lock_guard guard(lib.lock);
        return work(lib);
    } catch (...) {
        noteException(lib.strayMessage);
    }
    return failure;
}

// Runs `work` on connector `number` under the library's lock. A bad number, or a connector that is in the
// middle of a statement, gives `failure` and a message; so does an exception, which becomes the connector's
// message.
template <typename Result, typename Work>
Result onConnector(std::int32_t number, Result failure, Work &&work) noexcept
{
    Library &lib = library();
    std::string *message = &lib.strayMessage;
    try {
        std::lock_guard guard(lib.lock);
        Connector *connector = findConnector(number);
        if (connector == nullptr)
            return failure;
        message = &connector->message;
        // Set while a statement runs, so a row callback that calls back into the library cannot pull the
        // connection out from under the statement that is delivering to it.
        if (connector->busy) {
            connector->message = "the connector is running a statement; call again after it returns";
            return failure;
        }
        return work(*connector);
    } catch (...) {
        noteException(*message);
    }
    return failure;
}

// Marks the connector busy for the length of a statement.
class BusyScope {
public:
    explicit BusyScope(Connector &connector) : connector_(connector) { connector_.busy = true; }
    ~BusyScope() { connector_.busy = false; }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    Connector &connector_;
};

std::unique_ptr<Session> openSession(DatabaseKind kind, const ConnectionSettings &settings, std::string &message)
{
    switch (kind) {
    case DatabaseKind::Sqlite: return openSqliteSession(settings, message);
    case DatabaseKind::MariaDb:
    case DatabaseKind::Postgres: return openModuleSession(kind, settings, message);
#ifdef _WIN32
    case DatabaseKind::Odbc: return openOdbcSession(settings, message);
#else
    case DatabaseKind::Odbc: return openModuleSession(kind, settings, message);
#endif
    }
    return nullptr;
}

} // namespace

#ifdef _WIN32
#define QV_CONNECTOR_EXPORT
// NOTE: kernel32 has a GetLastError too, and the import library that brings it defines that very symbol,
// which the runtime's own calls would then reach in ours: ours is built under another name, which the .def
// file exports as GetLastError.
#define GetLastError roRIVIDI_GetLastError
#endif

extern "C" {

QV_CONNECTOR_EXPORT int32_t QV_CONNECTOR_CALL CreateConnector(void)
{
    return guarded(std::int32_t{0}, [](Library &lib) {
        if (lib.nextNumber == INT32_MAX) {
            lib.strayMessage = "no connector numbers left";
            return std::int32_t{0};
        }
        const std::int32_t number = lib.nextNumber;
        lib.connectors.emplace(number, std::make_unique<Connector>());
        ++lib.nextNumber;
        return number;
    });
}

QV_CONNECTOR_EXPORT int32_t QV_CONNECTOR_CALL FreeConnector(int32_t number)
{
    return onConnector(number, std::int32_t{0}, [number](Connector &) {
        library().connectors.erase(number);
        return std::int32_t{1};
    });
}

QV_CONNECTOR_EXPORT int32_t QV_CONNECTOR_CALL PrepareConnection(void)
{
    return guarded(std::int32_t{0}, [](Library &lib) {
        lib.driverLines.clear();
        lib.paramLines.clear();
        return std::int32_t{0};
    });
}

QV_CONNECTOR_EXPORT int32_t QV_CONNECTOR_CALL AddDriver(const char *line)
{
    return guarded(std::int32_t{0}, [line](Library &lib) {
        lib.driverLines.emplace_back(line != nullptr ? line : "");
        return std::int32_t{0};
    });
}

QV_CONNECTOR_EXPORT int32_t QV_CONNECTOR_CALL AddParam(const char *line)
{
    return guarded(std::int32_t{0}, [line](Library &lib) {
        lib.paramLines.emplace_back(line != nullptr ? line : "");
        return std::int32_t{0};
    });
}

QV_CONNECTOR_EXPORT int32_t QV_CONNECTOR_CALL Connect(int32_t number)
{
    return onConnector(number, std::int32_t{0}, [](Connector &connector) {
        // A connect replaces the connection the connector had, whether or not the new one opens.
        connector.session.reset();
        const Library &lib = library();
        std::string message;
        const auto kind = chooseDriver(lib.driverLines, message);
        std::optional<ConnectionSettings> settings;
        if (kind)
            settings = readParameters(lib.paramLines, *kind, message);
        if (kind && settings)
            connector.session = openSession(*kind, *settings, message);
        connector.message = std::move(message);
        return connector.session ? std::int32_t{1} : std::int32_t{0};
    });
}

QV_CONNECTOR_EXPORT int32_t QV_CONNECTOR_CALL Disconnect(int32_t number)
{
    return onConnector(number, std::int32_t{0}, [](Connector &connector) {
        connector.session.reset();
        connector.message.clear();
        return std::int32_t{0};
    });
}

namespace {

// A text with nothing to run (blanks, comments and semicolons only) gets the same answer from every database
// and both calls: -1 and the message, without a word to the server.
bool holdsNothingToRun(Connector &connector, const char *sql)
{
    if (!holdsNoStatement(sql != nullptr ? sql : "", connector.session->comments()))
        return false;
    connector.message = NoStatementMessage;
    return true;
}

} // namespace

QV_CONNECTOR_EXPORT int32_t QV_CONNECTOR_CALL ExecSQL(int32_t number, const char *sql)
{
    return onConnector(number, std::int32_t{-1}, [sql](Connector &connector) {
        if (!connector.session) {
            connector.message = "not connected: Connect first";
            return std::int32_t{-1};
        }
        if (holdsNothingToRun(connector, sql))
            return std::int32_t{-1};
        BusyScope busy(connector);
        std::string message;
        const std::int32_t result = connector.session->execute(sql != nullptr ? sql : "", message);
        connector.message = std::move(message);
        return result;
    });
}

QV_CONNECTOR_EXPORT int32_t QV_CONNECTOR_CALL ExecSelect(int32_t number, const char *sql, int32_t maxRows,
                                                         int32_t keyField, QvRowCallback callback)
{
    return onConnector(number, std::int32_t{-1}, [&](Connector &connector) {
        if (!connector.session) {
            connector.message = "not connected: Connect first";
            return std::int32_t{-1};
        }
        if (maxRows < 0) {
            connector.message = "the maximum row count must be 0 (all rows) or more";
            return std::int32_t{-1};
        }
        if (keyField < -1) {
            connector.message = "the key field must be -1 (every field) or a field number from 0";
            return std::int32_t{-1};
        }
        if (holdsNothingToRun(connector, sql))
            return std::int32_t{-1};
        BusyScope busy(connector);
        std::string message;
        const std::int32_t result =
            connector.session->select(sql != nullptr ? sql : "", maxRows, keyField, callback, message);
        connector.message = std::move(message);
        return result;
    });
}

QV_CONNECTOR_EXPORT const char *QV_CONNECTOR_CALL GetLastError(int32_t number)
{
    return guarded(static_cast<const char *>(""), [number](Library &lib) {
        const auto found = lib.connectors.find(number);
        if (found != lib.connectors.end())
            return found->second->message.c_str();
        lib.strayMessage = "no connector " + std::to_string(number) + ": create one with CreateConnector";
        return lib.strayMessage.c_str();
    });
}

} // extern "C"

// Each entry point has exactly the type the contract gives it.
static_assert(std::is_same_v<decltype(&CreateConnector), QvCreateConnector>);
static_assert(std::is_same_v<decltype(&FreeConnector), QvFreeConnector>);
static_assert(std::is_same_v<decltype(&PrepareConnection), QvPrepareConnection>);
static_assert(std::is_same_v<decltype(&AddDriver), QvAddDriver>);
static_assert(std::is_same_v<decltype(&AddParam), QvAddParam>);
static_assert(std::is_same_v<decltype(&Connect), QvConnect>);
static_assert(std::is_same_v<decltype(&Disconnect), QvDisconnect>);
static_assert(std::is_same_v<decltype(&ExecSQL), QvExecSQL>);
static_assert(std::is_same_v<decltype(&ExecSelect), QvExecSelect>);
static_assert(std::is_same_v<decltype(&GetLastError), QvGetLastError>);
