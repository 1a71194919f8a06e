// libFuzzer target for the version reader: the input is taken as a whole file (PE, ELF or anything), as a
// bare version block, and as a text for the version-text helpers. Sanitizers report what goes wrong.
#include "VersionResource.h"
#include "VersionText.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char *const fixedPaths[] = {
    "",
    "\\",
    "\\VarFileInfo\\Translation",
    "\\StringFileInfo",
    "StringFileInfo\\040904B0",
    "StringFileInfo\\\\040904b0\\\\ProductName\\",
    "StringFileInfo\\041304E4\\FileVersion",
};

const char *const languages[] = {"0000", "0409", "0809", "0407", "0807", "0413", "0813",
                                 "040C", "080C", "0C0C", "100C", "040A", "080A"};

void query(std::vector<std::uint8_t> &buffer, const char *path)
{
    void *value = nullptr;
    std::uint32_t length = 0;
    if (!VersionResource::QueryValue(buffer.data(), path, &value, &length))
        return;
    const auto *at = static_cast<const std::uint8_t *>(value);
    // Every answer must lie in the buffer, and so must all `length` bytes of it.
    if (at < buffer.data() || at > buffer.data() + buffer.size() || length > buffer.data() + buffer.size() - at)
        std::abort();
    volatile std::uint8_t sink = 0;
    for (std::uint32_t i = 0; i < length; ++i)
        sink = sink ^ at[i];
}

void queryAll(std::vector<std::uint8_t> &buffer, const std::string &extraPath)
{
    for (const char *path : fixedPaths)
        query(buffer, path);
    for (const char *language : languages)
        for (const char *codePage : {"04B0", "04E4"})
            query(buffer, (std::string("StringFileInfo\\") + language + codePage + "\\FileVersion").c_str());
    query(buffer, extraPath.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The last bytes, up to a NUL, also serve as a query path.
    const std::size_t pathStart = size > 48 ? size - 48 : 0;
    const std::string extraPath(reinterpret_cast<const char *>(data) + pathStart,
                                strnlen(reinterpret_cast<const char *>(data) + pathStart, size - pathStart));

    // As a file.
    const MemorySource file({data, size});
    if (const std::uint32_t needed = VersionResource::VersionInfoSize(file)) {
        std::vector<std::uint8_t> buffer(needed);
        if (VersionResource::ReadVersionInfo(file, needed, buffer.data()))
            queryAll(buffer, extraPath);
    }

    // As a bare block.
    if (size >= 2 && size <= 0xFFFF) {
        const std::uint32_t declared = static_cast<std::uint32_t>(data[0] | data[1] << 8);
        std::vector<std::uint8_t> buffer(VersionResource::BufferSizeFor(declared));
        if (VersionResource::VersionInfoFromBlock(data, static_cast<std::uint32_t>(size),
                                                  static_cast<std::uint32_t>(buffer.size()), buffer.data()))
            queryAll(buffer, extraPath);
    }

    // As a version text.
    const std::string text(reinterpret_cast<const char *>(data), size < 64 ? size : 64);
    StrToIntDef(text, 0);
    MajorMinorVersion(text);
    std::string head, rest = text;
    SplitAt(rest, text.substr(0, text.size() % 3), head, rest);
    return 0;
}
