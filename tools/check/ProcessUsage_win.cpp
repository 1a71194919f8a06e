/*
 * Asks Windows for the working set and the handle count of the current process, leaving -1 for a
 * figure whose call fails.
 */
#include "ProcessUsage.h"

#include <windows.h>
#include <psapi.h>

ProcessUsage currentProcessUsage()
{
    ProcessUsage usage;
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        usage.residentBytes = static_cast<std::int64_t>(counters.WorkingSetSize);
    DWORD handles = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &handles))
        usage.openHandles = static_cast<std::int64_t>(handles);
    return usage;
}

const char *openHandlesName()
{
    return "handles";
}
