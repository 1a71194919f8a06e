// The checks with the settings folder's database: connect, the SELECT's rows, the OTHER statement.
#include "CheckRun.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace ConnectorCheck::Detail {

// Every ExecSelect's result against the rows it delivered, wherever it ran.
void Run::noteSelect(const SelectOutcome &select, const std::string &failure)
{
    // Collects one verdict over the SELECT calls of several checks, so callers pass each outcome
    // here before they judge it themselves. A result of 5 with 4 rows delivered fails; a result of
    // -1 is a reported failure, and its rows are not compared.
    Verdict &v = verdict("select-count");
    v.pass(std::string()); // tried: the reason is given at the end
    if (!select.returned) {
        // A crash counts here only when its text quotes the settings' SELECT. A crash in a probe
        // with an empty text stays with the check that made it.
        if (!withDatabase() || failure.find(quotedText(settings_->select)) == std::string::npos)
            return; // reported by the check that made the call
        v.fail(failure);
        return;
    }
    ++selectsCounted_;
    if (select.result < -1)
        v.fail("ExecSelect gave " + std::to_string(select.result) + ", neither a count nor -1");
    else if (select.result >= 0 && static_cast<std::uint64_t>(select.result) != select.delivered)
        v.fail("ExecSelect gave " + std::to_string(select.result) + " but delivered "
               + countText(select.delivered, "row", "rows"));
}

void Run::skipDatabaseChecks(const std::string &why)
{
    // The list includes checks that may already have a verdict when this is called, such as the
    // failed connect itself, so it counts on skip leaving an earlier verdict in place.
    for (const char *id : {"connect-wrong-password", "connect", "max-rows", "key-field", "other-statement"})
        verdict(id).skip(why);
}

void Run::checkDatabase(std::int32_t connector)
{
    // Tried first, while the connector has no connection from the settings that could hide the
    // effect of the wrong password.
    checkWrongPassword(connector);
    Verdict &v = verdict("connect");
    const std::optional<std::int32_t> connected = library_.connect(connector, settings_->driverLines, settings_->paramLines);
    if (!connected) {
        v.crash(library_.failure);
        skipDatabaseChecks("Connect crashed");
        return;
    }
    const std::optional<std::string> message = library_.message(connector);
    if (!message) {
        v.crash(library_.failure);
        return;
    }
    // Any result other than 0 is taken as connected.
    if (*connected == 0) {
        v.fail("Connect gave 0: " + quotedText(*message));
        skipDatabaseChecks("Connect with the settings failed");
        return;
    }
    v.pass("connected: " + quotedText(*message));
    // checkFailureMessage and checkRounds read this flag to decide whether they may use the
    // database, so it is set only once Connect and the message call have both succeeded.
    connectedWithSettings_ = true;
    if (!hasStatement(settings_->select))
        for (const char *id : {"max-rows", "key-field"})
            verdict(id).skip("sqlselect.txt holds no statement");
    else
        checkSelect(connector);
}

void Run::checkWrongPassword(std::int32_t connector)
{
    Verdict &v = verdict("connect-wrong-password");
    std::vector<std::string> params = settings_->paramLines;
    // Only the first password line is altered; the other lines stay as the settings give them, so
    // that the password is the one thing wrong.
    const auto line = std::find_if(params.begin(), params.end(), isPasswordLine);
    if (line == params.end()) {
        v.skip("sqlconnection.txt has no Password line");
        return;
    }
    // Splits at the first '=', so a password that contains '=' is kept whole. "Password=abc" gives
    // "abc" plus the suffix. The suffix makes the value differ from the real one and makes it a
    // distinctive text to look for in the message, even when the password is empty.
    const std::string wrong = line->substr(line->find('=') + 1) + "-not-the-password-duDiruVIZ-check";
    *line = line->substr(0, line->find('=') + 1) + wrong;
    tryFailingConnect(v, connector, settings_->driverLines, params, "with a wrong password", wrong);
    v.pass("gave 0 with a message that does not show the password");
}

void Run::checkSelect(std::int32_t connector)
{
    const std::string &sql = settings_->select;
    // The unlimited run with whole rows is the yardstick: checkMaxRows compares against its row
    // count and checkKeyField against its row texts. They therefore assume that the SELECT gives
    // the same rows in the same order when it is repeated.
    const SelectOutcome all = library_.select(connector, sql, 0, -1, true);
    // Comes before the message call, because library_.failure describes the latest trouble and
    // another call may replace it.
    noteSelect(all, library_.failure);
    const std::optional<std::string> message = library_.message(connector);
    if (!all.returned || !message) {
        for (const char *id : {"max-rows", "key-field"})
            verdict(id).skip("the SELECT crashed");
        return;
    }
    if (all.result == -1) {
        // A failing SELECT is only a warning, as the statement may be at fault and not the
        // library. The checks that need its rows are skipped.
        verdict("select-count").warn("the SELECT failed: " + quotedText(*message));
        for (const char *id : {"max-rows", "key-field"})
            verdict(id).skip("the SELECT failed");
        return;
    }
    // noteSelect has already compared the two numbers. If they differed, its fail has to outlast
    // this pass.
    verdict("select-count").pass("the SELECT gave " + std::to_string(all.result) + " and delivered as many rows");
    figure("select-count", "rows", static_cast<double>(all.delivered));
    checkMaxRows(connector, all.delivered);
    checkKeyField(connector, all);
}

void Run::checkMaxRows(std::int32_t connector, std::uint64_t total)
{
    Verdict &v = verdict("max-rows");
    if (total == 0) {
        v.skip("the SELECT gives no rows");
        return;
    }
    std::vector<std::int32_t> limits = {1};
    // Tries the smallest limit and one just below the total: 5 rows give the limits 1 and 4. With
    // 2 rows the second limit would be 1 again, so it is left out. The cap keeps a huge total
    // within the range of a 32-bit number.
    if (total > 2)
        limits.push_back(static_cast<std::int32_t>(std::min<std::uint64_t>(total - 1, 1u << 30)));
    for (std::int32_t limit : limits) {
        const SelectOutcome limited = library_.select(connector, settings_->select, limit, -1, false);
        noteSelect(limited, library_.failure);
        if (!limited.returned) {
            v.crash(library_.failure);
            continue;
        }
        // With a single row the limit 1 equals the total, so that one row is still expected.
        const std::uint64_t expected = std::min<std::uint64_t>(total, static_cast<std::uint64_t>(limit));
        // Too many rows break the promise and fail. An error or too few rows only warn, because
        // the limit itself was kept.
        if (limited.delivered > static_cast<std::uint64_t>(limit))
            v.fail("maxRows " + std::to_string(limit) + " delivered " + countText(limited.delivered, "row", "rows"));
        else if (limited.result == -1)
            v.warn("maxRows " + std::to_string(limit) + " failed where maxRows 0 gave " + std::to_string(total) + " rows");
        else if (limited.delivered != expected)
            v.warn("maxRows " + std::to_string(limit) + " delivered " + countText(limited.delivered, "row", "rows")
                   + " of the " + std::to_string(total));
    }
    std::string list;
    for (std::int32_t limit : limits)
        list += (list.empty() ? "" : " and ") + std::to_string(limit);
    v.pass("maxRows " + list + " of " + std::to_string(total) + " rows kept");
}

void Run::checkKeyField(std::int32_t connector, const SelectOutcome &all)
{
    Verdict &v = verdict("key-field");
    if (all.rows.empty()) {
        v.skip("the SELECT gives no rows");
        return;
    }
    const std::string &first = all.rows.front();
    // Fields are separated by tabs, so a row with two tabs has three fields. Only the first row is
    // counted, and an empty row counts as one field.
    const std::int32_t fields = static_cast<std::int32_t>(std::count(first.begin(), first.end(), '\t') + 1);
    figure("key-field", "fields", fields);
    const SelectOutcome key = library_.select(connector, settings_->select, 0, 0, true);
    noteSelect(key, library_.failure);
    if (!key.returned) {
        v.crash(library_.failure);
    } else if (key.result == -1) {
        v.fail("keyField 0 failed where keyField -1 gave rows");
    } else {
        // Compares just the rows both runs delivered, which keeps the index within both lists; a
        // difference in number is reported separately below. The first mismatch ends the loop, so
        // one bad column does not give a message for each row.
        const std::size_t compared = std::min(key.rows.size(), all.rows.size());
        for (std::size_t i = 0; i < compared; ++i) {
            const std::string expected = fieldOf(all.rows[i], 0);
            if (key.rows[i] != expected) {
                v.fail("keyField 0 gave row " + std::to_string(i + 1) + " as " + quotedText(key.rows[i]) + ", not its first field "
                       + quotedText(expected));
                break;
            }
        }
        if (key.delivered != all.delivered)
            v.warn("keyField 0 delivered " + countText(key.delivered, "row", "rows") + ", keyField -1 "
                   + std::to_string(all.delivered));
    }
    // keyField counts from 0, so with 3 fields the number 3 is the first one past the end. The
    // largest number shows whether the library copes with an index far outside the row. Either -1
    // with a message or a result without rows is accepted.
    for (const std::int32_t past : {fields, std::numeric_limits<std::int32_t>::max()}) {
        const SelectOutcome beyond = library_.select(connector, settings_->select, 0, past, false);
        noteSelect(beyond, library_.failure);
        const std::optional<std::string> message = beyond.returned ? library_.message(connector) : std::nullopt;
        if (!beyond.returned || !message)
            v.crash(library_.failure);
        else if (beyond.delivered != 0)
            v.fail("keyField " + std::to_string(past) + ", past the last of " + std::to_string(fields) + " fields, delivered "
                   + countText(beyond.delivered, "row", "rows"));
        else if (beyond.result == -1 && message->empty())
            v.warn("keyField " + std::to_string(past) + ", past the last field, gave -1 without a message");
    }
    v.pass("keyField 0 gave the first field alone; keyField " + std::to_string(fields)
           + " (past the last) delivered no rows");
}

// Runs the OTHER statement, once only: it may change the database. True when it succeeded.
bool Run::checkOther(std::int32_t connector, std::string &message)
{
    // Fills message only when both the statement and the message call returned, and the caller
    // reads it only after true. A result of 0 rows affected is a success.
    Verdict &v = verdict("other-statement");
    const std::optional<std::int32_t> affected = library_.execSql(connector, settings_->other);
    const std::optional<std::string> after = affected ? library_.message(connector) : std::nullopt;
    if (!affected || !after) {
        v.crash(library_.failure);
        return false;
    }
    message = *after;
    if (*affected < -1)
        v.fail("ExecSQL gave " + std::to_string(*affected) + ", neither a count nor -1");
    else if (*affected == -1)
        v.warn("the OTHER statement failed: " + quotedText(message));
    else
        v.pass("gave " + std::to_string(*affected) + " rows affected");
    return *affected >= 0;
}

} // namespace ConnectorCheck::Detail
