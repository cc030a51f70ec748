// The per-thread context: every thread that uses the library has one
// stdThread, made zeroed on its first use and found again through a
// thread-specific key. It holds the thread's current memory space, message
// settings and flags, page-map fields and the fields of a thread started by
// the library. The module keeps every context in one list guarded by the
// library's global recursive mutex.
//
// Start-up and exit order: the module's static initialiser runs with
// init_priority stdTHREADS_INIT_PRIORITY, before every other static object of
// the system, and registers the exit clean-up on the runtime's exit list.
// Static objects of other modules that use the library at start-up or from
// their destructors must use stdLIBRARY_INIT_PRIORITY or a higher number (or
// none at all), so that their destructors run before the clean-up.
//
// Contexts are allocated with malloc and owned by the module; callers never
// free them.
#pragma once

#include "stdOutput.h"

#include <pthread.h>
#include <semaphore.h>

#include <csetjmp>

#define stdTHREADS_INIT_PRIORITY 101
#define stdLIBRARY_INIT_PRIORITY 102

struct msgMessage;
struct memspMemSpace;
struct stdStringBuffer;

typedef void (*stdThreadEntry)(Pointer data);

struct stdThread {
    Bool warningSeen;
    Bool errorSeen;
    jmp_buf *recoveryPoint;
    msgMessage *lastFatalMessage;
    memspMemSpace *currentSpace;
    const char *toolName;
    const char *messageSuffix;
    Bool suppressWarnings;
    Bool warningsAsErrors;
    Bool taggedOutput;
    Bool noContinuation;
    Bool savedTaggedOutput;
    Bool savedNoContinuation;
    stdLineCallback lineCallback;
    Pointer auxHook;
    stdLineCallback previousLineCallback;
    Pointer previousAuxHook;
    stdStringBuffer *partialLine;
    char *pathToolName;       // a heap block: the last name msgSetToolNameFromPath made
    Bool localMapOnly;
    Pointer localPageMap;
    stdThreadEntry entry;
    Pointer entryData;
    Bool joinable;
    pthread_t threadId;
    pthread_cond_t sleepCondition;
    pthread_mutex_t sleepMutex;
    sem_t wakeSemaphore;
    sem_t *exitSemaphore;
    stdThread *nextContext;
    stdThread *prevContext;
};

// Never Nil; creates and binds the context on the thread's first use.
stdThread *stdThreadSelf();
#define stdCurrentMemspace (stdThreadSelf()->currentSpace)
// Makes space current and returns the space it replaces; Nil is the heap.
memspMemSpace *stdSwapMemspace(memspMemSpace *space);

stdThread *stdNewThreadContext();
// Binds a context made by stdNewThreadContext to the calling thread.
void stdBindThreadContext(stdThread *context);
// Unlinks and destroys a context; a joinable one's record is left for its joiner.
void stdDestroyThreadContext(stdThread *context);
void stdThreadContextDestructor(void *context);
void stdReleaseThreadContext();
Bool stdThreadsInit();
void stdThreadsWaitAll();
void stdGlobalLock();
void stdGlobalUnlock();
void stdThreadsExitCleanup();

// Cleared at the end of the exit clean-up; read by the memory spaces.
Bool stdThreadsContextsAlive();

// The SCHED_RR priority range, read when the module is initialised.
extern int stdThreadsMaxPriority;
extern int stdThreadsMinPriority;
extern int stdThreadsPriorityLevels;

extern msgMessage stdThreadsMsgMemoryAllocationFailure;
