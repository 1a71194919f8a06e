/*
 * Takes a library from its path to callable pointers and back: load() sorts the ways a load can
 * end into a LoadResult, resolve() fills a table from the handle, and unload() releases it. load()
 * and unload() bring the crash guard and the floating-point save themselves. resolve(),
 * touchEveryPage() and lastError() set up neither, so the last two count on the guarded call they
 * run inside.
 */
#include "GuardedLibrary.h"

#include "FloatingPointState.h"

#include "CrashGuard.h"
#include "EntryPoints.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace GuardedLibrary {

namespace {

// `missing` doubles as the stop flag. With StopAtFirst, a library without AddDriver gets null
// there and the six members after it are not written; with ListAll they are still looked up.
template <typename Pointer>
void resolveInto(DynamicLibrary::Handle library, Pointer &target, EntryPoint::Index entry, Missing mode,
                 std::vector<const char *> &missing)
{
    if (mode == Missing::StopAtFirst && !missing.empty())
        return;
    target = reinterpret_cast<Pointer>(DynamicLibrary::resolve(library, EntryPoint::Names[entry]));
    if (target == nullptr)
        missing.push_back(EntryPoint::Names[entry]);
}

} // namespace

std::string fileNameOf(const std::string &path)
{
    // Either separator counts, so "lib/a\b.so" gives "b.so"; a path that ends in one gives an
    // empty name.
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

LoadResult load(const std::string &path, const std::string &fileName)
{
    LoadResult result;
    if (!DynamicLibrary::mayLoad(path)) {
        result.outcome = LoadResult::Outcome::NotLoadable;
        return result;
    }
    // Taken before the load, since only the difference shows what a failed one added: {A, B}
    // before and {A, B, C} after leaves C.
    const std::vector<DynamicLibrary::Place> before = DynamicLibrary::placesOfAll();
    // Loading runs the library's initialisation: a crash or an exception there fails the load, as a library
    // whose start-up fails is not loaded. What the load left in the process is remembered.
    const char *file = path.c_str();
    try {
        // Declared inside the try so that unwinding restores the state before a handler below
        // runs.
        const FloatingPointState kept;
        result.handle = CrashGuard::guarded(fileName.c_str(), [file] { return DynamicLibrary::load(file); });
    } catch (const LibraryCrash &crash) {
        result.outcome = LoadResult::Outcome::Crashed;
        result.failure = crash.what();
    } catch (const std::exception &error) {
        result.outcome = LoadResult::Outcome::Threw;
        result.failure = error.what();
    }
    if (result.outcome == LoadResult::Outcome::Crashed || result.outcome == LoadResult::Outcome::Threw) {
        for (const DynamicLibrary::Place place : DynamicLibrary::placesOfAll())
            if (std::find(before.begin(), before.end(), place) == before.end())
                result.leftInProcess.push_back(place);
        return result;
    }
    if (result.handle != nullptr) {
        result.outcome = LoadResult::Outcome::Loaded;
        return result;
    }
    result.failure = DynamicLibrary::whyNotLoaded();
    result.outcome = DynamicLibrary::failedInStartUp() ? LoadResult::Outcome::FailedInStartUp
                                                       : LoadResult::Outcome::Refused;
    return result;
}

void unload(DynamicLibrary::Handle library, const std::string &fileName)
{
    const FloatingPointState kept;
    CrashGuard::guarded(fileName.c_str(), [library] { DynamicLibrary::unload(library); });
}

std::vector<const char *> resolve(DynamicLibrary::Handle library, EntryPointTable &table, Missing mode)
{
    std::vector<const char *> missing;
    // The cast accepts any pointer type, so a member paired with the wrong index would still
    // compile.
    resolveInto(library, table.CreateConnector, EntryPoint::CreateConnector, mode, missing);
    resolveInto(library, table.FreeConnector, EntryPoint::FreeConnector, mode, missing);
    resolveInto(library, table.PrepareConnection, EntryPoint::PrepareConnection, mode, missing);
    resolveInto(library, table.AddDriver, EntryPoint::AddDriver, mode, missing);
    resolveInto(library, table.AddParam, EntryPoint::AddParam, mode, missing);
    resolveInto(library, table.Connect, EntryPoint::Connect, mode, missing);
    resolveInto(library, table.Disconnect, EntryPoint::Disconnect, mode, missing);
    resolveInto(library, table.ExecSQL, EntryPoint::ExecSQL, mode, missing);
    resolveInto(library, table.ExecSelect, EntryPoint::ExecSelect, mode, missing);
    resolveInto(library, table.GetLastError, EntryPoint::GetLastError, mode, missing);
    return missing;
}

void touchEveryPage(const char *bytes, std::size_t length)
{
    constexpr std::size_t SmallestPage = 4096; // larger pages are merely touched more than once
    // volatile keeps the compiler from dropping reads whose values go unused.
    const volatile char *row = bytes;
    // The row may start in mid-page, hence the extra read of its last byte: 200 bytes starting
    // 4000 into a page get one read here, and only byte 199 reaches the next page.
    for (std::size_t offset = 0; offset < length; offset += SmallestPage)
        (void)row[offset];
    (void)row[length - 1];
}

LentText lastError(QvGetLastError getLastError, std::int32_t connector)
{
    const char *bytes = getLastError(connector);
    return LentText{bytes, bytes != nullptr ? std::strlen(bytes) : 0};
}

} // namespace GuardedLibrary
