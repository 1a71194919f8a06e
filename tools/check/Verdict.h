// What every check of the connector checker shares: the list of checks in the order they are reported,
// the verdict a check builds up, and the texts its reasons are made of.
#pragma once

#include "ConnectorCheck.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace ConnectorCheck::Detail {

// The checks in the order they are reported.
inline constexpr std::array<std::pair<const char *, const char *>, 17> CheckList = {{
    {"load", "the library loads"},
    {"entry-points", "the ten entry points are exported"},
    {"version", "the version resource reduces to the required version"},
    {"create-free", "CreateConnector numbers are positive and distinct; FreeConnector gives 1"},
    {"unknown-connector", "a number never created or already freed: no crash, the failure value, a message"},
    {"connect-empty", "Connect with no driver or parameter lines fails with a message"},
    {"connect-no-equals", "Connect with a line without '=' fails with a message"},
    {"connect-wrong-password", "Connect with a wrong password fails with a message"},
    {"connect", "Connect with the settings folder's lines"},
    {"select-count", "ExecSelect gives the number of rows it delivered"},
    {"max-rows", "ExecSelect delivers at most maxRows rows"},
    {"key-field", "ExecSelect delivers only the key field, and nothing past the last field"},
    {"rows-in-select", "rows come only during ExecSelect, on the calling thread"},
    {"last-error", "GetLastError: a message after a failure, none left over after a success"},
    {"other-statement", "ExecSQL runs the OTHER statement"},
    {"rounds", "rounds of create, connect, select, free keep memory and open files level"},
    {"call-times", "no call takes longer than the window can wait"},
}};

// Texts of the library quoted in a reason: one line, and short.
std::string quotedText(std::string_view text);
// "1 row", "2 rows".
std::string countText(std::uint64_t count, const char *one, const char *many);
// A size in MiB with two decimals.
std::string mebibytes(std::int64_t bytes);
// The field of a row (fields are separated by tabs); empty past the last.
std::string fieldOf(const std::string &row, std::size_t field);
// A connect parameter line that sets the password.
bool isPasswordLine(const std::string &line);
// Whether a settings file's text holds anything to run.
bool hasStatement(const std::string &text);

// The worst finding of a check, with how many more findings as bad it had.
class Verdict {
public:
    void add(Status status, std::string reason)
    {
        touched_ = true;
        if (status == Status::Pass) {
            if (status_ == Status::Pass && reason_.empty())
                reason_ = std::move(reason);
            return;
        }
        if (status_ == Status::Pass || status_ == Status::Skip || rank(status) > rank(status_)) {
            status_ = status;
            reason_ = std::move(reason);
            more_ = 0;
        } else if (status == status_ && !crashed_) {
            ++more_;
        }
    }
    void fail(std::string reason) { add(Status::Fail, std::move(reason)); }
    // A crash or an exception out of the library: a failure that goes before any wrong value as the reason.
    void crash(std::string reason)
    {
        touched_ = true;
        if (!crashed_) {
            crashed_ = true;
            status_ = Status::Fail;
            reason_ = std::move(reason);
            more_ = 0;
        } else {
            ++more_;
        }
    }
    void warn(std::string reason) { add(Status::Warn, std::move(reason)); }
    void pass(std::string reason) { add(Status::Pass, std::move(reason)); }
    void skip(std::string reason)
    {
        touched_ = true;
        status_ = Status::Skip;
        reason_ = std::move(reason);
    }
    bool touched() const { return touched_; }
    Status status() const { return status_; }
    std::string reason() const
    {
        if (more_ == 0)
            return reason_;
        return reason_ + " (and " + std::to_string(more_) + " more)";
    }

private:
    static int rank(Status status) { return status == Status::Fail ? 2 : status == Status::Warn ? 1 : 0; }
    Status status_ = Status::Pass;
    std::string reason_;
    int more_ = 0;
    bool touched_ = false;
    bool crashed_ = false;
};

} // namespace ConnectorCheck::Detail
