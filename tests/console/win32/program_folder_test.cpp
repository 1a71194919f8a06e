// The program in a folder named outside the ANSI code page (Тест, 測試 on a Western system) or longer than
// MAX_PATH: the library is loaded, the settings files are read, and closing saves them and ends the program.
#include "ControlIds.h"
#include "WindowDriver.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>

#ifndef SCRIPTED_CONNECTOR
#error "SCRIPTED_CONNECTOR names the connector library the tests drive"
#endif

namespace {

// A subfolder name that makes the program folder 246 characters long with its separator: the program's own
// path stays within MAX_PATH (no system starts a program beyond it), while every file of it goes beyond (the
// library's path 266 characters, sqlconnection.txt 263).
std::string nameForALongFolder(const std::string &base)
{
    return std::string(245 - base.size(), 'w');
}

} // namespace

TEST(WindowProgramFolder, AFolderOfAnyNameOrLengthLoadsReadsSavesAndCloses)
{
    const struct {
        const char *name;
        std::function<std::string(const std::string &base)> subfolder;
        bool longPaths;
    } cases[] = {
        {"Cyrillic", [](const std::string &) { return std::string("\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82"); }, false},
        {"Chinese", [](const std::string &) { return std::string("\xE6\xB8\xAC\xE8\xA9\xA6"); }, false},
        {"files over 260 characters", &nameForALongFolder, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleProgram program(SCRIPTED_CONNECTOR, c.subfolder,
                               [](const std::string &folder) { writeFile(folder + "sqlselect.txt", "SELECT 42"); });
        EXPECT_EQ(textOf(program.window()), " roRIVIDI.dll 1.0.0.0 loaded - connector number 7 created");
        EXPECT_EQ(textOf(program.control(ControlId::memoQuerySelect)), "SELECT 42");
        const HWND other = program.control(ControlId::memoQueryOther);
        typeText(other, "DELETE FROM t");
        EXPECT_TRUE(waitFor([&] { return textOf(other) == "DELETE FROM t"; }, 5000));
        EXPECT_TRUE(program.closeAndWait()) << "the window did not close";
        EXPECT_EQ(readFile(program.folder() + "sqlother.txt"), "DELETE FROM t");
        EXPECT_EQ(readFile(program.folder() + "sqlselect.txt"), "SELECT 42");
        EXPECT_TRUE(fileExists(program.folder() + "sqlconnection.txt"));
        if (c.longPaths) {
            EXPECT_GT(program.folder().size() + std::string("sqlconnection.txt").size(), std::size_t{MAX_PATH});
        }
    }
}
