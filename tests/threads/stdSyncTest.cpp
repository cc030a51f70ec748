#include "stdSync.h"
#include "stdThreadsPosix.h"

#include "testSupport.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <semaphore.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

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

// Threads that each wait on one barrier the same number of times, after a
// delay of their own and with a pause of their own between the waits.
struct BarrierUse {
    stdBarrier barrier;
    int rounds;
    std::mutex lock;
    std::condition_variable finished;
    int done = 0; // guarded by lock
};

struct BarrierTiming {
    uint64_t delay; // nanoseconds before the first wait
    uint64_t pause; // nanoseconds between two waits
};

struct BarrierUser {
    BarrierUse *use;
    BarrierTiming timing;
};

void useBarrier(Pointer data) {
    auto *user = static_cast<BarrierUser *>(data);
    stdThreadSleep(user->timing.delay);
    for (int i = 0; i < user->use->rounds; i++) {
        if (i > 0) stdThreadSleep(user->timing.pause);
        stdBarrierWait(user->use->barrier);
    }
    std::lock_guard<std::mutex> hold(user->use->lock);
    user->use->done++;
    user->use->finished.notify_one();
}

// Runs one thread per timing on a barrier of as many threads, in a child
// process: a barrier that hangs ends the child with status 1 and the number
// of threads that finished, instead of stopping the test.
qxetest::ChildResult runBarrierUsers(const std::vector<BarrierTiming> &timings, int rounds) {
    return qxetest::runInChild([&] {
        BarrierUse use;
        use.barrier = stdBarrierCreate(static_cast<uint32_t>(timings.size()));
        use.rounds = rounds;
        std::vector<BarrierUser> users;
        for (const BarrierTiming &timing : timings) users.push_back({&use, timing});
        std::vector<stdThread *> threads;
        for (BarrierUser &user : users) threads.push_back(stdThreadCreate(useBarrier, &user, 0, 0, True));
        {
            std::unique_lock<std::mutex> hold(use.lock);
            const int all = static_cast<int>(timings.size());
            if (!use.finished.wait_for(hold, std::chrono::seconds(30), [&] { return use.done == all; })) {
                std::printf("hung: %d of %d threads finished\n", use.done, all);
                std::fflush(nullptr);
                _exit(1);
            }
        }
        for (stdThread *thread : threads) stdThreadJoin(thread);
        stdBarrierDelete(use.barrier);
    });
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

// A follower returns at once and may come back before the others of its
// cycle have arrived; it must not take a second place in that cycle.
TEST(Sync, BarrierUsedEquallyNeverHangs) {
    constexpr uint64_t ms = 1000000;
    const struct {
        const char *what;
        std::vector<BarrierTiming> timings;
        int rounds;
    } cases[] = {
        // The second thread comes back at once; the first one, which leads
        // the first cycle, comes back only after the third has set out.
        {"three threads, twice each", {{0, 40 * ms}, {1 * ms, 0}, {20 * ms, 0}}, 2},
        {"64 threads, 50 times each", std::vector<BarrierTiming>(64, {0, 0}), 50},
    };
    for (const auto &c : cases) {
        qxetest::ChildResult child = runBarrierUsers(c.timings, c.rounds);
        EXPECT_EQ(child.status, 0) << c.what << ": " << child.out << child.err;
        EXPECT_EQ(child.out + child.err, "") << c.what;
    }
}
