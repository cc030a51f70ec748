/*
 * Tests the page map, which finds a block's page and space from its address, across threads.
 * Worker runs closures on one long-lived thread, so pages made there stay in that thread's map
 * between steps. The tests look blocks up from the main thread, release pages from the thread that
 * did not make them, and check thread-local-only mode and exit cleanup. Tests that expect an
 * assertion failure or depend on exit-time state run in a child process.
 */
#include "stdMemSpace.h"
#include "stdMemSpacePages.h"
#include "stdMemSpaceStats.h"
#include "stdPageMap.h"
#include "stdThreads.h"

#include "testSupport.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <semaphore.h>

#include <functional>
#include <set>
#include <vector>

namespace {

// Runs steps on a second thread, one at a time, each when the main thread
// asks for it; the thread keeps its library context between steps.
class Worker {
public:
    // Both semaphores start at 0, so run blocks until the thread has finished the step it was
    // given.
    Worker() {
        sem_init(&go_, 0, 0);
        sem_init(&done_, 0, 0);
        pthread_create(&thread_, nullptr, loop, this);
    }
    ~Worker() {
        // An empty step makes the loop post once more and return, so the join does not wait
        // forever.
        run(nullptr);
        pthread_join(thread_, nullptr);
        sem_destroy(&go_);
        sem_destroy(&done_);
    }
    void run(std::function<void()> step) {
        step_ = std::move(step);
        sem_post(&go_);
        sem_wait(&done_);
    }

private:
    static void *loop(void *self) {
        auto *worker = static_cast<Worker *>(self);
        for (;;) {
            sem_wait(&worker->go_);
            // An empty step_ is the stop signal; done_ is still posted so that run returns before
            // the thread ends.
            bool last = !worker->step_;
            if (!last) worker->step_();
            sem_post(&worker->done_);
            if (last) return nullptr;
        }
    }
    pthread_t thread_;
    sem_t go_, done_;
    std::function<void()> step_;
};

struct IdState {
    memspMemSpace *space;
    std::vector<uint32_t> ids;
};

void *makePages(void *data) {
    auto *state = static_cast<IdState *>(data);
    for (int i = 0; i < 50; i++) {
        // Each request has a different size above the page size, so each one gets a page of its
        // own whose id is recorded.
        Pointer block = memspMalloc(state->space, 6000 + 8 * i);
        state->ids.push_back(memspPageOf(block)->id);
    }
    return nullptr;
}

} // namespace

TEST(PageMap, PagesMadeOnManyThreadsHaveDistinctIds) {
    // A page size below the request makes every large block a page.
    memspMemSpace *space = memspCreate("shared", nullptr, 8);
    IdState states[4];
    pthread_t threads[4];
    for (int i = 0; i < 4; i++) {
        states[i].space = space;
        pthread_create(&threads[i], nullptr, makePages, &states[i]);
    }
    std::set<uint32_t> ids;
    for (int i = 0; i < 4; i++) {
        pthread_join(threads[i], nullptr);
        ids.insert(states[i].ids.begin(), states[i].ids.end());
    }
    // Four threads each made 50 pages, so the 200 ids must all be distinct.
    EXPECT_EQ(ids.size(), 200u);
    memspDelete(space, False);
}

TEST(PageMap, BlocksAreFoundFromEveryThread) {
    Worker worker;
    memspMemSpace *space = memspCreate("worker's", nullptr, 0);
    Pointer small = nullptr, large = nullptr;
    worker.run([&] {
        small = memspMalloc(space, 24);
        large = memspMalloc(space, 9000);
    });
    EXPECT_EQ(memspSpaceOf(small), space);
    memspFree(small);
    memspFree(large);
    // After both frees, the worker sees the small page's free count back at its total.
    worker.run([&] { EXPECT_EQ(memspPageOf(small)->free, memspPageOf(small)->total); });
    memspDelete(space, False);
}

// A page released by another thread than the one that made it must not be
// taken for a page by the maker afterwards.
TEST(PageMap, PageReleasedByAnotherThreadIsForgottenByItsMaker) {
    Worker worker;
    memspMemSpace *space = memspCreate("released", nullptr, 0);
    Pointer blocks[2];
    worker.run([&] {
        blocks[0] = memspMalloc(space, 24);
        blocks[1] = memspMalloc(space, 9000);
    });
    // The main thread deletes a space whose pages are registered in the worker's map.
    memspDelete(space, False);
    worker.run([&] {
        for (Pointer block : blocks) EXPECT_EQ(memspSpaceOf(block), memspNativeMemSpace);
        // The worker's own map was emptied, so its next page starts afresh.
        memspMemSpace *again = memspCreate("again", nullptr, 0);
        Pointer block = memspMalloc(again, 24);
        EXPECT_EQ(memspSpaceOf(block), again);
        memspDelete(again, False);
        EXPECT_EQ(stdThreadSelf()->localPageMap, nullptr);
    });
}

TEST(PageMap, ThreadLocalOnlyPagesAreKnownToTheirThreadAlone) {
    Worker worker;
    memspMemSpace *space = memspCreate("local", nullptr, 0);
    Pointer block = nullptr;
    worker.run([&] {
        // The previous setting, False, is returned.
        EXPECT_FALSE(memspSetThreadLocalOnly(True));
        block = memspMalloc(space, 100);
        EXPECT_EQ(memspSpaceOf(block), space);
    });
    // The page is in the worker's map alone, so the main thread takes the block for a heap block.
    EXPECT_EQ(memspSpaceOf(block), memspNativeMemSpace);
    worker.run([&] {
        memspDelete(space, False);
        EXPECT_TRUE(memspSetThreadLocalOnly(False));
    });
}

TEST(PageMap, ReleasingAnotherThreadsLocalPageInLocalModeFails) {
    qxetest::ChildResult child = qxetest::runInChild([] {
        memspMemSpace *space = memspCreate("local", nullptr, 0);
        {
            Worker worker;
            // The worker ends before the delete, leaving its page registered outside the main
            // thread's map.
            worker.run([&] { memspMalloc(space, 100); });
        }
        memspSetThreadLocalOnly(True);
        // In local-only mode the main thread may release only pages in its own map, so this delete
        // hits the assertion and ends the child with status 1.
        memspDelete(space, False);
    });
    EXPECT_TRUE(qxetest::matchesAssertion(child.err, "stdPageMap.cpp",
                                          "Record is expected to be in current thread's local map"))
        << child.err;
    EXPECT_EQ(child.status, 1);
}

TEST(PageMap, ExitCleanup) {
    // Blocks of a space that is still alive at the end stay known.
    qxetest::ChildResult child = qxetest::runInChild([] {
        memspMemSpace *space = memspCreate("late", nullptr, 0);
        Pointer block = memspMalloc(space, 100);
        // Cleanup runs while the space still holds a block, so its maps stay and the block is
        // still found.
        memspExitCleanup(nullptr);
        EXPECT_EQ(memspSpaceOf(block), space);
        memspFree(block);
        memspDelete(space, False);
    });
    EXPECT_EQ(child.status, 0) << child.err;

    // With every space gone the maps go too, and a later space starts afresh.
    child = qxetest::runInChild([] {
        memspMemSpace *space = memspCreate("early", nullptr, 0);
        memspMalloc(space, 100);
        memspDelete(space, False);
        memspExitCleanup(nullptr);
        // After the last space is gone, cleanup removes the maps and the safety valve.
        EXPECT_FALSE(memspPageMapsExist);
        EXPECT_EQ(memspSafetyValve, nullptr);
        space = memspCreate("after", nullptr, 0);
        EXPECT_EQ(memspSpaceOf(memspMalloc(space, 100)), space);
    });
    EXPECT_EQ(child.status, 0) << child.err;
}
