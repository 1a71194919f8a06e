#include "DriverModule.h"

#include "LoadableFile.h"

#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <optional>

namespace {

struct Module {
    const char *file;
    const char *factory;
};

std::optional<Module> moduleOf(DatabaseKind kind)
{
    switch (kind) {
    case DatabaseKind::MariaDb:
        return Module{RORIVIDI_MARIADB_MODULE, RORIVIDI_FACTORY_NAME(roRIVIDI_openMariaDbSession_v1)};
    case DatabaseKind::Postgres:
        return Module{RORIVIDI_POSTGRESQL_MODULE, RORIVIDI_FACTORY_NAME(roRIVIDI_openPostgresSession_v1)};
    case DatabaseKind::Sqlite:
        break;
    }
    return std::nullopt;
}

// Any object of this library: its address tells the dynamic linker's records which file we were loaded from.
const char anchor = 0;

// The folder this library was loaded from, absolute. Modules are looked for there and nowhere else: not by
// a bare name (the linker's search path), not in the current folder, not in the program folder.
std::optional<std::string> libraryFolder(std::string &message)
{
    Dl_info info{};
    if (dladdr(&anchor, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == '\0') {
        message = "cannot tell which folder the connector library was loaded from";
        return std::nullopt;
    }
    std::string path = info.dli_fname;
    if (path.front() == '/')
        return path.substr(0, std::max<std::size_t>(path.rfind('/'), 1));
    // Loaded by a relative name, which the linker keeps as it was given: the current folder may have
    // changed since. The linker made the folder absolute when it loaded us, and finds us by that same name
    // among the loaded objects without looking at the file system.
    void *self = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    char origin[PATH_MAX] = {};
    const bool found = self != nullptr && dlinfo(self, RTLD_DI_ORIGIN, origin) == 0 && origin[0] == '/';
    if (self != nullptr)
        dlclose(self);
    if (!found) {
        message = "cannot tell which folder the connector library was loaded from";
        return std::nullopt;
    }
    return std::string(origin);
}

// Loads the module and finds its factory; null with the reason in `message`. A module that loads stays
// loaded for good: its sessions may outlive any connector, and the module is linked not to unload.
OpenSessionFunction *loadFactory(const Module &module, std::string &message)
{
    const auto folder = libraryFolder(message);
    if (!folder)
        return nullptr;
    const std::string path = *folder + (folder->back() == '/' ? "" : "/") + module.file;
    const std::string cannotLoad = std::string("cannot load the driver module ") + module.file + " (" + path + "): ";
    if (const std::string problem = LoadableFile::whyNotLoadable(path); !problem.empty()) {
        message = cannotLoad + problem;
        return nullptr;
    }
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *error = dlerror();
        message = cannotLoad + (error != nullptr ? error : "the dynamic linker refused it");
        return nullptr;
    }
    void *factory = dlsym(handle, module.factory);
    if (factory == nullptr) {
        dlclose(handle);
        message = std::string("the driver module ") + module.file + " (" + path + ") does not belong to this "
            + "connector library: it has no " + module.factory;
        return nullptr;
    }
    return reinterpret_cast<OpenSessionFunction *>(factory);
}

// The factories found so far, by database. Trivially destructible, as entry points may run during exit.
std::mutex factoriesLock;
OpenSessionFunction *mariaDbFactory = nullptr;
OpenSessionFunction *postgresFactory = nullptr;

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
        std::lock_guard guard(factoriesLock);
        OpenSessionFunction *&known = kind == DatabaseKind::MariaDb ? mariaDbFactory : postgresFactory;
        // A failure is not remembered: a module put in place afterwards is found by the next connect.
        if (known == nullptr)
            known = loadFactory(*module, message);
        open = known;
    }
    if (open == nullptr) {
        message = prefix + message;
        return nullptr;
    }
    return std::unique_ptr<Session>(open(settings, message));
}
