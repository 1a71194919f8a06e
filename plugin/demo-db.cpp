// demo-db FOLDER: gives a fresh program folder something to show. When FOLDER holds none of the console's
// four settings files, it creates the demo database "demo.sqlite" there (unless that file exists) and writes
// the four settings files so that the first Connect and Query Select work at once. It never replaces a file.
#include "NewFile.h"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct SettingsFile {
    const char *name;
    const char *text; // exactly what the console's text area holds: every line ends with CR LF
};

const SettingsFile settingsFiles[] = {
    {"sqldriver.txt", "DriverName=SQLite\r\n"},
    {"sqlconnection.txt", "Database=demo.sqlite\r\n"},
    {"sqlselect.txt", "SELECT id, name, price, quantity, added, note, picture FROM demo ORDER BY id\r\n"},
    {"sqlother.txt", "UPDATE demo SET quantity = quantity + 1 WHERE id <= 10\r\n"},
};

constexpr const char *databaseName = "demo.sqlite";
constexpr int demoRows = 300;

bool fail(const std::string &what)
{
    std::fprintf(stderr, "demo-db: %s\n", what.c_str());
    return false;
}

// Writes `bytes` to a private temporary file in `folder` and gives it the name `name`, failing rather than
// replace a file that appeared meanwhile.
bool writeNewFile(const fs::path &folder, const char *name, const std::string &bytes)
{
    std::string error;
    const auto temporary = NewFile::createTemporary(folder.string(), name, bytes, error);
    if (!temporary || !NewFile::publish(*temporary, (folder / name).string(), error))
        return fail(error);
    return true;
}

bool execute(sqlite3 *db, const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK)
        return true;
    fail(std::string("SQLite: ") + (error != nullptr ? error : sqlite3_errmsg(db)));
    sqlite3_free(error);
    return false;
}

bool fillDemoTable(sqlite3 *db)
{
    if (!execute(db, "BEGIN;"
                     "CREATE TABLE demo ("
                     "  id INTEGER PRIMARY KEY,"
                     "  name TEXT NOT NULL,"
                     "  price REAL,"
                     "  quantity INTEGER,"
                     "  added TEXT,"
                     "  note TEXT,"
                     "  picture BLOB)"))
        return false;
    sqlite3_stmt *insert = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT INTO demo VALUES (?, ?, ?, ?, ?, ?, ?)", -1, &insert, nullptr) != SQLITE_OK)
        return fail(std::string("SQLite: ") + sqlite3_errmsg(db));
    static const char *const items[] = {"bolt", "nut", "washer", "hinge", "bracket", "spring", "gear", "pulley"};
    static const char *const notes[] = {"in stock", "", "reorder soon", "Größe M — ½ Zoll", "line one\tand a tab"};
    bool ok = true;
    for (int id = 1; id <= demoRows && ok; ++id) {
        char name[64];
        std::snprintf(name, sizeof name, "%s %03d", items[id % 8], id);
        char added[16];
        std::snprintf(added, sizeof added, "2024-%02d-%02d", 1 + id % 12, 1 + id % 28);
        sqlite3_bind_int(insert, 1, id);
        sqlite3_bind_text(insert, 2, name, -1, SQLITE_TRANSIENT);
        if (id % 10 == 0)
            sqlite3_bind_null(insert, 3);
        else
            sqlite3_bind_double(insert, 3, (id * 37 % 1000) / 4.0);
        sqlite3_bind_int(insert, 4, id * 7 % 50);
        sqlite3_bind_text(insert, 5, added, -1, SQLITE_TRANSIENT);
        if (id % 7 == 0)
            sqlite3_bind_null(insert, 6);
        else
            sqlite3_bind_text(insert, 6, notes[id % 5], -1, SQLITE_STATIC);
        if (id % 25 == 1) {
            // A few bytes of a tiny PNG header, zero bytes included.
            const unsigned char picture[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 0x0d,
                                             'I', 'H', 'D', 'R', 0, 0, 0, static_cast<unsigned char>(id)};
            sqlite3_bind_blob(insert, 7, picture, sizeof picture, SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(insert, 7);
        }
        if (sqlite3_step(insert) != SQLITE_DONE)
            ok = fail(std::string("SQLite: ") + sqlite3_errmsg(db));
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    return ok && execute(db, "COMMIT");
}

// Builds the database under a temporary name and links it in, so a half-written demo never appears.
bool createDemoDatabase(const fs::path &folder)
{
    std::string error;
    const auto temporary = NewFile::createTemporary(folder.string(), databaseName, "", error);
    if (!temporary)
        return fail(error);
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open_v2(temporary->c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    if (!ok)
        fail(std::string("SQLite: ") + (db != nullptr ? sqlite3_errmsg(db) : "out of memory"));
    ok = ok && execute(db, "PRAGMA journal_mode=DELETE") && fillDemoTable(db);
    if (sqlite3_close(db) != SQLITE_OK)
        ok = false;
    if (ok)
        return NewFile::publish(*temporary, (folder / databaseName).string(), error) || fail(error);
    std::error_code ignored;
    fs::remove(*temporary, ignored);
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: demo-db PROGRAM_FOLDER\n");
        return 2;
    }
    const fs::path folder = argv[1];
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        fail(folder.string() + " is not a folder");
        return 1;
    }
    for (const SettingsFile &file : settingsFiles) {
        if (fs::exists(fs::symlink_status(folder / file.name, error))) {
            std::printf("demo-db: %s has settings files already; nothing written\n", folder.string().c_str());
            return 0;
        }
    }
    if (!fs::exists(fs::symlink_status(folder / databaseName, error)) && !createDemoDatabase(folder))
        return 1;
    for (const SettingsFile &file : settingsFiles)
        if (!writeNewFile(folder, file.name, file.text))
            return 1;
    std::printf("demo-db: wrote %s and the settings files that point at it in %s\n", databaseName,
                folder.string().c_str());
    return 0;
}
