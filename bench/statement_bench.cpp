// Large statements through the binding into the library: the cost per byte must not grow with the size
// of the statement (no copies that grow with it, no quadratic work).
#include "Measure.h"
#include "qvSQLLoader.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

namespace {

double perByte(std::size_t bytes)
{
    std::string statement = "insert into t values ";
    while (statement.size() < bytes)
        statement += "('0123456789abcdef'),";
    statement.resize(bytes);
    auto statementBytes = reinterpret_cast<std::size_t (*)()>(dlsym(LibraryHandle, "BenchStatementBytes"));
    std::string message;
    // Small statements run many times per timing, so the clock's resolution does not decide the figure.
    const int repeat = static_cast<int>(std::max<std::size_t>(1, (std::size_t{100} << 20) / bytes));
    const double time = Bench::median(7, [&] {
        for (int i = 0; i < repeat; ++i)
            if (DllSQLExecSQL(1, statement, message) != 1 || statementBytes() != bytes)
                std::abort();
    });
    return time / repeat / static_cast<double>(bytes);
}

} // namespace

int main()
{
    if (!LoadDllSQL(BENCH_ROW_SOURCE)) {
        std::fprintf(stderr, "cannot load %s\n", BENCH_ROW_SOURCE);
        return 2;
    }
    const double small = perByte(100 * 1000);
    const double large = perByte(10 * 1000 * 1000);
    const double ratio = large / small;
    UnloadDllSQL();
    return Bench::report("statement through the binding, per byte at 10 MB vs 100 KB", "ns", large * 1e9,
                         "per byte at 100 KB", small * 1e9, ratio, "<= 1.5", ratio <= 1.5)
        ? 0
        : 1;
}
