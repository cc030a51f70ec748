// Counting semaphores, recursive mutexes, monitors and a rendezvous point for
// a fixed number of threads, over POSIX threads.
//
// The create operations allocate their record from the calling thread's
// current memory space and answer Nil when the POSIX object cannot be
// initialised; the matching delete operation destroys and frees it. The init
// and destroy operations work on records the caller provides and owns.
//
// A monitor's wait and broadcast both return without the monitor: a waiter
// that needs it again enters it again and re-checks its condition. There is
// no way to wake a single waiter. Misuse of a monitor (leaving, waiting or
// broadcasting without owning it, waiting while holding it twice) is an
// assertion failure.
#pragma once

#include "stdTypes.h"

#include <pthread.h>
#include <semaphore.h>

struct stdThread;

typedef sem_t *stdSemaphore;
typedef pthread_mutex_t *stdMutex;

stdSemaphore stdSemCreate(uint32_t value);
void stdSemDelete(stdSemaphore sem);
Bool stdSemInit(stdSemaphore sem, uint32_t value);
void stdSemDestroy(stdSemaphore sem);
// Waits are repeated when a signal interrupts them.
void stdSemWait(stdSemaphore sem);
Bool stdSemTryWait(stdSemaphore sem);
void stdSemPost(stdSemaphore sem);

stdMutex stdMutexCreate();
void stdMutexDelete(stdMutex mutex);
Bool stdMutexInit(stdMutex mutex);
void stdMutexDestroy(stdMutex mutex);
int stdMutexLock(stdMutex mutex);
int stdMutexUnlock(stdMutex mutex);

// A waiting thread; the node lives on the waiter's stack while it waits.
struct stdConditionWaiter {
    stdConditionWaiter *next;
    stdThread *thread;
};

struct stdConditionRec {
    stdConditionWaiter *waiters;   // newest first
    pthread_mutex_t mutex;         // recursive
    stdThread *owner;              // Nil when free
    int32_t count;                 // how often the owner has entered
};
typedef stdConditionRec *stdCondition;

stdCondition stdCondCreate();
void stdCondDelete(stdCondition condition);
void stdCondEnter(stdCondition condition);
void stdCondExit(stdCondition condition);
// The caller must hold the monitor exactly once; it returns without it,
// once a broadcast has woken it.
void stdCondWait(stdCondition condition);
// Wakes every waiter and leaves the monitor.
void stdCondBroadcast(stdCondition condition);

struct stdBarrierRec {
    uint32_t count;        // threads of one cycle, at least 1
    Bool busy;             // a cycle is in progress
    stdSemaphore gate;     // admits the leader and the followers of a cycle
    stdSemaphore arrivals;
    stdCondition cycle;    // guards the threads counted; broadcast when a cycle closes
    uint64_t *counted;     // the threads counted in the running cycle, by number
    uint32_t countedNumber;
};
typedef stdBarrierRec *stdBarrier;

stdBarrier stdBarrierCreate(uint32_t count);
void stdBarrierDelete(stdBarrier barrier);
// The leader of a cycle returns once count threads (itself included) have
// arrived; its followers return at once. A follower that comes back before
// its cycle has closed waits for that, so every cycle counts count different
// threads and threads that wait equally often never hang.
void stdBarrierWait(stdBarrier barrier);
