// Settings files at the limits the console accepts, loaded into the real window (headless): a file of
// nothing but line breaks is the costliest per byte, since every line becomes a block of the text area's
// document. The figures: its time to a shown window, the console's peak memory above its idle footprint
// per byte of the file, and whether the cost per line stays the same from a tenth of the limit to the limit.
// Also the largest file accepted, at both limits (256 MiB in 1,000,000 lines): its time and memory.
//
// The console runs in a child process (this program with --console), so that its peak memory is its own.
// `settings_bench LINES` measures one file of LINES line breaks and prints its figures, to explore.
#include "Measure.h"
#include "Process.h"
#include "ProgramFolder.h"

#include "ErrorBox.h"
#include "MemoEdit.h"
#include "SettingsFile.h"
#include "qvSQLLoader.h"
#include "unitduDiruVIZ.h"

#include <QApplication>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int Runs = 5;
// What SettingsFile.h states for the costliest files it accepts: per byte, a file of LF line breaks (each
// byte a line, about 480 bytes of memory a line); in all, one at both limits (lines of text besides).
constexpr double LoadSecondsBar = 10;
constexpr double MemoryPerByteBar = 512;
constexpr double MemoryPerByteAtBothLimitsBar = 8;

// The child: the window in `folder`, until it has painted once.
int runConsole(int argc, char **argv)
{
    const QString folder = QString::fromLocal8Bit(argv[2]);
    qvSQLLoaderStartUp();
    QApplication application(argc, argv);
    int errors = 0;
    ErrorBox::setHandler([&](QWidget *, const QString &text) {
        ++errors;
        std::fprintf(stderr, "error box: %s\n", qPrintable(text.left(300)));
    });
    double seconds = 0;
    std::size_t lines = 0;
    {
        TForm1 *form = nullptr;
        seconds = Bench::seconds([&] {
            form = new TForm1(folder + "/");
            form->show();
            form->repaint();
            QApplication::processEvents();
        });
        lines = form->memoQuerySelect->lineCount();
    }
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("SECONDS %.9f\nPEAK_KB %ld\nLINES %zu\nERRORS %d\n", seconds, usage.ru_maxrss, lines, errors);
    std::fflush(stdout);
    // Leave without closing: closing would save the settings, which is not part of the figure.
    std::_Exit(0);
}

struct Load {
    double seconds = 0;
    double peakKilobytes = 0;
};

// The median time and the largest peak over `runs` starts of the window on `folder`, whose sqlselect.txt
// must show `lines` lines (as the area counts them: N line breaks are N empty lines).
Load load(const std::string &self, const fs::path &folder, std::size_t lines, int runs)
{
    std::vector<double> times;
    Load result;
    for (int i = 0; i < runs; ++i) {
        const Bench::ChildRun run = Bench::runChild({self, "--console", folder.string()}, true);
        if (Bench::valueOf(run.output, "ERRORS") != 0 || Bench::valueOf(run.output, "LINES") != double(lines))
            throw std::runtime_error("the window did not show the file: " + run.output);
        times.push_back(Bench::valueOf(run.output, "SECONDS"));
        result.peakKilobytes = std::max(result.peakKilobytes, Bench::valueOf(run.output, "PEAK_KB"));
    }
    std::sort(times.begin(), times.end());
    result.seconds = times[times.size() / 2];
    return result;
}

// sqlselect.txt at both limits: the most bytes as held, in the most lines.
std::size_t writeBothLimits(const fs::path &folder)
{
    const std::string line = std::string(MaxSettingsFileBytes / MaxSettingsFileLines - 2, 'x') + "\r\n";
    std::ofstream out(folder / "sqlselect.txt", std::ios::binary | std::ios::trunc);
    for (std::size_t i = 0; i < MaxSettingsFileLines; ++i)
        out << line;
    return line.size() * MaxSettingsFileLines;
}

// sqlselect.txt as `breaks` line breaks (LF: one byte a line, the fewest bytes a line can take).
void writeLineBreaks(const fs::path &folder, std::size_t breaks)
{
    Bench::writeText(folder / "sqlselect.txt", std::string(breaks, '\n'));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "--console")
        return runConsole(argc, argv);

    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const fs::path work = fs::temp_directory_path() / ("settings-bench-" + std::to_string(getpid()));
    fs::create_directories(work / "runtime");
    fs::permissions(work / "runtime", fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (work / "runtime").c_str(), 1);
    const fs::path folder = work / "program";
    fs::create_directories(folder / "Plugins");
    Bench::writeText(folder / "sqldriver.txt", "DriverName=SQLite\r\n");
    Bench::writeText(folder / "sqlconnection.txt", "Database=:memory:\r\n");
    Bench::writeText(folder / "sqlother.txt", "");
    const std::string self = fs::canonical("/proc/self/exe").string();

    int status = 0;
    try {
        if (argc == 2) {
            const std::size_t breaks = std::stoul(argv[1]);
            Bench::writeText(folder / "sqlselect.txt", "");
            const Load idle = load(self, folder, 0, 1);
            writeLineBreaks(folder, breaks);
            const Load loaded = load(self, folder, breaks, 1);
            std::printf("%zu line breaks: %.3f s, peak %.1f MB, idle %.1f MB, %.1f bytes a line above idle\n",
                        breaks, loaded.seconds, loaded.peakKilobytes / 1024, idle.peakKilobytes / 1024,
                        (loaded.peakKilobytes - idle.peakKilobytes) * 1024 / double(breaks));
        } else {
            Bench::writeText(folder / "sqlselect.txt", "");
            const Load idle = load(self, folder, 0, Runs);
            const std::size_t most = MaxSettingsFileLines;
            writeLineBreaks(folder, most);
            const Load full = load(self, folder, most, Runs);
            writeLineBreaks(folder, most / 10);
            const Load tenth = load(self, folder, most / 10, Runs);

            const double perByte = (full.peakKilobytes - idle.peakKilobytes) * 1024 / double(most);
            bool met = true;
            met &= Bench::report("settings file of line breaks at the line limit: time to a shown window", "s",
                                 full.seconds, "the bound SettingsFile.h states", LoadSecondsBar,
                                 full.seconds / LoadSecondsBar, "<= 1", full.seconds <= LoadSecondsBar);
            met &= Bench::report("settings file of line breaks at the line limit: memory per byte of file", "B",
                                 perByte, "the bound SettingsFile.h states", MemoryPerByteBar,
                                 perByte / MemoryPerByteBar, "<= 1", perByte <= MemoryPerByteBar);
            const double perLineFull = full.seconds / double(most);
            const double perLineTenth = tenth.seconds / double(most / 10);
            met &= Bench::report("settings file of line breaks: time per line at the limit vs a tenth of it", "us",
                                 perLineFull * 1e6, "at a tenth", perLineTenth * 1e6, perLineFull / perLineTenth,
                                 "<= 1.5", perLineFull / perLineTenth <= 1.5);

            // Over 1.5 GB and some 15 s a start: timed once.
            const std::size_t bytes = writeBothLimits(folder);
            const Load both = load(self, folder, MaxSettingsFileLines, 1);
            const double bothPerByte = (both.peakKilobytes - idle.peakKilobytes) * 1024 / double(bytes);
            met &= Bench::report("settings file at both limits (256 MiB in 1,000,000 lines): memory per byte", "B",
                                 bothPerByte, "the bound SettingsFile.h states", MemoryPerByteAtBothLimitsBar,
                                 bothPerByte / MemoryPerByteAtBothLimitsBar, "<= 1",
                                 bothPerByte <= MemoryPerByteAtBothLimitsBar);
            Bench::note("settings file at both limits: time to a shown window", "s", both.seconds,
                        "the file of line breaks at the line limit", full.seconds, both.seconds / full.seconds);
            status = met ? 0 : 1;
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "settings_bench: %s\n", error.what());
        status = 1;
    }
    fs::remove_all(work);
    return status;
}
