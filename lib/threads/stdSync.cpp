/*
 * Wraps POSIX semaphores and recursive mutexes and builds a monitor and a barrier on them. The
 * monitor keeps a list of waiting threads on their stacks and wakes each by posting its own wake
 * semaphore, so a post made before the waiter blocks is not lost. The barrier admits threads
 * through a gate semaphore. The first to pass becomes leader, opens the gate for count - 1
 * followers, collects count arrivals and reopens the gate. Its monitor tracks which threads the
 * running cycle has counted.
 */
#include "stdSync.h"

#include "stdAssert.h"
#include "stdCore.h"
#include "stdMemSpace.h"
#include "stdThreads.h"

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

// The zero fill gives new records an empty waiter list, no owner, a depth of 0, busy False and no
// counted threads.
Pointer zeroedBlock(uint64_t size) {
    Pointer block = stdMalloc(size);
    std::memset(block, 0, size);
    return block;
}

// A number of the calling thread's own for its whole life: a context's
// address may be taken again by a thread started after another has ended.
uint64_t threadNumber() {
    // Pre-incremented from 0, so numbers start at 1 and no two threads of the process share one.
    static std::atomic<uint64_t> last{0};
    thread_local uint64_t number = ++last;
    return number;
}

Bool isCounted(stdBarrier barrier, uint64_t thread) {
    for (uint32_t i = 0; i < barrier->countedNumber; i++) {
        if (barrier->counted[i] == thread) return True;
    }
    return False;
}

} // namespace

stdSemaphore stdSemCreate(uint32_t value) {
    auto sem = static_cast<stdSemaphore>(zeroedBlock(sizeof(sem_t)));
    if (stdSemInit(sem, value)) return sem;
    memspFree(sem);
    return nullptr;
}

void stdSemDelete(stdSemaphore sem) {
    stdSemDestroy(sem);
    memspFree(sem);
}

Bool stdSemInit(stdSemaphore sem, uint32_t value) { return sem_init(sem, 0, value) == 0; }

void stdSemDestroy(stdSemaphore sem) { sem_destroy(sem); }

void stdSemWait(stdSemaphore sem) {
    // Only EINTR repeats the wait; any other result ends the loop.
    while (sem_wait(sem) != 0 && errno == EINTR) {
    }
}

Bool stdSemTryWait(stdSemaphore sem) {
    int result;
    // After retrying interruptions, gives False when the count was zero.
    while ((result = sem_trywait(sem)) != 0 && errno == EINTR) {
    }
    return result == 0;
}

void stdSemPost(stdSemaphore sem) { sem_post(sem); }

stdMutex stdMutexCreate() {
    auto mutex = static_cast<stdMutex>(zeroedBlock(sizeof(pthread_mutex_t)));
    if (stdMutexInit(mutex)) return mutex;
    memspFree(mutex);
    return nullptr;
}

void stdMutexDelete(stdMutex mutex) {
    stdMutexDestroy(mutex);
    memspFree(mutex);
}

Bool stdMutexInit(stdMutex mutex) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // Recursive so that stdCondEnter can nest; the monitor's count tracks the depth.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    int result = pthread_mutex_init(mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    return result == 0;
}

void stdMutexDestroy(stdMutex mutex) { pthread_mutex_destroy(mutex); }
int stdMutexLock(stdMutex mutex) { return pthread_mutex_lock(mutex); }
int stdMutexUnlock(stdMutex mutex) { return pthread_mutex_unlock(mutex); }

stdCondition stdCondCreate() {
    auto condition = static_cast<stdCondition>(zeroedBlock(sizeof(stdConditionRec)));
    if (stdMutexInit(&condition->mutex)) return condition;
    memspFree(condition);
    return nullptr;
}

void stdCondDelete(stdCondition condition) {
    stdMutexDestroy(&condition->mutex);
    memspFree(condition);
}

void stdCondEnter(stdCondition condition) {
    stdMutexLock(&condition->mutex);
    condition->owner = stdThreadSelf();
    condition->count++;
}

void stdCondExit(stdCondition condition) {
    stdASSERT(stdThreadSelf() == condition->owner, "stdCondExit: not owner");
    // The owner is cleared only when the outermost enter is undone, and before the mutex is
    // released.
    if (--condition->count == 0) condition->owner = nullptr;
    stdMutexUnlock(&condition->mutex);
}

void stdCondWait(stdCondition condition) {
    stdThread *self = stdThreadSelf();
    stdASSERT(self == condition->owner, "stdCondWait: not owner");
    stdASSERT(condition->count == 1, "stdCondWait: held recursively");
    // The node is pushed while the monitor is held, so no broadcast can miss it. A post made
    // before the sem_wait below stays in the semaphore, and the wait returns at once.
    stdConditionWaiter node = {condition->waiters, self};
    condition->waiters = &node;
    stdCondExit(condition);
    stdSemWait(&self->wakeSemaphore);
}

void stdCondBroadcast(stdCondition condition) {
    stdASSERT(stdThreadSelf() == condition->owner, "stdCondBroadcast: not owner");
    stdConditionWaiter *waiter = condition->waiters;
    // The list is detached first, so threads that start waiting after this broadcast are left for
    // the next one.
    condition->waiters = nullptr;
    while (waiter) {
        // The node lives on the waiter's stack and may vanish once it wakes.
        stdConditionWaiter *next = waiter->next;
        stdSemPost(&waiter->thread->wakeSemaphore);
        waiter = next;
    }
    stdCondExit(condition);
}

// The gate starts at 1 so exactly one thread, the leader, gets through first. counted has room for
// one cycle's count threads.
stdBarrier stdBarrierCreate(uint32_t count) {
    stdASSERT(count >= 1, "Barrier count must be at least 1");
    auto barrier = static_cast<stdBarrier>(zeroedBlock(sizeof(stdBarrierRec)));
    barrier->count = count;
    barrier->gate = stdSemCreate(1);
    barrier->arrivals = stdSemCreate(0);
    barrier->cycle = stdCondCreate();
    barrier->counted = static_cast<uint64_t *>(stdMalloc(uint64_t{count} * sizeof(uint64_t)));
    return barrier;
}

void stdBarrierDelete(stdBarrier barrier) {
    stdSemDelete(barrier->gate);
    stdSemDelete(barrier->arrivals);
    stdCondDelete(barrier->cycle);
    memspFree(barrier->counted);
    memspFree(barrier);
}

void stdBarrierWait(stdBarrier barrier) {
    // A follower returns before its cycle is complete; were it to take one
    // of that cycle's places at the gate again, it would be counted twice
    // and some later cycle would wait for an arrival that never comes.
    uint64_t self = threadNumber();
    for (;;) {
        stdCondEnter(barrier->cycle);
        // Re-checked after each wake, since stdCondWait returns without the monitor.
        if (!isCounted(barrier, self)) break;
        stdCondWait(barrier->cycle);
    }
    stdCondExit(barrier->cycle);

    stdSemWait(barrier->gate);
    // Read after passing the gate. The leader sets busy before opening the gate to followers and
    // clears it before the final post, so followers see True and the next leader sees False.
    Bool follower = barrier->busy;
    stdCondEnter(barrier->cycle);
    barrier->counted[barrier->countedNumber++] = self;
    stdCondExit(barrier->cycle);
    stdSemPost(barrier->arrivals);
    if (follower) return;
    barrier->busy = True;
    for (uint32_t i = 1; i < barrier->count; i++) stdSemPost(barrier->gate);
    // With count 3, the leader posts the gate twice, then takes three arrivals, its own included,
    // before closing the cycle.
    for (uint32_t i = 0; i < barrier->count; i++) stdSemWait(barrier->arrivals);
    stdCondEnter(barrier->cycle);
    // Reset before the broadcast so woken threads find themselves uncounted. The broadcast also
    // leaves the monitor entered just above.
    barrier->countedNumber = 0;
    stdCondBroadcast(barrier->cycle);
    barrier->busy = False;
    stdSemPost(barrier->gate);
}
