// duDiruVIZ-check [--json] [--rounds N] LIBRARY [SETTINGS_FOLDER]: checks a connector library against the
// contract. Exit status 0 when no check fails, 1 when one does, 2 when the command line or the settings
// folder is wrong.
#include "ConnectorCheck.h"

#ifdef _WIN32
#include "WidePath.h"

#include <windows.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace {

const char Usage[] =
    "usage: duDiruVIZ-check [--json] [--rounds N] LIBRARY [SETTINGS_FOLDER]\n"
    "Checks a connector library against the contract of ConnectorApi.h. SETTINGS_FOLDER holds the console's\n"
    "sqldriver.txt, sqlconnection.txt, sqlselect.txt and sqlother.txt: the checker then connects with them,\n"
    "runs the SELECT and runs the OTHER statement once. Without it only the checker's own probes run.\n"
    "Exit status: 0 no check failed, 1 a check failed, 2 a usage error.\n";

// A path from the command line as the console holds paths: on Windows UTF-8, from the ANSI code page the
// program's arguments come in; elsewhere the bytes as they are.
std::string heldPath(const char *argument)
{
#ifdef _WIN32
    const int length = MultiByteToWideChar(CP_ACP, 0, argument, -1, nullptr, 0);
    if (length <= 1)
        return argument;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, argument, -1, wide.data(), length);
    wide.resize(static_cast<std::size_t>(length - 1));
    return WidePath::toUtf8(wide);
#else
    return argument;
#endif
}

int usageError(const std::string &why)
{
    std::fprintf(stderr, "duDiruVIZ-check: %s\n%s", why.c_str(), Usage);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    ConnectorCheck::Options options;
    bool json = false;
    std::vector<std::string> operands;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--json") {
            json = true;
        } else if (argument == "--help" || argument == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        } else if (argument == "--rounds") {
            if (i + 1 == argc)
                return usageError("--rounds needs a number");
            char *end = nullptr;
            const long rounds = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || rounds < 1 || rounds > 10000000)
                return usageError(std::string("not a number of rounds: ") + argv[i]);
            options.rounds = static_cast<int>(rounds);
        } else if (argument.size() > 1 && argument[0] == '-') {
            return usageError("unknown option " + argument);
        } else {
            operands.push_back(heldPath(argv[i]));
        }
    }
    if (operands.empty() || operands.size() > 2)
        return usageError("give a library and, optionally, a settings folder");
    options.library = operands[0];
    if (operands.size() == 2)
        options.settingsFolder = operands[1];

    ConnectorCheck::Report report;
    try {
        report = ConnectorCheck::run(options);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "duDiruVIZ-check: %s\n", error.what());
        return 2;
    }
    const std::string text = json ? ConnectorCheck::formatJson(report) : ConnectorCheck::formatTable(report);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return report.anyFailed() ? 1 : 0;
}
