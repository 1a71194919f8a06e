#include "ConnectionLines.h"
#include "DriverModule.h"
#include "RowText.h"
#include "Session.h"
#include "StatementText.h"

#include <libpq-fe.h>

#include <climits>
#include <cstdlib>
#include <vector>

namespace {

constexpr Oid byteaType = 17; // pg_type.oid of bytea, fixed since the type exists

std::string trimmedMessage(const char *text)
{
    std::string message = text != nullptr ? text : "";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    return message;
}

// Notices (warnings, NOTICE from a statement) would otherwise go to the process's stderr.
void dropNotice(void *, const char *) {}

struct ResultDeleter {
    void operator()(PGresult *result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// While a statement's results are read: however the reading ends, an exception (from the row callback, say)
// included, the results left are read and dropped, so that the connection is ready for the next statement.
class ResultsDrain {
public:
    explicit ResultsDrain(PGconn *connection) : connection_(connection) {}
    ~ResultsDrain()
    {
        while (PGresult *left = PQgetResult(connection_))
            PQclear(left);
    }
    ResultsDrain(const ResultsDrain &) = delete;
    ResultsDrain &operator=(const ResultsDrain &) = delete;

private:
    PGconn *connection_;
};

// Asks the server to stop the statement whose rows are being read, so that reading the rest of them ends
// soon instead of after the whole result (which may have no end). PQcancel returns once the server has
// taken the request and signalled the statement's backend; a backend that has already finished the
// statement ignores the signal while it waits for the next one, so the request can only ever stop the
// statement it was meant for. When it cannot be sent, the rest is simply read to its end.
void cancelRunningStatement(PGconn *connection)
{
    const std::unique_ptr<PGcancel, decltype(&PQfreeCancel)> cancel(PQgetCancel(connection), &PQfreeCancel);
    if (cancel == nullptr)
        return;
    char reason[256];
    PQcancel(cancel.get(), reason, sizeof reason);
}

class PostgresSession final : public Session {
public:
    explicit PostgresSession(PGconn *connection) : connection_(connection) {}
    ~PostgresSession() override { PQfinish(connection_); }
    PostgresSession(const PostgresSession &) = delete;
    PostgresSession &operator=(const PostgresSession &) = delete;

    SqlComments comments() const override { return SqlComments::Nesting; }

    std::int32_t execute(const std::string &sql, std::string &message) override
    {
        const bool beginsWithCopy = leadingKeyword(sql, SqlComments::Nesting) == "COPY";
        const CopyOut copyOut = mayCancelCopy(sql) ? CopyOut::Cancel : beginsWithCopy ? CopyOut::RunsAlone : CopyOut::RunsInText;
        // The simple protocol runs every statement of the text, as psql would. A text that begins with COPY,
        // which is declined, goes as one statement, so that nothing after it runs and a cancel reaches nothing
        // but the COPY.
        const bool sent = beginsWithCopy
            ? PQsendQueryParams(connection_, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0)
            : PQsendQuery(connection_, sql.c_str());
        if (!sent) {
            message = trimmedMessage(PQerrorMessage(connection_));
            return -1;
        }
        PQsetSingleRowMode(connection_); // rows of a query are counted one at a time, never all held
        long long affected = 0;
        std::string error;
        while (Result result{PQgetResult(connection_)}) {
            switch (PQresultStatus(result.get())) {
            case PGRES_SINGLE_TUPLE:
            case PGRES_TUPLES_OK:
                affected += PQntuples(result.get());
                break;
            case PGRES_COMMAND_OK:
                affected += std::atoll(PQcmdTuples(result.get()));
                break;
            default:
                noteOtherResult(result.get(), error, copyOut);
            }
        }
        if (!error.empty()) {
            message = error;
            return -1;
        }
        message.clear();
        return affected > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(affected);
    }

    std::int32_t select(const std::string &sql, std::int32_t maxRows, std::int32_t keyField, QvRowCallback callback,
                        std::string &message) override
    {
        // Rows past the maximum are read to their end instead of cancelled inside a transaction the user began
        // (a cancel would abort it), and for a statement that writes as it returns rows (INSERT ...
        // RETURNING), whose writes must not depend on when the cancel lands.
        const bool mayCancel =
            PQtransactionStatus(connection_) == PQTRANS_IDLE && startsAsQuery(sql, SqlComments::Nesting);
        const CopyOut copyOut = mayCancelCopy(sql) ? CopyOut::Cancel : CopyOut::RunsAlone;
        // The extended protocol takes exactly one statement; single-row mode hands over each row as it comes.
        if (!PQsendQueryParams(connection_, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0)) {
            message = trimmedMessage(PQerrorMessage(connection_));
            return -1;
        }
        PQsetSingleRowMode(connection_);
        const ResultsDrain drain(connection_);
        std::int32_t delivered = 0;
        bool shapeKnown = false;
        bool stopped = false;      // a row past the maximum came
        bool endedInError = false; // ... and failed, which ended the statement
        std::string readingOnFailed;
        bool allRowsIn = false;    // the statement's rows ended; what may fail after them is its end
        std::string error;
        bool ranOnAfterKeyField = false;
        std::string laterError; // what ended a statement that ran on
        FieldRange range;
        std::vector<bool> binary;
        RowText row;
        // Every result is read to the end, even after an error, so the connection is ready again; after a stop
        // the drain reads what is left.
        while (!stopped) {
            const Result result{PQgetResult(connection_)};
            if (result == nullptr)
                break;
            PGresult *current = result.get();
            const ExecStatusType status = PQresultStatus(current);
            if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK) {
                if (mayCancel && error.empty() && maxRows > 0 && delivered == maxRows && !allRowsIn
                    && status == PGRES_FATAL_ERROR) {
                    // The row past the maximum failed: nobody asked for it, and a query outside a transaction
                    // of the user's wrote nothing. (Any other statement failed as a whole: an error, below.)
                    stopped = true;
                    endedInError = true;
                    readingOnFailed = trimmedMessage(PQresultErrorMessage(current));
                    break;
                }
                noteOtherResult(current, ranOnAfterKeyField ? laterError : error, copyOut);
                continue;
            }
            if (status == PGRES_TUPLES_OK)
                allRowsIn = true;
            if (!shapeKnown) {
                shapeKnown = true;
                const int fieldCount = PQnfields(current);
                if (!keyFieldFits(keyField, fieldCount, error)) {
                    // Nothing of it will be shown: a query is cancelled as at the maximum. Any other statement
                    // runs to its end, and the message says how that went, since what it wrote stands.
                    if (mayCancel)
                        cancelRunningStatement(connection_);
                    else
                        ranOnAfterKeyField = true;
                    continue;
                }
                range = fieldRange(keyField, fieldCount);
                for (int field = 0; field < fieldCount; ++field)
                    binary.push_back(PQftype(current, field) == byteaType);
            }
            if (!error.empty())
                continue;
            for (int tuple = 0; tuple < PQntuples(current); ++tuple) {
                if (maxRows > 0 && delivered == maxRows) {
                    stopped = true;
                    break;
                }
                row.beginRow(range);
                for (int field = range.first; field < range.end; ++field) {
                    if (!appendField(row, current, tuple, field, binary[static_cast<std::size_t>(field)], error))
                        break;
                }
                bool delivering = false;
                try {
                    delivering = error.empty() && row.deliver(callback, error);
                } catch (...) {
                    // The caller gave up (its callback threw): a query is cancelled before the rest is read and
                    // dropped, or one without an end would keep the call from ever returning.
                    if (mayCancel)
                        cancelRunningStatement(connection_);
                    throw;
                }
                if (!delivering)
                    break;
                if (delivered == INT32_MAX) {
                    error = "more rows than a result count can hold";
                    break;
                }
                ++delivered;
            }
        }
        if (stopped && !mayCancel) {
            // A row past the maximum came, but the statement writes, or runs inside the user's transaction: it
            // runs to its end, and an error on the way failed it (and the transaction) as a whole.
            std::string failure;
            while (const Result left{PQgetResult(connection_)}) {
                if (PQresultStatus(left.get()) == PGRES_FATAL_ERROR && failure.empty())
                    failure = trimmedMessage(PQresultErrorMessage(left.get()));
            }
            if (!failure.empty()) {
                message = failure;
                return -1;
            }
        } else if (stopped) {
            // A row past the maximum came, so the query may still be running. Whatever ends it now (the cancel,
            // or an error in rows nobody asked for) does not change what was delivered.
            if (!endedInError)
                cancelRunningStatement(connection_);
        }
        if (stopped) {
            message = endedInError ? stoppedAtMaximumMessage(maxRows, readingOnFailed) : stoppedAtMaximumMessage(maxRows);
            return delivered;
        }
        if (!error.empty()) {
            message = error;
            if (ranOnAfterKeyField)
                message += ranOnAfterKeyFieldNote(laterError);
            return -1;
        }
        message.clear();
        return delivered;
    }

private:
    static bool appendField(RowText &row, PGresult *result, int tuple, int field, bool binary, std::string &error)
    {
        if (PQgetisnull(result, tuple, field)) {
            row.appendNull();
            return true;
        }
        const char *value = PQgetvalue(result, tuple, field);
        if (!binary) {
            row.appendText(std::string_view(value, static_cast<std::size_t>(PQgetlength(result, tuple, field))));
            return true;
        }
        // bytea comes as text ("\x4100..."); the row carries its raw bytes.
        std::size_t length = 0;
        const std::unique_ptr<unsigned char, decltype(&PQfreemem)> bytes(
            PQunescapeBytea(reinterpret_cast<const unsigned char *>(value), &length), &PQfreemem);
        if (bytes == nullptr) {
            error = "out of memory";
            return false;
        }
        row.appendBinary(std::string_view(reinterpret_cast<const char *>(bytes.get()), length));
        return true;
    }

    // COPY TO STDOUT is read and dropped. One that only reads (from a table, or a query) and that no
    // transaction of the user's holds is cancelled first, so that reading it ends soon; one whose query writes
    // (DELETE ... RETURNING) runs to its end, so that its writes never depend on when a cancel lands.
    bool mayCancelCopy(const std::string &sql) const
    {
        if (PQtransactionStatus(connection_) != PQTRANS_IDLE || leadingKeyword(sql, SqlComments::Nesting) != "COPY")
            return false;
        const char *const end = sql.data() + sql.size();
        const char *at = skipBlanksAndComments(sql.data(), end, SqlComments::Nesting);
        at = skipBlanksAndComments(at + 4, end, SqlComments::Nesting); // past COPY
        if (at < end && *at != '(')
            return true; // a table
        return startsAsQuery(std::string_view(at, static_cast<std::size_t>(end - at)), SqlComments::Nesting);
    }

    enum class CopyOut {
        Cancel,     // the COPY only reads and no transaction of the user's holds it
        RunsAlone,  // the statement is the whole text
        RunsInText, // further on in a text of several: it cannot be cancelled without the text around it
    };

    // Errors keep the first message; COPY with the client is declined without leaving the connection stuck.
    void noteOtherResult(PGresult *result, std::string &error, CopyOut copyOut)
    {
        switch (PQresultStatus(result)) {
        case PGRES_COMMAND_OK:
        case PGRES_EMPTY_QUERY:
            return;
        case PGRES_COPY_IN:
            PQputCopyEnd(connection_, "COPY FROM STDIN is not supported by this connector");
            return;
        case PGRES_COPY_OUT: {
            if (copyOut == CopyOut::Cancel)
                cancelRunningStatement(connection_);
            char *buffer = nullptr;
            while (PQgetCopyData(connection_, &buffer, 0) > 0)
                PQfreemem(buffer);
            if (error.empty()) {
                error = "COPY TO STDOUT is not supported by this connector";
                if (copyOut == CopyOut::RunsAlone)
                    error += "; the statement still ran to its end";
                else if (copyOut == CopyOut::RunsInText)
                    error += "; it still ran to its end, and so did the rest of the text";
            }
            return;
        }
        default:
            if (error.empty()) {
                error = trimmedMessage(PQresultErrorMessage(result));
                if (error.empty())
                    error = trimmedMessage(PQerrorMessage(connection_));
            }
        }
    }

    PGconn *connection_;
};

} // namespace

std::unique_ptr<Session> openPostgresSession(const ConnectionSettings &settings, std::string &message)
{
    const std::string port = settings.port != 0 ? std::to_string(settings.port) : std::string();
    // Each value goes to libpq as one keyword's value. libpq reads a value as a connection string or URI
    // only for dbname, and only when expand_dbname is not 0; every other value it takes whole (a host may
    // list several hosts, each of them a host). So no parameter line can set anything but its own keyword.
    // Empty values are left to libpq's defaults.
    const char *const keywords[] = {"host",          "port",           "dbname", "user", "password", "client_encoding",
                                    "connect_timeout", "fallback_application_name", nullptr};
    const char *const values[] = {settings.hostName.c_str(), port.c_str(), settings.database.c_str(),
                                  settings.userName.c_str(), settings.password.c_str(), "UTF8", "10", "duDiruVIZ",
                                  nullptr};
    constexpr int expandDbname = 0; // never: a Database value is a database's name, whatever it holds
    PGconn *connection = PQconnectdbParams(keywords, values, expandDbname);
    if (connection == nullptr) {
        message = "PostgreSQL: out of memory";
        return nullptr;
    }
    if (PQstatus(connection) != CONNECTION_OK) {
        message = "PostgreSQL: " + trimmedMessage(PQerrorMessage(connection));
        PQfinish(connection);
        return nullptr;
    }
    PQsetNoticeProcessor(connection, dropNotice, nullptr);
    const char *version = PQparameterStatus(connection, "server_version");
    message = std::string("connected: PostgreSQL ") + (version != nullptr ? version : "") + ", "
        + (PQhost(connection) != nullptr ? PQhost(connection) : "") + ":"
        + (PQport(connection) != nullptr ? PQport(connection) : "") + ", database " + PQdb(connection);
    return std::make_unique<PostgresSession>(connection);
}

// The module's one export (its declaration in DriverModule.h fixes the type).
extern "C" __attribute__((visibility("default"))) Session *
roRIVIDI_openPostgresSession_v2(const ConnectionSettings &settings, std::string &message) noexcept
{
    return openForFactory(openPostgresSession, settings, message);
}
