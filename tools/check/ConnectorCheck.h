// The connector checker: loads a connector library and tries every promise of the contract in
// ConnectorApi.h on it, each check ending in pass, warn or fail with a one-line reason.
//
// The checks run in the calling process, every entry point under the crash guard, so that a library that
// crashes, aborts or throws is reported by the check that called it and the run goes on. A library that
// ends the process (exit) or damages the allocator still ends the run: run it in a process of its own
// (the program duDiruVIZ-check) when that matters.
//
// Without a settings folder the checker sends nothing but its own probes (connector numbers, empty texts,
// connect lines that cannot connect). With one it connects with the folder's driver and parameter lines and
// runs its SELECT (many times) and its OTHER statement (once); it never writes the folder.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ConnectorCheck {

enum class Status {
    Pass,
    Warn,
    Fail,
    Skip, // could not be tried: the library did not load, or the settings folder gives nothing to try it with
};
const char *statusName(Status status);

struct Check {
    std::string id;    // short and stable, for scripts: "unknown-connector"
    std::string title; // what is promised, for people
    Status status = Status::Skip;
    std::string reason; // one line
    // Measured values behind the verdict, named, for the JSON output.
    std::vector<std::pair<std::string, double>> figures;
};

// How long the library's calls of one entry point took.
struct CallTimes {
    std::string entry;
    std::uint64_t calls = 0;
    double totalMicroseconds = 0;
    double longestMicroseconds = 0;
};

struct Report {
    std::string library;
    std::string settingsFolder; // empty: none given
    std::vector<Check> checks;
    std::vector<CallTimes> callTimes; // the ten entry points, in the contract's order
    bool anyFailed() const;
    const Check *find(const std::string &id) const;
};

// The texts of the console's four settings files.
struct DatabaseSettings {
    std::vector<std::string> driverLines;
    std::vector<std::string> paramLines;
    std::string select; // whole file, line breaks included, as the console sends it
    std::string other;
};

// Reads sqldriver.txt, sqlconnection.txt, sqlselect.txt and sqlother.txt of `folder`; a file that is not
// there reads as empty. Throws SettingsFileError when a file is there but cannot be read, and
// std::runtime_error when `folder` is no folder.
DatabaseSettings readDatabaseSettings(const std::string &folder);

struct Options {
    std::string library;
    std::string settingsFolder; // empty: probe only
    // Rounds of create, connect, select, free; resources are compared between measureFromRound and the last.
    int rounds = 1000;
    int measureFromRound = 100;
};

// Growth between round 100 and round 1,000 that makes the rounds check warn or fail. Memory is read as the
// resident size, which moves by whole pages and by the allocator's own steps, so a library that keeps
// nothing still shows some noise; a leak of 1 KiB a round (about 0.9 MiB) warns, one of 4 KiB fails.
inline constexpr std::int64_t ResidentGrowthWarnBytes = std::int64_t{512} << 10;
inline constexpr std::int64_t ResidentGrowthFailBytes = std::int64_t{3} << 20;
// Any descriptor or handle more warns (a library may open a log once); more than a few fails.
inline constexpr std::int64_t HandleGrowthFail = 4;
// A call this long freezes the console's window for as long: it warns.
inline constexpr double SlowCallMicroseconds = 5e6;

// Runs every check on the library. Throws what readDatabaseSettings throws.
Report run(const Options &options);
// Runs every check with settings already read (the folder named in the report only).
Report run(const Options &options, const DatabaseSettings *settings);

// A table a person reads at a glance, one check a line, then the call times.
std::string formatTable(const Report &report);
// The same as JSON (UTF-8; a byte of the library's texts that is not UTF-8 becomes U+FFFD).
std::string formatJson(const Report &report);

} // namespace ConnectorCheck
