#include "AnsiText.h"
#include "ConnectionLines.h"
#include "ProgramFolder.h"
#include "RowText.h"
#include "Session.h"
#include "StatementText.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Statements finalize on every path out of a function.
struct StatementDeleter {
    void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// SQLite's message in the texts' code page: it may quote the statement, which SQLite has in UTF-8.
std::string ansiMessage(const char *utf8)
{
    std::string buffer;
    return std::string(ansiFromUtf8(utf8 != nullptr ? utf8 : "", buffer));
}

std::string errorMessage(sqlite3 *db)
{
    return ansiMessage(sqlite3_errmsg(db));
}

// The statement text in UTF-8, which SQLite reads it in; null with `message` set when it cannot be
// converted. Either way a std::string, so a zero byte stands at its end (see SqliteSession::prepare).
const std::string *utf8Statement(const std::string &sql, std::string &buffer, std::string &message)
{
    const std::string *utf8 = utf8FromAnsi(sql, buffer);
    if (utf8 == nullptr)
        message = "the statement text is too long";
    return utf8;
}

std::int32_t clampToInt32(sqlite3_int64 value)
{
    return value > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(value);
}

// Whether the statement handles transactions itself, or cannot run inside one, or (PRAGMA) may do nothing
// inside one.
bool managesTransactions(sqlite3_stmt *statement)
{
    const char *text = sqlite3_sql(statement);
    if (text == nullptr)
        return false;
    const std::string keyword = leadingKeyword(text);
    static const char *const keywords[] = {"BEGIN",  "COMMIT", "END",    "ROLLBACK", "SAVEPOINT",
                                           "RELEASE", "VACUUM", "ATTACH", "DETACH",   "PRAGMA"};
    for (const char *candidate : keywords)
        if (keyword == candidate)
            return true;
    return false;
}

// Makes a text of several statements run whole or not at all: its statements run inside a savepoint, which a
// failure rolls back. Nested inside a transaction the user began, it undoes only the text's own changes.
class TextSavepoint {
public:
    explicit TextSavepoint(sqlite3 *db) : db_(db) {}
    ~TextSavepoint() { rollBack(); }
    TextSavepoint(const TextSavepoint &) = delete;
    TextSavepoint &operator=(const TextSavepoint &) = delete;

    bool begin(std::string &message)
    {
        if (sqlite3_exec(db_, "SAVEPOINT dudiruviz_text", nullptr, nullptr, nullptr) != SQLITE_OK) {
            message = errorMessage(db_);
            return false;
        }
        open_ = true;
        return true;
    }
    bool isOpen() const { return open_; }
    // Keeps what ran so far.
    bool release(std::string &message)
    {
        if (!open_)
            return true;
        if (sqlite3_exec(db_, "RELEASE dudiruviz_text", nullptr, nullptr, nullptr) != SQLITE_OK) {
            message = errorMessage(db_);
            rollBack();
            return false;
        }
        open_ = false;
        return true;
    }
    void rollBack()
    {
        if (!open_)
            return;
        open_ = false;
        // Some errors (a full disk, a busy database) already rolled the transaction back, savepoint and all;
        // then there is nothing left to undo and these fail harmlessly.
        sqlite3_exec(db_, "ROLLBACK TO dudiruviz_text", nullptr, nullptr, nullptr);
        sqlite3_exec(db_, "RELEASE dudiruviz_text", nullptr, nullptr, nullptr);
    }

private:
    sqlite3 *db_;
    bool open_ = false;
};

class SqliteSession final : public Session {
public:
    explicit SqliteSession(sqlite3 *db) : db_(db) {}
    ~SqliteSession() override { sqlite3_close_v2(db_); }
    SqliteSession(const SqliteSession &) = delete;
    SqliteSession &operator=(const SqliteSession &) = delete;

    SqlComments comments() const override { return SqlComments::Plain; }

    std::int32_t execute(const std::string &sql, std::string &message) override
    {
        // Every statement of the text runs in turn, as sqlite3_exec would run them. A text of several runs
        // whole or not at all, as PostgreSQL runs one: when a statement fails, the ones before it are undone.
        // A statement that handles transactions itself (BEGIN, COMMIT, VACUUM, PRAGMA, ...) runs outside
        // that: what ran before it is kept, and the statements after it again run whole or not at all.
        std::string buffer;
        const std::string *text = utf8Statement(sql, buffer, message);
        if (text == nullptr)
            return -1;
        const char *next = text->c_str();
        const char *const end = text->c_str() + text->size();
        TextSavepoint savepoint(db_);
        sqlite3_int64 affected = 0;
        while (next < end) {
            Statement statement;
            if (!prepare(next, end, statement, next, message))
                return -1; // the savepoint rolls back on the way out
            if (!statement) // only blanks or comments were left
                break;
            if (managesTransactions(statement.get())) {
                if (!savepoint.release(message))
                    return -1;
            } else if (!savepoint.isOpen() && skipBlanksAndComments(next, end) < end) {
                if (!savepoint.begin(message))
                    return -1;
            }
            const bool returnsRows = sqlite3_column_count(statement.get()) > 0;
            const sqlite3_int64 changesBefore = sqlite3_total_changes64(db_);
            sqlite3_int64 rows = 0;
            int step;
            while ((step = sqlite3_step(statement.get())) == SQLITE_ROW)
                ++rows;
            if (step != SQLITE_DONE) {
                message = errorMessage(db_);
                return -1;
            }
            if (returnsRows)
                affected += rows;
            else if (sqlite3_total_changes64(db_) != changesBefore)
                affected += sqlite3_changes64(db_); // this statement's own rows, not those of triggers
        }
        if (!savepoint.release(message))
            return -1;
        message.clear();
        return clampToInt32(affected);
    }

    std::int32_t select(const std::string &sql, std::int32_t maxRows, std::int32_t keyField, QvRowCallback callback,
                        std::string &message) override
    {
        std::string buffer;
        const std::string *text = utf8Statement(sql, buffer, message);
        if (text == nullptr)
            return -1;
        const char *const end = text->c_str() + text->size();
        const char *tail = nullptr;
        Statement statement;
        if (!prepare(text->c_str(), end, statement, tail, message))
            return -1;
        if (!statement) {
            message = NoStatementMessage;
            return -1;
        }
        // Read, not compiled: a second statement may name what only the first would make.
        if (!holdsNoStatement(std::string_view(tail, static_cast<std::size_t>(end - tail)), SqlComments::Plain)) {
            message = "ExecSelect runs one statement; the text holds more than one";
            return -1;
        }

        // A statement that returns no rows runs whatever the key field, as on the other databases.
        const int fieldCount = sqlite3_column_count(statement.get());
        if (fieldCount > 0 && !keyFieldFits(keyField, fieldCount, message))
            return -1;
        const FieldRange fields = fieldRange(keyField, fieldCount);
        RowText row;
        std::int32_t delivered = 0;
        message.clear();
        int step;
        // A statement that writes (INSERT ... RETURNING) is stepped to its end past the maximum, so that its
        // checks at the end (deferred foreign keys) decide, and say, whether its writes stand.
        const bool readOnly = sqlite3_stmt_readonly(statement.get()) != 0;
        const bool inTransaction = sqlite3_get_autocommit(db_) == 0;
        bool pastMaximum = false;
        while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
            if (maxRows > 0 && delivered == maxRows) {
                pastMaximum = true;
                if (readOnly)
                    break;
                continue;
            }
            row.beginRow(fields);
            for (int field = fields.first; field < fields.end; ++field)
                appendField(row, statement.get(), field);
            if (!row.deliver(callback, message))
                return -1;
            if (delivered == INT32_MAX) {
                message = "more rows than a result count can hold";
                return -1;
            }
            ++delivered;
        }
        if (step != SQLITE_DONE && step != SQLITE_ROW) {
            // A failed step for the row past the maximum of a query: that row was not asked for, and the
            // query wrote nothing; unless the failure (an I/O error, say) rolled back the caller's transaction.
            const bool rolledBack = inTransaction && sqlite3_get_autocommit(db_) != 0;
            if (readOnly && maxRows > 0 && delivered == maxRows && !rolledBack) {
                message = stoppedAtMaximumMessage(maxRows, errorMessage(db_));
                return delivered;
            }
            message = errorMessage(db_);
            return -1;
        }
        if (pastMaximum)
            message = stoppedAtMaximumMessage(maxRows);
        return delivered;
    }

private:
    // Compiles the first statement in [from, end); `statement` stays null when only blanks are left.
    //
    // SQLite reads a text up to the length it is given or its first zero byte, whichever comes first. Given
    // a length that ends before a zero byte, it copies the text, all of it up to that length, before
    // compiling a statement: for a text of many statements, a copy of the rest of the text for each one, so
    // that a million "SELECT 1;" took minutes. The texts here are std::string's, so a zero byte always
    // stands at `end`: the length given counts it, and SQLite compiles in place. Which bytes it reads is the
    // same either way (a zero byte inside the text still ends what it reads there).
    bool prepare(const char *from, const char *end, Statement &statement, const char *&tail, std::string &message)
    {
        sqlite3_stmt *raw = nullptr;
        const auto length = (end - from) + (*end == '\0' ? 1 : 0);
        if (length > INT_MAX) {
            message = "the statement text is too long";
            return false;
        }
        if (sqlite3_prepare_v2(db_, from, static_cast<int>(length), &raw, &tail) != SQLITE_OK) {
            sqlite3_finalize(raw);
            message = errorMessage(db_);
            return false;
        }
        statement.reset(raw);
        return true;
    }

    // A REAL as SQLite writes it ("%!.15g": "19.99", "100.0", "1.0e+20"), but with as many digits as it takes
    // to read back as the same number, up to 17: with 15 alone, 0.1 + 0.2 would show as 0.3, which it does
    // not equal.
    static std::size_t realText(double value, char *text, std::size_t size)
    {
        if (std::isinf(value))
            return static_cast<std::size_t>(std::snprintf(text, size, "%s", value < 0 ? "-Inf" : "Inf"));
        if (std::isnan(value))
            return static_cast<std::size_t>(std::snprintf(text, size, "NaN"));
        if (value == 0)
            value = 0; // SQLite writes no sign on a zero
        // Whatever the locale: the console runs in the user's, whose decimal separator may be a comma.
        char *end = text;
        for (int digits = 15; digits <= 17; ++digits) {
            end = std::to_chars(text, text + size - 2, value, std::chars_format::general, digits).ptr;
            double back = 0;
            if (std::from_chars(text, end, back).ptr == end && back == value)
                break;
        }
        auto length = end - text;
        if (std::find(text, end, '.') == end) {
            char *exponent = std::find(text, end, 'e');
            std::memmove(exponent + 2, exponent, static_cast<std::size_t>(end - exponent));
            exponent[0] = '.';
            exponent[1] = '0';
            length += 2;
        }
        return static_cast<std::size_t>(length);
    }

    static void appendField(RowText &row, sqlite3_stmt *statement, int field)
    {
        switch (sqlite3_column_type(statement, field)) {
        case SQLITE_NULL:
            row.appendNull();
            break;
        case SQLITE_BLOB: {
            const void *bytes = sqlite3_column_blob(statement, field);
            const int length = sqlite3_column_bytes(statement, field);
            row.appendBinary(std::string_view(static_cast<const char *>(bytes), bytes != nullptr ? length : 0));
            break;
        }
        case SQLITE_FLOAT: {
            char text[48];
            const std::size_t length = realText(sqlite3_column_double(statement, field), text, sizeof text);
            row.appendText(std::string_view(text, length));
            break;
        }
        case SQLITE_TEXT: {
            const unsigned char *text = sqlite3_column_text(statement, field);
            const int length = sqlite3_column_bytes(statement, field);
            const std::string_view utf8(reinterpret_cast<const char *>(text), text != nullptr ? length : 0);
            if constexpr (AnsiTextIsUtf8)
                row.appendText(utf8);
            else
                row.appendText(utf8, ansiFromUtf8);
            break;
        }
        default: { // an INTEGER: digits and a sign, the same in every code page
            const unsigned char *text = sqlite3_column_text(statement, field);
            const int length = sqlite3_column_bytes(statement, field);
            row.appendText(std::string_view(reinterpret_cast<const char *>(text), text != nullptr ? length : 0));
        }
        }
    }

    sqlite3 *db_;
};

} // namespace

std::unique_ptr<Session> openSqliteSession(const ConnectionSettings &settings, std::string &message)
{
    if (settings.database.empty()) {
        message = "SQLite: Database= is empty: give the database file";
        return nullptr;
    }
    std::string path = settings.database;
    std::string fileForSqlite = path;
    if (path != ":memory:") {
        const auto file = databaseFile(path);
        if (!file) {
            message = "SQLite: cannot find the program folder for the relative database name";
            return nullptr;
        }
        path = file->shown;
        fileForSqlite = file->forSqlite;
    }
    sqlite3 *db = nullptr;
    // No URI names, even where this SQLite reads them by default: a name is read as a URI only when it begins
    // with "file:", and every name here is absolute (a relative one is put behind the program folder) or is
    // ":memory:". So a Database value opens a file and can choose nothing else. A connection is only ever
    // used on the caller's one thread, so SQLite's own locking (two mutex calls per API call, per field)
    // buys nothing: NOMUTEX.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(fileForSqlite.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        message = "SQLite: " + (db != nullptr ? errorMessage(db) : std::string("out of memory")) + ": " + path;
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 5000);
    // Opening reads nothing: read the schema now, so a file that is no database fails the connect itself.
    char *error = nullptr;
    if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, &error) != SQLITE_OK) {
        message = "SQLite: " + (error != nullptr ? ansiMessage(error) : errorMessage(db)) + ": " + path;
        sqlite3_free(error);
        sqlite3_close_v2(db);
        return nullptr;
    }
    message = "connected: SQLite " + std::string(sqlite3_libversion()) + ", " + path;
    return std::make_unique<SqliteSession>(db);
}
