/*
 * Starts library threads on top of POSIX threads and implements sleep, suspend, resume and the
 * clock for them. stdThreadCreate makes a context, fills in its entry fields and starts the thread
 * in stdThreadTrampoline, which binds that context before running the entry. The context's sleep
 * mutex is shared: the creator holds it while storing the thread id, and the thread itself uses it
 * later for timed sleeps. Suspend and resume use the context's wake semaphore, so resumes are
 * counted and none is lost.
 */
#include "stdThreadsPosix.h"

#include "stdAssert.h"
#include "stdExit.h"
#include "stdSync.h"

#include <sched.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace {

// Used both to split a nanosecond count into seconds and to scale seconds back to nanoseconds.
constexpr uint64_t nanosecondsPerSecond = 1000000000;

void *stdThreadTrampoline(void *argument) {
    auto *context = static_cast<stdThread *>(argument);
    // The creator holds the sleep mutex until it has stored the thread id,
    // so a short-lived detached thread cannot free its context under it.
    pthread_mutex_lock(&context->sleepMutex);
    pthread_mutex_unlock(&context->sleepMutex);
    // From here on stdThreadSelf in this thread returns the context the creator filled in.
    stdBindThreadContext(context);
    context->entry(context->entryData);
    pthread_exit(nullptr);
}

// Adds whole seconds and the sub-second part apart so the nanosecond field stays below one second.
// For example, 900000 µs now plus 1.5 s gives t = 1400000000, so seconds gain 1 + 1 and tv_nsec is
// 400000000.
timespec deadlineAfter(uint64_t nanoseconds) {
    timeval now;
    gettimeofday(&now, nullptr);
    uint64_t t = static_cast<uint64_t>(now.tv_usec) * 1000 + nanoseconds % nanosecondsPerSecond;
    timespec deadline;
    deadline.tv_sec = now.tv_sec + static_cast<time_t>(nanoseconds / nanosecondsPerSecond + t / nanosecondsPerSecond);
    deadline.tv_nsec = static_cast<long>(t % nanosecondsPerSecond);
    return deadline;
}

// Compares at microsecond resolution, scaling the current microseconds to nanoseconds to match the
// deadline.
bool reached(const timespec &deadline) {
    timeval now;
    gettimeofday(&now, nullptr);
    return now.tv_sec > deadline.tv_sec ||
           (now.tv_sec == deadline.tv_sec && static_cast<long>(now.tv_usec) * 1000 >= deadline.tv_nsec);
}

} // namespace

// The arithmetic runs in 64 bits so adding a large priority cannot overflow. With a range of 1 to
// 99 and 99 levels, 5 gives 6 and -1 gives 1 - 1 + 99 = 99; 500 is held at 99.
int32_t stdThreadSchedPriority(int32_t priority) {
    int64_t p = static_cast<int64_t>(stdThreadsMinPriority) + priority;
    if (priority < 0) p += stdThreadsPriorityLevels;
    return static_cast<int32_t>(std::clamp<int64_t>(p, stdThreadsMinPriority, stdThreadsMaxPriority));
}

stdThread *stdThreadCreate(stdThreadEntry entry, Pointer data, int32_t priority, int32_t stackSize, Bool joinable) {
    stdThread *context = stdNewThreadContext();
    context->entry = entry;
    context->entryData = data;
    context->joinable = joinable;

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // Requests below stdTHREAD_MIN_STACK, including zero or negative sizes, are raised to it.
    pthread_attr_setstacksize(&attributes, static_cast<size_t>(std::max(stackSize, stdTHREAD_MIN_STACK)));
    if (!joinable) pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // The explicit SCHED_RR policy is requested only for root; other threads keep the scheduling
    // inherited from their creator.
    if (geteuid() == 0) {
        sched_param parameter = {};
        parameter.sched_priority = stdThreadSchedPriority(priority);
        pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED);
        pthread_attr_setschedpolicy(&attributes, SCHED_RR);
        pthread_attr_setschedparam(&attributes, &parameter);
    }

    pthread_mutex_lock(&context->sleepMutex);
    pthread_t id;
    int result = pthread_create(&id, &attributes, stdThreadTrampoline, context);
    if (result == 0) context->threadId = id;
    pthread_mutex_unlock(&context->sleepMutex);
    pthread_attr_destroy(&attributes);
    if (result == 0) return context;
    // A non-joinable context is freed by stdDestroyThreadContext, but a joinable one is left in
    // place and so is freed here.
    stdDestroyThreadContext(context);
    if (joinable) std::free(context);
    return nullptr;
}

void stdThreadJoin(stdThread *thread) {
    stdASSERT(thread->joinable, "Joining non-joinable thread");
    pthread_join(thread->threadId, nullptr);
    // After this the pointer from stdThreadCreate is gone and must not be used.
    std::free(thread);
}

void stdThreadExit() { pthread_exit(nullptr); }

int stdThreadKill(stdThread *thread, int signal) { return pthread_kill(thread->threadId, signal); }

void stdThreadSleep(uint64_t nanoseconds) {
    stdThread *self = stdThreadSelf();
    timespec deadline = deadlineAfter(nanoseconds);
    pthread_mutex_lock(&self->sleepMutex);
    // Nothing signals the condition; a spurious wake-up must not cut the
    // sleep short.
    while (pthread_cond_timedwait(&self->sleepCondition, &self->sleepMutex, &deadline) != ETIMEDOUT &&
           !reached(deadline)) {
    }
    pthread_mutex_unlock(&self->sleepMutex);
}

// Blocks until the count is nonzero, so an earlier stdThreadResume makes this return at once.
void stdThreadSuspend() { stdSemWait(&stdThreadSelf()->wakeSemaphore); }

void stdThreadResume(stdThread *thread) { stdSemPost(&thread->wakeSemaphore); }

int32_t stdThreadPriorityLevels() { return stdThreadsPriorityLevels; }

void stdProcessExit(int status) { stdExit(status); }

uint64_t stdTimeNanoseconds() {
    timeval now;
    gettimeofday(&now, nullptr);
    return static_cast<uint64_t>(now.tv_sec) * nanosecondsPerSecond + static_cast<uint64_t>(now.tv_usec) * 1000;
}
