// Many statements in one ExecSQL text, through the binding and the reference connector over SQLite (an
// in-memory database): "SELECT 1;" a million times against ten thousand times. The time a statement takes
// must not grow with the number of statements in the text (no copy of the rest of the text per statement).
//   statements_bench [LARGE]   LARGE statements instead of 1,000,000 on the large side
#include "Measure.h"
#include "qvSQLLoader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Text {
    std::int32_t count;
    std::string text;
    int repeat; // runs a timing, so that the clock's resolution does not decide a small text's figure
    std::vector<double> times;
};

Text textOf(std::int32_t count)
{
    Text text{count, {}, std::max(1, 1'000'000 / count), {}};
    text.text.reserve(static_cast<std::size_t>(count) * 9);
    for (std::int32_t i = 0; i < count; ++i)
        text.text += "SELECT 1;";
    return text;
}

void time(std::int32_t connector, Text &text)
{
    std::string message;
    Bench::evictCaches();
    text.times.push_back(Bench::seconds([&] {
        for (int i = 0; i < text.repeat; ++i)
            if (DllSQLExecSQL(connector, text.text, message) != text.count) {
                std::fprintf(stderr, "ExecSQL did not run %d statements: %s\n", text.count, message.c_str());
                std::exit(2);
            }
    }));
}

// Seconds a statement: the median timing over the statements it ran.
double perStatement(Text &text)
{
    std::sort(text.times.begin(), text.times.end());
    return text.times[text.times.size() / 2] / text.repeat / text.count;
}

} // namespace

int main(int argc, char **argv)
{
    const std::int32_t large = argc > 1 ? std::atoi(argv[1]) : 1'000'000;
    const std::int32_t small = 10'000;
    if (large <= 0 || !LoadDllSQL(BENCH_PLUGIN)) {
        std::fprintf(stderr, "usage: statements_bench [LARGE], and %s must load\n", BENCH_PLUGIN);
        return 2;
    }
    std::string message;
    const std::int32_t connector = DllSQLCreateConnector(message);
    VectorLineList drivers, params;
    drivers.appendLine("DriverName=SQLite");
    params.appendLine("Database=:memory:");
    if (connector <= 0 || !DllSQLConnect(connector, drivers, params, message)) {
        std::fprintf(stderr, "cannot connect to SQLite: %s\n", message.c_str());
        return 2;
    }
    // The two sizes take turns, so that both meet the machine's fast and slow phases alike.
    Text smallText = textOf(small), largeText = textOf(large);
    for (int run = 0; run < 7; ++run) {
        time(connector, smallText);
        time(connector, largeText);
    }
    const double smallTime = perStatement(smallText);
    const double largeTime = perStatement(largeText);
    DllSQLState().FreeConnector(connector);
    UnloadDllSQL();

    const std::string figure = "SQLite ExecSQL of 'SELECT 1;' x " + std::to_string(large)
        + " vs x 10000, statements per second (ratio: time a statement)";
    const double ratio = largeTime / smallTime;
    return Bench::report(figure.c_str(), "/s", 1 / largeTime, "at 10,000 statements", 1 / smallTime, ratio,
                         "<= 1.5", ratio <= 1.5)
        ? 0
        : 1;
}
