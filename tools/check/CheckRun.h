// One run of the connector checker's checks: the library, what was learnt on the way, and a verdict per
// check. The checks are written by theme: LoadChecks.cpp (the file, its version, its entry points),
// ConnectorChecks.cpp (connector numbers, failing connects, messages), DatabaseChecks.cpp (what needs the
// settings folder's database) and UsageChecks.cpp (rounds, call times, rows out of place).
#pragma once

#include "CheckedLibrary.h"
#include "ConnectorCheck.h"
#include "DynamicLibrary.h"
#include "Verdict.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ConnectorCheck::Detail {

// One run of the checks: the library, what was learnt on the way, and a verdict per check.
class Run {
public:
    Run(const Options &options, const DatabaseSettings *settings) : options_(options), settings_(settings) {}

    Report report();

private:
    static std::size_t index(std::string_view id)
    {
        for (std::size_t i = 0; i < CheckList.size(); ++i)
            if (id == CheckList[i].first)
                return i;
        throw std::logic_error("no such check");
    }
    Verdict &verdict(std::string_view id) { return verdicts_[index(id)]; }
    void figure(std::string_view id, const char *name, double value) { figures_[index(id)].emplace_back(name, value); }

    bool withDatabase() const { return settings_ != nullptr; }

    void checkVersion();
    bool load();
    void unload();
    bool resolve();
    void checkEntryPoints();
    void checkCreate();
    void freeCreated();
    void checkUnknownNumbers();

    // Every ExecSelect's result against the rows it delivered, wherever it ran.
    void noteSelect(const SelectOutcome &select, const std::string &failure);
    void checkConnectProbes(std::int32_t connector);

    // A Connect that should fail: it must not crash, and should fail with a message.
    bool tryFailingConnect(Verdict &v, std::int32_t connector, const std::vector<std::string> &drivers,
                           const std::vector<std::string> &params, const std::string &how,
                           const std::string &secret = std::string());
    void skipDatabaseChecks(const std::string &why);
    void checkDatabase(std::int32_t connector);
    void checkWrongPassword(std::int32_t connector);
    void checkSelect(std::int32_t connector);
    void checkMaxRows(std::int32_t connector, std::uint64_t total);
    void checkKeyField(std::int32_t connector, const SelectOutcome &all);

    // Runs the OTHER statement, once only: it may change the database. True when it succeeded.
    bool checkOther(std::int32_t connector, std::string &message);

    // A failure, then a success on the same connector: the failure has a message, and the success does not
    // show it again. Twice: with the OTHER statement, then with the SELECT.
    void checkFailureMessage(std::int32_t connector);
    void checkRounds();
    void checkCallTimes();
    void finishRowsCheck();
    const Options &options_;
    const DatabaseSettings *settings_;
    Library library_;
    DynamicLibrary::Handle handle_ = nullptr;
    std::array<Verdict, CheckList.size()> verdicts_;
    std::array<std::vector<std::pair<std::string, double>>, CheckList.size()> figures_;
    std::string skipReason_;
    std::vector<std::int32_t> connectors_;
    std::int32_t freed_ = 0;
    std::int32_t highest_ = 0;
    bool connectedWithSettings_ = false;
    std::uint64_t selectsCounted_ = 0;
};

} // namespace ConnectorCheck::Detail
