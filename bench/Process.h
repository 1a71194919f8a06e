// Running peer commands and the benchmark's own child processes: wall time and peak memory of a child.
#pragma once

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

// Starts a child with posix_spawn, drains its stdout if asked, then reaps it, so one ChildRun
// holds elapsed time, peak memory and text. valueOf picks single figures out of that text.
// Failures are thrown, so a returned ChildRun belongs to a child that exited with 0.
extern char **environ;

namespace Bench {

struct ChildRun {
    double seconds = 0;
    long peakKilobytes = 0;
    // Raw wait status, to be read through WIFEXITED and WEXITSTATUS.
    int status = 0;
    std::string output;
};

// Runs `argv` with stdin from `input` (or /dev/null), stdout captured when `capture` (else /dev/null).
inline ChildRun runChild(const std::vector<std::string> &argv, bool capture = false,
                         const std::string &input = "/dev/null")
{
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    if (capture) {
        if (pipe(pipeFds) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    ChildRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // args[0] is taken as a path; PATH is not searched.
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    posix_spawn_file_actions_destroy(&actions);
    if (capture) {
        // While the parent holds this write end, read never reports end of file and the loop below
        // would hang.
        close(pipeFds[1]);
        char buffer[4096];
        // Read before waiting: a child blocked on a full pipe would never exit.
        for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
            run.output.append(buffer, static_cast<std::size_t>(got));
        close(pipeFds[0]);
    }
    struct rusage usage {};
    // wait4 reports this child's own usage, not a maximum over earlier children.
    wait4(pid, &run.status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakKilobytes = usage.ru_maxrss;
    if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0)
        throw std::runtime_error(argv[0] + " failed");
    return run;
}

// The number after `key` in a child's output ("KEY value" lines).
inline double valueOf(const std::string &output, const std::string &key)
{
    const std::size_t at = output.find(key + " ");
    if (at == std::string::npos)
        throw std::runtime_error("no " + key + " in the child's output");
    // For key "PEAK" and "PEAK 12.5" at 0, parsing starts at 5 and stops after 12.5.
    return std::stod(output.substr(at + key.size() + 1));
}

} // namespace Bench
