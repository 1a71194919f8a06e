// The library under the connector checker's test: its ten entry points, each call guarded and timed, and
// what the row callback saw.
#pragma once

#include "ConnectorCheck.h"
#include "CrashGuard.h"
#include "EntryPoints.h"
#include "GuardedLibrary.h"
#include "Verdict.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ConnectorCheck::Detail {

// What the row callback saw. Rows may come from any thread, so the counts are atomic; the rows themselves
// are kept only when they come on the calling thread during ExecSelect.
struct RowWatch {
    std::thread::id callerThread;
    std::atomic<bool> inSelect{false};
    // The entry point running on the calling thread, to name where a stray row came from.
    std::atomic<int> runningEntry{-1};
    std::atomic<std::uint64_t> rowsInSelect{0};
    std::atomic<std::uint64_t> rowsFromOtherThreads{0};
    std::atomic<std::uint64_t> rowsOutsideSelect{0};
    // Where the first row outside ExecSelect came: an entry point, or -1 between calls.
    std::atomic<int> firstStrayEntry{-2};
    std::mutex keepLock; // guards keep
    std::vector<std::string> *keep = nullptr;
};

extern RowWatch watch;

struct SelectOutcome {
    bool returned = false;
    std::int32_t result = -1;
    std::uint64_t delivered = 0;
    std::vector<std::string> rows;
};

// The library under test, reached only through guarded calls. A call that crashes or throws gives no
// result; `failure` then names the call and what happened.
class Library {
public:
    std::string fileName;
    GuardedLibrary::EntryPointTable entries;
    std::array<CallTimes, EntryPoint::Count> times;
    std::string failure;

    Library()
    {
        for (int i = 0; i < EntryPoint::Count; ++i)
            times[i].entry = EntryPoint::Names[i];
    }

    template <typename Call>
    auto call(EntryPoint::Index entry, const std::string &what, Call work) -> std::optional<decltype(work())>
    {
        failure.clear();
        watch.runningEntry = entry;
        const auto start = std::chrono::steady_clock::now();
        std::optional<decltype(work())> result;
        try {
            result = CrashGuard::guarded(fileName.c_str(), work);
        } catch (const LibraryCrash &crash) {
            failure = what + " crashed: " + crash.what();
        } catch (const LibraryError &error) {
            failure = what + " threw an exception: " + quotedText(error.what());
        }
        const double microseconds =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        watch.runningEntry = -1;
        CallTimes &time = times[entry];
        ++time.calls;
        time.totalMicroseconds += microseconds;
        time.longestMicroseconds = std::max(time.longestMicroseconds, microseconds);
        return result;
    }

    std::optional<std::int32_t> create();
    std::optional<std::int32_t> free(std::int32_t number);
    bool disconnect(std::int32_t number);
    // PrepareConnection, the lines, then Connect.
    std::optional<std::int32_t> connect(std::int32_t number, const std::vector<std::string> &drivers,
                                        const std::vector<std::string> &params);
    std::optional<std::int32_t> execSql(std::int32_t number, const std::string &sql);
    SelectOutcome select(std::int32_t number, const std::string &sql, std::int32_t maxRows, std::int32_t keyField,
                         bool keepRows);
    // The message, copied at once; null reads as empty. Its length is taken under the guard, so that a
    // pointer leading nowhere is the library's crash.
    std::optional<std::string> message(std::int32_t number);
};

} // namespace ConnectorCheck::Detail
