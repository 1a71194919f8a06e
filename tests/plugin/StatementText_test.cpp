// How the library reads the start of a statement: what may be stopped at the maximum as a query, and what
// holds nothing to run, in each database's comments.
#include "StatementText.h"

#include <gtest/gtest.h>

namespace {

TEST(StatementText, QueriesAreKnownByTheirFirstWordAndWriteNothing)
{
    struct Case {
        const char *sql;
        SqlComments comments;
        bool query;
    };
    const Case cases[] = {
        {"SELECT 1", SqlComments::Plain, true},
        {"  (select 1)", SqlComments::Plain, true},
        {"-- why\n/* how */ VALUES (1)", SqlComments::Plain, true},
        {"TABLE t", SqlComments::Nesting, true},
        {"/* a /* nested */ one */ SHOW x", SqlComments::Nesting, true},
        {"# note\nSHOW TABLES", SqlComments::Hash, true},
        {"WITH a AS (SELECT 1) SELECT * FROM a", SqlComments::Nesting, true},
        {"WITH a AS (SELECT updated_at FROM t) SELECT * FROM a", SqlComments::Nesting, true},
        {"WITH a AS (SELECT inserts, merged FROM t) SELECT * FROM a", SqlComments::Nesting, true},
        {"WITH a AS (SELECT 1) delete", SqlComments::Nesting, false}, // the word ends the text
        {"WITH d AS (DELETE FROM t RETURNING x) SELECT x FROM d", SqlComments::Nesting, false},
        {"with i as (insert into t values (1) returning x) select x from i", SqlComments::Nesting, false},
        {"WITH u AS (UPDATE t SET x = 1 RETURNING x) SELECT * FROM u", SqlComments::Nesting, false},
        {"WITH m AS (SELECT 1) MERGE INTO t USING m ON true WHEN MATCHED THEN DELETE", SqlComments::Nesting, false},
        {"INSERT INTO t VALUES (1) RETURNING x", SqlComments::Plain, false},
        {"CALL fill()", SqlComments::Hash, false},
        {"/*! SELECT 1 */", SqlComments::Hash, false},       // run by MariaDB: not a comment, no keyword first
        {"--;\nSELECT 1", SqlComments::Hash, false},           // no blank after --: no comment in MariaDB
        {"--;\nSELECT 1", SqlComments::Plain, true},
        {"# SELECT\nDELETE FROM t", SqlComments::Hash, false},
        {"# SELECT\nDELETE FROM t", SqlComments::Plain, false},
        {"-- note\rSELECT 1", SqlComments::Nesting, true}, // PostgreSQL ends -- at a carriage return too
        {"-- note\rDELETE FROM t", SqlComments::Nesting, false},
        {"-- note\rSELECT 1", SqlComments::Plain, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(startsAsQuery(c.sql, c.comments), c.query);
    }
}

TEST(StatementText, NothingToRunIsOnlyBlanksCommentsAndSemicolons)
{
    struct Case {
        const char *sql;
        SqlComments comments;
        bool nothing;
    };
    const Case cases[] = {
        {"", SqlComments::Plain, true},
        {" \r\n\t;; ;", SqlComments::Plain, true},
        {"-- only\n/* comments */;", SqlComments::Plain, true},
        {"/* left open", SqlComments::Plain, true},     // SQLite ends it at the end of the text
        {"/* left open", SqlComments::Nesting, false},  // the others call it an error: theirs to say
        {"/* left open", SqlComments::Hash, false},
        {"/* a /* nested */ one */", SqlComments::Nesting, true},
        {"/* a /* nested */ one */", SqlComments::Plain, false}, // elsewhere " one */" is left over
        {"# note", SqlComments::Hash, true},
        {"# note", SqlComments::Plain, false},
        {"/*! SELECT 1 */", SqlComments::Hash, false},
        {"/*M! SELECT 1 */", SqlComments::Hash, false},
        {"/*! SELECT 1 */", SqlComments::Plain, true},
        {"--;", SqlComments::Hash, false},
        {"-- ;", SqlComments::Hash, true},
        {"; SELECT 1", SqlComments::Plain, false},
        {"-- note\rSELECT 1", SqlComments::Nesting, false},
        {"-- note\r", SqlComments::Nesting, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(holdsNoStatement(c.sql, c.comments), c.nothing);
    }
}

} // namespace
