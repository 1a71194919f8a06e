// The platform's dynamic libraries behind one small interface; one source file per platform.
#pragma once

#include <string>

namespace DynamicLibrary {

using Handle = void *;

// Loads the library at `path` and binds all its symbols now. A name without a folder is looked up by the
// platform's own library search order (never the current folder). Returns null on failure.
Handle load(const std::string &path);
// The address of `name` in the library, or null.
void *resolve(Handle library, const char *name);
void unload(Handle library);

} // namespace DynamicLibrary
