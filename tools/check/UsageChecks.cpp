// The checks over the whole run: rounds that keep memory and handles level, call times, rows out of place.
#include "CheckRun.h"
#include "ProcessUsage.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace ConnectorCheck::Detail {

// Repeats a connector's whole life and compares the process's memory and handles at two points. A
// crash, a bad number or a lost database ends the check at once, since a shortened run gives no
// growth to judge.
void Run::checkRounds()
{
    Verdict &v = verdict("rounds");
    const bool database = connectedWithSettings_ && hasStatement(settings_->select);
    const std::vector<std::string> none;
    ProcessUsage atStart;
    ProcessUsage atEnd;
    // At least one round keeps the bounds of the clamp below in order, which std::clamp requires.
    // With 50 rounds and a start at 100, both readings follow round 50 and show next to no growth.
    const int rounds = std::max(options_.rounds, 1);
    const int from = std::clamp(options_.measureFromRound, 1, rounds);
    for (int round = 1; round <= rounds; ++round) {
        const std::optional<std::int32_t> number = library_.create();
        if (!number) {
            v.crash("round " + std::to_string(round) + ": " + library_.failure);
            return;
        }
        if (*number <= 0) {
            v.fail("round " + std::to_string(round) + ": CreateConnector gave " + std::to_string(*number));
            return;
        }
        // Without a database the lines are empty and both Connect and the SELECT may fail; the
        // rounds then measure what the failing paths keep.
        const auto connected = library_.connect(*number, database ? settings_->driverLines : none,
                                                database ? settings_->paramLines : none);
        if (!connected) {
            v.crash("round " + std::to_string(round) + ": " + library_.failure);
            return;
        }
        const SelectOutcome select = library_.select(*number, database ? settings_->select : std::string(), 0, -1, false);
        noteSelect(select, library_.failure);
        const std::optional<std::string> message = select.returned ? library_.message(*number) : std::nullopt;
        if (!select.returned || !message) {
            v.crash("round " + std::to_string(round) + ": " + library_.failure);
            return;
        }
        // The same settings worked earlier, so a failure now points to something used up along the
        // way, such as connections that were not given back.
        if (database && (*connected == 0 || select.result < 0)) {
            v.fail("round " + std::to_string(round) + ": " + (*connected == 0 ? "Connect" : "the SELECT")
                   + " failed where it had worked: " + quotedText(*message));
            return;
        }
        library_.disconnect(*number);
        const std::optional<std::int32_t> freed = library_.free(*number);
        if (!freed) {
            v.crash("round " + std::to_string(round) + ": " + library_.failure);
            return;
        }
        // Belongs to the create-free promise, so it is recorded there and the rounds go on.
        if (*freed != 1)
            verdict("create-free").fail("FreeConnector(" + std::to_string(*number) + ") of a created connector gave "
                                        + std::to_string(*freed) + ", not 1");
        // Taken after the connector is freed, the same point in a round as the final reading, so a
        // live connector is not mistaken for growth. The earlier rounds let one-time allocations
        // settle first.
        if (round == from)
            atStart = currentProcessUsage();
    }
    atEnd = currentProcessUsage();
    const std::string span = "from round " + std::to_string(from) + " to " + std::to_string(rounds);
    std::string summary = std::to_string(rounds) + (database ? " rounds with the database" : " rounds without a database");
    // Both readings must be known, as -1 at either end would give a false difference. The limits
    // are exclusive: growth of exactly 512 KiB still passes. Shrinking passes too.
    if (atStart.residentBytes >= 0 && atEnd.residentBytes >= 0) {
        const std::int64_t growth = atEnd.residentBytes - atStart.residentBytes;
        figure("rounds", "residentGrowthBytes", static_cast<double>(growth));
        if (growth > ResidentGrowthFailBytes)
            v.fail("memory grew by " + mebibytes(growth) + " " + span + " (fails above " + mebibytes(ResidentGrowthFailBytes) + ")");
        else if (growth > ResidentGrowthWarnBytes)
            v.warn("memory grew by " + mebibytes(growth) + " " + span + " (warns above " + mebibytes(ResidentGrowthWarnBytes) + ")");
        summary += "; memory " + std::string(growth >= 0 ? "+" : "") + mebibytes(growth);
    } else {
        v.warn("memory could not be measured here");
    }
    if (atStart.openHandles >= 0 && atEnd.openHandles >= 0) {
        const std::int64_t growth = atEnd.openHandles - atStart.openHandles;
        figure("rounds", "handleGrowth", static_cast<double>(growth));
        if (growth > HandleGrowthFail)
            v.fail("open " + std::string(openHandlesName()) + " grew by " + std::to_string(growth) + " " + span);
        else if (growth > 0)
            v.warn("open " + std::string(openHandlesName()) + " grew by " + std::to_string(growth) + " " + span);
        // Only the plus sign is added by hand, since a negative number brings its own minus: 0
        // shows as +0 and -2 as -2.
        summary += ", open " + std::string(openHandlesName()) + " " + (growth >= 0 ? "+" : "") + std::to_string(growth);
    } else {
        v.warn(std::string("open ") + openHandlesName() + " could not be counted here");
    }
    v.pass(summary + " " + span);
}

// Judges the slowest single call, not totals or averages, because one long call is what a user
// would notice. A call of 7,200,000 microseconds is shown as 7200.000 ms and warns, being above 5
// s.
void Run::checkCallTimes()
{
    Verdict &v = verdict("call-times");
    const CallTimes *longest = nullptr;
    for (const CallTimes &times : library_.times)
        if (times.calls > 0 && (longest == nullptr || times.longestMicroseconds > longest->longestMicroseconds))
            longest = &times;
    // No call was timed, so no verdict is given here.
    if (longest == nullptr)
        return;
    char text[96];
    std::snprintf(text, sizeof text, "the longest call: %s, %.3f ms", longest->entry.c_str(),
                  longest->longestMicroseconds / 1000.0);
    figure("call-times", "longestMicroseconds", longest->longestMicroseconds);
    if (longest->longestMicroseconds > SlowCallMicroseconds)
        v.warn(std::string(text) + " (warns above " + std::to_string(static_cast<int>(SlowCallMicroseconds / 1e6)) + " s)");
    else
        v.pass(text);
}

// Turns the counters gathered in watch during the run into a verdict. Both kinds of stray row can
// be reported, so the second test does not depend on the first.
void Run::finishRowsCheck()
{
    Verdict &v = verdict("rows-in-select");
    const std::uint64_t other = watch.rowsFromOtherThreads.load();
    const std::uint64_t outside = watch.rowsOutsideSelect.load();
    figure("rows-in-select", "rowsFromOtherThreads", static_cast<double>(other));
    figure("rows-in-select", "rowsOutsideSelect", static_cast<double>(outside));
    if (other > 0)
        v.fail(countText(other, "row", "rows") + " came from another thread (the console drops them)");
    if (outside > 0) {
        // An index outside the table of names means that no entry point was running when the first
        // stray row came. The range test also keeps the lookup within the table.
        const int entry = watch.firstStrayEntry.load();
        const std::string where = entry >= 0 && entry < EntryPoint::Count
                                      ? std::string("during ") + EntryPoint::Names[entry]
                                      : std::string("between calls, after ExecSelect returned");
        v.fail(countText(outside, "row", "rows") + " came outside ExecSelect, the first " + where);
    }
    // Passes only if at least one ExecSelect returned; without one, the absence of stray rows
    // proves nothing.
    if (selectsCounted_ > 0)
        v.pass("no row came outside ExecSelect or from another thread");
}

} // namespace ConnectorCheck::Detail
