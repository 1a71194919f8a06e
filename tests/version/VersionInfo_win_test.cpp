// On Windows the version functions are the system's own (version.dll); our reader must give the very
// answers they give, on every PE fixture, for the file itself, its fixed part, its translations and every
// text the version check and the window ask for.
#include "VersionInfo.h"
#include "VersionResource.h"

#include "VersionFixtures.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

const char *const PeFixtures[] = {
    "pe32_twin.dll", "pe32_english.dll", "pe32_dutch.dll", "pe32_italian.dll", "pe32_empty_first.dll",
    "pe32_comma.dll", "pe32_languages_neutral.dll", "pe32_languages_english.dll", "pe32_languages_first.dll",
    "pe32_none.dll", "pe64_english.dll", "pe64_languages_english.dll",
};

// A text of the system's answer, from the process's code page to UTF-8, the reader's 8-bit encoding.
std::string toUtf8(const char *text)
{
    const int wide = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring characters(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, characters.data(), wide);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, characters.data(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, characters.data(), -1, out.data(), bytes, nullptr, nullptr);
    out.resize(std::strlen(out.c_str()));
    return out;
}

// One answer to a query: nothing, the bytes of a binary value, or a text.
struct Answer {
    bool found = false;
    std::string value;
    bool operator==(const Answer &) const = default;
};

void PrintTo(const Answer &answer, std::ostream *out)
{
    *out << (answer.found ? "\"" + answer.value + "\"" : std::string("(not found)"));
}

struct Reading {
    bool hasVersion = false;
    std::vector<std::uint8_t> buffer;
};

Reading readBySystem(const std::string &path)
{
    Reading reading;
    DWORD handle = 0;
    const DWORD size = ::GetFileVersionInfoSizeA(path.c_str(), &handle);
    reading.hasVersion = size != 0;
    reading.buffer.assign(size, 0);
    if (size != 0 && !::GetFileVersionInfoA(path.c_str(), 0, size, reading.buffer.data()))
        reading.hasVersion = false;
    return reading;
}

Reading readByReader(const std::string &path)
{
    Reading reading;
    const Bytes file = readBytes(path);
    const MemorySource source(file);
    const std::uint32_t size = VersionResource::VersionInfoSize(source);
    reading.hasVersion = size != 0;
    reading.buffer.assign(size, 0);
    if (size != 0 && !VersionResource::ReadVersionInfo(source, size, reading.buffer.data()))
        reading.hasVersion = false;
    return reading;
}

Answer askSystem(const Reading &reading, const std::string &query, bool text)
{
    void *value = nullptr;
    UINT length = 0;
    Answer answer;
    answer.found = ::VerQueryValueA(reading.buffer.data(), query.c_str(), &value, &length) != FALSE;
    if (answer.found && value != nullptr)
        answer.value = text ? toUtf8(static_cast<const char *>(value))
                            : std::string(static_cast<const char *>(value), length);
    return answer;
}

Answer askReader(const Reading &reading, const std::string &query, bool text)
{
    void *value = nullptr;
    std::uint32_t length = 0;
    Answer answer;
    answer.found = VersionResource::QueryValue(reading.buffer.data(), query.c_str(), &value, &length);
    if (answer.found && value != nullptr)
        answer.value = text ? std::string(static_cast<const char *>(value))
                            : std::string(static_cast<const char *>(value), length);
    return answer;
}

TEST(VersionInfoOnWindows, TheReaderAnswersAsTheSystemDoesOnEveryPeFixture)
{
    std::vector<std::string> files;
    for (const char *name : PeFixtures)
        files.push_back(fixturePath(name));
    files.push_back(RECORDING_LIBRARY); // the connector fixture, with the resource windres made
    const char *const tables[] = {"040904B0", "040904E4", "041304E4", "000004B0", "000004E4", "041004E4",
                                  "040704B0"};
    const char *const keys[] = {"FileVersion", "ProductName", "CompanyName", "Comments", "FileDescription",
                                "NoSuchKey"};
    int textsCompared = 0;
    for (const std::string &path : files) {
        SCOPED_TRACE(path);
        const Reading system = readBySystem(path);
        const Reading ours = readByReader(path);
        ASSERT_EQ(ours.hasVersion, system.hasVersion);
        if (!system.hasVersion)
            continue;
        for (const char *binary : {"\\", "\\VarFileInfo\\Translation"}) {
            SCOPED_TRACE(binary);
            EXPECT_EQ(askReader(ours, binary, false), askSystem(system, binary, false));
        }
        for (const char *table : tables)
            for (const char *key : keys) {
                const std::string query = std::string("\\StringFileInfo\\") + table + "\\" + key;
                SCOPED_TRACE(query);
                const Answer expected = askSystem(system, query, true);
                EXPECT_EQ(askReader(ours, query, true), expected);
                textsCompared += expected.found ? 1 : 0;
            }
    }
    // The comparison met the texts the fixtures hold, not only misses on both sides.
    EXPECT_GE(textsCompared, 20);
}

TEST(VersionInfoOnWindows, TheRecordingConnectorCarriesItsVersionResource)
{
    const std::string path = RECORDING_LIBRARY;
    std::uint32_t handle = 0;
    const std::uint32_t size = VersionInfo::GetFileVersionInfoSizeA(path.c_str(), &handle);
    ASSERT_NE(size, 0u);
    std::vector<std::uint8_t> buffer(size, 0);
    ASSERT_TRUE(VersionInfo::GetFileVersionInfoA(path.c_str(), handle, size, buffer.data()));
    void *value = nullptr;
    std::uint32_t length = 0;
    ASSERT_TRUE(VersionInfo::VerQueryValueA(buffer.data(), "\\StringFileInfo\\040904B0\\FileVersion", &value, &length));
    EXPECT_STREQ(static_cast<const char *>(value), "1.4.2.0");
    ASSERT_TRUE(VersionInfo::VerQueryValueA(buffer.data(), "\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const auto *fixed = static_cast<const VS_FIXEDFILEINFO *>(value);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010004u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00020000u);
}

} // namespace
