// Binding throughput: rows of 60 bytes sent from memory by a connector library, taken by the binding into
// a line store, against a plain memcpy of the same bytes into fresh memory.
#include "Measure.h"
#include "qvSQLLoader.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int RowLength = 60;
constexpr int Runs = 5;

// Fresh: a new store each run, so every page is touched for the first time, as in the memcpy peer.
// Reused: one store, emptied by each SELECT as the rows area is, keeping its memory.
double oursPerRow(int rows, bool fresh)
{
    auto setRows = reinterpret_cast<void (*)(int32_t, int32_t)>(dlsym(DllSQLState().LibraryHandle, "BenchSetRows"));
    setRows(rows, RowLength);
    std::unique_ptr<LineStore> store;
    std::string message;
    const double time = Bench::median(
        Runs,
        [&] {
            if (DllSQLExecSelect(1, "select", *store, 0, -1, message) != rows || store->lineCount() != std::size_t(rows))
                std::abort();
        },
        [&] {
            if (fresh || !store)
                store = std::make_unique<LineStore>();
            // Rows come from a database, not from a store that sits in the cache.
            Bench::evictCaches();
        });
    return time / rows;
}

double memcpyPerRow(int rows)
{
    const char row[RowLength + 1] = "rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr";
    std::unique_ptr<char[]> target;
    const double time = Bench::median(
        Runs,
        [&] {
            char *out = target.get();
            for (int i = 0; i < rows; ++i, out += RowLength)
                std::memcpy(out, row, RowLength);
            // Keep the copies from being optimised away.
            if (target[static_cast<std::size_t>(rows - 1) * RowLength] != 'r')
                std::abort();
        },
        [&] { target.reset(new char[static_cast<std::size_t>(rows) * RowLength]); });
    return time / rows;
}

} // namespace

int main()
{
    if (!LoadDllSQL(BENCH_ROW_SOURCE)) {
        std::fprintf(stderr, "cannot load %s\n", BENCH_ROW_SOURCE);
        return 2;
    }
    const double freshLarge = oursPerRow(10'000'000, true);
    const double copyLarge = memcpyPerRow(10'000'000);
    const double reusedSmall = oursPerRow(10'000, false);
    const double reusedLarge = oursPerRow(10'000'000, false);
    bool met = true;
    met &= Bench::report("binding, 10,000,000 rows of 60 bytes into fresh memory (per row)", "ns",
                         freshLarge * 1e9, "memcpy into fresh memory", copyLarge * 1e9, freshLarge / copyLarge,
                         "<= 6", freshLarge / copyLarge <= 6.0);
    // First touches of fresh pages cost the same for any copy (the memcpy above pays them too); linearity
    // is about our own work per row, so both sizes fill a store that has its memory already.
    met &= Bench::report("binding linearity, per row at 10M vs 10k rows", "ns", reusedLarge * 1e9,
                         "ours at 10,000 rows", reusedSmall * 1e9, reusedLarge / reusedSmall, "<= 1.5",
                         reusedLarge / reusedSmall <= 1.5);
    UnloadDllSQL();
    return met ? 0 : 1;
}
