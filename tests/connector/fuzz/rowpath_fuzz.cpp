// libFuzzer target for the binding's row path: the recording connector library sends the rows the input
// describes through the row callback into a LineStore, as a SELECT does. Rows of any length and any bytes,
// zero bytes included, rows with a negative length or no bytes at all (as a library that gets them wrong
// sends them), and now and then long rows from the library's own memory. What must hold: every row arrives
// as one line, its bytes as sent, a row of no bytes as an empty line, and the lines are nothing else.
//
// The input is records: a byte of kind, then a length in two bytes, then (for kinds that carry bytes) the
// row's bytes up to that length, fewer at the input's end.
#include "Recording.h"
#include "qvSQLLoader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void fail(const char *what, std::size_t detail = 0)
{
    std::fprintf(stderr, "rowpath_fuzz: %s %zu\n", what, detail);
    std::abort();
}

Recording *recording = nullptr;
std::int32_t connector = 0;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (!LoadDllSQL(RECORDING_LIBRARY))
        fail("cannot load the recording library");
    recording = new Recording(RECORDING_LIBRARY);
    std::string message;
    connector = DllSQLCreateConnector(message);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    recording->reset();
    const auto addRow = recording->call<void (*)(const char *, std::int32_t)>("FixtureAddRow");
    const auto addRawRow = recording->call<void (*)(const char *, std::int32_t)>("FixtureAddRawRow");
    const auto generateRows = recording->call<void (*)(std::int32_t, std::int32_t)>("FixtureGenerateRows");

    // The rows go in this order: those copied by the library, then those sent as they are.
    std::vector<std::string> copied;
    std::vector<std::string> raw;
    const char *const bytes = reinterpret_cast<const char *>(data);
    std::size_t at = 0;
    bool generated = false;
    std::int32_t generatedCount = 0;
    std::int32_t generatedLength = 0;
    while (at + 3 <= size) {
        const std::uint8_t kind = data[at] % 5;
        const std::uint16_t length = static_cast<std::uint16_t>(data[at + 1] | data[at + 2] << 8);
        at += 3;
        const std::size_t available = std::min<std::size_t>(length, size - at);
        switch (kind) {
        case 0: // a row of bytes, copied by the library
            addRow(bytes + at, static_cast<std::int32_t>(available));
            copied.emplace_back(bytes + at, available);
            at += available;
            break;
        case 1: // a row of bytes sent from the input itself
            addRawRow(bytes + at, static_cast<std::int32_t>(available));
            raw.emplace_back(bytes + at, available);
            at += available;
            break;
        case 2: // a negative length, with bytes where it points
            addRawRow(bytes + at - 3, -static_cast<std::int32_t>(length) - 1);
            raw.emplace_back();
            break;
        case 3: // no bytes at all, whatever the length says
            addRawRow(nullptr, static_cast<std::int32_t>(length) - 0x8000);
            raw.emplace_back();
            break;
        case 4: // rows from the library's memory, up to a few of up to 1 MiB
            if (!generated) {
                generated = true;
                generatedCount = 1 + length % 4;
                generatedLength = static_cast<std::int32_t>(length) << 4;
                generateRows(generatedCount, generatedLength);
            }
            break;
        }
    }

    LineStore rows;
    rows.appendLine("left from before");
    std::string message;
    const std::int32_t sent = DllSQLExecSelect(connector, "SELECT", rows, 0, 0, message);
    if (generated) {
        // The library sends only these then.
        if (sent != generatedCount || rows.lineCount() != static_cast<std::size_t>(generatedCount))
            fail("rows from the library's memory went missing", rows.lineCount());
        for (std::size_t i = 0; i < rows.lineCount(); ++i)
            if (rows.lineView(i) != std::string(static_cast<std::size_t>(generatedLength), 'r'))
                fail("a row from the library's memory arrived changed", i);
        return 0;
    }
    std::vector<std::string> expected = copied;
    expected.insert(expected.end(), raw.begin(), raw.end());
    if (sent != static_cast<std::int32_t>(expected.size()) || rows.lineCount() != expected.size())
        fail("the count of rows is wrong", rows.lineCount());
    std::size_t total = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (rows.lineView(i) != expected[i])
            fail("a row arrived changed", i);
        total += expected[i].size();
    }
    if (rows.byteCount() != total)
        fail("the store holds bytes that are no row's", rows.byteCount());
    if (rows.text().size() != total + 2 * expected.size())
        fail("the store's text is not every row and a CR LF each", rows.text().size());
    return 0;
}
