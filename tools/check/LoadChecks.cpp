// The checks of the file itself: its version, that it loads and releases, its ten entry points.
#include "CheckRun.h"

#include "FileVersion.h"
#include "GuardedLibrary.h"
#include "VersionText.h"

#include <chrono>
#include <thread>

namespace ConnectorCheck::Detail {

// Works from the file's path alone and needs no handle, so it gives a verdict even for a library
// that does not load. The versions are compared after both are reduced, so a difference in the
// parts dropped by the reduction does not matter.
void Run::checkVersion()
{
    Verdict &v = verdict("version");
    const std::string version = GetFileVersionString(options_.library);
    const std::string required = MajorMinorVersion(QV_CONNECTOR_REQUIRED_VERSION);
    if (version.empty()) {
        v.fail("no FileVersion found; the console loads only a library whose version reduces to " + required);
        return;
    }
    const std::string reduced = MajorMinorVersion(version);
    if (reduced != required)
        v.fail("FileVersion " + quotedText(version) + " reduces to " + reduced + "; the console requires " + required);
    else
        v.pass("FileVersion " + quotedText(version) + " reduces to " + reduced);
}

bool Run::load()
{
    Verdict &v = verdict("load");
    library_.fileName = GuardedLibrary::fileNameOf(options_.library);
    // Set before the attempt so that it holds for each failing return below. resolve replaces it
    // when the library loads but lacks entry points.
    skipReason_ = "the library did not load";
    const GuardedLibrary::LoadResult loaded = GuardedLibrary::load(options_.library, library_.fileName);
    using Outcome = GuardedLibrary::LoadResult::Outcome;
    switch (loaded.outcome) {
    case Outcome::NotLoadable:
        v.fail("not a library this program can load");
        return false;
    case Outcome::Crashed:
        v.fail("crashed while loading: " + loaded.failure);
        return false;
    case Outcome::Threw:
        v.fail("threw an exception while loading: " + quotedText(loaded.failure));
        return false;
    case Outcome::FailedInStartUp:
        v.fail("failed in its start-up, inside the system's loader: " + loaded.failure);
        return false;
    case Outcome::Refused:
        v.fail("the system's loader refused it (a missing library it needs, or not a library)");
        return false;
    case Outcome::Loaded:
        break;
    }
    // Assigned only on success, which lets unload tell from a null handle that there is nothing to
    // release.
    handle_ = loaded.handle;
    v.pass("loaded");
    return true;
}

// Completes the rows check while the library is still loaded, then releases it. A second call does
// nothing, because the handle is cleared at the end.
void Run::unload()
{
    if (handle_ == nullptr)
        return;
    // Late rows from a thread the library left running come now or never.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    finishRowsCheck();
    // A crash during release arrives as an exception. It turns the load verdict into a fail
    // instead of ending the run, so the report can still be written.
    try {
        GuardedLibrary::unload(handle_, library_.fileName);
    } catch (const std::exception &failure) {
        verdict("load").fail(std::string("crashed while being released: ") + failure.what());
    }
    handle_ = nullptr;
}

bool Run::resolve()
{
    // Asks for the whole list instead of stopping at the first gap, so the reason names each
    // missing entry point at once. False tells the caller that the entry points cannot all be
    // called.
    const std::vector<const char *> missing = GuardedLibrary::resolve(handle_, library_.entries, GuardedLibrary::Missing::ListAll);
    Verdict &v = verdict("entry-points");
    if (missing.empty()) {
        v.pass("all ten found");
        return true;
    }
    std::string names;
    for (const char *name : missing)
        names += (names.empty() ? "" : ", ") + std::string(name);
    v.fail("missing: " + names);
    skipReason_ = "entry points are missing";
    return false;
}

} // namespace ConnectorCheck::Detail
