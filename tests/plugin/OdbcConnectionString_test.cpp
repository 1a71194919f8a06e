// The ODBC connection string the parameter lines make: what goes in, in which form, and what is refused.
#include "OdbcConnectionString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One set of lines that must be accepted. Both expected texts are compared whole, so a changed
// order, spelling or quoting of an attribute fails its row, not just a missing one.
struct Built {
    const char *name;
    std::vector<std::string> lines;
    // The names come out in one spelling however the line wrote them: `dsn=shop` gives `DSN=shop`,
    // and `User_Name` and `uid` both give `UID`.
    std::string connectionString;
    // What is connected to, as a person is to read it: the value appears here without the braces
    // and doubled '}' that the connection string may need.
    std::string target;
};

TEST(OdbcConnectionString, BuildsEachAttributeFromItsLine)
{
    // To trace the quoting: `{a}b{c}` has each '}' doubled, giving `{a}}b{c}}`, and the outer pair
    // then makes `{{a}}b{c}}}`. In `x}Driver=/tmp/evil.so` a single '}' would end the braced value
    // early, and the rest could be read as a second attribute. Values other than the password are
    // trimmed first, which is why `Server= ` counts as empty and is dropped.
    const Built cases[] = {
        {"a data source", {"DSN=shop"}, "DSN=shop", "data source shop"},
        {"a driver and its attributes", {"Driver=SQLite3", "Database=/tmp/a.db"}, "Driver=SQLite3;Database=/tmp/a.db",
         "driver SQLite3"},
        {"the console's user and password names", {"DSN=shop", "User_Name=ann", "Password=s3cret"},
         "DSN=shop;UID=ann;PWD=s3cret", "data source shop"},
        {"ODBC's own user and password names", {"dsn=shop", "uid=ann", "pwd=s3cret"}, "DSN=shop;UID=ann;PWD=s3cret",
         "data source shop"},
        {"data source, user and password first, the rest in order",
         {"Database=shop", "Port=3306", "Server=127.0.0.1", "Password=pw", "Driver=MariaDB Unicode", "User_Name=ann"},
         "Driver=MariaDB Unicode;UID=ann;PWD=pw;Database=shop;Port=3306;Server=127.0.0.1", "driver MariaDB Unicode"},
        {"blanks around names and values go", {"  Driver = SQLite3 ", "", "  ", "Database = my shop.db\t"},
         "Driver=SQLite3;Database=my shop.db", "driver SQLite3"},
        {"a password keeps its blanks, in braces", {"DSN=shop", "Password= pw "}, "DSN=shop;PWD={ pw }",
         "data source shop"},
        {"'=' needs no braces", {"Driver=SQLite3", "Database=/tmp/a=b.db"}, "Driver=SQLite3;Database=/tmp/a=b.db",
         "driver SQLite3"},
        {"braces in a value: in braces, '}' doubled", {"Driver=SQLite3", "Database={a}b{c}"},
         "Driver=SQLite3;Database={{a}}b{c}}}", "driver SQLite3"},
        {"an attribute in a value stays in it", {"DSN=x}Driver=/tmp/evil.so"}, "DSN={x}}Driver=/tmp/evil.so}",
         "data source x}Driver=/tmp/evil.so"},
        {"a password of braces", {"DSN=shop", "PWD=}{}"}, "DSN=shop;PWD={}}{}}}", "data source shop"},
        {"empty values are left out", {"DSN=shop", "User_Name=", "Password=", "Server= "}, "DSN=shop",
         "data source shop"},
        {"a name with blanks inside", {"Driver=SQL Server", "Application Name=duDiruVIZ"},
         "Driver=SQL Server;Application Name=duDiruVIZ", "driver SQL Server"},
    };
    for (const Built &c : cases) {
        SCOPED_TRACE(c.name);
        std::string message;
        const auto settings = readOdbcParameters(c.lines, message);
        // A refused row ends the whole test here, because the lines below dereference the
        // optional; the rows after it are then not run.
        ASSERT_TRUE(settings.has_value()) << message;
        EXPECT_EQ(settings->odbcConnectionString, c.connectionString);
        EXPECT_EQ(settings->odbcTarget, c.target);
    }
}

// The separate fields hold plain values for later use, not the quoted form: the password ` pw `
// stays as typed here, while the connection string carries it as `{ pw }`. The user name loses its
// outer blanks, the password does not.
TEST(OdbcConnectionString, KeepsTheUserAndPasswordForTheSession)
{
    std::string message;
    const auto settings = readOdbcParameters({"DSN=shop", "User_Name= ann ", "Password= pw "}, message);
    ASSERT_TRUE(settings.has_value()) << message;
    EXPECT_EQ(settings->userName, "ann");
    EXPECT_EQ(settings->password, " pw ");
}

struct Refused {
    const char *name;
    std::vector<std::string> lines;
    // Only a part of the message, so the wording around it may change without failing the row.
    std::string messagePart;
};

// Repeats are found after letter case and the two spellings of user and password are levelled, so
// `UID` after `User_Name` is a repeat. The message still quotes the name as the line wrote it and
// counts lines from 1.
TEST(OdbcConnectionString, RefusesWhatCouldAddAnAttributeOrIsAmbiguous)
{
    // The ';' gets this password refused, which makes the message the place where it could leak;
    // the check for `pa;ss` below looks for its beginning.
    const std::string secret = "pa;ss{word}";
    const Refused cases[] = {
        {"';' in a driver's attribute", {"Driver=SQLite3", "Database=/tmp/a.db;LoadExt=/tmp/evil.so"},
         "parameter line 2 (Database) holds a ';'"},
        {"';' even where braces would hold it", {"Driver=SQLite3", "Database={/tmp/a.db;LoadExt=/tmp/evil.so}"},
         "parameter line 2 (Database) holds a ';'"},
        {"';' in the driver's name", {"Driver=SQLite3;Driver=/tmp/evil.so"}, "parameter line 1 (Driver) holds a ';'"},
        {"';' in the data source's name", {"DSN=shop;Driver=/tmp/evil.so"}, "parameter line 1 (DSN) holds a ';'"},
        {"';' in the password", {"DSN=shop", "Password=" + secret}, "parameter line 2 (Password) holds a ';'"},
        {"a data source and a driver", {"DSN=shop", "Driver=/tmp/evil.so"}, "both a data source (DSN) and a driver"},
        {"neither", {"Database=/tmp/a.db", "User_Name=ann"}, "no data source and no driver"},
        {"only blank lines", {"", " "}, "no data source and no driver"},
        {"a name twice", {"DSN=shop", "dsn=other"}, "parameter line 2 gives dsn a second time"},
        {"a driver twice", {"Driver=SQLite3", "DRIVER=/tmp/evil.so"}, "parameter line 2 gives DRIVER a second time"},
        {"the user under both names", {"DSN=shop", "User_Name=ann", "UID=bob"},
         "parameter line 3 gives UID a second time"},
        {"the password under both names", {"DSN=shop", "PWD=a", "Password=b"},
         "parameter line 3 gives Password a second time (as PWD)"},
        {"a name holding ';'", {"Driver=SQLite3", "LoadExt;Database=/tmp/a.db"}, "parameter line 2 has a name that is no"},
        {"a name in braces", {"{Driver}=SQLite3"}, "parameter line 1 has a name that is no"},
        {"a name beginning with a digit", {"DSN=shop", "1st=x"}, "parameter line 2 has a name that is no"},
        {"no name", {"DSN=shop", "=x"}, "parameter line 2 has no name"},
        {"no '='", {"DSN=shop", "Password"}, "parameter line 2 has no '='"},
        {"a file data source", {"FILEDSN=/tmp/evil.dsn"}, "FILEDSN"},
        {"saving the string to a file", {"DSN=shop", "Password=pw", "SaveFile=/tmp/leak.dsn"}, "SAVEFILE"},
    };
    for (const Refused &c : cases) {
        SCOPED_TRACE(c.name);
        std::string message;
        // The result is never dereferenced, so a wrongly accepted row is reported and the
        // remaining rows still run.
        EXPECT_FALSE(readOdbcParameters(c.lines, message).has_value());
        EXPECT_NE(message.find(c.messagePart), std::string::npos) << message;
        EXPECT_EQ(message.find("pa;ss"), std::string::npos) << message;
        // This guards the password of the SaveFile row. The search minds letter case, so a message
        // that names the attribute `PWD` does not trip it.
        EXPECT_EQ(message.find("pw"), std::string::npos) << message;
    }
}

// The library's own reading of the lines: DriverName=ODBC chooses it, and the parameters are then attributes.
TEST(OdbcConnectionString, TheDriverLinesChooseIt)
{
    std::string message;
    const auto kind = chooseDriver({"DriverName=ODBC"}, message);
    ASSERT_TRUE(kind.has_value()) << message;
    EXPECT_EQ(*kind, DatabaseKind::Odbc);
    // The library's file name alone is enough to choose ODBC, with no DriverName line.
    const auto byLibrary = chooseDriver({"LibraryName=C:\\Windows\\System32\\odbc32.dll"}, message);
    ASSERT_TRUE(byLibrary.has_value()) << message;
    EXPECT_EQ(*byLibrary, DatabaseKind::Odbc);
    // The general entry point, given the ODBC kind, must yield the same string that
    // `readOdbcParameters` gives for these two lines in the first table.
    const auto settings = readParameters({"Driver=SQLite3", "Database=/tmp/a.db"}, DatabaseKind::Odbc, message);
    ASSERT_TRUE(settings.has_value()) << message;
    EXPECT_EQ(settings->odbcConnectionString, "Driver=SQLite3;Database=/tmp/a.db");
}

} // namespace
