// libFuzzer target for what the reference library reads from the user: the driver and parameter lines of
// a connection, and the start of a statement's text. The input's first line picks what the rest is; every
// line after it is a driver line, a parameter line or (after a line "--") the statement. What must hold:
// - the driver chosen does not depend on the case of the names and values;
// - no message ever quotes the password; a port read is the number written;
// - an ODBC connection string that is built reads back, whether its reader knows braces or cuts at every ';',
//   as one attribute per line: DSN or Driver first, the password whole;
// - the statement's first word is one of its words, in capitals; a text of nothing to run has none; a
//   comment in front changes nothing; it writes when one of its words is INSERT, UPDATE, DELETE or MERGE.
#include "ConnectionLines.h"
#include "OdbcConnectionString.h"
#include "StatementText.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void fail(const char *what, const std::string &detail = {})
{
    std::fprintf(stderr, "connection_fuzz: %s %s\n", what, detail.c_str());
    std::abort();
}

std::string upper(std::string_view text)
{
    std::string result(text);
    for (char &c : result)
        c = asciiUpper(c);
    return result;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// What mentionsWriting promises, the long way.
bool holdsWritingWord(std::string_view sql)
{
    const auto isWordCharacter = [](char c) { return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '_'; };
    std::string word;
    for (std::size_t i = 0; i <= sql.size(); ++i) {
        if (i < sql.size() && isWordCharacter(sql[i])) {
            word += asciiUpper(sql[i]);
            continue;
        }
        if (word == "INSERT" || word == "UPDATE" || word == "DELETE" || word == "MERGE")
            return true;
        word.clear();
    }
    return false;
}

void checkStatement(std::string_view sql)
{
    const std::string capitals = upper(sql);
    for (SqlComments comments : {SqlComments::Plain, SqlComments::Hash, SqlComments::Nesting}) {
        const char *const end = sql.data() + sql.size();
        bool unterminated = false;
        const char *past = skipBlanksAndComments(sql.data(), end, comments, &unterminated);
        if (past < sql.data() || past > end)
            fail("skipping comments went out of the text");
        if (unterminated && past != end)
            fail("an open comment did not reach the end");
        const std::string keyword = leadingKeyword(sql, comments);
        for (char c : keyword)
            if (c < 'A' || c > 'Z')
                fail("the first word is not in capitals", keyword);
        if (!keyword.empty() && capitals.find(keyword) == std::string::npos)
            fail("the first word is none of the text's", keyword);
        if (leadingKeyword(std::string("/**/ ") + std::string(sql), comments) != keyword)
            fail("a comment in front changed the first word", keyword);
        const bool nothing = holdsNoStatement(sql, comments);
        if (nothing && !keyword.empty())
            fail("a text with nothing to run has a first word", keyword);
        const bool query = startsAsQuery(sql, comments);
        if (query != (keyword == "SELECT" || keyword == "VALUES" || keyword == "TABLE" || keyword == "SHOW"
                      || (keyword == "WITH" && !holdsWritingWord(sql))))
            fail("a statement is taken for a query, or not, against its first word", keyword);
    }
    if (mentionsWriting(sql) != holdsWritingWord(sql))
        fail("writing words are missed or made up");
}

void checkOdbc(const std::vector<std::string> &lines, const std::string &password)
{
    std::string message;
    const std::optional<ConnectionSettings> settings = readOdbcParameters(lines, message);
    if (!settings) {
        if (message.empty())
            fail("ODBC parameters refused, and no reason given");
        if (message.find(password) != std::string::npos)
            fail("an ODBC message quotes the password", message);
        return;
    }
    // Read back as a driver manager does: a value in braces ends at a '}' that is not doubled, any other at ';'.
    const std::string &text = settings->odbcConnectionString;
    std::vector<std::pair<std::string, std::string>> attributes;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t equals = text.find('=', at);
        if (equals == std::string::npos)
            fail("an attribute without '='", text);
        std::string name = text.substr(at, equals - at), value;
        at = equals + 1;
        if (at < text.size() && text[at] == '{') {
            for (++at;; ++at) {
                if (at >= text.size())
                    fail("a brace left open", text);
                if (text[at] == '}' && (at + 1 >= text.size() || text[at + 1] != '}'))
                    break;
                if (text[at] == '}')
                    ++at;
                value += text[at];
            }
            ++at;
            if (at < text.size() && text[at] != ';')
                fail("something after a value in braces", text);
        } else {
            const std::size_t end = std::min(text.find(';', at), text.size());
            value = text.substr(at, end - at);
            at = end;
        }
        if (at < text.size())
            ++at; // the ';'
        attributes.emplace_back(std::move(name), std::move(value));
    }
    // A reader that cuts at every ';' finds as many.
    std::size_t cuts = 1;
    for (char c : text)
        cuts += c == ';';
    if (cuts != attributes.size())
        fail("a ';' inside a value", text);
    if (attributes.empty() || (attributes[0].first != "DSN" && attributes[0].first != "Driver"))
        fail("the string does not begin with DSN or Driver", text);
    std::size_t chosen = 0, passwords = 0;
    for (const auto &[name, value] : attributes) {
        chosen += sameTextIgnoringCase(name, "DSN") || sameTextIgnoringCase(name, "Driver");
        if (sameTextIgnoringCase(name, "PWD") || sameTextIgnoringCase(name, "Password")) {
            ++passwords;
            if (value != password)
                fail("the password does not read back whole");
        }
    }
    if (chosen != 1 || passwords != 1)
        fail("not one data source or driver and one password", text);
}

void checkConnection(const std::vector<std::string> &driverLines, const std::vector<std::string> &paramLines)
{
    std::string message;
    const std::optional<DatabaseKind> kind = chooseDriver(driverLines, message);
    if (!kind && message.empty())
        fail("no driver chosen, and no reason given");
    std::vector<std::string> upperLines;
    for (const std::string &line : driverLines)
        upperLines.push_back(upper(line));
    std::string upperMessage;
    if (chooseDriver(upperLines, upperMessage) != kind)
        fail("the driver chosen depends on the case of the lines");

    // The password goes first, so that it is the one read.
    static const std::string password = "\x7F" "secret\x7F";
    std::vector<std::string> lines{"Password=" + password};
    lines.insert(lines.end(), paramLines.begin(), paramLines.end());
    std::string portValue;
    bool portSeen = false;
    for (const std::string &line : lines) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string_view name(line.data(), equals);
        while (!name.empty() && isBlank(name.front()))
            name.remove_prefix(1);
        while (!name.empty() && isBlank(name.back()))
            name.remove_suffix(1);
        if (!portSeen && sameTextIgnoringCase(name, "Port")) {
            portSeen = true;
            portValue = line.substr(equals + 1);
        }
    }
    checkOdbc(lines, password);
    for (DatabaseKind database : {DatabaseKind::Sqlite, DatabaseKind::MariaDb, DatabaseKind::Postgres}) {
        std::string why;
        const std::optional<ConnectionSettings> settings = readParameters(lines, database, why);
        if (!settings) {
            if (why.empty())
                fail("parameters refused, and no reason given");
            if (why.find(password) != std::string::npos && portValue.find(password) == std::string::npos)
                fail("a message quotes the password", why);
            continue;
        }
        if (settings->password != password)
            fail("the first password line is not the one read");
        for (const std::string *value : {&settings->hostName, &settings->database, &settings->userName})
            if (!value->empty() && (isBlank(value->front()) || isBlank(value->back())))
                fail("a value keeps the blanks around it", *value);
        if (database == DatabaseKind::Sqlite) {
            if (settings->port != 0)
                fail("a file database has a port");
            continue;
        }
        std::string_view written = portValue;
        while (!written.empty() && isBlank(written.front()))
            written.remove_prefix(1);
        while (!written.empty() && isBlank(written.back()))
            written.remove_suffix(1);
        const std::size_t digits = written.size();
        unsigned long number = 0;
        for (char c : written) {
            if (c < '0' || c > '9' || number > 1000000)
                fail("a port that is no number, or too long a one, was taken", portValue);
            number = number * 10 + static_cast<unsigned long>(c - '0');
        }
        if (settings->port != number || number > 65535 || digits > 5)
            fail("the port read is not the number written", portValue);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    std::vector<std::string> driverLines;
    std::vector<std::string> paramLines;
    // Lines up to "--" alternate between driver and parameter lines, as their first byte says.
    std::size_t at = 0;
    while (at < input.size()) {
        const std::size_t lineEnd = std::min(input.find('\n', at), input.size());
        const std::string_view line = input.substr(at, lineEnd - at);
        at = lineEnd + 1;
        if (line == "--")
            break;
        if (!line.empty() && (static_cast<unsigned char>(line.front()) & 1))
            paramLines.emplace_back(line.substr(1));
        else
            driverLines.emplace_back(line.empty() ? line : line.substr(1));
    }
    checkConnection(driverLines, paramLines);
    // The statement: what follows "--", or the whole input when there is none.
    checkStatement(at < input.size() ? input.substr(at) : input);
    return 0;
}
