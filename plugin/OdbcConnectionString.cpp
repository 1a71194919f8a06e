/*
 * Turns the user's Name=Value lines into connection settings, or into a message about the first
 * thing that is wrong. Each line is split, its name checked and given a role, and its value
 * checked and stored by that role. Only after the last line is the string put together, so the
 * order of the lines does not decide where DSN or Driver, UID and PWD stand. The helpers work on
 * views into the caller's text; what must outlast a line is copied into strings.
 */
#include "OdbcConnectionString.h"

#include "AsciiText.h"

#include <algorithm>
#include <string_view>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Returns a view into the same characters, so it is valid only as long as the text behind it.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// A blank counts here, but a tab does not. The caller passes trimmed names, so a blank can only
// stand inside one.
bool isNameCharacter(char c)
{
    return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == ' ';
}

// Why `name` cannot be an attribute's name, or empty when it can.
std::string whyNotAName(std::string_view name)
{
    // Must come first: front() below needs at least one character.
    if (name.empty())
        return "has no name before its '='";
    if (!isAsciiLetter(name.front()) || !std::all_of(name.begin(), name.end(), isNameCharacter))
        return "has a name that is no ODBC attribute name (letters, digits, '_' and blanks inside, beginning with "
               "a letter)";
    if (sameTextIgnoringCase(name, "FILEDSN"))
        return "names a file data source (FILEDSN), which would take the driver from a file: name a DSN or a "
               "Driver instead";
    if (sameTextIgnoringCase(name, "SAVEFILE"))
        return "asks for SAVEFILE, which would write the connection string, password and all, into a file";
    return {};
}

// The attribute as it goes into the string. The value holds no ';' (refused before).
std::string attribute(std::string_view name, std::string_view value)
{
    std::string text(name);
    text += '=';
    // `value` must not be empty, as front() and back() are read here; the callers leave empty
    // values out.
    const bool braced = value.find_first_of("{}") != std::string_view::npos || isBlank(value.front())
        || isBlank(value.back());
    if (!braced)
        return text.append(value);
    text += '{';
    // A '}' inside braces is doubled so that it does not end the value: a}b becomes {a}}b}, while
    // a{b becomes {a{b}.
    for (char c : value) {
        text += c;
        if (c == '}')
            text += '}';
    }
    text += '}';
    return text;
}

// Where an attribute's value lands: the names the library reads itself, and the rest.
enum class Role { DataSource, Driver, User, Password, Other };

// Both spellings of the user and of the password give one role, which lets the caller store them
// alike and notice when both are given.
Role roleOf(std::string_view name)
{
    if (sameTextIgnoringCase(name, "DSN"))
        return Role::DataSource;
    if (sameTextIgnoringCase(name, "Driver"))
        return Role::Driver;
    if (sameTextIgnoringCase(name, "User_Name") || sameTextIgnoringCase(name, "UID"))
        return Role::User;
    if (sameTextIgnoringCase(name, "Password") || sameTextIgnoringCase(name, "PWD"))
        return Role::Password;
    return Role::Other;
}

} // namespace

std::optional<ConnectionSettings> readOdbcParameters(const std::vector<std::string> &paramLines,
                                                     std::string &message)
{
    ConnectionSettings settings;
    std::string dataSource, driver;
    std::vector<std::string> seen;            // the names so far, as the string spells them
    std::vector<std::string> otherAttributes; // after DSN or Driver, UID and PWD
    for (std::size_t index = 0; index < paramLines.size(); ++index) {
        const std::string &text = paramLines[index];
        if (trimmed(text).empty())
            continue;
        // Counted from 1 and with the blank lines included, so the number matches the line as the
        // user sees it.
        const std::string lineName = "parameter line " + std::to_string(index + 1);
        // Only the first '=' splits, so PWD=a=b gives the value a=b.
        const auto equals = text.find('=');
        if (equals == std::string::npos) {
            message = lineName + " has no '=': write it as Name=Value";
            return std::nullopt;
        }
        const std::string_view name = trimmed(std::string_view(text).substr(0, equals));
        if (const std::string why = whyNotAName(name); !why.empty()) {
            message = lineName + " " + why;
            return std::nullopt;
        }
        const Role role = roleOf(name);
        // User_Name and UID both become UID here, and Password and PWD become PWD, so giving one
        // of each is caught as a repeat. Other names keep their own spelling and are compared
        // without regard to case.
        const std::string_view spelled = role == Role::User ? "UID" : role == Role::Password ? "PWD" : name;
        for (const std::string &earlier : seen) {
            if (sameTextIgnoringCase(earlier, spelled)) {
                message = lineName + " gives " + std::string(name) + " a second time"
                    + (spelled != name ? " (as " + std::string(spelled) + ")" : std::string()) + ": give it once";
                return std::nullopt;
            }
        }
        // Recorded before the value is looked at, so even an empty one uses up its name: DSN=
        // followed by DSN=x is refused.
        seen.emplace_back(spelled);
        const std::string_view written = std::string_view(text).substr(equals + 1);
        // Blanks around a password may belong to it, so they stay; attribute() then puts it in
        // braces.
        const std::string_view value = role == Role::Password ? written : trimmed(written);
        if (value.find(';') != std::string_view::npos) {
            message = lineName + " (" + std::string(name) + ") holds a ';', which an ODBC driver may read as the "
                + "start of another attribute: the value is refused";
            return std::nullopt;
        }
        switch (role) {
        case Role::DataSource: dataSource = value; break;
        case Role::Driver: driver = value; break;
        case Role::User: settings.userName = value; break;
        case Role::Password: settings.password = value; break;
        case Role::Other:
            if (!value.empty())
                otherAttributes.push_back(attribute(name, value));
            break;
        }
    }
    // An empty value counts as not given: DSN= beside Driver=X passes this check and connects by
    // driver.
    if (!dataSource.empty() && !driver.empty()) {
        message = "ODBC: the parameter lines name both a data source (DSN) and a driver (Driver): name one";
        return std::nullopt;
    }
    if (dataSource.empty() && driver.empty()) {
        message = "ODBC: the parameter lines name no data source and no driver: add a line DSN=<data source> or "
                  "Driver=<ODBC driver>";
        return std::nullopt;
    }
    // A reference into `settings`, so everything appended below lands in the result directly.
    std::string &text = settings.odbcConnectionString;
    if (!dataSource.empty()) {
        text = attribute("DSN", dataSource);
        settings.odbcTarget = "data source " + dataSource;
    } else {
        text = attribute("Driver", driver);
        settings.odbcTarget = "driver " + driver;
    }
    if (!settings.userName.empty())
        text += ";" + attribute("UID", settings.userName);
    if (!settings.password.empty())
        text += ";" + attribute("PWD", settings.password);
    // These were formatted when their lines were read and follow in that order: Driver=X, UID=me
    // and Database= a.db give Driver=X;UID=me;Database=a.db.
    for (const std::string &other : otherAttributes)
        text += ";" + other;
    return settings;
}
