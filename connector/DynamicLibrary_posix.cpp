#include "DynamicLibrary.h"

#include "LoadableFile.h"

#include <dlfcn.h>
#include <cstdio>
#include <link.h>

namespace DynamicLibrary {

bool mayLoad(const std::string &path)
{
    // NOTE: a name without a slash is searched for by the dynamic linker (DT_RUNPATH, LD_LIBRARY_PATH, the
    // cache, the system folders): the current folder is not among them unless the user put it there. Only a
    // named file can be looked at before the linker sees it.
    return path.find('/') == std::string::npos || LoadableFile::whyNotLoadable(path).empty();
}

namespace {

// Why the last load on this thread failed, in the linker's words; empty when it did not fail. A buffer of
// its own, outside the loading frames, which a crash in the library's initialisation jumps over.
thread_local char lastLoadError[1024];

} // namespace

Handle load(const char *path)
{
    lastLoadError[0] = '\0';
    Handle library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char *reason = dlerror();
        std::snprintf(lastLoadError, sizeof lastLoadError, "%s", reason != nullptr ? reason : "");
    }
    return library;
}

std::string whyNotLoaded()
{
    return lastLoadError;
}

bool failedInStartUp()
{
    return false; // the crash guard catches a crash in the initialisation itself
}

void *resolve(Handle library, const char *name)
{
    return dlsym(library, name);
}

void unload(Handle library)
{
    dlclose(library);
}

Place placeOf(Handle library)
{
    link_map *map = nullptr;
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
        return 0;
    return static_cast<Place>(map->l_addr);
}

std::vector<Place> placesOfAll()
{
    std::vector<Place> places;
    dl_iterate_phdr(
        [](dl_phdr_info *info, std::size_t, void *found) {
            static_cast<std::vector<Place> *>(found)->push_back(static_cast<Place>(info->dlpi_addr));
            return 0;
        },
        &places);
    return places;
}

} // namespace DynamicLibrary
