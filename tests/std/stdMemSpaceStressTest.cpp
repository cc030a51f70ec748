// Memory spaces used from two threads at once: one makes spaces and
// allocates from them, the other deletes them. Every page the deleter
// releases was registered by the maker, which meanwhile keeps changing its
// own page map. Bounded by iterations, not by time; meant to run under the
// sanitizers as well.
#include "stdMemSpace.h"
#include "stdMemSpacePages.h"
#include "stdPageMap.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// Hands spaces from the maker to the deleter; the maker never gets more
// than a few spaces ahead, so both threads stay busy together.
class SpaceQueue {
public:
    void push(memspMemSpace *space) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return spaces_.size() < 4; });
        spaces_.push_back(space);
        changed_.notify_all();
    }
    memspMemSpace *pop() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !spaces_.empty(); });
        memspMemSpace *space = spaces_.front();
        spaces_.pop_front();
        changed_.notify_all();
        return space;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<memspMemSpace *> spaces_;
};

} // namespace

TEST(MemSpaceStress, AnotherThreadDeletesSpacesWhileTheirMakerAllocates) {
    constexpr int spaces = 2000;
    SpaceQueue queue;
    std::thread deleter([&] {
        for (int i = 0; i < spaces; i++) memspDelete(queue.pop(), False);
    });
    for (int i = 0; i < spaces; i++) {
        // A small page size gives every large request a page of its own.
        memspMemSpace *space = memspCreate("stress", nullptr, 4096);
        for (int k = 0; k < 6; k++) {
            Pointer small = memspMalloc(space, 24 + 40 * k);
            Pointer large = memspMalloc(space, 6000 + 512 * k);
            EXPECT_EQ(memspPageOf(small)->space, space);
            memspFree(large);
            // A heap block may lie where a released page was.
            memspFree(memspMalloc(memspNativeMemSpace, 4096 + 64 * k));
        }
        queue.push(space);
    }
    deleter.join();
}
