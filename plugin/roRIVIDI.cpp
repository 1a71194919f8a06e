// The ten entry points of the connector library and the connectors they keep.
//
// Every entry point runs its work inside `guarded`, so no C++ exception leaves the library: one that
// escapes the work becomes the connector's message and the entry point's failure result.
#define QV_CONNECTOR_IMPLEMENTATION
#include "ConnectorApi.h"

#include "ConnectionLines.h"
#include "Session.h"

#include <climits>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

struct Connector {
    std::unique_ptr<Session> session;
    std::string message;
    // Set while a statement runs, so a row callback that calls back into the library cannot pull the
    // connection out from under the statement that is delivering to it.
    bool busy = false;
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

// Runs `work`; an exception it lets out becomes `message` and the result `failure`.
template <typename Result, typename Work>
Result guarded(std::string &message, Result failure, Work &&work) noexcept
{
    try {
        return work();
    } catch (const std::bad_alloc &) {
        message.assign("out of memory");
    } catch (const std::exception &error) {
        try {
            message = std::string("internal error: ") + error.what();
        } catch (...) {
            message.assign("internal error");
        }
    } catch (...) {
        message.assign("internal error");
    }
    return failure;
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

bool refuseWhenBusy(Connector &connector)
{
    if (!connector.busy)
        return false;
    connector.message = "the connector is running a statement; call again after it returns";
    return true;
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
    case DatabaseKind::MariaDb: return openMariaDbSession(settings, message);
    case DatabaseKind::Postgres: return openPostgresSession(settings, message);
    }
    return nullptr;
}

} // namespace

extern "C" {

QV_CONNECTOR_EXPORT int32_t QV_CONNECTOR_CALL CreateConnector(void)
{
    Library &lib = library();
    std::lock_guard guard(lib.lock);
    return guarded(lib.strayMessage, std::int32_t{0}, [&] {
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
    Library &lib = library();
    std::lock_guard guard(lib.lock);
    return guarded(lib.strayMessage, std::int32_t{0}, [&] {
        Connector *connector = findConnector(number);
        if (connector == nullptr || refuseWhenBusy(*connector))
            return std::int32_t{0};
        lib.connectors.erase(number);
        return std::int32_t{1};
    });
}

QV_CONNECTOR_EXPORT int32_t QV_CONNECTOR_CALL PrepareConnection(void)
{
    Library &lib = library();
    std::lock_guard guard(lib.lock);
    lib.driverLines.clear();
    lib.paramLines.clear();
    return 0;
}

QV_CONNECTOR_EXPORT int32_t QV_CONNECTOR_CALL AddDriver(const char *line)
{
    Library &lib = library();
    std::lock_guard guard(lib.lock);
    return guarded(lib.strayMessage, std::int32_t{0}, [&] {
        lib.driverLines.emplace_back(line != nullptr ? line : "");
        return std::int32_t{0};
    });
}

QV_CONNECTOR_EXPORT int32_t QV_CONNECTOR_CALL AddParam(const char *line)
{
    Library &lib = library();
    std::lock_guard guard(lib.lock);
    return guarded(lib.strayMessage, std::int32_t{0}, [&] {
        lib.paramLines.emplace_back(line != nullptr ? line : "");
        return std::int32_t{0};
    });
}

QV_CONNECTOR_EXPORT int32_t QV_CONNECTOR_CALL Connect(int32_t number)
{
    Library &lib = library();
    std::lock_guard guard(lib.lock);
    Connector *connector = findConnector(number);
    if (connector == nullptr)
        return 0;
    return guarded(connector->message, std::int32_t{0}, [&] {
        if (refuseWhenBusy(*connector))
            return std::int32_t{0};
        // A connect replaces the connection the connector had, whether or not the new one opens.
        connector->session.reset();
        std::string message;
        const auto kind = chooseDriver(lib.driverLines, message);
        std::optional<ConnectionSettings> settings;
        if (kind)
            settings = readParameters(lib.paramLines, message);
        if (kind && settings)
            connector->session = openSession(*kind, *settings, message);
        connector->message = std::move(message);
        return connector->session ? std::int32_t{1} : std::int32_t{0};
    });
}

QV_CONNECTOR_EXPORT int32_t QV_CONNECTOR_CALL Disconnect(int32_t number)
{
    Library &lib = library();
    std::lock_guard guard(lib.lock);
    Connector *connector = findConnector(number);
    if (connector == nullptr)
        return 0;
    return guarded(connector->message, std::int32_t{0}, [&] {
        if (refuseWhenBusy(*connector))
            return std::int32_t{0};
        connector->session.reset();
        connector->message.clear();
        return std::int32_t{0};
    });
}

QV_CONNECTOR_EXPORT int32_t QV_CONNECTOR_CALL ExecSQL(int32_t number, const char *sql)
{
    Library &lib = library();
    std::lock_guard guard(lib.lock);
    Connector *connector = findConnector(number);
    if (connector == nullptr)
        return -1;
    return guarded(connector->message, std::int32_t{-1}, [&] {
        if (refuseWhenBusy(*connector))
            return std::int32_t{-1};
        if (!connector->session) {
            connector->message = "not connected: Connect first";
            return std::int32_t{-1};
        }
        BusyScope busy(*connector);
        std::string message;
        const std::int32_t result = connector->session->execute(sql != nullptr ? sql : "", message);
        connector->message = std::move(message);
        return result;
    });
}

QV_CONNECTOR_EXPORT int32_t QV_CONNECTOR_CALL ExecSelect(int32_t number, const char *sql, int32_t maxRows,
                                                         int32_t keyField, QvRowCallback callback)
{
    Library &lib = library();
    std::lock_guard guard(lib.lock);
    Connector *connector = findConnector(number);
    if (connector == nullptr)
        return -1;
    return guarded(connector->message, std::int32_t{-1}, [&] {
        if (refuseWhenBusy(*connector))
            return std::int32_t{-1};
        if (!connector->session) {
            connector->message = "not connected: Connect first";
            return std::int32_t{-1};
        }
        if (maxRows < 0) {
            connector->message = "the maximum row count must be 0 (all rows) or more";
            return std::int32_t{-1};
        }
        if (keyField < -1) {
            connector->message = "the key field must be -1 (every field) or a field number from 0";
            return std::int32_t{-1};
        }
        BusyScope busy(*connector);
        std::string message;
        const std::int32_t result =
            connector->session->select(sql != nullptr ? sql : "", maxRows, keyField, callback, message);
        connector->message = std::move(message);
        return result;
    });
}

QV_CONNECTOR_EXPORT const char *QV_CONNECTOR_CALL GetLastError(int32_t number)
{
    Library &lib = library();
    std::lock_guard guard(lib.lock);
    Connector *connector = findConnector(number);
    return connector != nullptr ? connector->message.c_str() : lib.strayMessage.c_str();
}

} // extern "C"
