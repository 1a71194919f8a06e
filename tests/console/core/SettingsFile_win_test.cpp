// What only Windows has: saving keeps the replaced file's own security and attributes (ReplaceFileW), falls
// back to a plain rename where the file system cannot replace, and paths of any name and length.
#include "SettingsFilePlatform.h"
#include "TemporaryFolder.h"
#include "WidePath.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

std::wstring wide(const std::string &path)
{
    return WidePath::forSystem(path);
}

std::string readBytes(const std::string &path)
{
    const HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "(cannot be read)";
    std::string bytes(65536, '\0');
    DWORD got = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(file);
    bytes.resize(got);
    return bytes;
}

void writeBytes(const std::string &path, const std::string &bytes)
{
    const HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

// The file's owner and access list, as the system writes them out.
std::string securityOf(const std::string &path)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(wide(path).c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, nullptr, nullptr, &descriptor)
        != ERROR_SUCCESS)
        return "(none)";
    wchar_t *text = nullptr;
    ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                         OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text,
                                                         nullptr);
    const std::string result = text != nullptr ? WidePath::toUtf8(text) : "(none)";
    LocalFree(text);
    LocalFree(descriptor);
    return result;
}

// The file's owner, as the system writes it out.
std::wstring ownerOf(const std::string &path)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PSID owner = nullptr;
    if (GetNamedSecurityInfoW(wide(path).c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                              nullptr, &descriptor)
        != ERROR_SUCCESS)
        return {};
    wchar_t *text = nullptr;
    ConvertSidToStringSidW(owner, &text);
    const std::wstring result = text != nullptr ? text : L"";
    LocalFree(text);
    LocalFree(descriptor);
    return result;
}

// Locks the file down to its owner and the system, protected from what the folder hands down, as a user may
// do for the file that holds a password: no one else may read it.
void lockDown(const std::string &path)
{
    const std::wstring owner = ownerOf(path);
    ASSERT_FALSE(owner.empty());
    const std::wstring sddl = L"D:P(A;;FA;;;SY)(A;;FA;;;" + owner + L")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                     nullptr));
    EXPECT_TRUE(SetFileSecurityW(wide(path).c_str(), DACL_SECURITY_INFORMATION, descriptor)) << GetLastError();
    LocalFree(descriptor);
}

std::size_t entriesIn(const std::string &folder)
{
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((wide(folder) + L"\\*").c_str(), &found);
    std::size_t count = 0;
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    do {
        if (std::wstring(found.cFileName) != L"." && std::wstring(found.cFileName) != L"..")
            ++count;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return count;
}

// Puts the system's replace back however the test ends, and counts the calls to it.
class ReplaceCall {
public:
    explicit ReplaceCall(unsigned long (*call)(const wchar_t *, const wchar_t *))
        : previous_(SettingsFiles::ReplaceFileCall)
    {
        system_ = previous_;
        calls_ = 0;
        SettingsFiles::ReplaceFileCall = call;
    }
    ~ReplaceCall() { SettingsFiles::ReplaceFileCall = previous_; }
    ReplaceCall(const ReplaceCall &) = delete;
    ReplaceCall &operator=(const ReplaceCall &) = delete;

    static unsigned long counting(const wchar_t *replaced, const wchar_t *replacement)
    {
        ++calls_;
        return system_(replaced, replacement);
    }
    static unsigned long unsupported(const wchar_t *, const wchar_t *)
    {
        ++calls_;
        return ERROR_NOT_SUPPORTED;
    }
    static unsigned long denied(const wchar_t *, const wchar_t *)
    {
        ++calls_;
        return ERROR_ACCESS_DENIED;
    }
    static int calls() { return calls_; }

private:
    unsigned long (*previous_)(const wchar_t *, const wchar_t *);
    static inline unsigned long (*system_)(const wchar_t *, const wchar_t *) = nullptr;
    static inline int calls_ = 0;
};

class SettingsFilesOnWindows : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(folder_.path().empty()); }
    std::string file(const char *name) const { return WidePath::toUtf8(folder_.path().wstring()) + "\\" + name; }

    TemporaryFolder folder_;
};

// The user locked sqlconnection.txt (it holds a password) and hid it: saving keeps both, and the owner.
TEST_F(SettingsFilesOnWindows, SavingKeepsTheFilesOwnSecurityAndAttributes)
{
    const std::string path = file("sqlconnection.txt");
    writeBytes(path, "Password=old\r\n");
    lockDown(path);
    ASSERT_TRUE(SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_HIDDEN));
    const std::string security = securityOf(path);
    // Locked: no entry for everyone (WD) is left, as a new file in the folder would have.
    ASSERT_EQ(security.find(";WD)"), std::string::npos) << security;
    writeBytes(file("new.txt"), "");
    ASSERT_NE(securityOf(file("new.txt")).find(";WD)"), std::string::npos) << securityOf(file("new.txt"));
    DeleteFileW(wide(file("new.txt")).c_str());

    const ReplaceCall replace(&ReplaceCall::counting);
    WriteSettingsFile(path, "Password=new\r\n");
    EXPECT_EQ(ReplaceCall::calls(), 1);
    EXPECT_EQ(readBytes(path), "Password=new\r\n");
    EXPECT_EQ(securityOf(path), security);
    EXPECT_EQ(GetFileAttributesW(wide(path).c_str()) & FILE_ATTRIBUTE_HIDDEN, static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(entriesIn(WidePath::toUtf8(folder_.path().wstring())), 1u) << "a temporary file was left";
}

// Where ReplaceFileW cannot be used the text is still saved, the plain way: a file not made yet, a file
// system that cannot replace. Any other failure of it is the save's error, with the old text kept.
TEST_F(SettingsFilesOnWindows, WhereTheFileCannotBeReplacedItIsRenamedOver)
{
    const std::string made = file("sqlselect.txt");
    {
        const ReplaceCall replace(&ReplaceCall::counting);
        WriteSettingsFile(made, "SELECT 1");
        EXPECT_EQ(ReplaceCall::calls(), 0) << "nothing to replace";
        EXPECT_EQ(readBytes(made), "SELECT 1");
    }
    {
        // Renamed over, it still keeps the file's own security and attributes.
        lockDown(made);
        ASSERT_TRUE(SetFileAttributesW(wide(made).c_str(), FILE_ATTRIBUTE_HIDDEN));
        const std::string security = securityOf(made);
        const ReplaceCall replace(&ReplaceCall::unsupported);
        WriteSettingsFile(made, "SELECT 2");
        EXPECT_EQ(ReplaceCall::calls(), 1);
        EXPECT_EQ(readBytes(made), "SELECT 2");
        EXPECT_EQ(securityOf(made), security);
        EXPECT_EQ(GetFileAttributesW(wide(made).c_str()) & FILE_ATTRIBUTE_HIDDEN,
                  static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
    }
    {
        const ReplaceCall replace(&ReplaceCall::denied);
        try {
            WriteSettingsFile(made, "SELECT 3");
            ADD_FAILURE() << "the save succeeded";
        } catch (const SettingsFileError &error) {
            EXPECT_EQ(std::string(error.what()).rfind("Cannot create file \"" + made + "\". ", 0), 0u) << error.what();
        }
        EXPECT_EQ(readBytes(made), "SELECT 2");
    }
    EXPECT_EQ(entriesIn(WidePath::toUtf8(folder_.path().wstring())), 1u) << "a temporary file was left";
}

// The program folder may be named outside the ANSI code page, or be longer than MAX_PATH. The path in an
// error is shown in the code page, as every message is.
TEST_F(SettingsFilesOnWindows, FilesInAFolderOfAnyNameOrLengthAreReadAndWritten)
{
    const std::string longName(100, 'f');
    const std::vector<std::string> folders[] = {
        {"\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82"}, // Тест
        {"\xE6\xB8\xAC\xE8\xA9\xA6"},             // 測試
        {longName, longName, longName},
    };
    for (const std::vector<std::string> &names : folders) {
        std::string folder = WidePath::toUtf8(folder_.path().wstring());
        for (const std::string &name : names) {
            folder += "\\" + name;
            ASSERT_TRUE(CreateDirectoryW(wide(folder).c_str(), nullptr));
        }
        SCOPED_TRACE(folder);
        const std::string path = folder + "\\sqldriver.txt";
        EXPECT_FALSE(SettingsFileExists(path));
        WriteSettingsFile(path, "A=1\r\nB=2");
        EXPECT_TRUE(SettingsFileExists(path));
        EXPECT_EQ(ReadSettingsFile(path), "A=1\r\nB=2");
        WriteSettingsFile(path, "A=3\n");
        EXPECT_EQ(ReadSettingsFile(path), "A=3\r\n");
        EXPECT_EQ(entriesIn(folder), 1u) << "a temporary file was left";
        DeleteFileW(wide(path).c_str());
        for (std::string inner = folder; inner.size() > WidePath::toUtf8(folder_.path().wstring()).size();
             inner = inner.substr(0, inner.find_last_of('\\')))
            RemoveDirectoryW(wide(inner).c_str());
    }
    // A folder in the place of the file: the error names the path as the code page shows it.
    const std::string named = WidePath::toUtf8(folder_.path().wstring()) + "\\\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82.txt";
    ASSERT_TRUE(CreateDirectoryW(wide(named).c_str(), nullptr));
    try {
        ReadSettingsFile(named);
        ADD_FAILURE() << "a folder was read";
    } catch (const SettingsFileError &error) {
        EXPECT_EQ(std::string(error.what()).rfind("Cannot open file \"" + WidePath::forMessage(named) + "\". ", 0), 0u)
            << error.what();
    }
    RemoveDirectoryW(wide(named).c_str());
}

} // namespace
