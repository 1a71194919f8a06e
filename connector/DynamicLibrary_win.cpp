#include "DynamicLibrary.h"

#include "CrashGuard.h"
#include "WidePath.h"

#include <windows.h>

#include <cxxabi.h>
#include <unwind.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <typeinfo>
#include <vector>

namespace DynamicLibrary {

bool mayLoad(const std::string &)
{
    return true; // the system's loader refuses what is no library without harm
}

namespace {

bool hasFolder(const char *path)
{
    for (const char *c = path; *c != '\0'; ++c)
        if (*c == '\\' || *c == '/' || *c == ':')
            return true;
    return false;
}

// Why the last load on this thread failed: the system's error code, 0 when it did not fail.
thread_local DWORD lastLoadError = 0;
// The path handed to the system. Kept outside the loading frames, which a crash in the library's start-up
// jumps over: nothing there may own memory.
thread_local std::wstring systemPath;

// NOTE: the classic search order tries the current folder, so a library (or one it needs) planted wherever
// the user happens to stand would be loaded. Naming a folder to the system takes the current folder out of
// the search for the whole process; the program's folder is the one named, so that a library loaded by its
// full path, which searches its own folder in place of the program's, still finds what lies beside the
// program. What a library needs then comes from its own folder, the program's, the system's and PATH:
// PATH is where the installers of database clients put the libraries a connector imports.
void keepTheCurrentFolderOutOfTheSearch()
{
    static const bool done = [] {
        const std::wstring folder = WidePath::programFolder();
        return (!folder.empty() && ::SetDllDirectoryW(folder.c_str()) != FALSE) || ::SetDllDirectoryW(L"") != FALSE;
    }();
    (void)done;
}

// NOTE: the system's loader runs a library's start-up (DllMain, and its constructors) inside a handler of its
// own: a crash or a C++ exception there fails the load with the exception's code as the error, and never
// reaches the crash guard. So while a load runs, a vectored handler, which sees every exception first, notes
// the last one raised on the loading thread; when the load fails with that very code, it is what happened.
// It only looks, and leaves every exception to whoever handles it.
thread_local bool loading = false;
thread_local bool readingThrownText = false;
thread_local DWORD raisedCode = 0;
thread_local const void *raisedAddress = nullptr;
thread_local char thrownText[CrashGuard::ThrownTextLimit + 1];

// GCC raises a C++ exception as this structured exception, its one parameter the exception's unwind header.
constexpr DWORD GccThrow = 0x20474343;

// The C++ runtime's record of a thrown exception (the Itanium C++ ABI's __cxa_exception, which MinGW's GCC
// keeps): it ends in the unwind header, and the thrown object follows.
struct ThrownRecord {
    std::type_info *exceptionType;
    void (*exceptionDestructor)(void *);
    void (*unexpectedHandler)();
    void (*terminateHandler)();
    ThrownRecord *nextException;
    int handlerCount;
    int handlerSwitchValue;
    const unsigned char *actionRecord;
    const unsigned char *languageSpecificData;
    void *catchTemp;
    void *adjustedPtr;
    _Unwind_Exception unwindHeader;
};

// The text of a C++ exception raised in the library's start-up: its what() for a std::exception, else its
// type. Runs the library's code (the type's matching, what()); should that fault, the loader catches the
// fault in turn, which then is what failed the load.
void keepThrownText(const EXCEPTION_RECORD &record)
{
    thrownText[0] = '\0';
    if (record.NumberParameters < 1 || record.ExceptionInformation[0] == 0)
        return;
    auto *header = reinterpret_cast<_Unwind_Exception *>(record.ExceptionInformation[0]);
    auto *thrown = reinterpret_cast<ThrownRecord *>(reinterpret_cast<char *>(header) - offsetof(ThrownRecord, unwindHeader));
    void *object = header + 1;
    if (thrown->exceptionType == nullptr)
        return;
    readingThrownText = true;
    if (typeid(std::exception).__do_catch(thrown->exceptionType, &object, 1)) {
        std::snprintf(thrownText, sizeof thrownText, "%s", static_cast<const std::exception *>(object)->what());
    } else {
        int status = -1;
        char *name = abi::__cxa_demangle(thrown->exceptionType->name(), nullptr, nullptr, &status);
        std::snprintf(thrownText, sizeof thrownText, "An exception of type '%s' was thrown",
                      status == 0 && name != nullptr ? name : thrown->exceptionType->name());
        std::free(name);
    }
    readingThrownText = false;
}

LONG CALLBACK noteException(EXCEPTION_POINTERS *pointers)
{
    if (!loading || readingThrownText || pointers == nullptr || pointers->ExceptionRecord == nullptr)
        return EXCEPTION_CONTINUE_SEARCH;
    const EXCEPTION_RECORD &record = *pointers->ExceptionRecord;
    raisedCode = record.ExceptionCode;
    // As the crash guard names them: an access violation by the address it touched, anything else by the
    // instruction that raised it.
    if ((record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION || record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR)
        && record.NumberParameters >= 2)
        raisedAddress = reinterpret_cast<const void *>(record.ExceptionInformation[1]);
    else
        raisedAddress = record.ExceptionAddress;
    if (record.ExceptionCode == GccThrow)
        keepThrownText(record);
    return EXCEPTION_CONTINUE_SEARCH;
}

void watchForExceptionsInStartUp()
{
    static const bool done = ::AddVectoredExceptionHandler(1, &noteException) != nullptr;
    (void)done;
}

// Whether the loader's `error` is `code`, the exception's, as the system turns one into the other.
bool errorIsException(DWORD error, DWORD code)
{
    using StatusToError = ULONG(WINAPI *)(LONG);
    static const auto toError = reinterpret_cast<StatusToError>(
        reinterpret_cast<void *>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlNtStatusToDosError")));
    return error == code || (toError != nullptr && error == toError(static_cast<LONG>(code)));
}

// Whether the search for a bare `name` finds it: already loaded, or a file in one of the folders the search
// takes (the library's own, the program's, the system's, PATH's), looked for by name: nothing of it runs.
bool foundBySearch(const std::string &name, const std::wstring &libraryFolder)
{
    if (::GetModuleHandleA(name.c_str()) != nullptr)
        return true;
    std::vector<std::wstring> folders = {libraryFolder, WidePath::programFolder() + L"\\"};
    wchar_t system[MAX_PATH];
    if (const UINT length = ::GetSystemDirectoryW(system, MAX_PATH); length > 0 && length < MAX_PATH)
        folders.push_back(std::wstring(system, length) + L"\\");
    if (const UINT length = ::GetWindowsDirectoryW(system, MAX_PATH); length > 0 && length < MAX_PATH)
        folders.push_back(std::wstring(system, length) + L"\\");
    std::wstring path(::GetEnvironmentVariableW(L"PATH", nullptr, 0), L'\0');
    path.resize(::GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size())));
    for (std::size_t begin = 0; begin < path.size();) {
        const std::size_t end = std::min(path.find(L';', begin), path.size());
        if (end > begin)
            folders.push_back(path.substr(begin, end - begin) + L"\\");
        begin = end + 1;
    }
    const std::wstring wide(name.begin(), name.end());
    for (const std::wstring &folder : folders)
        if (!folder.empty() && ::GetFileAttributesW((folder + wide).c_str()) != INVALID_FILE_ATTRIBUTES)
            return true;
    return false;
}

// The first library that `library` imports and the search finds nowhere; empty when there is none, or when
// the file cannot be looked at. Its import table is read from the file mapped as an image, as data.
std::string missingImport(const std::wstring &library)
{
    const HMODULE mapped =
        ::LoadLibraryExW(library.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE);
    if (mapped == nullptr)
        return {};
    const std::size_t separator = library.find_last_of(L"\\/");
    const std::wstring folder = separator == std::wstring::npos ? std::wstring() : library.substr(0, separator + 1);
    // NOTE: a module mapped as data comes back with its low bits set; the image begins at the page.
    const auto *base = reinterpret_cast<const unsigned char *>(reinterpret_cast<std::uintptr_t>(mapped) & ~std::uintptr_t{3});
    std::string missing;
    MEMORY_BASIC_INFORMATION region{};
    ::VirtualQuery(base, &region, sizeof region);
    const std::size_t mappedSize = region.RegionSize;
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    // The headers lie in the first page, which the system checked as it mapped the file.
    if (dos->e_magic == IMAGE_DOS_SIGNATURE && dos->e_lfanew > 0
        && static_cast<std::size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS64) <= mappedSize) {
        const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS32 *>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY *imports = nullptr;
        if (nt->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC)
            imports = &reinterpret_cast<const IMAGE_NT_HEADERS64 *>(nt)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        else if (nt->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC)
            imports = &nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        MEMORY_BASIC_INFORMATION image{};
        ::VirtualQuery(base, &image, sizeof image);
        // Every read below stays inside the image as the system mapped it, however the table lies.
        const auto inside = [&](std::uint32_t at, std::size_t length) {
            MEMORY_BASIC_INFORMATION there{};
            return ::VirtualQuery(base + at, &there, sizeof there) != 0 && there.AllocationBase == image.AllocationBase
                && there.State == MEM_COMMIT && !(there.Protect & (PAGE_NOACCESS | PAGE_GUARD))
                && static_cast<std::size_t>(static_cast<const unsigned char *>(there.BaseAddress) + there.RegionSize
                                            - (base + at))
                    >= length;
        };
        for (std::uint32_t at = imports != nullptr ? imports->VirtualAddress : 0; at != 0 && missing.empty();
             at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
            if (!inside(at, sizeof(IMAGE_IMPORT_DESCRIPTOR)))
                break;
            const auto *descriptor = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(base + at);
            if (descriptor->Name == 0 || !inside(descriptor->Name, 1))
                break;
            const char *name = reinterpret_cast<const char *>(base + descriptor->Name);
            const std::string imported(name, strnlen(name, MAX_PATH));
            // API sets are names the system resolves itself, not files.
            if (imported.rfind("api-ms-", 0) == 0 || imported.rfind("ext-ms-", 0) == 0)
                continue;
            if (!foundBySearch(imported, folder))
                missing = imported;
        }
    }
    ::FreeLibrary(mapped);
    return missing;
}

// Why the last load failed in the library's start-up, when it did; empty otherwise.
thread_local std::string startUpFailure;

} // namespace

Handle load(const char *path)
{
    lastLoadError = 0;
    startUpFailure.clear();
    if (path == nullptr || *path == '\0') {
        lastLoadError = ERROR_INVALID_NAME;
        return nullptr;
    }
    keepTheCurrentFolderOutOfTheSearch();
    // A bare name goes to the search as it is; a named file by its full path (in the \\?\ form where it is
    // long), from whose folder the system then takes what it needs first.
    const bool named = hasFolder(path);
    systemPath = named ? WidePath::forSystem(path) : WidePath::fromUtf8(path);
    if (systemPath.empty()) {
        lastLoadError = ERROR_NO_UNICODE_TRANSLATION;
        return nullptr;
    }
    // Keep the system from showing its own error box for a missing or broken library: the binding reports
    // the failure in its own words. Per thread, so that other threads keep the mode they chose.
    DWORD oldMode = 0;
    const bool modeSet =
        SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX, &oldMode) != FALSE;
    watchForExceptionsInStartUp();
    raisedCode = 0;
    readingThrownText = false; // a fault while reading a text jumped out of it, to the loader's handler
    loading = true;
    HMODULE module = ::LoadLibraryExW(systemPath.c_str(), nullptr, named ? LOAD_WITH_ALTERED_SEARCH_PATH : 0);
    const DWORD error = ::GetLastError();
    loading = false;
    if (modeSet)
        SetThreadErrorMode(oldMode, nullptr);
    // NOTE: 16-bit era loaders returned error codes below 32 in place of a handle; such a value is no library.
    if (reinterpret_cast<std::uintptr_t>(module) < 32) {
        lastLoadError = error != 0 ? error : ERROR_BAD_EXE_FORMAT;
        if (raisedCode != 0 && errorIsException(lastLoadError, raisedCode)) {
            const char *name = path;
            for (const char *c = path; *c != '\0'; ++c)
                if (*c == '\\' || *c == '/' || *c == ':')
                    name = c + 1;
            startUpFailure = raisedCode == GccThrow && thrownText[0] != '\0'
                ? std::string(thrownText)
                : CrashGuard::exceptionMessage(raisedCode, raisedAddress, name);
        }
        return nullptr;
    }
    return module;
}

bool failedInStartUp()
{
    return !startUpFailure.empty();
}

std::string whyNotLoaded()
{
    if (!startUpFailure.empty())
        return startUpFailure;
    if (lastLoadError == 0)
        return {};
    char *text = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        lastLoadError, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string reason = length > 0 && text != nullptr ? std::string(text, length) : std::string();
    if (text != nullptr)
        ::LocalFree(text);
    while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n' || reason.back() == ' '))
        reason.pop_back();
    if (reason.empty())
        reason = "Error " + std::to_string(lastLoadError);
    // NOTE: the system says only that a module was not found, not which: most often it is the library's
    // own import, which is named here when the search finds it nowhere.
    if (lastLoadError == ERROR_MOD_NOT_FOUND && ::GetFileAttributesW(systemPath.c_str()) != INVALID_FILE_ATTRIBUTES)
        if (const std::string missing = missingImport(systemPath); !missing.empty())
            reason += " It needs " + missing
                + ", which is in none of the folders searched: its own, the program's, the system's and PATH.";
    return reason;
}

void *resolve(Handle library, const char *name)
{
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void unload(Handle library)
{
    FreeLibrary(static_cast<HMODULE>(library));
}

// The system's own loader deals with a library whose start-up fails; the binding keeps no places here.
Place placeOf(Handle library)
{
    return reinterpret_cast<Place>(library);
}

std::vector<Place> placesOfAll()
{
    return {};
}

} // namespace DynamicLibrary
