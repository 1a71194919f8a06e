// Finding and loading a driver module with the dynamic linker.
#include "DriverModule.h"

#include "LoadableFile.h"

#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <optional>

namespace {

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

} // namespace

OpenSessionFunction *loadFactory(const DriverModuleFiles &module, std::string &message)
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

