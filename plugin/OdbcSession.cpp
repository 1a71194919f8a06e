// Any database with an ODBC driver, through the system's driver manager: odbc32 on Windows (built into the
// library), unixODBC elsewhere (a driver module).
//
// NOTE: only the plain function names, never the A-suffixed ones. They are the ANSI functions on Windows
// and in unixODBC alike, and Wine's odbc32, which hands every call to the host's unixODBC, has no others.
// The driver manager hands SQL_C_CHAR text in the code page the program runs in, so text passes through as
// bytes, as it does everywhere else in the library.
#include "ConnectionLines.h"
#include "DriverModule.h"
#include "RowText.h"
#include "Session.h"
#include "StatementText.h"

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace {

// The diagnostic records of `handle` ("state (native code): text", joined by "; "), with any password
// blanked out: some drivers quote the connection string back.
std::string diagnostics(SQLSMALLINT type, SQLHANDLE handle, const std::string &password)
{
    std::string text;
    std::vector<SQLCHAR> buffer(1024);
    // Enough for any driver's real records; the bound keeps a faulty one from looping for ever.
    for (SQLSMALLINT record = 1; record <= 64; ++record) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLRETURN result = SQLGetDiagRec(type, handle, record, state, &native, buffer.data(),
                                         static_cast<SQLSMALLINT>(buffer.size()), &length);
        if (result == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(buffer.size())) {
            buffer.resize(static_cast<std::size_t>(length) + 1);
            result = SQLGetDiagRec(type, handle, record, state, &native, buffer.data(),
                                   static_cast<SQLSMALLINT>(buffer.size()), &length);
        }
        if (!SQL_SUCCEEDED(result))
            break;
        if (!text.empty())
            text += "; ";
        const std::size_t shown = std::min(static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)), buffer.size() - 1);
        text += std::string(reinterpret_cast<const char *>(state)) + " (" + std::to_string(native) + "): "
            + std::string(reinterpret_cast<const char *>(buffer.data()), shown);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (!password.empty()) {
        for (std::size_t at = text.find(password); at != std::string::npos; at = text.find(password, at + 3))
            text.replace(at, password.size(), "***");
    }
    return text;
}

std::string failure(const char *call, SQLRETURN result, SQLSMALLINT type, SQLHANDLE handle,
                    const std::string &password)
{
    std::string text = diagnostics(type, handle, password);
    if (text.empty())
        text = std::string(call) + " failed (" + std::to_string(result) + ") and the driver gave no reason";
    return text;
}

// One statement handle, freed (and its cursor closed) however the statement ends.
class Statement {
public:
    explicit Statement(SQLHDBC connection)
    {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection, &handle_)))
            handle_ = SQL_NULL_HSTMT;
    }
    ~Statement()
    {
        if (handle_ != SQL_NULL_HSTMT)
            SQLFreeHandle(SQL_HANDLE_STMT, handle_);
    }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    SQLHSTMT handle() const { return handle_; }

private:
    SQLHSTMT handle_ = SQL_NULL_HSTMT;
};

bool isBinaryType(SQLSMALLINT type)
{
    return type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY;
}

class OdbcSession final : public Session {
public:
    OdbcSession(SQLHENV environment, SQLHDBC connection, std::string password)
        : environment_(environment), connection_(connection), password_(std::move(password)), piece_(32768)
    {
    }
    // Set once connected, from the database the driver reaches.
    void setComments(SqlComments comments) { comments_ = comments; }
    // Also for a connection that never connected: SQLDisconnect then only fails.
    ~OdbcSession() override
    {
        SQLDisconnect(connection_);
        SQLFreeHandle(SQL_HANDLE_DBC, connection_);
        SQLFreeHandle(SQL_HANDLE_ENV, environment_);
    }
    OdbcSession(const OdbcSession &) = delete;
    OdbcSession &operator=(const OdbcSession &) = delete;

    SqlComments comments() const override { return comments_; }

    std::int32_t execute(const std::string &sql, std::string &message) override
    {
        Statement statement(connection_);
        if (!run(statement, sql, message))
            return -1;
        SQLHSTMT handle = statement.handle();
        long long affected = 0;
        // Every result of the text counts: its rows, read and dropped, or the rows it changed.
        for (SQLRETURN next = SQL_SUCCESS; next != SQL_NO_DATA;) {
            SQLSMALLINT fields = 0;
            SQLRETURN result = SQLNumResultCols(handle, &fields);
            if (!SQL_SUCCEEDED(result)) {
                message = failure("SQLNumResultCols", result, SQL_HANDLE_STMT, handle, password_);
                return -1;
            }
            if (fields > 0) {
                while (SQL_SUCCEEDED(result = SQLFetch(handle)))
                    ++affected;
            } else {
                SQLLEN count = 0;
                result = SQLRowCount(handle, &count);
                if (SQL_SUCCEEDED(result) && count > 0)
                    affected += count;
            }
            if (result == SQL_ERROR) {
                message = failure("SQLFetch", result, SQL_HANDLE_STMT, handle, password_);
                return -1;
            }
            next = SQLMoreResults(handle);
            if (next == SQL_ERROR) {
                message = failure("SQLMoreResults", next, SQL_HANDLE_STMT, handle, password_);
                return -1;
            }
        }
        message.clear();
        return affected > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(affected);
    }

    std::int32_t select(const std::string &sql, std::int32_t maxRows, std::int32_t keyField, QvRowCallback callback,
                        std::string &message) override
    {
        Statement statement(connection_);
        if (!run(statement, sql, message))
            return -1;
        SQLHSTMT handle = statement.handle();
        SQLSMALLINT fieldCount = 0;
        if (const SQLRETURN result = SQLNumResultCols(handle, &fieldCount); !SQL_SUCCEEDED(result)) {
            message = failure("SQLNumResultCols", result, SQL_HANDLE_STMT, handle, password_);
            return -1;
        }
        message.clear();
        if (fieldCount == 0)
            return 0; // a statement without rows ran: nothing to show, whatever the key field
        if (!keyFieldFits(keyField, fieldCount, message))
            return -1;
        const FieldRange range = fieldRange(keyField, fieldCount);
        std::vector<bool> binary(static_cast<std::size_t>(fieldCount), false);
        for (int field = range.first; field < range.end; ++field) {
            // NOTE: the type as SQLDescribeCol gives it: the SQLite driver answers SQL_CHAR for every binary
            // field when asked through SQLColAttribute's SQL_DESC_CONCISE_TYPE.
            SQLCHAR name[1] = {};
            SQLSMALLINT nameLength = 0, type = 0, decimals = 0, nullable = 0;
            SQLULEN size = 0;
            if (SQL_SUCCEEDED(SQLDescribeCol(handle, static_cast<SQLUSMALLINT>(field + 1), name, sizeof name,
                                             &nameLength, &type, &size, &decimals, &nullable)))
                binary[static_cast<std::size_t>(field)] = isBinaryType(type);
        }
        std::int32_t delivered = 0;
        RowText row;
        for (;;) {
            const SQLRETURN fetched = SQLFetch(handle);
            if (fetched == SQL_NO_DATA)
                break;
            const bool pastMaximum = maxRows > 0 && delivered == maxRows;
            if (!SQL_SUCCEEDED(fetched)) {
                const std::string error = failure("SQLFetch", fetched, SQL_HANDLE_STMT, handle, password_);
                // A row nobody asked for failed: what was delivered stands.
                message = pastMaximum ? stoppedAtMaximumMessage(maxRows, error) : error;
                return pastMaximum ? delivered : -1;
            }
            if (pastMaximum) {
                // The statement handle's end closes the cursor: the rest is never read.
                message = stoppedAtMaximumMessage(maxRows);
                return delivered;
            }
            row.beginRow(range);
            for (int field = range.first; field < range.end; ++field) {
                if (!appendField(row, handle, field, binary[static_cast<std::size_t>(field)], message))
                    return -1;
            }
            if (!row.deliver(callback, message))
                return -1;
            if (delivered == INT32_MAX) {
                message = "more rows than a result count can hold";
                return -1;
            }
            ++delivered;
        }
        return delivered;
    }

private:
    // Runs `sql` on `statement`; false with the message when the statement could not be made or failed.
    bool run(const Statement &statement, const std::string &sql, std::string &message)
    {
        if (statement.handle() == SQL_NULL_HSTMT) {
            message = failure("SQLAllocHandle", SQL_ERROR, SQL_HANDLE_DBC, connection_, password_);
            return false;
        }
        if (sql.size() > static_cast<std::size_t>(INT32_MAX)) {
            message = "the statement is longer than ODBC can take";
            return false;
        }
        // NOTE: SQL_NO_DATA is no failure: a searched UPDATE or DELETE that changed no row answers it.
        const SQLRETURN result = SQLExecDirect(statement.handle(), reinterpret_cast<SQLCHAR *>(const_cast<char *>(sql.data())),
                                               static_cast<SQLINTEGER>(sql.size()));
        if (SQL_SUCCEEDED(result) || result == SQL_NO_DATA)
            return true;
        message = failure("SQLExecDirect", result, SQL_HANDLE_STMT, statement.handle(), password_);
        return false;
    }

    // Reads field `field` (from 0) of the current row in pieces until it is whole, text as SQL_C_CHAR and
    // binary values as their bytes.
    bool appendField(RowText &row, SQLHSTMT handle, int field, bool binary, std::string &message)
    {
        const SQLSMALLINT type = binary ? SQL_C_BINARY : SQL_C_CHAR;
        // A piece of text ends in a terminating zero byte that is no part of the value.
        const SQLLEN room = static_cast<SQLLEN>(piece_.size()) - (binary ? 0 : 1);
        bool whole = false; // the value so far is in `value_`, not only in `piece_`
        value_.clear();
        for (;;) {
            SQLLEN indicator = 0;
            const SQLRETURN result = SQLGetData(handle, static_cast<SQLUSMALLINT>(field + 1), type, piece_.data(),
                                                static_cast<SQLLEN>(piece_.size()), &indicator);
            if (result == SQL_NO_DATA)
                break; // the last piece came before
            if (!SQL_SUCCEEDED(result)) {
                message = failure("SQLGetData", result, SQL_HANDLE_STMT, handle, password_);
                return false;
            }
            if (indicator == SQL_NULL_DATA) {
                row.appendNull();
                return true;
            }
            const bool more = indicator == SQL_NO_TOTAL || indicator > room;
            const std::size_t length = static_cast<std::size_t>(more ? room : std::max<SQLLEN>(indicator, 0));
            if (!more && !whole) {
                // The whole value in one piece, as nearly every value comes.
                const std::string_view bytes(piece_.data(), length);
                binary ? row.appendBinary(bytes) : row.appendText(bytes);
                return true;
            }
            value_.append(piece_.data(), length);
            whole = true;
            if (!more)
                break;
        }
        binary ? row.appendBinary(value_) : row.appendText(value_);
        return true;
    }

    SQLHENV environment_;
    SQLHDBC connection_;
    std::string password_; // only to blank it out of the driver's messages
    std::vector<char> piece_;
    std::string value_;
    SqlComments comments_ = SqlComments::Plain;
};

// The comments of the database behind the driver, as its SQL_DBMS_NAME says: a text of nothing but comments
// then gets the same answer as through the database's own driver. Any other database: the comments every
// SQL dialect takes.
SqlComments commentsOf(const std::string &dbmsName)
{
    if (dbmsName.find("MariaDB") != std::string::npos || dbmsName.find("MySQL") != std::string::npos)
        return SqlComments::Hash;
    if (dbmsName.find("PostgreSQL") != std::string::npos)
        return SqlComments::Nesting;
    return SqlComments::Plain;
}

std::string infoText(SQLHDBC connection, SQLUSMALLINT item)
{
    char text[256] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetInfo(connection, item, text, sizeof text, &length)))
        return {};
    return text;
}

} // namespace

std::unique_ptr<Session> openOdbcSession(const ConnectionSettings &settings, std::string &message)
{
    SQLHENV environment = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment))) {
        message = "ODBC: the driver manager gave no environment";
        return nullptr;
    }
    SQLHDBC connection = SQL_NULL_HDBC;
    SQLRETURN result = SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (SQL_SUCCEEDED(result))
        result = SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection);
    if (!SQL_SUCCEEDED(result)) {
        message = "ODBC: " + failure("SQLAllocHandle", result, SQL_HANDLE_ENV, environment, settings.password);
        SQLFreeHandle(SQL_HANDLE_ENV, environment);
        return nullptr;
    }
    std::unique_ptr<OdbcSession> session;
    try {
        // From here on the session frees the handles, however the connect ends.
        session = std::make_unique<OdbcSession>(environment, connection, settings.password);
    } catch (...) {
        SQLFreeHandle(SQL_HANDLE_DBC, connection);
        SQLFreeHandle(SQL_HANDLE_ENV, environment);
        throw;
    }
    // A server that does not answer fails the connect, as the other drivers' do, instead of hanging it.
    SQLSetConnectAttr(connection, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(10), 0);
    // No prompt (there is no window to ask in) and no completed string back: it would hold the password.
    const std::string &text = settings.odbcConnectionString;
    result = SQLDriverConnect(connection, nullptr, reinterpret_cast<SQLCHAR *>(const_cast<char *>(text.c_str())),
                              SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(result)) {
        message = "ODBC: cannot connect to the " + settings.odbcTarget + ": "
            + failure("SQLDriverConnect", result, SQL_HANDLE_DBC, connection, settings.password);
        return nullptr;
    }
    const std::string dbmsName = infoText(connection, SQL_DBMS_NAME);
    session->setComments(commentsOf(dbmsName));
    message = "connected: ODBC, " + dbmsName + " " + infoText(connection, SQL_DBMS_VER)
        + " through " + infoText(connection, SQL_DRIVER_NAME) + " " + infoText(connection, SQL_DRIVER_VER) + ", "
        + settings.odbcTarget;
    return session;
}

#ifndef _WIN32
// The module's one export (its declaration in DriverModule.h fixes the type).
extern "C" __attribute__((visibility("default"))) Session *
roRIVIDI_openOdbcSession_v2(const ConnectionSettings &settings, std::string &message) noexcept
{
    return openForFactory(openOdbcSession, settings, message);
}
#endif
