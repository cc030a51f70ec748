#include "stdSync.h"
#include "stdThreadsPosix.h"

#include "testSupport.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <semaphore.h>

#include <atomic>
#include <climits>

namespace {

struct MonitorState {
    stdCondition monitor;
    int waiting = 0;                 // guarded by the monitor
    std::atomic<int> woken{0};
};

void waitForBroadcast(Pointer data) {
    auto *state = static_cast<MonitorState *>(data);
    stdCondEnter(state->monitor);
    state->waiting++;
    stdCondWait(state->monitor);
    state->woken++;
}

struct BarrierState {
    stdBarrier barrier;
    std::atomic<int> arrived{0};
    std::atomic<bool> firstReturned{false};
    int arrivedWhenFirstReturned = 0;
};

void arriveAtBarrier(Pointer data) {
    auto *state = static_cast<BarrierState *>(data);
    state->arrived++;
    stdBarrierWait(state->barrier);
}

void arriveFirst(Pointer data) {
    auto *state = static_cast<BarrierState *>(data);
    arriveAtBarrier(state);
    state->arrivedWhenFirstReturned = state->arrived;
    state->firstReturned = true;
}

} // namespace

TEST(Sync, Semaphores) {
    stdSemaphore sem = stdSemCreate(0);
    ASSERT_NE(sem, nullptr);
    EXPECT_FALSE(stdSemTryWait(sem));
    stdSemPost(sem);
    stdSemPost(sem);
    EXPECT_TRUE(stdSemTryWait(sem));
    stdSemWait(sem);
    EXPECT_FALSE(stdSemTryWait(sem));
    stdSemDelete(sem);
}

TEST(Sync, MutexesAreRecursive) {
    stdMutex mutex = stdMutexCreate();
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(stdMutexLock(mutex), 0);
    EXPECT_EQ(stdMutexLock(mutex), 0);
    EXPECT_EQ(stdMutexUnlock(mutex), 0);
    EXPECT_EQ(stdMutexUnlock(mutex), 0);
    stdMutexDelete(mutex);
}

TEST(Sync, BroadcastWakesEveryWaiterWithoutTheMonitor) {
    MonitorState state;
    state.monitor = stdCondCreate();
    constexpr int waiters = 4;
    stdThread *threads[waiters];
    for (auto &thread : threads) thread = stdThreadCreate(waitForBroadcast, &state, 0, 0, True);
    // Every waiter is on the list once the count is complete, since each
    // registers under the monitor before leaving it.
    for (;;) {
        stdCondEnter(state.monitor);
        if (state.waiting == waiters) break;
        stdCondExit(state.monitor);
        sched_yield();
    }
    stdCondBroadcast(state.monitor);
    for (auto *thread : threads) stdThreadJoin(thread);
    EXPECT_EQ(state.woken, waiters);
    // No waiter came back holding the monitor.
    EXPECT_EQ(state.monitor->owner, nullptr);
    EXPECT_EQ(state.monitor->count, 0);
    EXPECT_EQ(state.monitor->waiters, nullptr);

    // Without waiters a broadcast only leaves the monitor.
    stdCondEnter(state.monitor);
    stdCondBroadcast(state.monitor);
    EXPECT_EQ(state.monitor->owner, nullptr);
    stdCondDelete(state.monitor);
}

TEST(Sync, MonitorMisuse) {
    struct Case {
        void (*misuse)(stdCondition);
        const char *text;
    } cases[] = {
        {[](stdCondition c) { stdCondExit(c); }, "stdCondExit: not owner"},
        {[](stdCondition c) { stdCondWait(c); }, "stdCondWait: not owner"},
        {[](stdCondition c) { stdCondBroadcast(c); }, "stdCondBroadcast: not owner"},
        {[](stdCondition c) {
             stdCondEnter(c);
             stdCondEnter(c);
             stdCondWait(c);
         },
         "stdCondWait: held recursively"},
    };
    for (const Case &c : cases) {
        qxetest::ChildResult child = qxetest::runInChild([&] { c.misuse(stdCondCreate()); });
        EXPECT_TRUE(qxetest::matchesAssertion(child.err, "stdSync.cpp", c.text)) << child.err;
        EXPECT_EQ(child.status, 1);
    }
}

TEST(Sync, BarrierFirstCallerWaitsForTheOthers) {
    BarrierState state;
    state.barrier = stdBarrierCreate(3);
    stdThread *threads[3];
    threads[0] = stdThreadCreate(arriveFirst, &state, 0, 0, True);
    // The others set out only once the first caller leads the cycle (it has
    // opened the gate to two followers) or has come back already.
    for (int gate = 0; gate != 2 && !state.firstReturned; sched_yield()) sem_getvalue(state.barrier->gate, &gate);
    for (int i = 1; i < 3; i++) threads[i] = stdThreadCreate(arriveAtBarrier, &state, 0, 0, True);
    for (auto *thread : threads) stdThreadJoin(thread);
    EXPECT_EQ(state.arrivedWhenFirstReturned, 3);
    stdBarrierDelete(state.barrier);

    stdBarrier alone = stdBarrierCreate(1);
    for (int i = 0; i < 3; i++) stdBarrierWait(alone);
    stdBarrierDelete(alone);

    qxetest::ChildResult child = qxetest::runInChild([] { stdBarrierCreate(0); });
    EXPECT_TRUE(qxetest::matchesAssertion(child.err, "stdSync.cpp", "Barrier count must be at least 1")) << child.err;
    EXPECT_EQ(child.status, 1);
}
