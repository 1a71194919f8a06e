// Reading the start of a statement's text: blanks, comments and the first keyword.
#pragma once

#include "AsciiText.h"

#include <string>
#include <string_view>

// The comments a database takes besides -- to the end of the line and /* ... */.
enum class SqlComments {
    Plain,   // SQLite
    Hash,    // MariaDB/MySQL: also # to the end of the line
    Nesting, // PostgreSQL: /* ... */ nest
};

// MariaDB/MySQL run what stands in /*! ... */ and /*M! ... */: statement text, not a comment.
inline bool isRunComment(const char *from, const char *end)
{
    return (end - from >= 3 && from[2] == '!') || (end - from >= 4 && from[2] == 'M' && from[3] == '!');
}

// Past blanks and comments: where the statement's words begin, or `end`. `unterminated`, when given, is set
// when the text ends inside a /* comment.
inline const char *skipBlanksAndComments(const char *from, const char *end, SqlComments comments = SqlComments::Plain,
                                         bool *unterminated = nullptr)
{
    while (from < end) {
        if (*from == ' ' || *from == '\t' || *from == '\r' || *from == '\n' || *from == '\f' || *from == '\v') {
            ++from;
        } else if ((end - from >= 2 && from[0] == '-' && from[1] == '-'
                    && (comments != SqlComments::Hash || end - from == 2 || static_cast<unsigned char>(from[2]) <= ' '))
                   || (comments == SqlComments::Hash && *from == '#')) {
            // MariaDB/MySQL take -- as a comment only when a blank or a control character follows. PostgreSQL
            // ends one at a carriage return as well.
            while (from < end && *from != '\n' && !(comments == SqlComments::Nesting && *from == '\r'))
                ++from;
        } else if (end - from >= 2 && from[0] == '/' && from[1] == '*' && !(comments == SqlComments::Hash && isRunComment(from, end))) {
            from += 2;
            int depth = 1;
            while (from < end && depth > 0) {
                if (end - from >= 2 && from[0] == '*' && from[1] == '/') {
                    --depth;
                    from += 2;
                } else if (comments == SqlComments::Nesting && end - from >= 2 && from[0] == '/' && from[1] == '*') {
                    ++depth;
                    from += 2;
                } else {
                    ++from;
                }
            }
            if (unterminated != nullptr && depth > 0)
                *unterminated = true;
        } else {
            break;
        }
    }
    return from;
}

// The first word of the statement in capitals (ASCII letters only), past blanks, comments and opening
// parentheses; empty when it begins otherwise.
inline std::string leadingKeyword(std::string_view sql, SqlComments comments = SqlComments::Plain)
{
    const char *const end = sql.data() + sql.size();
    const char *at = skipBlanksAndComments(sql.data(), end, comments);
    while (at < end && *at == '(')
        at = skipBlanksAndComments(at + 1, end, comments);
    std::string keyword;
    while (at < end && isAsciiLetter(*at))
        keyword += asciiUpper(*at++);
    return keyword;
}

// Whether a word of the text names a statement that writes (INSERT, UPDATE, DELETE, MERGE), as a WITH
// that modifies data holds one. Crude on purpose: such a word in a string or a name counts as well, which
// only means that the statement is read to its end.
inline bool mentionsWriting(std::string_view sql)
{
    const auto isWordCharacter = [](char c) { return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '_'; };
    std::size_t at = 0;
    while (at < sql.size()) {
        if (!isWordCharacter(sql[at])) {
            ++at;
            continue;
        }
        char letters[6];
        std::size_t length = 0; // counted up to one past the longest of the words
        for (; at < sql.size() && isWordCharacter(sql[at]); ++at) {
            if (length < sizeof letters)
                letters[length] = asciiUpper(sql[at]);
            if (length <= sizeof letters)
                ++length;
        }
        if (length > sizeof letters) // a longer word is none of them
            continue;
        const std::string_view word(letters, length);
        if (word == "INSERT" || word == "UPDATE" || word == "DELETE" || word == "MERGE")
            return true;
    }
    return false;
}

// Whether the statement is a query by its first word (SELECT, WITH, VALUES, TABLE, SHOW): the kind that
// may be stopped once enough of its rows are in. Other statements that return rows (INSERT ... RETURNING,
// a procedure, a WITH that writes) write as they go; stopping them would undo what they wrote, or part of it.
inline bool startsAsQuery(std::string_view sql, SqlComments comments)
{
    const std::string keyword = leadingKeyword(sql, comments);
    if (keyword == "WITH")
        return !mentionsWriting(sql);
    return keyword == "SELECT" || keyword == "VALUES" || keyword == "TABLE" || keyword == "SHOW";
}

// Whether the text holds nothing to run: only blanks, comments and semicolons. A comment left open at the end
// is for the database to judge (SQLite ends it there, the others call it an error).
inline bool holdsNoStatement(std::string_view sql, SqlComments comments)
{
    const char *at = sql.data();
    const char *const end = at + sql.size();
    bool unterminated = false;
    while ((at = skipBlanksAndComments(at, end, comments, &unterminated)) < end && *at == ';')
        ++at;
    return at == end && (!unterminated || comments == SqlComments::Plain);
}

// The one answer of every database to a text that holds nothing to run.
inline constexpr const char *NoStatementMessage = "no statement to run";
