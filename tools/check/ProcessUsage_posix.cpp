/*
 * Reads resident memory and open descriptors from the /proc folder of the running process, leaving
 * -1 for a figure that cannot be read.
 */
#include "ProcessUsage.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>

ProcessUsage currentProcessUsage()
{
    ProcessUsage usage;
    if (std::FILE *statm = std::fopen("/proc/self/statm", "r")) {
        long long sizePages = 0;
        long long residentPages = 0;
        if (std::fscanf(statm, "%lld %lld", &sizePages, &residentPages) == 2)
            usage.residentBytes = residentPages * sysconf(_SC_PAGESIZE);
        std::fclose(statm);
    }
    if (DIR *folder = opendir("/proc/self/fd")) {
        // Names starting with a dot are the folder's own "." and "..". With descriptors 0, 1 and 2
        // open, the listing shows four numbers and the result is 3.
        std::int64_t entries = 0;
        while (const dirent *entry = readdir(folder))
            if (entry->d_name[0] != '.')
                ++entries;
        // NOTE: the listing counts the descriptor it is read through, which is not the library's.
        usage.openHandles = entries - 1;
        closedir(folder);
    }
    return usage;
}

const char *openHandlesName()
{
    return "file descriptors";
}
