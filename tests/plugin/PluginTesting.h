// Shared help for the tests of the connector library: they load it through the binding, as the console does.
#pragma once

#include "../TemporaryFolder.h"
#include "qvSQLLoader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <link.h>
#include <unistd.h>

namespace plugin_testing {

inline void loadLibrary()
{
    if (!DllSQLLoaded()) {
        ASSERT_TRUE(LoadDllSQL(RORIVIDI_LIBRARY)) << RORIVIDI_LIBRARY;
    }
}

// True when a shared object whose file name starts with `fileNameStart` ("libpq.so") is mapped in this
// process, however it was loaded.
inline bool isMapped(const std::string &fileNameStart)
{
    struct Search {
        const std::string *start;
        bool found;
    } search{&fileNameStart, false};
    dl_iterate_phdr(
        [](dl_phdr_info *info, std::size_t, void *data) {
            auto *search = static_cast<Search *>(data);
            const std::string name = std::filesystem::path(info->dlpi_name != nullptr ? info->dlpi_name : "")
                                         .filename()
                                         .string();
            search->found = search->found || name.rfind(*search->start, 0) == 0;
            return 0;
        },
        &search);
    return search.found;
}

inline std::string lastMessage(std::int32_t connector)
{
    const char *text = DllSQLState().GetLastError(connector);
    return text != nullptr ? text : "";
}

inline std::string readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Rows as the console's rows area would get them, kept in a plain vector for comparing.
inline std::vector<std::string> select(std::int32_t connector, const std::string &sql, std::int32_t maxRows,
                                       std::int32_t keyField, std::int32_t &result, std::string &message)
{
    VectorLineList rows;
    result = DllSQLExecSelect(connector, sql, rows, maxRows, keyField, message);
    return rows.lines();
}

} // namespace plugin_testing
