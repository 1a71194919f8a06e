#include "ConnectionLines.h"
#include "DriverModule.h"
#include "RowText.h"
#include "Session.h"
#include "StatementText.h"

#include <errmsg.h>
#include <mysql.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

namespace {

std::int32_t clampToInt32(unsigned long long value)
{
    return value > static_cast<unsigned long long>(INT32_MAX) ? INT32_MAX : static_cast<std::int32_t>(value);
}

// Binary data is told from text by the binary character set (63), which numbers carry too; only the
// string-like types count.
bool isBinary(const MYSQL_FIELD &field)
{
    switch (field.type) {
    case MYSQL_TYPE_BIT:
    case MYSQL_TYPE_GEOMETRY:
        return true;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR:
        return field.charsetnr == 63;
    default:
        return false;
    }
}

// Reads the rest of a streamed result's rows one at a time and drops them; false when the statement failed
// on the way (an error may come in the middle of the rows), with its error in `error` when that is given.
// `count`, when given, grows by the rows read.
bool readToEnd(MYSQL *mysql, MYSQL_RES *rows, std::string *error = nullptr, unsigned long long *count = nullptr)
{
    unsigned long long read = 0;
    while (mysql_fetch_row(rows) != nullptr)
        ++read;
    if (count != nullptr)
        *count += read;
    if (mysql_errno(mysql) == 0)
        return true;
    if (error != nullptr)
        *error = mysql_error(mysql);
    return false;
}

// Reads and drops the further results a stored procedure answers with; false when one of them fails, with
// its error in `error` when that is given.
bool dropFurtherResults(MYSQL *mysql, std::string *error = nullptr)
{
    while (mysql_more_results(mysql)) {
        if (mysql_next_result(mysql) > 0) {
            if (error != nullptr)
                *error = mysql_error(mysql);
            return false;
        }
        if (MYSQL_RES *more = mysql_use_result(mysql)) {
            const bool complete = readToEnd(mysql, more, error);
            mysql_free_result(more);
            if (!complete)
                return false;
        }
    }
    return true;
}

// Holds a streamed result. However the reading ends, an exception from the row callback included, freeing it
// reads whatever rows are left, and the further results of a procedure are read and dropped as well, so that
// the connection is ready for the next statement.
class StreamedResult {
public:
    StreamedResult(MYSQL *mysql, MYSQL_RES *rows) : mysql_(mysql), rows_(rows) {}
    ~StreamedResult()
    {
        free();
        dropFurtherResults(mysql_);
    }
    StreamedResult(const StreamedResult &) = delete;
    StreamedResult &operator=(const StreamedResult &) = delete;

    MYSQL_RES *get() const { return rows_; }
    void free()
    {
        if (rows_ != nullptr)
            mysql_free_result(rows_);
        rows_ = nullptr;
    }

private:
    MYSQL *mysql_;
    MYSQL_RES *rows_;
};

struct ConnectionCloser {
    void operator()(MYSQL *mysql) const { mysql_close(mysql); }
};
using Connection = std::unique_ptr<MYSQL, ConnectionCloser>;

// LOAD DATA LOCAL, should the client ever be asked for a file with the capability on after all: no file is
// opened, and the statement fails with this message.
int refuseLocalFile(void **state, const char *, void *)
{
    *state = nullptr;
    return 1;
}
int readNoLocalFile(void *, char *, unsigned int)
{
    return -1;
}
void endNoLocalFile(void *) {}
int noLocalFileMessage(void *, char *message, unsigned int size)
{
    std::snprintf(message, size, "LOAD DATA LOCAL is switched off in this connector");
    return CR_UNKNOWN_ERROR;
}

// Why the client would read a parameter's value as more than the one setting it is, or nothing. MariaDB
// Connector/C (libmariadb/mariadb_lib.c, 3.3 and later) reads the host given to mysql_real_connect as a
// connection string of name=value settings separated by ';' when it holds ';' or '=' (any client option:
// local_infile, plugin_dir, default_auth, ...), and as the name of a connection plug-in to load when it
// holds "://"; and any host holding ',', however it is given, as a list of hosts, each with its own ":port".
// The user name, the password and the database go to the server as they are, whatever they hold, and the
// port is a number. No message names more than the parameter: a value may be anything.
std::optional<std::string> valueReadAsSeveralSettings(const ConnectionSettings &settings)
{
    const std::string &host = settings.hostName;
    if (host.find_first_of(";=") != std::string::npos)
        return "HostName holds ';' or '=', which the MariaDB client reads as a connection string of several "
               "settings, not as a host name: refused";
    if (host.find("://") != std::string::npos)
        return "HostName holds \"://\", which the MariaDB client reads as the name of a connection plug-in to "
               "load, not as a host name: refused";
    if (host.find(',') != std::string::npos)
        return "HostName holds ',', which the MariaDB client reads as a list of hosts, each with its own port, "
               "not as a host name: refused (give one host, and its port in Port)";
    return std::nullopt;
}

// Opens a connection with the settings; null with the reason in `message`. The session's own connection and
// the short-lived one that stops its statements are made here alike, so both reach the same server the
// same way.
Connection connectTo(const ConnectionSettings &settings, std::string &message)
{
    if (auto reason = valueReadAsSeveralSettings(settings)) {
        message = std::move(*reason);
        return nullptr;
    }
    Connection mysql(mysql_init(nullptr));
    if (mysql == nullptr) {
        message = "out of memory";
        return nullptr;
    }
    // Texts are the program's own 8-bit texts, UTF-8 here; utf8mb4 carries every character of it.
    mysql_optionsv(mysql.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // A server must never get to read the user's files through LOAD DATA LOCAL: the capability is off, and
    // were it on, the handler would open no file.
    unsigned int off = 0;
    mysql_optionsv(mysql.get(), MYSQL_OPT_LOCAL_INFILE, &off);
    mysql_set_local_infile_handler(mysql.get(), refuseLocalFile, readNoLocalFile, endNoLocalFile, noLocalFileMessage,
                                   nullptr);
    unsigned int timeout = 10;
    mysql_optionsv(mysql.get(), MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    // The host goes in as an option, not as mysql_real_connect's argument: only that argument is ever read
    // as a connection string or a connection plug-in's name, so even a value the check above missed is a
    // host name to the client and can set nothing else (the plug-in folder, LOAD DATA LOCAL, the
    // authentication plug-in stay as set here and by the client's defaults). Empty: the client's default,
    // the local socket.
    if (!settings.hostName.empty() && mysql_optionsv(mysql.get(), MARIADB_OPT_HOST, settings.hostName.c_str()) != 0) {
        // Out of memory. Going on would reach the client's default host instead.
        message = "the MariaDB client did not take the host name";
        return nullptr;
    }
    const auto valueOrNull = [](const std::string &value) { return value.empty() ? nullptr : value.c_str(); };
    // CLIENT_FOUND_ROWS: an UPDATE counts the rows it matched, as SQLite and PostgreSQL count them.
    if (mysql_real_connect(mysql.get(), nullptr, valueOrNull(settings.userName), valueOrNull(settings.password),
                           valueOrNull(settings.database), settings.port, nullptr, CLIENT_FOUND_ROWS)
        == nullptr) {
        message = mysql_error(mysql.get());
        return nullptr;
    }
    return mysql;
}

// Which server a connection reached, and its own number there: a connection made later with the same
// settings may reach another server (behind a load balancer), where the same number is someone else's.
struct ServerPlace {
    std::string server; // host name, port and server id, as the server tells them
    std::string connection;
};

std::optional<ServerPlace> placeOf(MYSQL *mysql)
{
    static const char query[] = "SELECT @@hostname, @@port, @@server_id, CONNECTION_ID()";
    if (mysql_real_query(mysql, query, sizeof query - 1) != 0)
        return std::nullopt;
    MYSQL_RES *result = mysql_store_result(mysql);
    if (result == nullptr)
        return std::nullopt;
    std::optional<ServerPlace> place;
    const auto isNumber = [](const char *text) {
        return *text != '\0' && std::strspn(text, "0123456789") == std::strlen(text);
    };
    if (MYSQL_ROW row = mysql_fetch_row(result); row != nullptr && mysql_num_fields(result) == 4 && row[0] != nullptr
                                                  && row[1] != nullptr && row[2] != nullptr && row[3] != nullptr
                                                  && isNumber(row[3]))
        place = ServerPlace{std::string(row[0]) + ':' + row[1] + ':' + row[2], row[3]};
    mysql_free_result(result);
    return place;
}

class MariaDbSession final : public Session {
public:
    // `settings` are kept to connect once more when a statement must be stopped; `place` says where this
    // connection is, so that the stop reaches it and nothing else (none: statements are never stopped).
    MariaDbSession(Connection mysql, const ConnectionSettings &settings, std::optional<ServerPlace> place)
        : mysql_(mysql.release()), settings_(settings), place_(std::move(place))
    {
    }
    ~MariaDbSession() override { mysql_close(mysql_); }
    MariaDbSession(const MariaDbSession &) = delete;
    MariaDbSession &operator=(const MariaDbSession &) = delete;

    SqlComments comments() const override { return SqlComments::Hash; }

    std::int32_t execute(const std::string &sql, std::string &message) override
    {
        if (!query(sql, message))
            return -1;
        // A procedure answers with a result for each statement in it that returns rows, then its own: all
        // of them count, as with several statements on the other databases.
        unsigned long long affected = 0;
        for (;;) {
            if (mysql_field_count(mysql_) > 0) {
                // A statement that returns rows: read them one at a time and count them.
                MYSQL_RES *rows = mysql_use_result(mysql_);
                if (rows == nullptr)
                    return failedDroppingTheRest(message);
                const bool complete = readToEnd(mysql_, rows, &message, &affected);
                mysql_free_result(rows);
                if (!complete) {
                    dropFurtherResults(mysql_);
                    return -1;
                }
            } else {
                affected += mysql_affected_rows(mysql_);
            }
            if (!mysql_more_results(mysql_))
                break;
            const int next = mysql_next_result(mysql_);
            if (next > 0)
                return failedDroppingTheRest(message);
            if (next < 0)
                break;
        }
        message.clear();
        return clampToInt32(affected);
    }

    std::int32_t select(const std::string &sql, std::int32_t maxRows, std::int32_t keyField, QvRowCallback callback,
                        std::string &message) override
    {
        // A query may be stopped once it has delivered enough (see stopRunningStatement), unless it runs in a
        // transaction: some errors in rows nobody asked for (a deadlock, a lock wait timeout) roll that back,
        // and the caller must hear of it. There the rest is read, and an error in it counts.
        const bool isQuery = startsAsQuery(sql, SqlComments::Hash) && !inTransaction();
        // A query may be stopped while no further result (of a procedure) follows it.
        const auto stoppable = [this, isQuery] { return isQuery && !mysql_more_results(mysql_); };
        if (!query(sql, message))
            return -1;
        if (mysql_field_count(mysql_) == 0) { // a statement without rows delivers none
            if (!finishResults(message))
                return -1;
            message.clear();
            return 0;
        }
        // Rows stay on the server side of the connection until fetched, one at a time.
        StreamedResult result(mysql_, mysql_use_result(mysql_));
        MYSQL_RES *rows = result.get();
        if (rows == nullptr)
            return failed(message);
        const int fieldCount = static_cast<int>(mysql_num_fields(rows));
        std::int32_t delivered = 0;
        bool stopped = false;      // a row past the maximum came, or none can be shown
        bool endedInError = false; // ... and the statement has already ended, failing on that row
        message.clear();
        if (keyFieldFits(keyField, fieldCount, message)) {
            const MYSQL_FIELD *fields = mysql_fetch_fields(rows);
            const FieldRange range = fieldRange(keyField, fieldCount);
            RowText row;
            MYSQL_ROW values;
            while ((values = mysql_fetch_row(rows)) != nullptr) {
                if (maxRows > 0 && delivered == maxRows) {
                    message = stoppedAtMaximumMessage(maxRows);
                    stopped = true;
                    break;
                }
                const unsigned long *lengths = mysql_fetch_lengths(rows);
                row.beginRow(range);
                for (int field = range.first; field < range.end; ++field) {
                    if (values[field] == nullptr)
                        row.appendNull();
                    else if (isBinary(fields[field]))
                        row.appendBinary(std::string_view(values[field], lengths[field]));
                    else
                        row.appendText(std::string_view(values[field], lengths[field]));
                }
                bool delivering = false;
                try {
                    delivering = row.deliver(callback, message);
                } catch (...) {
                    // The caller gave up (its callback threw): a query is stopped before the rest is read and
                    // dropped, or one without an end would keep the call from ever returning.
                    if (stoppable())
                        stopRunningStatement();
                    throw;
                }
                if (!delivering) {
                    delivered = -1;
                    break;
                }
                if (delivered == INT32_MAX) {
                    message = "more rows than a result count can hold";
                    delivered = -1;
                    break;
                }
                ++delivered;
            }
            if (values == nullptr && mysql_errno(mysql_) != 0) {
                if (maxRows > 0 && delivered == maxRows && stoppable()) {
                    // The row past the maximum failed: nobody asked for it, and a query wrote nothing.
                    message = stoppedAtMaximumMessage(maxRows, mysql_error(mysql_));
                    stopped = true;
                    endedInError = true;
                } else {
                    message = mysql_error(mysql_);
                    delivered = -1;
                }
            }
        } else if (stoppable()) {
            // Nothing of it will be shown: a query is stopped as at the maximum.
            delivered = -1;
            stopped = true;
        } else {
            // Nothing of it will be shown, but a statement that writes as it returns rows, or a procedure, is
            // never stopped: it runs to its end, and the message says how that went, since what it wrote stands.
            std::string laterError;
            const bool complete = readToEnd(mysql_, rows, &laterError);
            result.free();
            if (complete)
                finishResults(laterError);
            message += ranOnAfterKeyFieldNote(laterError);
            return -1;
        }
        // A row past the maximum came, so the statement may still be running: a query is stopped, so that
        // reading what is left ends soon instead of after the whole result (which may have no end); whatever
        // ends the rest then (the stop itself, or an error in rows nobody asked for) does not change what was
        // delivered. Not so a statement that writes as it returns rows (INSERT ... RETURNING), whose writes
        // must not depend on when the stop lands, nor a procedure (further results follow), whose later
        // statements must run: they run to their end, and an error on the way fails them as a whole.
        // Asked before the rest of the result is read: reading it on changes what follows.
        const bool stoppedAsQuery = stopped && stoppable();
        if (stopped && !endedInError) {
            if (stoppedAsQuery) {
                stopRunningStatement();
            } else {
                std::string failure;
                if (!readToEnd(mysql_, rows, &failure) && delivered >= 0) {
                    message = failure;
                    delivered = -1;
                }
            }
        }
        // Freeing a streamed result reads whatever rows are left, so the connection is ready for the next
        // statement; they pass through one at a time and are dropped.
        result.free();
        std::string laterError;
        if (!finishResults(laterError) && delivered >= 0 && !stoppedAsQuery) {
            message = laterError;
            delivered = -1;
        }
        return delivered;
    }

private:
    // The client library cannot stop a statement on the connection that is reading its rows, so a connection
    // of its own asks the server to. KILL QUERY returns once the statement's thread has been told; a thread
    // that has already finished the statement drops the request when it takes its next one, so it can never
    // stop a later statement. When the stop cannot be asked for, the rest is simply read to its end.
    void stopRunningStatement()
    {
        if (!place_)
            return;
        std::string reason;
        const Connection stopper = connectTo(settings_, reason);
        if (stopper == nullptr)
            return;
        const std::optional<ServerPlace> there = placeOf(stopper.get());
        if (!there || there->server != place_->server)
            return;
        const std::string kill = "KILL QUERY " + place_->connection;
        mysql_real_query(stopper.get(), kill.data(), kill.size());
    }

    bool inTransaction()
    {
        unsigned int status = 0;
        if (mariadb_get_infov(mysql_, MARIADB_CONNECTION_SERVER_STATUS, &status) != 0)
            return true; // unknown: the careful answer
        return (status & SERVER_STATUS_IN_TRANS) != 0 || (status & SERVER_STATUS_AUTOCOMMIT) == 0;
    }

    bool query(const std::string &sql, std::string &message)
    {
        if (mysql_real_query(mysql_, sql.data(), sql.size()) == 0)
            return true;
        message = mysql_error(mysql_);
        return false;
    }

    std::int32_t failed(std::string &message)
    {
        message = mysql_error(mysql_);
        return -1;
    }

    std::int32_t failedDroppingTheRest(std::string &message)
    {
        message = mysql_error(mysql_);
        dropFurtherResults(mysql_);
        return -1;
    }

    // A stored procedure answers with more than one result; each must be read before the next statement.
    bool finishResults(std::string &message)
    {
        return dropFurtherResults(mysql_, &message);
    }

    MYSQL *mysql_;
    ConnectionSettings settings_; // the password goes to the client library only, never into a message
    std::optional<ServerPlace> place_;
};

} // namespace

std::unique_ptr<Session> openMariaDbSession(const ConnectionSettings &settings, std::string &message)
{
    std::string reason;
    Connection mysql = connectTo(settings, reason);
    if (mysql == nullptr) {
        message = "MariaDB/MySQL: " + reason;
        return nullptr;
    }
    message = std::string("connected: MariaDB/MySQL ") + mysql_get_server_info(mysql.get()) + ", "
        + mysql_get_host_info(mysql.get());
    if (!settings.database.empty())
        message += ", database " + settings.database;
    std::optional<ServerPlace> place = placeOf(mysql.get());
    return std::make_unique<MariaDbSession>(std::move(mysql), settings, std::move(place));
}

// The module's one export (its declaration in DriverModule.h fixes the type).
extern "C" __attribute__((visibility("default"))) Session *
roRIVIDI_openMariaDbSession_v2(const ConnectionSettings &settings, std::string &message) noexcept
{
    return openForFactory(openMariaDbSession, settings, message);
}
