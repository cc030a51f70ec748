/*
 * Allocation wrappers over the current memory space that report failure, pass-throughs to the C
 * allocator, a lock-guarded stack of exit handlers drained newest first, and a wall-clock
 * millisecond timer.
 */
#include "stdCore.h"

#include "stdLibMessages.h"
#include "stdMemSpace.h"
#include "stdThreads.h"

#include <cstdlib>

namespace {

struct ExitHandlerNode {
    stdExitHandlerFunc handler;
    Pointer data;
    ExitHandlerNode *next;
};

// Newest first; nodes come from malloc, not from a memory space.
ExitHandlerNode *exitHandlerList;

} // namespace

Pointer stdMalloc(uint64_t n) {
    Pointer block = memspMalloc(stdCurrentMemspace, n);
    if (!block) msgReport(&stdMsgMemoryAllocationFailure);
    return block;
}

Pointer stdRealloc(Pointer block, uint64_t n) {
    Pointer resized = memspRealloc(block, n);
    if (!resized) msgReport(&stdMsgMemoryAllocationFailure);
    return resized;
}

Pointer stdRawMalloc(uint64_t n) { return std::malloc(n); }
Pointer stdRawRealloc(Pointer block, uint64_t n) { return std::realloc(block, n); }
void stdRawFree(Pointer block) { std::free(block); }

void stdFreeCallback(Pointer element) { memspFree(element); }
void stdNoOp(Pointer) {}

void stdAtExit(stdExitHandlerFunc handler, Pointer data) {
    // Nodes use malloc, so they stand apart from every memory space, and they are released with
    // free once their handler has run.
    auto *node = static_cast<ExitHandlerNode *>(std::malloc(sizeof(ExitHandlerNode)));
    if (!node) msgOutOfMemory();
    node->handler = handler;
    node->data = data;
    stdGlobalLock();
    node->next = exitHandlerList;
    exitHandlerList = node;
    stdGlobalUnlock();
}

void stdRunExitHandlers() {
    // A handler may register further handlers; they run too.
    while (ExitHandlerNode *node = exitHandlerList) {
        // The node is unlinked before its handler runs, so each handler runs once.
        exitHandlerList = node->next;
        node->handler(node->data);
        std::free(node);
    }
}

void stdTimerStart(stdTimer *timer) { gettimeofday(timer, nullptr); }

Float stdTimerElapsedMs(const stdTimer *timer) {
    stdTimer now;
    gettimeofday(&now, nullptr);
    // Seconds and microseconds are subtracted separately, and a negative microsecond part is fine:
    // from 1.9 s to 2.1 s gives 1 * 1000 - 800 = 200 ms.
    auto seconds = static_cast<int32_t>(now.tv_sec - timer->tv_sec);
    auto microseconds = static_cast<int32_t>(now.tv_usec - timer->tv_usec);
    return static_cast<Float>(seconds) * 1000.0f + static_cast<Float>(microseconds) / 1000.0f;
}

const char *stdBuildString() { return "unofficial build by  on Wed_Jun_17_19:43:40_UTC_2026"; }
