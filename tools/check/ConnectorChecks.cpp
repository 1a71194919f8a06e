// The checks that need no database: connector numbers, connects that must fail, the last error.
#include "CheckRun.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace ConnectorCheck::Detail {

// Creates up to three connectors and frees the last one, which sets up what later checks build on:
// connectors_ holds those still alive, freed_ a number that was valid once, and highest_ the
// largest number seen. With numbers 1, 2 and 3, connectors_ becomes 1 and 2, freed_ 3 and highest_
// 3. It must run before checkUnknownNumbers, which reads freed_ and highest_.
void Run::checkCreate()
{
    Verdict &v = verdict("create-free");
    std::vector<std::int32_t> numbers;
    for (int i = 0; i < 3; ++i) {
        const std::optional<std::int32_t> number = library_.create();
        if (!number) {
            v.crash(library_.failure);
            break;
        }
        if (*number <= 0) {
            v.fail("CreateConnector gave " + std::to_string(*number) + ", not a number above 0");
            break;
        }
        if (std::find(numbers.begin(), numbers.end(), *number) != numbers.end()) {
            v.fail("CreateConnector gave " + std::to_string(*number) + " twice");
            break;
        }
        numbers.push_back(*number);
    }
    // The loop has already recorded why nothing was created, so the shared numbers stay as they
    // are.
    if (numbers.empty())
        return;
    // A lone connector is kept alive for the other checks instead of being freed. freed_ is then
    // not set here, and checkUnknownNumbers leaves that probe out.
    if (numbers.size() >= 2) {
        // The last one is freed at once: from then on it names no connector.
        freed_ = numbers.back();
        numbers.pop_back();
        const std::optional<std::int32_t> freed = library_.free(freed_);
        if (!freed)
            v.crash(library_.failure);
        else if (*freed != 1)
            v.fail("FreeConnector(" + std::to_string(freed_) + ") of a created connector gave " + std::to_string(*freed) + ", not 1");
    }
    connectors_ = numbers;
    for (std::int32_t number : numbers)
        highest_ = std::max(highest_, number);
    highest_ = std::max(highest_, freed_);
    std::string list;
    for (std::int32_t number : numbers)
        list += (list.empty() ? "" : ", ") + std::to_string(number);
    // This line is reached after a fail or a crash too, so it counts on the verdict keeping the
    // worse result. Other checks that end in an unconditional pass count on the same.
    v.pass("created " + list + ", " + std::to_string(freed_) + "; FreeConnector gave 1");
}

// Frees the connectors checkCreate left alive, so it belongs after the last check that uses one of
// them. Bad results join the create-free verdict, and a crash on one number does not stop the
// others from being tried.
void Run::freeCreated()
{
    Verdict &v = verdict("create-free");
    for (std::int32_t number : connectors_) {
        const std::optional<std::int32_t> freed = library_.free(number);
        if (!freed)
            v.crash(library_.failure);
        else if (*freed != 1)
            v.fail("FreeConnector(" + std::to_string(number) + ") of a created connector gave " + std::to_string(*freed) + ", not 1");
    }
    connectors_.clear();
}

// Expects 0 from FreeConnector and Connect, and -1 without rows from ExecSQL and ExecSelect, for
// numbers that name no connector. A wrong answer fails, while a missing message only warns. The
// loop goes on after a crash, so each number is tried with each call.
void Run::checkUnknownNumbers()
{
    Verdict &v = verdict("unknown-connector");
    // Keeps 1000 above the highest number seen, for example 1003 after 3. Near the top of the
    // range that sum would overflow a signed integer, so -2 stands in for it there.
    const std::int32_t neverCreated = highest_ < std::numeric_limits<std::int32_t>::max() - 1000 ? highest_ + 1000 : -2;
    const std::array<std::pair<std::int32_t, const char *>, 5> numbers = {{
        {0, "zero"},
        {-1, "negative"},
        {std::numeric_limits<std::int32_t>::min(), "the lowest"},
        {neverCreated, "never created"},
        {freed_, "freed"},
    }};
    // The freed number has to stay last in the array, because it is left out by shortening the
    // count.
    const std::size_t probes = freed_ > 0 ? numbers.size() : numbers.size() - 1;
    // Reads the message under the same invalid number straight after the failed call, before
    // another call can replace it.
    const auto expectMessage = [&](std::int32_t number, const std::string &after) {
        const std::optional<std::string> message = library_.message(number);
        if (!message)
            v.crash(library_.failure);
        else if (message->empty())
            v.warn("no message after " + after);
    };
    for (std::size_t probe = 0; probe < probes; ++probe) {
        const auto &[number, name] = numbers[probe];
        const std::string n = std::to_string(number);
        if (const auto freed = library_.free(number); !freed)
            v.crash(library_.failure);
        else if (*freed != 0)
            v.fail("FreeConnector(" + n + ") (" + name + ") gave " + std::to_string(*freed) + ", not 0");

        if (const auto connected = library_.connect(number, {}, {}); !connected)
            v.crash(library_.failure);
        else if (*connected != 0)
            v.fail("Connect(" + n + ") (" + name + ") gave " + std::to_string(*connected) + ", not 0");
        else
            expectMessage(number, "Connect(" + n + ")");

        // Disconnect gives no result to compare, so only a crash counts against it.
        if (!library_.disconnect(number))
            v.crash(library_.failure);

        if (const auto affected = library_.execSql(number, ""); !affected)
            v.crash(library_.failure);
        else if (*affected != -1)
            v.fail("ExecSQL(" + n + ") (" + name + ") gave " + std::to_string(*affected) + ", not -1");
        else
            expectMessage(number, "ExecSQL(" + n + ")");

        // maxRows 0 sets no limit and keyField -1 asks for whole rows. The last argument is true
        // only in calls whose row texts are read afterwards; here the count is enough.
        const SelectOutcome select = library_.select(number, "", 0, -1, false);
        noteSelect(select, library_.failure);
        if (!select.returned)
            v.crash(library_.failure);
        else if (select.result != -1)
            v.fail("ExecSelect(" + n + ") (" + name + ") gave " + std::to_string(select.result) + ", not -1");
        else if (select.delivered != 0)
            v.fail("ExecSelect(" + n + ") (" + name + ") delivered " + countText(select.delivered, "row", "rows"));
        else
            expectMessage(number, "ExecSelect(" + n + ")");
    }
    v.pass("0, -1, the lowest number, " + std::to_string(neverCreated) + " and freed " + std::to_string(freed_)
           + ": every call failed with a message");
}

void Run::checkConnectProbes(std::int32_t connector)
{
    {
        Verdict &v = verdict("connect-empty");
        tryFailingConnect(v, connector, {}, {}, "with no lines");
        v.pass("gave 0 with a message");
    }
    {
        Verdict &v = verdict("connect-no-equals");
        // With a database, the bad line joins settings that are meant to connect, so that a
        // refusal can be put down to that line. The lists are copies because the settings are used
        // again by later checks.
        const std::vector<std::string> drivers = withDatabase() ? settings_->driverLines : std::vector<std::string>();
        std::vector<std::string> params = withDatabase() ? settings_->paramLines : std::vector<std::string>();
        params.emplace_back("NoEqualsSignHere");
        tryFailingConnect(v, connector, drivers, params, "with a parameter line without '='");
        // A driver line is the library's to read: one it does not know may be ignored, so only a crash
        // counts against it.
        std::vector<std::string> badDrivers = drivers;
        // Placed first, so that the library meets it before the lines it knows.
        badDrivers.insert(badDrivers.begin(), "NoEqualsSignHere");
        const std::vector<std::string> goodParams = withDatabase() ? settings_->paramLines : std::vector<std::string>();
        // The result is not judged. The connector is disconnected either way, since this call may
        // well have connected.
        if (!library_.connect(connector, badDrivers, goodParams))
            v.crash(library_.failure);
        else
            library_.disconnect(connector);
        v.pass("a parameter line without '=' gave 0 with a message; a driver line without one did no harm");
    }
}

// A Connect that should fail: it must not crash, and should fail with a message.
bool Run::tryFailingConnect(Verdict &v, std::int32_t connector, const std::vector<std::string> &drivers,
                            const std::vector<std::string> &params, const std::string &how,
                            const std::string &secret)
{
    // Returns false only after a crash. An unexpected connection or a missing message is a warning
    // in v and still returns true. A secret that is not empty is a text the message must not
    // contain.
    const std::optional<std::int32_t> connected = library_.connect(connector, drivers, params);
    if (!connected) {
        v.crash(library_.failure);
        return false;
    }
    // Read before the disconnect below, which might change it.
    const std::optional<std::string> message = library_.message(connector);
    if (!message) {
        v.crash(library_.failure);
        return false;
    }
    if (*connected != 0) {
        v.warn("Connect " + how + " connected (" + quotedText(*message) + ")");
        library_.disconnect(connector);
    } else if (message->empty()) {
        v.warn("Connect " + how + " gave 0 without a message");
    } else if (!secret.empty() && message->find(secret) != std::string::npos) {
        v.warn("Connect " + how + ": the message shows the password");
    }
    return true;
}

// A failure, then a success on the same connector: the failure has a message, and the success does not
// show it again. Twice: with the OTHER statement, then with the SELECT.
void Run::checkFailureMessage(std::int32_t connector)
{
    Verdict &v = verdict("last-error");
    bool crashed = false;
    // Provokes a failure with an empty text and returns its message. No value means either a
    // crash, which also sets crashed, or a library that accepted the empty text; only the crash
    // ends the check.
    const auto failure = [&]() -> std::optional<std::string> {
        const std::optional<std::int32_t> affected = library_.execSql(connector, "");
        const std::optional<std::string> message = affected ? library_.message(connector) : std::nullopt;
        if (!affected || !message) {
            v.crash(library_.failure);
            crashed = true;
            return std::nullopt;
        }
        if (*affected != -1)
            return std::nullopt; // the library ran an empty text: no failure to read
        if (message->empty())
            v.warn("no message after ExecSQL of an empty text gave -1");
        return message;
    };
    // Only an identical text that is not empty counts as left over. If the failure said "no text",
    // a success that still shows "no text" fails, while an empty or different message passes.
    const auto stale = [](const std::optional<std::string> &before, const std::string &after) {
        return before && !before->empty() && *before == after;
    };
    const std::optional<std::string> first = failure();
    if (crashed)
        return;
    if (!connectedWithSettings_) {
        v.pass(first ? "a message after a failure (" + quotedText(*first) + "); after a success not tried without a database"
                     : "after a success not tried without a database");
        return;
    }
    int successes = 0;
    if (hasStatement(settings_->other)) {
        std::string after;
        // The message is the one checkOther read right after the statement. A statement that
        // failed shows nothing about leftovers, so it is not counted.
        if (checkOther(connector, after)) {
            ++successes;
            if (stale(first, after))
                v.fail("after a successful ExecSQL the message is still the earlier failure's " + quotedText(*first));
        }
    } else {
        verdict("other-statement").skip("sqlother.txt holds no statement");
    }
    // A fresh failure is needed because the OTHER statement may have replaced the first message,
    // and comparing with an older text would miss a leftover.
    const std::optional<std::string> second = failure();
    if (crashed)
        return;
    if (hasStatement(settings_->select)) {
        // One row is enough, as only the success and the message after it matter here.
        const SelectOutcome select = library_.select(connector, settings_->select, 1, -1, false);
        noteSelect(select, library_.failure);
        const std::optional<std::string> after = select.returned ? library_.message(connector) : std::nullopt;
        if (!select.returned || !after) {
            v.crash(library_.failure);
        } else if (select.result >= 0) {
            ++successes;
            if (stale(second, *after))
                v.fail("after a successful ExecSelect the message is still the earlier failure's " + quotedText(*second));
        }
    }
    v.pass(successes == 0 ? "a message after a failure; no successful statement to look at after it"
                          : "a message after a failure, and none left over after a success");
}

} // namespace ConnectorCheck::Detail
