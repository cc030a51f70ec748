#include "stdThreads.h"

#include "stdCore.h"
#include "stdMemSpace.h"
#include "stdMessages.h"
#include "stdStringBuffer.h"

#include <sched.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

msgMessage stdThreadsMsgMemoryAllocationFailure = {msgKindFatal, False, False, "Memory allocation failure"};

int stdThreadsMaxPriority;
int stdThreadsMinPriority;
int stdThreadsPriorityLevels;

namespace {

pthread_key_t contextKey;
pthread_mutex_t globalMutex;
// Bound the context list, which only the holder of the global mutex reads
// or changes; only their link fields are used.
stdThread head;
stdThread tail;
// Whether the sentinels are linked: read without the lock by every
// stdThreadSelf, while threads that start or end relink head.nextContext.
std::atomic<bool> ready;
Bool contextsAlive = True;
Bool exitHandlersPending = True;

bool initialised() { return ready.load(std::memory_order_acquire); }

void initialise() {
    if (initialised()) return;
    pthread_key_create(&contextKey, stdThreadContextDestructor);
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&globalMutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    stdThreadsMaxPriority = sched_get_priority_max(SCHED_RR);
    stdThreadsMinPriority = sched_get_priority_min(SCHED_RR);
    stdThreadsPriorityLevels = stdThreadsMaxPriority - stdThreadsMinPriority + 1;
    head.nextContext = &tail;
    tail.prevContext = &head;
    ready.store(true, std::memory_order_release);
}

// Tears the module down after its contexts are gone; the next use
// initialises it afresh.
void shutDown() {
    ready.store(false, std::memory_order_relaxed);
    pthread_mutex_destroy(&globalMutex);
    pthread_key_delete(contextKey);
    head = stdThread{};
    tail = stdThread{};
}

// Runs before every other static initialiser of the system and, being
// registered first, its destructor runs after theirs.
struct ThreadsStaticInit {
    ThreadsStaticInit() { initialise(); }
    ~ThreadsStaticInit() { stdThreadsExitCleanup(); }
};
ThreadsStaticInit stdThreadsStaticInit __attribute__((init_priority(stdTHREADS_INIT_PRIORITY)));

} // namespace

stdThread *stdThreadSelf() {
    if (initialised()) {
        if (auto *context = static_cast<stdThread *>(pthread_getspecific(contextKey))) return context;
    }
    stdThread *context = stdNewThreadContext();
    stdBindThreadContext(context);
    return context;
}

memspMemSpace *stdSwapMemspace(memspMemSpace *space) {
    stdThread *self = stdThreadSelf();
    memspMemSpace *previous = self->currentSpace;
    self->currentSpace = space;
    return previous;
}

stdThread *stdNewThreadContext() {
    initialise();
    // Not from a memory space: spaces need a context.
    auto *context = static_cast<stdThread *>(std::malloc(sizeof(stdThread)));
    if (!context) msgReportWithoutContext(&stdThreadsMsgMemoryAllocationFailure);
    std::memset(static_cast<void *>(context), 0, sizeof *context);
    pthread_cond_init(&context->sleepCondition, nullptr);
    pthread_mutex_init(&context->sleepMutex, nullptr);
    sem_init(&context->wakeSemaphore, 0, 0);
    stdGlobalLock();
    context->prevContext = &head;
    context->nextContext = head.nextContext;
    head.nextContext->prevContext = context;
    head.nextContext = context;
    stdGlobalUnlock();
    return context;
}

void stdBindThreadContext(stdThread *context) { pthread_setspecific(contextKey, context); }

void stdDestroyThreadContext(stdThread *context) {
    // The partial line and the tool name made from a path are native
    // blocks; release them while the context still exists.
    if (context->partialLine) {
        stdStringBuffer *partial = context->partialLine;
        context->partialLine = nullptr;
        strbufDelete(partial);
    }
    if (char *name = context->pathToolName) {
        context->pathToolName = nullptr;
        memspFree(name);
    }
    stdGlobalLock();
    context->prevContext->nextContext = context->nextContext;
    context->nextContext->prevContext = context->prevContext;
    sem_t *exitSemaphore = context->exitSemaphore;
    stdGlobalUnlock();
    pthread_cond_destroy(&context->sleepCondition);
    pthread_mutex_destroy(&context->sleepMutex);
    sem_destroy(&context->wakeSemaphore);
    if (!context->joinable) std::free(context);
    if (exitSemaphore) sem_post(exitSemaphore);
}

void stdThreadContextDestructor(void *context) {
    if (context) stdDestroyThreadContext(static_cast<stdThread *>(context));
}

void stdReleaseThreadContext() {
    if (!initialised()) return;
    auto *context = static_cast<stdThread *>(pthread_getspecific(contextKey));
    if (!context) return;
    stdDestroyThreadContext(context);
    pthread_setspecific(contextKey, nullptr);
}

Bool stdThreadsInit() {
    initialise();
    return True;
}

void stdThreadsWaitAll() {
    if (!initialised()) return;
    sem_t allGone;
    sem_init(&allGone, 0, 0);
    stdReleaseThreadContext();
    for (;;) {
        stdGlobalLock();
        if (head.nextContext == &tail) break;
        head.nextContext->exitSemaphore = &allGone;
        stdGlobalUnlock();
        while (sem_wait(&allGone) != 0) {
        }
    }
    stdGlobalUnlock();
    sem_destroy(&allGone);
    shutDown();
}

void stdGlobalLock() {
    initialise();
    pthread_mutex_lock(&globalMutex);
}

void stdGlobalUnlock() { pthread_mutex_unlock(&globalMutex); }

void stdThreadsExitCleanup() {
    if (exitHandlersPending) {
        stdRunExitHandlers();
        exitHandlersPending = False;
    }
    if (!contextsAlive) return;
    if (initialised()) {
        while (head.nextContext != &tail) stdDestroyThreadContext(head.nextContext);
        shutDown();
    }
    contextsAlive = False;
}

Bool stdThreadsContextsAlive() { return contextsAlive; }
