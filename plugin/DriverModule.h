// The MariaDB/MySQL and PostgreSQL drivers live in driver modules beside the library, each linked to its
// database's client library and loaded on the first connect that needs it: those client libraries pull in
// TLS, Kerberos and LDAP libraries that would otherwise be loaded and relocated on every start, even by a
// user who only ever opens SQLite.
//
// A module exports exactly one factory. Modules are built with the library from the same sources by the
// same compiler, so C++ types cross: the factory answers a Session the library owns and deletes (its
// destructor runs in the module, which is never unloaded). The version in the factory's name is that of
// this boundary (Session, ConnectionSettings): change either and bump it, so that a module left over from
// another build is refused with a message instead of being misread.
#pragma once

#include "ConnectionLines.h"
#include "Session.h"

#include <exception>
#include <memory>
#include <new>
#include <string>

// The file names of the modules; each module's version script names its factory.
#ifdef _WIN32
#define RORIVIDI_MARIADB_MODULE "roRIVIDI-mariadb.dll"
#define RORIVIDI_POSTGRESQL_MODULE "roRIVIDI-postgresql.dll"
#define RORIVIDI_ODBC_MODULE "roRIVIDI-odbc.dll"
#else
#define RORIVIDI_MARIADB_MODULE "roRIVIDI-mariadb.so"
#define RORIVIDI_POSTGRESQL_MODULE "roRIVIDI-postgresql.so"
#define RORIVIDI_ODBC_MODULE "roRIVIDI-odbc.so"
#endif

// A factory: a new session, or null with the reason in `message`. Never throws.
using OpenSessionFunction = Session *(const ConnectionSettings &settings, std::string &message) noexcept;

// The factories, one in each module; the library looks them up by name.
extern "C" {
OpenSessionFunction roRIVIDI_openMariaDbSession_v2;
OpenSessionFunction roRIVIDI_openPostgresSession_v2;
OpenSessionFunction roRIVIDI_openOdbcSession_v2;
}
// The name to look a factory up by, checked against its declaration here when compiled.
#define RORIVIDI_FACTORY_NAME(factory) (static_cast<void>(sizeof(&factory)), #factory)

// Inside the modules: the work behind each factory.
std::unique_ptr<Session> openMariaDbSession(const ConnectionSettings &settings, std::string &message);
std::unique_ptr<Session> openPostgresSession(const ConnectionSettings &settings, std::string &message);
// ODBC: a module on Linux; built into the library on Windows, where every system has the driver manager.
std::unique_ptr<Session> openOdbcSession(const ConnectionSettings &settings, std::string &message);

// Turns the exception being handled into `message`; nothing escapes, not even a failed allocation.
// Called from a catch (...) block, so that no exception leaves the library or a module.
inline void noteException(std::string &message) noexcept
{
    try {
        throw;
    } catch (const std::bad_alloc &) {
        message.assign("out of memory");
    } catch (const std::exception &error) {
        try {
            message = std::string("internal error: ") + error.what();
        } catch (...) {
            message.clear();
        }
    } catch (...) {
        message.assign("internal error");
    }
}

// Inside the modules: runs `open` for a factory, so that nothing it throws leaves the module.
template <typename Open>
Session *openForFactory(Open &&open, const ConnectionSettings &settings, std::string &message) noexcept
{
    try {
        return open(settings, message).release();
    } catch (...) {
        noteException(message);
    }
    return nullptr;
}

// A driver module's file name and the name of its factory.
struct DriverModuleFiles {
    const char *file;
    const char *factory;
};

// Inside the library, one file per system: loads the module from the library's own folder and finds its
// factory; null with the reason in `message`. A module that loads stays loaded for good: its sessions may
// outlive any connector, and the module is linked not to unload.
OpenSessionFunction *loadFactory(const DriverModuleFiles &module, std::string &message);

// Inside the library: opens a session through the driver module of `kind` (MariaDb, Postgres, Odbc), loading
// the module from the library's own folder the first time. Null with the reason in `message` when the
// module is missing or broken, or the database refuses.
std::unique_ptr<Session> openModuleSession(DatabaseKind kind, const ConnectionSettings &settings,
                                           std::string &message);
