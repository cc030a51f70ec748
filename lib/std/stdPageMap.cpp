#include "stdPageMap.h"

#include "stdAssert.h"
#include "stdCore.h"
#include "stdHash.h"
#include "stdMemSpace.h"
#include "stdMemSpacePages.h"
#include "stdSet.h"
#include "stdThreads.h"

#include <pthread.h>

#include <cstring>

std::atomic<bool> memspPageMapsExist;

struct memspStaleRange {
    memspStaleRange *next;
    uint64_t first;
    uint64_t count;
};

namespace {

// Guards the process-wide map, the set of thread maps and every map's
// stale ranges. Recursive: a fatal report made while it is held (an
// exhausted heap) runs the exit clean-up, which takes it again.
pthread_mutex_t pageMapMutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
stdRangeMap memspGlobalPageMap;
stdSet memspThreadPageMaps;
std::atomic<bool> exitCleanupRegistered;
std::atomic<uint64_t> livePages;

// Set while the calling thread runs this module's own code. Everything the
// module allocates (maps, their blocks, the set of maps, stale notes) comes
// from the heap, so every block that it frees is a heap block, and a look-up
// made from inside, by memspFree, can answer "no page" without reading a
// map. That is what keeps the module from re-entering itself: a look-up
// from outside applies the stale notes that other threads left on the
// thread's own map, and were it to run while that very map is half changed
// (freeing one of its blocks), it would change the tree under the change in
// progress. So a thread's map is changed only by the outermost call on that
// thread, and by no other thread.
thread_local bool insidePageMaps;

// Runs body as this module's own code, with the heap as the current space.
template <typename Body> void withinPageMaps(Body body) {
    bool outer = insidePageMaps;
    insidePageMaps = true;
    memspMemSpace *previous = stdSwapMemspace(memspNativeMemSpace);
    body();
    stdSwapMemspace(previous);
    insidePageMaps = outer;
}

// Not under the page-map mutex: the exit-handler list takes the global lock,
// which is taken before the page-map mutex.
void registerExitCleanup() {
    if (!exitCleanupRegistered.exchange(true)) stdAtExit(memspExitCleanup, nullptr);
}

memspLocalPageMap *localMapOf(stdThread *self) { return static_cast<memspLocalPageMap *>(self->localPageMap); }

// Drops the ranges that other threads released from the calling thread's
// own map.
void dropStaleRanges(memspLocalPageMap *local) {
    if (!local->stale.load(std::memory_order_acquire)) return;
    pthread_mutex_lock(&pageMapMutex);
    memspStaleRange *range = local->staleRanges;
    local->staleRanges = nullptr;
    local->stale.store(false, std::memory_order_relaxed);
    pthread_mutex_unlock(&pageMapMutex);
    withinPageMaps([&] {
        while (range) {
            memspStaleRange *next = range->next;
            rangeMapUndefine(local->map, range->first, range->count);
            memspFree(range);
            range = next;
        }
    });
}

memspLocalPageMap *newLocalMap() {
    auto *local = static_cast<memspLocalPageMap *>(stdMalloc(sizeof(memspLocalPageMap)));
    std::memset(static_cast<void *>(local), 0, sizeof *local);
    local->map = rangeMapCreate();
    pthread_mutex_lock(&pageMapMutex);
    if (!memspThreadPageMaps) memspThreadPageMaps = setCreate(stdPointerHash, stdPointerEqual, 8);
    setInsert(memspThreadPageMaps, local);
    memspPageMapsExist.store(true, std::memory_order_release);
    pthread_mutex_unlock(&pageMapMutex);
    registerExitCleanup();
    return local;
}

void deleteLocalMap(Pointer element, Pointer) {
    auto *local = static_cast<memspLocalPageMap *>(element);
    while (memspStaleRange *range = local->staleRanges) {
        local->staleRanges = range->next;
        memspFree(range);
    }
    rangeMapDelete(local->map);
    memspFree(local);
}

uint64_t keyOf(const void *address) { return reinterpret_cast<uintptr_t>(address) / 8; }

} // namespace

Bool useOnlyThreadLocalBlockSpaceMap() { return stdThreadSelf()->localMapOnly; }

Bool memspSetThreadLocalOnly(Bool on) {
    stdThread *self = stdThreadSelf();
    Bool previous = self->localMapOnly;
    self->localMapOnly = on;
    return previous;
}

memspPage *memspLookupPage(const void *address) {
    if (insidePageMaps) return nullptr;
    uint64_t key = keyOf(address);
    if (stdThreadsContextsAlive()) {
        stdThread *self = stdThreadSelf();
        if (memspLocalPageMap *local = localMapOf(self)) {
            dropStaleRanges(local);
            if (auto *page = static_cast<memspPage *>(rangeMapLookup(local->map, key))) return page;
        }
        if (self->localMapOnly) return nullptr;
    }
    pthread_mutex_lock(&pageMapMutex);
    memspPage *page = memspGlobalPageMap ? static_cast<memspPage *>(rangeMapLookup(memspGlobalPageMap, key)) : nullptr;
    pthread_mutex_unlock(&pageMapMutex);
    return page;
}

void memspRegisterPage(uint64_t first, uint64_t count, memspPage *page) {
    livePages++;
    withinPageMaps([&] {
        stdThread *self = stdThreadSelf();
        memspLocalPageMap *local = stdThreadsContextsAlive() ? localMapOf(self) : nullptr;
        if (local) {
            dropStaleRanges(local);
        } else {
            local = newLocalMap();
            self->localPageMap = local;
        }
        rangeMapDefine(local->map, first, count, page);
        page->registeredIn = local;
        if (self->localMapOnly) return;
        pthread_mutex_lock(&pageMapMutex);
        if (!memspGlobalPageMap) memspGlobalPageMap = rangeMapCreate();
        rangeMapDefine(memspGlobalPageMap, first, count, page);
        pthread_mutex_unlock(&pageMapMutex);
    });
}

void memspUnregisterPage(memspPage *page) {
    uint64_t first = keyOf(page->memory);
    uint64_t count = page->total / 8;
    withinPageMaps([&] {
        stdThread *self = stdThreadSelf();
        memspLocalPageMap *own = stdThreadsContextsAlive() ? localMapOf(self) : nullptr;
        if (own && page->registeredIn == own) {
            dropStaleRanges(own);
            rangeMapUndefine(own->map, first, count);
        } else {
            stdASSERT(!useOnlyThreadLocalBlockSpaceMap(), "Record is expected to be in current thread's local map");
            // Only its own thread may change a thread's map: leave it a note.
            auto *range = static_cast<memspStaleRange *>(stdMalloc(sizeof(memspStaleRange)));
            range->first = first;
            range->count = count;
            pthread_mutex_lock(&pageMapMutex);
            range->next = page->registeredIn->staleRanges;
            page->registeredIn->staleRanges = range;
            page->registeredIn->stale.store(true, std::memory_order_release);
            pthread_mutex_unlock(&pageMapMutex);
        }
        // The page may have been made before the thread went thread-local-only.
        pthread_mutex_lock(&pageMapMutex);
        if (memspGlobalPageMap) rangeMapUndefine(memspGlobalPageMap, first, count);
        pthread_mutex_unlock(&pageMapMutex);
    });
    livePages--;
}

void memspDropEmptyLocalMap() {
    if (!stdThreadsContextsAlive()) return;
    stdThread *self = stdThreadSelf();
    memspLocalPageMap *local = localMapOf(self);
    if (!local) return;
    dropStaleRanges(local);
    if (!rangeMapIsEmpty(local->map)) return;
    self->localPageMap = nullptr;
    withinPageMaps([&] {
        pthread_mutex_lock(&pageMapMutex);
        setRemove(memspThreadPageMaps, local);
        pthread_mutex_unlock(&pageMapMutex);
        deleteLocalMap(local, nullptr);
    });
}

void memspExitCleanup(Pointer) {
    if (!stdThreadsContextsAlive()) return;
    memspReleaseSafetyValve();
    // Blocks of spaces that outlive the process's end must still be found.
    if (livePages.load() != 0) return;
    stdThread *self = stdThreadSelf();
    pthread_mutex_lock(&pageMapMutex);
    memspPageMapsExist.store(false, std::memory_order_release);
    stdRangeMap global = memspGlobalPageMap;
    stdSet maps = memspThreadPageMaps;
    memspGlobalPageMap = nullptr;
    memspThreadPageMaps = nullptr;
    exitCleanupRegistered = false;
    self->localPageMap = nullptr;
    pthread_mutex_unlock(&pageMapMutex);
    withinPageMaps([&] {
        if (global) rangeMapDelete(global);
        if (maps) {
            setTraverse(maps, deleteLocalMap, nullptr);
            setDelete(maps);
        }
    });
}
