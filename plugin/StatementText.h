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

// Past blanks and comments: where the statement's words begin, or `end`.
inline const char *skipBlanksAndComments(const char *from, const char *end, SqlComments comments = SqlComments::Plain)
{
    while (from < end) {
        if (*from == ' ' || *from == '\t' || *from == '\r' || *from == '\n' || *from == '\f' || *from == '\v') {
            ++from;
        } else if ((end - from >= 2 && from[0] == '-' && from[1] == '-')
                   || (comments == SqlComments::Hash && *from == '#')) {
            while (from < end && *from != '\n')
                ++from;
        } else if (end - from >= 2 && from[0] == '/' && from[1] == '*') {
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

// Whether the statement is a query by its first word (SELECT, WITH, VALUES, TABLE, SHOW): the kind that
// may be stopped once enough of its rows are in. Other statements that return rows (INSERT ... RETURNING,
// a procedure) write as they go; stopping them would undo what they wrote, or part of it.
inline bool startsAsQuery(std::string_view sql, SqlComments comments)
{
    const std::string keyword = leadingKeyword(sql, comments);
    return keyword == "SELECT" || keyword == "WITH" || keyword == "VALUES" || keyword == "TABLE"
           || keyword == "SHOW";
}
