/* The floor under every figure of a million rows from SQLite: open the database, step the query, take each
 * column's text as SQLite hands it over, and nothing else; the lengths are summed only so that the compiler
 * keeps the reads. A console that shows the rows copies, keeps and draws them on top of this.
 *   rows_floor DATABASE QUERY      prints "<rows> rows, <bytes> bytes"; exit 1 on any SQLite error
 * Built for Linux and for Windows (the Windows window's rows figure runs it under the same Wine). */
#include <sqlite3.h>

#include <stdio.h>

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: rows_floor DATABASE QUERY\n");
        return 2;
    }
    sqlite3 *db = NULL;
    sqlite3_stmt *statement = NULL;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, NULL) != SQLITE_OK ||
        sqlite3_prepare_v2(db, argv[2], -1, &statement, NULL) != SQLITE_OK) {
        fprintf(stderr, "rows_floor: %s\n", db != NULL ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return 1;
    }
    const int columns = sqlite3_column_count(statement);
    unsigned long long rows = 0, bytes = 0;
    int step;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        for (int column = 0; column < columns; ++column) {
            const unsigned char *text = sqlite3_column_text(statement, column);
            bytes += (unsigned long long)sqlite3_column_bytes(statement, column) + (text != NULL);
        }
        ++rows;
    }
    const int failed = step != SQLITE_DONE;
    if (failed)
        fprintf(stderr, "rows_floor: %s\n", sqlite3_errmsg(db));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    printf("%llu rows, %llu bytes\n", rows, bytes);
    return failed;
}
