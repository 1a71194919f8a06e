#include "ConnectionLines.h"
#include "DriverModule.h"
#include "RowText.h"
#include "Session.h"

#include <mysql.h>

#include <climits>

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

// Reads and drops the further results a stored procedure answers with; false when one of them fails (its
// error is then the connection's).
bool dropFurtherResults(MYSQL *mysql) noexcept
{
    while (mysql_more_results(mysql)) {
        if (mysql_next_result(mysql) > 0)
            return false;
        if (MYSQL_RES *more = mysql_use_result(mysql))
            mysql_free_result(more);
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

class MariaDbSession final : public Session {
public:
    explicit MariaDbSession(MYSQL *mysql) : mysql_(mysql) {}
    ~MariaDbSession() override { mysql_close(mysql_); }
    MariaDbSession(const MariaDbSession &) = delete;
    MariaDbSession &operator=(const MariaDbSession &) = delete;

    std::int32_t execute(const std::string &sql, std::string &message) override
    {
        if (!query(sql, message))
            return -1;
        std::int32_t result;
        if (mysql_field_count(mysql_) > 0) {
            // A statement that returns rows: read them one at a time and count them.
            MYSQL_RES *rows = mysql_use_result(mysql_);
            if (rows == nullptr)
                return failed(message);
            unsigned long long count = 0;
            while (mysql_fetch_row(rows) != nullptr)
                ++count;
            const bool broken = mysql_errno(mysql_) != 0;
            mysql_free_result(rows);
            if (broken)
                return failed(message);
            result = clampToInt32(count);
        } else {
            result = clampToInt32(mysql_affected_rows(mysql_));
        }
        if (!finishResults(message))
            return -1;
        message.clear();
        return result;
    }

    std::int32_t select(const std::string &sql, std::int32_t maxRows, std::int32_t keyField, QvRowCallback callback,
                        std::string &message) override
    {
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
        message.clear();
        if (keyFieldFits(keyField, fieldCount, message)) {
            const MYSQL_FIELD *fields = mysql_fetch_fields(rows);
            const FieldRange range = fieldRange(keyField, fieldCount);
            RowText row;
            MYSQL_ROW values;
            while ((values = mysql_fetch_row(rows)) != nullptr) {
                if (maxRows > 0 && delivered == maxRows) {
                    message = stoppedAtMaximumMessage(maxRows);
                    break;
                }
                const unsigned long *lengths = mysql_fetch_lengths(rows);
                row.beginRow();
                for (int field = range.first; field < range.end; ++field) {
                    if (values[field] == nullptr)
                        row.appendNull();
                    else if (isBinary(fields[field]))
                        row.appendBinary(std::string_view(values[field], lengths[field]));
                    else
                        row.appendText(std::string_view(values[field], lengths[field]));
                }
                if (!row.deliver(callback, message)) {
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
                message = mysql_error(mysql_);
                delivered = -1;
            }
        } else {
            delivered = -1;
        }
        // Freeing a streamed result reads whatever rows are left, so the connection is ready for the next
        // statement; they pass through one at a time and are dropped.
        result.free();
        std::string laterError;
        if (!finishResults(laterError) && delivered >= 0) {
            message = laterError;
            delivered = -1;
        }
        return delivered;
    }

private:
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

    // A stored procedure answers with more than one result; each must be read before the next statement.
    bool finishResults(std::string &message)
    {
        if (dropFurtherResults(mysql_))
            return true;
        message = mysql_error(mysql_);
        return false;
    }

    MYSQL *mysql_;
};

} // namespace

std::unique_ptr<Session> openMariaDbSession(const ConnectionSettings &settings, std::string &message)
{
    MYSQL *mysql = mysql_init(nullptr);
    if (mysql == nullptr) {
        message = "MariaDB/MySQL: out of memory";
        return nullptr;
    }
    // Texts are the program's own 8-bit texts, UTF-8 here; utf8mb4 carries every character of it.
    mysql_optionsv(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // A server must never get to read the user's files through LOAD DATA LOCAL.
    unsigned int off = 0;
    mysql_optionsv(mysql, MYSQL_OPT_LOCAL_INFILE, &off);
    unsigned int timeout = 10;
    mysql_optionsv(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    const auto valueOrNull = [](const std::string &value) { return value.empty() ? nullptr : value.c_str(); };
    // CLIENT_FOUND_ROWS: an UPDATE counts the rows it matched, as SQLite and PostgreSQL count them.
    if (mysql_real_connect(mysql, valueOrNull(settings.hostName), valueOrNull(settings.userName),
                           valueOrNull(settings.password), valueOrNull(settings.database), settings.port, nullptr,
                           CLIENT_FOUND_ROWS)
        == nullptr) {
        message = std::string("MariaDB/MySQL: ") + mysql_error(mysql);
        mysql_close(mysql);
        return nullptr;
    }
    message = std::string("connected: MariaDB/MySQL ") + mysql_get_server_info(mysql) + ", "
        + mysql_get_host_info(mysql);
    if (!settings.database.empty())
        message += ", database " + settings.database;
    return std::make_unique<MariaDbSession>(mysql);
}

// The module's one export (its declaration in DriverModule.h fixes the type).
extern "C" __attribute__((visibility("default"))) Session *
roRIVIDI_openMariaDbSession_v1(const ConnectionSettings &settings, std::string &message) noexcept
{
    return openForFactory(openMariaDbSession, settings, message);
}
