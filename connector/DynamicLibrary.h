// The platform's dynamic libraries behind one small interface; one source file per platform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace DynamicLibrary {

using Handle = void *;
// Where a loaded library lies in the process: one value per library for as long as it stays loaded.
using Place = std::uintptr_t;

// Whether `path` may go to the platform's loader: a named file must look like a library this process can
// load. A name without a folder always may; the platform looks it up by its own library search order
// (never the current folder).
bool mayLoad(const std::string &path);
// Loads the library at `path` (one mayLoad allowed) and binds all its symbols now; null on failure. Loading
// runs the library's own initialisation, and releasing it runs its finalisation: neither function holds
// anything that needs destroying, so a crash guard around either may jump out of it.
Handle load(const char *path);
// The address of `name` in the library, or null.
void *resolve(Handle library, const char *name);
void unload(Handle library);
// Where `library` lies.
Place placeOf(Handle library);
// Where every library of the process lies, the program's own included.
std::vector<Place> placesOfAll();

} // namespace DynamicLibrary
