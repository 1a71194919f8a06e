// libFuzzer target for the settings files: the input is a file's bytes, read as the console reads a settings
// file at start-up, and written back as it saves one. What must hold, whatever the bytes:
// - reading gives the bytes with every line break made CR LF and nothing else changed, however the file's
//   bytes come in pieces (a CR LF may be split between two reads);
// - a file beyond the limits is refused, and one within them is not;
// - what is written is what the file then holds, byte for byte; a line changed before saving changes no
//   other line.
#include "../../TemporaryFolder.h"
#include "SettingsFile.h"
#include "SettingsFilePlatform.h"
#include "TextArea.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "settings_fuzz: %s\n", what);
    std::abort();
}

// A folder of its own in the temporary folder (tests/run-fuzz makes that one in memory, and removes it:
// libFuzzer ends the process without running its exit handlers).
const std::filesystem::path &workFolder()
{
    static const TemporaryFolder folder;
    if (folder.path().empty())
        fail("cannot make a work folder");
    return folder.path();
}

void writeRaw(const std::filesystem::path &path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush())
        fail("cannot write the input file");
}

std::string readRaw(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string joinLines(const std::vector<std::string> &lines, bool endsWithBreak)
{
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text += "\r\n";
        text += lines[i];
    }
    if (endsWithBreak && !lines.empty())
        text += "\r\n";
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider provider(data, size);
    const std::size_t chunkSeed = provider.ConsumeIntegral<std::uint16_t>();
    const int bytesSlack = provider.ConsumeIntegralInRange<int>(-2, 2);
    const int linesSlack = provider.ConsumeIntegralInRange<int>(-2, 2);
    const std::string replacement = provider.ConsumeRandomLengthString(64);
    const std::size_t touched = provider.ConsumeIntegral<std::uint16_t>();
    const std::string file = provider.ConsumeRemainingBytesAsString();

    const std::string expected = TextLines::normalizeLineBreaks(file);
    const std::vector<std::string_view> fileLines = TextLines::split(file);
    const std::vector<std::string_view> expectedLines = TextLines::split(expected);
    if (fileLines != expectedLines)
        fail("making the line breaks CR LF changed a line");

    // As the reading loop takes the file: in pieces, here of sizes from 1 to 16 bytes.
    {
        std::string held;
        SettingsFiles::HeldText text(&held, {});
        std::size_t at = 0;
        std::size_t seed = chunkSeed | 1;
        while (at < file.size()) {
            const std::size_t piece = std::min<std::size_t>(1 + seed % 16, file.size() - at);
            seed = seed * 1103515245 + 12345;
            text.add(std::string_view(file).substr(at, piece));
            at += piece;
        }
        if (held != expected)
            fail("the text read in pieces differs from the file's bytes with CR LF line breaks");
        if (text.bytes() != expected.size() || text.lines() != expectedLines.size())
            fail("the counts of bytes or lines are wrong");
    }

    const std::filesystem::path input = workFolder() / "input";
    writeRaw(input, file);

    // Limits right at the text's size, one side or the other.
    SettingsFileLimits limits;
    limits.bytes = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, static_cast<std::ptrdiff_t>(expected.size()) + bytesSlack));
    limits.lines = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, static_cast<std::ptrdiff_t>(expectedLines.size()) + linesSlack));
    const bool beyond = expected.size() > limits.bytes || expectedLines.size() > limits.lines;
    std::string read;
    try {
        read = ReadSettingsFile(input.string(), limits);
        if (beyond)
            fail("a file beyond the limits was read");
    } catch (const SettingsFileError &) {
        if (!beyond)
            fail("a file within the limits was refused");
    }
    if (beyond)
        read = ReadSettingsFile(input.string());
    if (read != expected)
        fail("the file read is not its bytes with CR LF line breaks");

    // Saved unchanged, the file holds the text read.
    const std::filesystem::path saved = workFolder() / "saved";
    WriteSettingsFile(saved.string(), read);
    if (readRaw(saved) != read)
        fail("the file saved does not hold the text");
    if (ReadSettingsFile(saved.string()) != read)
        fail("the file saved does not read back as the text");

    // One line edited: every other line goes back as it was read.
    if (!expectedLines.empty()) {
        std::vector<std::string> lines(expectedLines.begin(), expectedLines.end());
        const std::size_t index = touched % lines.size();
        lines[index] = TextLines::split(replacement).empty() ? std::string() : std::string(TextLines::split(replacement).front());
        const std::string edited = joinLines(lines, read.size() >= 2 && read.compare(read.size() - 2, 2, "\r\n") == 0);
        WriteSettingsFile(saved.string(), edited);
        if (readRaw(saved) != edited)
            fail("the edited file saved does not hold the text");
        const std::string again = ReadSettingsFile(saved.string());
        const std::vector<std::string_view> againLines = TextLines::split(again);
        // A last line edited to nothing, after no line break, leaves no line.
        if (againLines.size() != lines.size() && !(index + 1 == lines.size() && lines[index].empty()))
            fail("editing a line changed the number of lines");
        for (std::size_t i = 0; i < std::min(againLines.size(), lines.size()); ++i)
            if (i != index && againLines[i] != expectedLines[i])
                fail("editing a line changed another");
    }
    return 0;
}
