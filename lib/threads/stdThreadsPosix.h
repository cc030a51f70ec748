// Threads started by the library: each runs with a library context made
// before it starts (stdThreads.h), optionally with a SCHED_RR priority, and is
// either joinable or detached. Also timed sleep, suspend and resume, and the
// time of day in nanoseconds.
//
// The context returned by stdThreadCreate belongs to the module. A joinable
// thread's context stays valid until stdThreadJoin frees it; a detached
// thread's context is freed when the thread ends, so the returned pointer may
// only be used while the caller knows the thread is still running.
#pragma once

#include "stdThreads.h"
#include "stdTypes.h"

// Smallest stack a started thread gets, in bytes.
constexpr int32_t stdTHREAD_MIN_STACK = 100000;

// Nil when the thread cannot be started. The priority has an effect only when
// the effective user is root (stdThreadSchedPriority).
stdThread *stdThreadCreate(stdThreadEntry entry, Pointer data, int32_t priority, int32_t stackSize, Bool joinable);
// The SCHED_RR priority a started thread gets: minimum + priority, counted
// from the top when negative (-1 is the highest), held inside the range.
int32_t stdThreadSchedPriority(int32_t priority);
// Waits for a joinable thread to end, then frees its context.
void stdThreadJoin(stdThread *thread);
[[noreturn]] void stdThreadExit();
int stdThreadKill(stdThread *thread, int signal);
// Sleeps at least the given time.
void stdThreadSleep(uint64_t nanoseconds);
// A resume that comes before the suspend is remembered.
void stdThreadSuspend();
void stdThreadResume(stdThread *thread);
int32_t stdThreadPriorityLevels();
[[noreturn]] void stdProcessExit(int status);
// Time of day; a multiple of 1000.
uint64_t stdTimeNanoseconds();
