#include "DynamicLibrary.h"

#include "LoadableFile.h"

#include <dlfcn.h>

namespace DynamicLibrary {

bool mayLoad(const std::string &path)
{
    // NOTE: a name without a slash is searched for by the dynamic linker (DT_RUNPATH, LD_LIBRARY_PATH, the
    // cache, the system folders): the current folder is not among them unless the user put it there. Only a
    // named file can be looked at before the linker sees it.
    return path.find('/') == std::string::npos || LoadableFile::whyNotLoadable(path).empty();
}

Handle load(const char *path)
{
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void *resolve(Handle library, const char *name)
{
    return dlsym(library, name);
}

void unload(Handle library)
{
    dlclose(library);
}

} // namespace DynamicLibrary
