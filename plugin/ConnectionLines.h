// Reading the driver and parameter lines ("Name=Value") that come before a Connect.
//
// Driver table — which database a set of driver lines means. Names and values are matched without regard
// to case; for LibraryName only the file name counts (the part after the last '\' or '/'):
//
//   database        DriverName=          GetDriverFunc=                            LibraryName= file name
//   SQLite          SQLite, SQLite3      getSQLDriverSQLITE, getSQLDriverSQLITE3   sqlite3.dll, dbxsqlite.dll,
//                                                                                  libsqlite3.so
//   MariaDB/MySQL   MariaDB, MySQL       getSQLDriverDBX4Mysql, getSQLDriverMYSQL, dbx4mysql.dll, dbxmys.dll,
//                                        getSQLDriverMARIADB                       dbxmysql.dll, libmariadb.so,
//                                                                                  libmysqlclient.so
//   PostgreSQL      PostgreSQL, Postgres getSQLDriverPOSTGRESQL, getSQLDriverPG    dbxpg.dll, dbxpgsql.dll,
//                                                                                  libpq.dll, libpq.so
//   ODBC            ODBC                 getSQLDriverODBC                          odbc32.dll, libodbc.so
//
// A DriverName line decides on its own, so it can simply be added in front of the console's default lines.
// Without one, every non-empty GetDriverFunc and LibraryName value must be in the table and name the same
// database; the console's default lines therefore mean MariaDB/MySQL. Other driver lines (VendorLib, ...)
// are ignored.
//
// Parameter lines: HostName, Database, User_Name, Password and Port are used; every other name is accepted
// and ignored. The first line of a name counts. Blank lines are skipped.
//
// For ODBC the parameter lines are the attributes of the connection string instead (OdbcConnectionString.h):
// DSN or Driver, User_Name and Password (sent as UID and PWD), and whatever else the ODBC driver reads.
#pragma once

#include <optional>
#include <string>
#include <vector>

enum class DatabaseKind { Sqlite, MariaDb, Postgres, Odbc };

// The name a message uses for the database.
const char *databaseName(DatabaseKind kind);

struct ConnectionSettings {
    std::string hostName;
    std::string database;
    std::string userName;
    std::string password; // never copied into a message
    unsigned port = 0;    // 0: the client library's default
    // ODBC only: the connection string made from the parameter lines (it holds the password), and what it
    // names for a message: the data source or the driver.
    std::string odbcConnectionString;
    std::string odbcTarget;
};

// The database the driver lines mean, or nothing with the reason in `message`.
std::optional<DatabaseKind> chooseDriver(const std::vector<std::string> &driverLines, std::string &message);

// The settings the parameter lines give for a database of `kind`, or nothing with the reason in `message`.
// A message never quotes a parameter line, as it might hold a password.
std::optional<ConnectionSettings> readParameters(const std::vector<std::string> &paramLines, DatabaseKind kind,
                                                std::string &message);
