/*
 * Turns the "Name=Value" lines given before a connect into a database kind and its connection
 * settings. Both entry points split each line into views of the caller's strings and compare names
 * without regard to case. chooseDriver comes first, since readParameters needs the kind it finds:
 * ODBC lines go to a reader of their own, the others fill a small table of fields. Failure is an
 * empty optional with the reason in `message`; on success `message` is left as it was.
 */
#include "ConnectionLines.h"

#include "AsciiText.h"
#include "OdbcConnectionString.h"

#include <algorithm>
#include <string_view>

namespace {

std::string_view trimmed(std::string_view text)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Both parts are views into the text that was split, so a Line must not outlive that string.
struct Line {
    std::string_view name;
    std::string_view value;
};

// Splits at the first '='; the name is trimmed, the value kept as it stands (a password may have spaces).
std::optional<Line> splitLine(std::string_view line)
{
    const auto equals = line.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    // Only the first '=' separates: "Password= a=b" gives the name "Password" and the value "
    // a=b". With '=' as the last character, the value is an empty view.
    return Line{trimmed(line.substr(0, equals)), line.substr(equals + 1)};
}

struct TableEntry {
    DatabaseKind kind;
    std::vector<std::string_view> driverNames;
    std::vector<std::string_view> driverFunctions;
    std::vector<std::string_view> libraryFiles;
};

const std::vector<TableEntry> &driverTable()
{
    // Built on the first call and kept until the program ends. The views refer to string literals,
    // so they stay valid. No text stands under two databases, so the order of the entries does not
    // affect a lookup.
    static const std::vector<TableEntry> table = {
        {DatabaseKind::Sqlite,
         {"SQLite", "SQLite3"},
         {"getSQLDriverSQLITE", "getSQLDriverSQLITE3"},
         {"sqlite3.dll", "dbxsqlite.dll", "libsqlite3.so"}},
        {DatabaseKind::MariaDb,
         {"MariaDB", "MySQL"},
         {"getSQLDriverDBX4Mysql", "getSQLDriverMYSQL", "getSQLDriverMARIADB"},
         {"dbx4mysql.dll", "dbxmys.dll", "dbxmysql.dll", "libmariadb.so", "libmysqlclient.so"}},
        {DatabaseKind::Postgres,
         {"PostgreSQL", "Postgres"},
         {"getSQLDriverPOSTGRESQL", "getSQLDriverPG"},
         {"dbxpg.dll", "dbxpgsql.dll", "libpq.dll", "libpq.so"}},
        {DatabaseKind::Odbc, {"ODBC"}, {"getSQLDriverODBC"}, {"odbc32.dll", "libodbc.so"}},
    };
    return table;
}

using Column = std::vector<std::string_view> TableEntry::*;

// `column` selects which of an entry's lists is searched. The whole value must match: "libpq.so.5"
// is not found by "libpq.so", and an empty value finds nothing.
std::optional<DatabaseKind> lookUp(Column column, std::string_view value)
{
    for (const TableEntry &entry : driverTable())
        for (std::string_view known : entry.*column)
            if (sameTextIgnoringCase(known, value))
                return entry.kind;
    return std::nullopt;
}

std::string_view fileNamePart(std::string_view path)
{
    // Both separators count on every system: "C:\db/libpq.dll" gives "libpq.dll". A path ending in
    // a separator gives an empty name, which the table does not hold.
    const auto slash = path.find_last_of("\\/");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

const char *databaseName(DatabaseKind kind)
{
    switch (kind) {
    case DatabaseKind::Sqlite: return "SQLite";
    case DatabaseKind::MariaDb: return "MariaDB/MySQL";
    case DatabaseKind::Postgres: return "PostgreSQL";
    case DatabaseKind::Odbc: return "ODBC";
    }
    return "?";
}

std::optional<DatabaseKind> chooseDriver(const std::vector<std::string> &driverLines, std::string &message)
{
    std::optional<DatabaseKind> chosen;
    std::string chosenBy;
    // This pass runs over all the lines first, so a DriverName line wins even when it stands last.
    // The first one settles the matter: an unknown or empty value fails here without a look at the
    // other lines.
    for (const std::string &text : driverLines) {
        const auto line = splitLine(text);
        if (!line || !sameTextIgnoringCase(line->name, "DriverName"))
            continue;
        const std::string_view value = trimmed(line->value);
        if (auto kind = lookUp(&TableEntry::driverNames, value))
            return kind;
        message = "unknown driver: DriverName=" + std::string(value)
            + " (known: SQLite, MariaDB, MySQL, PostgreSQL, ODBC)";
        return std::nullopt;
    }

    for (const std::string &text : driverLines) {
        const auto line = splitLine(text);
        if (!line)
            continue;
        const std::string_view value = trimmed(line->value);
        std::optional<DatabaseKind> kind;
        if (sameTextIgnoringCase(line->name, "GetDriverFunc")) {
            if (value.empty())
                continue;
            kind = lookUp(&TableEntry::driverFunctions, value);
        } else if (sameTextIgnoringCase(line->name, "LibraryName")) {
            if (value.empty())
                continue;
            kind = lookUp(&TableEntry::libraryFiles, fileNamePart(value));
        } else {
            continue;
        }
        const std::string shown = std::string(line->name) + "=" + std::string(value);
        if (!kind) {
            message = "unknown driver: " + shown + " is not in the driver table";
            return std::nullopt;
        }
        // GetDriverFunc=getSQLDriverMYSQL followed by LibraryName=libpq.so ends here, as MariaDb
        // and Postgres differ. Lines that agree pass, and `chosenBy` then holds the latest of them
        // for the message.
        if (chosen && *chosen != *kind) {
            message = "the driver lines disagree: " + chosenBy + " means " + databaseName(*chosen) + ", " + shown
                + " means " + databaseName(*kind) + "; a DriverName line decides";
            return std::nullopt;
        }
        chosen = kind;
        chosenBy = shown;
    }
    if (!chosen)
        message = "no driver named: add a line DriverName=SQLite, MariaDB, MySQL, PostgreSQL or ODBC";
    return chosen;
}

std::optional<ConnectionSettings> readParameters(const std::vector<std::string> &paramLines, DatabaseKind kind,
                                                std::string &message)
{
    if (kind == DatabaseKind::Odbc)
        return readOdbcParameters(paramLines, message);
    ConnectionSettings settings;
    std::string port;
    struct Field {
        const char *name;
        std::string *value;
        bool seen;
    };
    // The port is collected as text, because it can be checked only once the lines are read.
    Field fields[] = {{"HostName", &settings.hostName, false},
                      {"Database", &settings.database, false},
                      {"User_Name", &settings.userName, false},
                      {"Password", &settings.password, false},
                      {"Port", &port, false}};
    for (std::size_t index = 0; index < paramLines.size(); ++index) {
        const std::string &text = paramLines[index];
        if (trimmed(text).empty())
            continue;
        const auto line = splitLine(text);
        if (!line) {
            // The number counts from 1 and includes blank lines, so it matches the line's place in
            // the list.
            message = "parameter line " + std::to_string(index + 1) + " has no '=': write it as Name=Value";
            return std::nullopt;
        }
        for (Field &field : fields) {
            // `seen` is needed because an empty value counts too: "Database=" followed by
            // "Database=shop" leaves the database empty.
            if (!field.seen && sameTextIgnoringCase(line->name, field.name)) {
                field.seen = true;
                *field.value = std::string(line->value);
                break;
            }
        }
    }
    // Blanks around a value are no part of it (a name typed as "Database = shop"), except in a password.
    for (std::string *value : {&settings.hostName, &settings.database, &settings.userName})
        *value = std::string(trimmed(*value));

    // A file database has no port: its Port line is ignored like any other name it does not read.
    const std::string_view portText = kind == DatabaseKind::Sqlite ? std::string_view() : trimmed(port);
    // A missing or blank port skips the check and leaves settings.port at 0.
    if (!portText.empty()) {
        unsigned number = 0;
        // At most five digits keeps the sum below at 99999 or less, so it cannot overflow. "70000"
        // passes here and fails the range check; "-1" and "000080" fail here, while "00080" gives
        // 80.
        bool valid = portText.size() <= 5
            && std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (valid) {
            for (char c : portText)
                number = number * 10 + static_cast<unsigned>(c - '0');
            valid = number <= 65535;
        }
        if (!valid) {
            message = "Port=" + std::string(portText) + " is not a port number (0 to 65535)";
            return std::nullopt;
        }
        settings.port = number;
    }
    return settings;
}
