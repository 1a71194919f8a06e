// One open database connection behind a connector, whatever the database.
#pragma once

#include "ConnectorApi.h"
#include "StatementText.h"

#include <cstdint>
#include <memory>
#include <string>

struct ConnectionSettings;

class Session {
public:
    virtual ~Session() = default;

    // The comments of the database's SQL, for reading a text before it is sent.
    virtual SqlComments comments() const = 0;

    // Neither is called with a text that holds nothing to run (holdsNoStatement).
    // Runs the statement(s) in `sql`. Result: rows affected (for a statement that returns rows: the rows it
    // returned, which are read and dropped), or -1 with the database's message in `message`.
    virtual std::int32_t execute(const std::string &sql, std::string &message) = 0;

    // Runs one query and hands each row's text to `callback` as it is fetched, never holding more than one
    // row. maxRows is 0 (all rows) or above; keyField is -1 (every field) or above. A query with rows past
    // maxRows is stopped where the database allows it rather than read to its end; what ends it then (the
    // stop, or an error in a row past maxRows) does not change the result.
    // Result: rows delivered, or -1 with the message in `message`.
    virtual std::int32_t select(const std::string &sql, std::int32_t maxRows, std::int32_t keyField,
                                QvRowCallback callback, std::string &message) = 0;
};

// Each opens a connection or answers null with the reason in `message`. On success `message` says what
// was connected to. The MariaDB/MySQL and PostgreSQL ones live in driver modules (DriverModule.h).
std::unique_ptr<Session> openSqliteSession(const ConnectionSettings &settings, std::string &message);
