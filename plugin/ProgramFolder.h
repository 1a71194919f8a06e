#pragma once

#include <optional>
#include <string>

// The folder of the running executable (not this library's folder, nor the current directory): where the
// console keeps its settings, so a relative SQLite database name means the same file however it was started.
std::optional<std::string> programFolder();

// The file a Database= value names. Nothing when a relative name meets a program folder that cannot be found.
struct DatabaseFile {
    std::string shown;     // in the texts' own encoding, for messages
    std::string forSqlite; // in the encoding SQLite takes file names in: UTF-8
};
// `name` with a relative name put behind the program folder.
std::optional<DatabaseFile> databaseFile(const std::string &name);
