// Counts the allocations this test program makes through operator new while a counter is alive.
#pragma once

class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter &) = delete;
    AllocationCounter &operator=(const AllocationCounter &) = delete;
    // Stops counting and says how many allocations there were.
    int stop();
};
