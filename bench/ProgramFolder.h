// A program folder as the console expects it, for the benchmarks that run the real window on a database:
// the reference library and its driver modules in Plugins, and the four settings files.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace Bench {

inline void writeText(const std::filesystem::path &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// `plugins`: the build's Plugins folder, copied whole. The statements are written as single lines.
inline void makeProgramFolder(const std::filesystem::path &folder, const std::filesystem::path &plugins,
                              const std::string &driverLine, const std::string &parameterLines,
                              const std::string &selectStatement, const std::string &otherStatement)
{
    namespace fs = std::filesystem;
    fs::create_directories(folder / "Plugins");
    for (const fs::directory_entry &module : fs::directory_iterator(plugins))
        fs::copy_file(module.path(), folder / "Plugins" / module.path().filename(), fs::copy_options::overwrite_existing);
    writeText(folder / "sqldriver.txt", driverLine + "\r\n");
    writeText(folder / "sqlconnection.txt", parameterLines);
    writeText(folder / "sqlselect.txt", selectStatement.empty() ? "" : selectStatement + "\r\n");
    writeText(folder / "sqlother.txt", otherStatement.empty() ? "" : otherStatement + "\r\n");
}

} // namespace Bench
