/*
 * Turns a database kind into a module file and factory name, has loadFactory find the factory, and
 * calls it to open the session. A factory once found is kept in one pointer per database, guarded
 * by a lock, so later connects skip the loading. Failures come back as null.
 */
#include "DriverModule.h"

#include <mutex>
#include <optional>

namespace {

std::optional<DriverModuleFiles> moduleOf(DatabaseKind kind)
{
    switch (kind) {
    case DatabaseKind::MariaDb:
        return DriverModuleFiles{RORIVIDI_MARIADB_MODULE, RORIVIDI_FACTORY_NAME(roRIVIDI_openMariaDbSession_v2)};
    case DatabaseKind::Postgres:
        return DriverModuleFiles{RORIVIDI_POSTGRESQL_MODULE, RORIVIDI_FACTORY_NAME(roRIVIDI_openPostgresSession_v2)};
    case DatabaseKind::Odbc:
        return DriverModuleFiles{RORIVIDI_ODBC_MODULE, RORIVIDI_FACTORY_NAME(roRIVIDI_openOdbcSession_v2)};
    case DatabaseKind::Sqlite:
        break;
    }
    return std::nullopt;
}

// The factories found so far, by database. Trivially destructible, as entry points may run during exit.
std::mutex factoriesLock;
OpenSessionFunction *mariaDbFactory = nullptr;
OpenSessionFunction *postgresFactory = nullptr;
OpenSessionFunction *odbcFactory = nullptr;

} // namespace

std::unique_ptr<Session> openModuleSession(DatabaseKind kind, const ConnectionSettings &settings,
                                           std::string &message)
{
    const std::string prefix = std::string(databaseName(kind)) + ": ";
    const auto module = moduleOf(kind);
    if (!module) {
        message = prefix + "no driver module for this database";
        return nullptr;
    }
    OpenSessionFunction *open = nullptr;
    {
        // Held while loading, so two first connects cannot load at once; released before `open`
        // runs, so a slow server does not block other connects.
        std::lock_guard guard(factoriesLock);
        // The last branch is safe for Odbc only because moduleOf has already turned Sqlite away.
        OpenSessionFunction *&known = kind == DatabaseKind::MariaDb  ? mariaDbFactory
                                      : kind == DatabaseKind::Postgres ? postgresFactory
                                                                       : odbcFactory;
        // A failure is not remembered: a module put in place afterwards is found by the next connect.
        if (known == nullptr)
            known = loadFactory(*module, message);
        open = known;
    }
    if (open == nullptr) {
        message = prefix + message;
        return nullptr;
    }
    // No prefix here: a refused MariaDB connect already starts its message with "MariaDB/MySQL: ".
    return std::unique_ptr<Session>(open(settings, message));
}
