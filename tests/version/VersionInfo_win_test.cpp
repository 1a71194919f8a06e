// On Windows the version functions are the system's own (version.dll); our reader must give the very
// answers they give, on every PE fixture, for the file itself, its fixed part, its translations and every
// text the version check and the window ask for.
#include "FileVersion.h"
#include "VersionInfo.h"
#include "VersionResource.h"
#include "WidePath.h"

#include "VersionFixtures.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// pe32_none.dll carries no version information; for it the comparison ends once both sides agree
// on that.
const char *const PeFixtures[] = {
    "pe32_twin.dll", "pe32_english.dll", "pe32_dutch.dll", "pe32_italian.dll", "pe32_empty_first.dll",
    "pe32_comma.dll", "pe32_languages_neutral.dll", "pe32_languages_english.dll", "pe32_languages_first.dll",
    "pe32_none.dll", "pe64_english.dll", "pe64_languages_english.dll",
};

// A text of the system's answer, from the process's code page to UTF-8, the reader's 8-bit encoding.
std::string toUtf8(const char *text)
{
    // A length of -1 makes the conversion count the closing NUL too. The first call of each pair
    // gives the size to allocate, the second fills it. The text passes through UTF-16 because
    // Windows converts to and from it, not straight between two code pages.
    const int wide = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring characters(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, characters.data(), wide);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, characters.data(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, characters.data(), -1, out.data(), bytes, nullptr, nullptr);
    // The NUL counted by the conversion is still a character of the string here, and would make it
    // unequal to the same text from the reader.
    out.resize(std::strlen(out.c_str()));
    return out;
}

// One answer to a query: nothing, the bytes of a binary value, or a text.
struct Answer {
    bool found = false;
    std::string value;
    // Compares `found` as well as `value`, so an empty text that exists differs from a key that
    // does not.
    bool operator==(const Answer &) const = default;
};

// GoogleTest finds this function through the argument's namespace and uses it to show both answers
// when a comparison fails.
void PrintTo(const Answer &answer, std::ostream *out)
{
    *out << (answer.found ? "\"" + answer.value + "\"" : std::string("(not found)"));
}

// What one side loaded from a file. It is queried by the side that filled it: readBySystem's by
// askSystem, readByReader's by askReader.
struct Reading {
    bool hasVersion = false;
    std::vector<std::uint8_t> buffer;
};

// `hasVersion` ends true only when the size was not zero and the read succeeded as well. Query the
// buffer only in that case.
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

// Reads the file into memory first and hands the reader a MemorySource, so it is VersionResource
// that is compared here, without the path handling of VersionInfo. The result follows the same
// rule as readBySystem's.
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

// `text` says how to take the value: as a text up to its NUL, converted to UTF-8, or as exactly
// `length` bytes, so that zeros inside a binary value are kept.
Answer askSystem(const Reading &reading, const std::string &query, bool text)
{
    void *value = nullptr;
    UINT length = 0;
    Answer answer;
    answer.found = ::VerQueryValueA(reading.buffer.data(), query.c_str(), &value, &length) != FALSE;
    // A query may succeed without giving a pointer. That counts as found with an empty value.
    if (answer.found && value != nullptr)
        answer.value = text ? toUtf8(static_cast<const char *>(value))
                            : std::string(static_cast<const char *>(value), length);
    return answer;
}

// The counterpart of askSystem. Its texts need no conversion, as the reader already gives UTF-8.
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
    // Every table and key is asked of every file that has a version, whether the file holds it or
    // not, so misses are compared as well as hits.
    const char *const tables[] = {"040904B0", "040904E4", "041304E4", "000004B0", "000004E4", "041004E4",
                                  "040704B0"};
    const char *const keys[] = {"FileVersion", "ProductName", "CompanyName", "Comments", "FileDescription",
                                "NoSuchKey"};
    int textsCompared = 0;
    for (const std::string &path : files) {
        SCOPED_TRACE(path);
        const Reading system = readBySystem(path);
        const Reading ours = readByReader(path);
        // Stops the test on a mismatch, since the queries below need a loaded block on both sides.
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
    // The fixed part must have exactly the size of the structure before its fields are read
    // through the cast pointer.
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const auto *fixed = static_cast<const VS_FIXEDFILEINFO *>(value);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Each value packs two 16-bit numbers, the higher first: 0x00010004 is 1.4 and 0x00020000 is
    // 2.0, which together match the text 1.4.2.0.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010004u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00020000u);
}

// A file of `bytes` in a folder of its own; removed with it.
class FileInFolder {
public:
    // `folderName` may hold several levels separated by backslashes. They are created one by one,
    // because CreateDirectoryW makes only the last folder of a path.
    FileInFolder(const std::string &folderName, const Bytes &bytes)
    {
        wchar_t temporary[MAX_PATH];
        GetTempPathW(MAX_PATH, temporary);
        // GetTempPathW ends its path with a backslash, so the name follows directly. The process
        // id keeps test processes apart; objects of one process share this folder, and the tests
        // here keep one alive at a time.
        folder_ = WidePath::toUtf8(temporary) + "dudiruviz-version-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryW(WidePath::forSystem(folder_).c_str(), nullptr);
        std::string inner = folder_;
        // For "a\b" the first pass has begin 0 and end 1 and makes "a", the second has begin 2 and
        // end 3 and makes "b" inside it. Begin is then 4, past the size of 3, and the loop ends.
        // std::min turns the npos of the last part into the size.
        for (std::size_t begin = 0; begin <= folderName.size();) {
            const std::size_t end = std::min(folderName.find('\\', begin), folderName.size());
            inner += "\\" + folderName.substr(begin, end - begin);
            CreateDirectoryW(WidePath::forSystem(inner).c_str(), nullptr);
            folders_.push_back(inner);
            begin = end + 1;
        }
        path_ = inner + "\\roRIVIDI.dll";
        const HANDLE file = CreateFileW(WidePath::forSystem(path_).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
    }
    ~FileInFolder()
    {
        // Windows removes only empty folders, so the file goes first, then the folders from the
        // innermost outwards, then the shared outer one.
        DeleteFileW(WidePath::forSystem(path_).c_str());
        for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder)
            RemoveDirectoryW(WidePath::forSystem(*folder).c_str());
        RemoveDirectoryW(WidePath::forSystem(folder_).c_str());
    }
    // A copy would delete the file and folders in its destructor while the other object still
    // names them.
    FileInFolder(const FileInFolder &) = delete;
    FileInFolder &operator=(const FileInFolder &) = delete;
    const std::string &path() const { return path_; }

private:
    std::string folder_;
    std::vector<std::string> folders_;
    std::string path_;
};

// A version block that claims more than its resource holds sent the system's reader past its buffer, and the
// console died before its window. Such a file counts as one without version information.
TEST(VersionInfoOnWindows, ABlockLongerThanItsResourceIsNoVersionInformation)
{
    const Bytes original = readBytes(fixturePath("pe64_english.dll"));
    const MemorySource source(original);
    const auto block = VersionResource::FindVersionBlock(source);
    ASSERT_TRUE(block.has_value());
    // 0xFFFF is the most the 16-bit field can claim; the second length is a near miss, 4 more than
    // the block that was found.
    for (const std::uint32_t length : {0xFFFFu, block->length + 4u}) {
        SCOPED_TRACE(length);
        Bytes patched = original;
        // The block begins with its 16-bit length, so this changes the claim and leaves the rest
        // of the file as it was.
        putU16(patched, static_cast<std::size_t>(block->offset), length);
        const FileInFolder file("corrupt", patched);
        std::uint32_t handle = 0;
        EXPECT_EQ(VersionInfo::GetFileVersionInfoSizeA(file.path().c_str(), &handle), 0u);
        std::vector<std::uint8_t> buffer(0x20000, 0);
        EXPECT_FALSE(VersionInfo::GetFileVersionInfoA(file.path().c_str(), 0, 0x20000, buffer.data()));
        // At this level the refusal shows as an empty text.
        EXPECT_EQ(GetFileVersionString(file.path()), "");
    }
    // The same file unpatched answers as ever.
    const FileInFolder sound("sound", original);
    // Both checks are needed: two empty texts would be equal too.
    EXPECT_EQ(GetFileVersionString(sound.path()), GetFileVersionString(fixturePath("pe64_english.dll")));
    EXPECT_NE(GetFileVersionString(sound.path()), "");
}

// The program's folder may be named outside the ANSI code page, or be longer than MAX_PATH: paths are UTF-8.
TEST(VersionInfoOnWindows, AFileInAFolderOfAnyNameOrLengthIsRead)
{
    const Bytes library = readBytes(fixturePath("pe64_english.dll"));
    const std::string expected = GetFileVersionString(fixturePath("pe64_english.dll"));
    // With an empty expected text, a file that could not be read would pass below.
    ASSERT_NE(expected, "");
    // Three nested names of 100 characters make 300, more than MAX_PATH (260) even without the
    // temporary folder, while each single name stays below the 255 characters a file system
    // usually allows.
    const std::string longName(100, 'v');
    for (const std::string &folder : {std::string("\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82"), // Тест
                                      std::string("\xE6\xB8\xAC\xE8\xA9\xA6"),         // 測試
                                      longName + "\\" + longName + "\\" + longName}) {
        SCOPED_TRACE(folder);
        const FileInFolder file(folder, library);
        EXPECT_EQ(GetFileVersionString(file.path()), expected);
    }
}

} // namespace
