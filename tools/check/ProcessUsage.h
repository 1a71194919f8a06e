// What the process holds of the system's resources, for telling a library that leaks from one that does not.
// One source file per platform.
#pragma once

#include <cstdint>

struct ProcessUsage {
    // Memory resident in RAM (Linux: resident pages; Windows: the working set). -1 when unknown.
    std::int64_t residentBytes = -1;
    // Open file descriptors (Linux) or handles (Windows). -1 when unknown.
    std::int64_t openHandles = -1;
};

ProcessUsage currentProcessUsage();

// What the platform calls the handles counted, for messages ("descriptors" or "handles").
const char *openHandlesName();
