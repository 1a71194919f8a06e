// Version lookup cost: GetFileVersionString on a 256 MB library against reading that file once. The
// lookup reads the headers and the version block only, so its cost must not grow with the file.
#include "ConnectorApi.h"
#include "FileVersion.h"
#include "Measure.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

int main()
{
    const fs::path big = fs::temp_directory_path() / ("version-bench-" + std::to_string(getpid()) + ".dll");
    {
        // A real library with its version note, followed by padding up to 256 MB (written, not sparse).
        fs::copy_file(BENCH_VERSIONED_LIBRARY, big, fs::copy_options::overwrite_existing);
        std::ofstream out(big, std::ios::binary | std::ios::app);
        const std::vector<char> chunk(1 << 20, '\x5a');
        while (fs::file_size(big) < (std::uintmax_t{256} << 20)) {
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            out.flush();
        }
    }
    const std::string path = big.string();
    if (GetFileVersionString(path) != QV_CONNECTOR_REQUIRED_VERSION) {
        std::fprintf(stderr, "the padded library lost its version\n");
        fs::remove(big);
        return 2;
    }
    const double lookup = Bench::median(9, [&] {
        if (GetFileVersionString(path).empty())
            std::abort();
    });
    std::vector<char> buffer(1 << 20);
    const double readOnce = Bench::median(5, [&] {
        const int fd = open(path.c_str(), O_RDONLY);
        std::size_t total = 0;
        for (ssize_t got; (got = read(fd, buffer.data(), buffer.size())) > 0;)
            total += static_cast<std::size_t>(got);
        close(fd);
        if (total < (std::size_t{256} << 20))
            std::abort();
    });
    fs::remove(big);
    const double ratio = lookup / readOnce;
    return Bench::report("version lookup on a 256 MB file", "ms", lookup * 1e3, "reading the file once",
                         readOnce * 1e3, ratio, "<= 0.01", ratio <= 0.01)
        ? 0
        : 1;
}
