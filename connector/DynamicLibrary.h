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
// (never the current folder). On Windows a path is UTF-8, whatever the ANSI code page (WidePath.h), and
// what a library needs is looked for in its own folder, the program's, the system's and PATH, never in
// the current folder.
bool mayLoad(const std::string &path);
// Loads the library at `path` (one mayLoad allowed) and binds all its symbols now; null on failure. Loading
// runs the library's own initialisation, and releasing it runs its finalisation: neither function holds
// anything that needs destroying, so a crash guard around either may jump out of it.
Handle load(const char *path);
// Why the last load on this thread failed, in the system's words (on Windows from its error code, a missing
// library it needs, a bad format; elsewhere the dynamic linker's text); empty when it did not fail or was
// never asked.
std::string whyNotLoaded();
// Whether the last load on this thread failed inside the library's own start-up, in a crash or an exception
// that the system's loader caught itself (Windows runs DllMain inside a handler of its own): then
// whyNotLoaded() tells what happened there, as the crash guard would have.
bool failedInStartUp();
// The address of `name` in the library, or null.
void *resolve(Handle library, const char *name);
void unload(Handle library);
// Where `library` lies.
Place placeOf(Handle library);
// Where every library of the process lies, the program's own included.
std::vector<Place> placesOfAll();

} // namespace DynamicLibrary
