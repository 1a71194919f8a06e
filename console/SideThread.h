// A short piece of start-up work on a second processor, while this thread goes on with its own.
#pragma once

#include <pthread.h>
#include <sched.h>

// Runs `work` on a new thread and joins it when destroyed (or at join()).
//
// The thread starts on a processor other than the one this thread runs on, where the process may use
// another. Left to itself, Linux tends to queue a new thread behind its busy creator until the creator
// blocks or a load balancer moves it, which at start-up can be a millisecond or two: just the time the
// work was meant to save. Once running, the thread may use every processor the process may.
// Where no thread can be made, the work runs here and now, before the constructor returns.
class SideThread {
public:
    explicit SideThread(void (*work)());
    ~SideThread();
    SideThread(const SideThread &) = delete;
    SideThread &operator=(const SideThread &) = delete;

    void join();

    // For tests, valid after join(): the processors the creator was on and the thread started on (-1
    // where unknown, or where the work ran inline).
    int creatorProcessor() const { return creatorProcessor_; }
    int startProcessor() const { return startProcessor_; }

private:
    static void *run(void *self);

    void (*work_)();
    pthread_t thread_{};
    bool joinable_ = false;
    bool knowsProcessors_ = false;
    cpu_set_t processProcessors_{};
    int creatorProcessor_ = -1;
    int startProcessor_ = -1;
};
