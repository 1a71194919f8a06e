// The MariaDB and PostgreSQL test servers the benchmarks reach (scripts/db-servers, named by the
// DUDIRUVIZ_MARIADB_* and DUDIRUVIZ_PG_* variables that bench/run sets), and their own command-line clients,
// which both fill the tables and serve as the peers a user would otherwise reach for.
#pragma once

#include "Process.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace Bench {

struct Server {
    std::string name;       // as a figure names it
    std::string driverLine; // the console's driver line for it
    std::string host, port, user, password, database;

    // The parameter lines of the console's sqlconnection.txt that reach this server.
    std::string parameterLines() const
    {
        return "HostName=" + host + "\r\nPort=" + port + "\r\nDatabase=" + database + "\r\nUser_Name=" + user
            + "\r\nPassword=" + password + "\r\n";
    }

    // The server's own client, running `sql` and writing the rows as plain lines, as a user would pipe them.
    std::vector<std::string> clientCommand(const std::string &sql) const
    {
        if (driverLine == "DriverName=MariaDB")
            return {"/usr/bin/mariadb", "--no-defaults", "--protocol=tcp", "-h", host, "-P", port, "-u", user,
                    "--password=" + password, "-D", database, "--batch", "--quick", "--skip-column-names", "-e", sql};
        // NOTE: /usr/bin/psql is Debian's Perl wrapper that picks a version; the program itself is timed, so the
        // wrapper's start does not flatter us.
        return {postgresClient(), "-X", "-q", "-h", host, "-p", port, "-U", user, "-d", database, "-v", "ON_ERROR_STOP=1",
                "-A", "-t", "-c", sql};
    }

    // Runs `sql` through the client and returns what it wrote; throws when the client fails.
    std::string run(const std::string &sql) const { return runChild(clientCommand(sql), true).output; }

    static std::string postgresClient()
    {
        namespace fs = std::filesystem;
        std::string best;
        for (const fs::directory_entry &entry : fs::directory_iterator("/usr/lib/postgresql")) {
            const fs::path program = entry.path() / "bin" / "psql";
            if (fs::exists(program) && (best.empty() || program.string() > best))
                best = program.string();
        }
        if (best.empty())
            throw std::runtime_error("no psql under /usr/lib/postgresql");
        return best;
    }
};

// The two servers, from the environment; throws when one is not named (bench/run starts and names them).
inline std::vector<Server> testServers()
{
    auto value = [](const std::string &name) {
        const char *text = std::getenv(name.c_str());
        if (!text || !*text)
            throw std::runtime_error(name + " is not set: bench/run starts the test servers and names them");
        return std::string(text);
    };
    std::vector<Server> servers;
    for (const auto &[name, driver, prefix] :
         {std::tuple{"MariaDB", "DriverName=MariaDB", "DUDIRUVIZ_MARIADB_"},
          std::tuple{"PostgreSQL", "DriverName=PostgreSQL", "DUDIRUVIZ_PG_"}}) {
        const std::string p = prefix;
        servers.push_back({name, driver, value(p + "HOST"), value(p + "PORT"), value(p + "USER"),
                           value(p + "PASSWORD"), value(p + "DATABASE")});
    }
    // psql takes its password from the environment, and so do the children that run it.
    setenv("PGPASSWORD", servers[1].password.c_str(), 1);
    // "table does not exist, skipping" and the like are no concern of a benchmark's output.
    setenv("PGOPTIONS", "-c client_min_messages=warning", 1);
    return servers;
}

} // namespace Bench
