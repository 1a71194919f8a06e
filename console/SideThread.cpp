#include "SideThread.h"

SideThread::SideThread(void (*work)())
    : work_(work)
{
    creatorProcessor_ = sched_getcpu();
    knowsProcessors_ = creatorProcessor_ >= 0 && sched_getaffinity(0, sizeof processProcessors_, &processProcessors_) == 0;
    cpu_set_t others = processProcessors_;
    if (knowsProcessors_)
        CPU_CLR(creatorProcessor_, &others);

    pthread_attr_t attributes;
    int started = -1;
    if (pthread_attr_init(&attributes) == 0) {
        if (knowsProcessors_ && CPU_COUNT(&others) > 0
            && pthread_attr_setaffinity_np(&attributes, sizeof others, &others) == 0)
            started = pthread_create(&thread_, &attributes, &SideThread::run, this);
        pthread_attr_destroy(&attributes);
    }
    // No other processor, or a set the system will not take (a cpuset narrower than the mask says):
    // the system places it.
    if (started != 0)
        started = pthread_create(&thread_, nullptr, &SideThread::run, this);
    if (started != 0) {
        creatorProcessor_ = -1;
        work_();
        return;
    }
    joinable_ = true;
}

SideThread::~SideThread()
{
    join();
}

void SideThread::join()
{
    if (joinable_) {
        pthread_join(thread_, nullptr);
        joinable_ = false;
    }
}

void *SideThread::run(void *self)
{
    auto *thread = static_cast<SideThread *>(self);
    thread->startProcessor_ = sched_getcpu();
    // Placed away from the creator to start at once; from here on any processor of the process will do.
    if (thread->knowsProcessors_)
        pthread_setaffinity_np(pthread_self(), sizeof thread->processProcessors_, &thread->processProcessors_);
    thread->work_();
    return nullptr;
}
