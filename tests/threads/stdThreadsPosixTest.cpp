#include "stdThreadsPosix.h"

#include "stdExit.h"
#include "stdSync.h"

#include "testSupport.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <climits>

namespace {

struct StartState {
    stdThread *self = nullptr;
    size_t stackSize = 0;
};

void recordStart(Pointer data) {
    auto *state = static_cast<StartState *>(data);
    state->self = stdThreadSelf();
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &state->stackSize);
    pthread_attr_destroy(&attributes);
}

void postAndEnd(Pointer data) {
    stdSemPost(static_cast<stdSemaphore>(data));
    stdThreadExit();
}

void suspendForever(Pointer) {
    for (;;) stdThreadSuspend();
}

} // namespace

TEST(ThreadsPosix, JoinableThreadRunsWithItsOwnContext) {
    // The library's stack sizes as the thread sees them (less what the
    // platform keeps for itself): a small request gets the minimum.
    [[maybe_unused]] size_t seen[3];
    int32_t asked[3] = {0, stdTHREAD_MIN_STACK, 4 * stdTHREAD_MIN_STACK};
    for (int i = 0; i < 3; i++) {
        StartState state;
        stdThread *thread = stdThreadCreate(recordStart, &state, 0, asked[i], True);
        ASSERT_NE(thread, nullptr);
        stdThreadJoin(thread);
        EXPECT_EQ(state.self, thread);
        seen[i] = state.stackSize;
    }
#if !defined(__SANITIZE_THREAD__)
    // ThreadSanitizer gives every thread a stack of its own choosing.
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_GT(seen[2], seen[1] + 2 * stdTHREAD_MIN_STACK);
#endif
}

TEST(ThreadsPosix, DetachedThreadEndsOnItsOwn) {
    stdSemaphore done = stdSemCreate(0);
    for (int i = 0; i < 8; i++) ASSERT_NE(stdThreadCreate(postAndEnd, done, -1, 0, False), nullptr);
    for (int i = 0; i < 8; i++) stdSemWait(done);
    stdSemDelete(done);
    // Each thread posted before it ended: let every one of them finish
    // with its context before the process may end.
    stdThreadsWaitAll();
}

TEST(ThreadsPosix, JoiningADetachedThreadFails) {
    qxetest::ChildResult child = qxetest::runInChild([] {
        // The thread still runs at the end: leave without the exit clean-up,
        // which would destroy its context under it.
        stdSetExitHooks(nullptr, [](int status) {
            fflush(nullptr);
            _exit(status);
        });
        stdThreadJoin(stdThreadCreate(suspendForever, nullptr, 0, 0, False));
    });
    EXPECT_TRUE(qxetest::matchesAssertion(child.err, "stdThreadsPosix.cpp", "Joining non-joinable thread")) << child.err;
    EXPECT_EQ(child.status, 1);
}

TEST(ThreadsPosix, SchedPriority) {
    int32_t min = stdThreadsMinPriority, max = stdThreadsMaxPriority;
    struct Case {
        int32_t priority;
        int32_t expected;
    } cases[] = {
        {0, min}, {1, min + 1}, {-1, max}, {-2, max - 1}, {INT32_MAX, max}, {INT32_MIN, min},
    };
    for (const Case &c : cases) EXPECT_EQ(stdThreadSchedPriority(c.priority), c.expected) << c.priority;
    EXPECT_EQ(stdThreadPriorityLevels(), max - min + 1);
}

TEST(ThreadsPosix, ResumeBeforeSuspendIsRemembered) {
    stdThreadResume(stdThreadSelf());
    stdThreadSuspend();
}

TEST(ThreadsPosix, SleepLastsAtLeastTheTimeAsked) {
    uint64_t start = stdTimeNanoseconds();
    EXPECT_EQ(start % 1000, 0u);
    stdThreadSleep(2000000);
    EXPECT_GE(stdTimeNanoseconds() - start, 2000000u);
}
