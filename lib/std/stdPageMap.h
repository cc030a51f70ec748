// The page maps of the memory spaces: which page, if any, holds an address.
// Every page is registered, by its address range divided by 8, in the page
// map of the thread that made it (read and changed by that thread alone,
// without a lock) and, unless that thread is in thread-local-only mode, in
// the process-wide map (guarded by the page-map mutex). A lookup tries the
// thread's own map first.
//
// A page released by another thread than the one that registered it is
// queued on the registering thread's map, which drops it before its next
// use; so no thread ever takes a later heap block at that address for a
// block of the page. A thread's map is changed by that thread alone, and
// never while a change of it is under way: look-ups made by the module's own
// frees read no map, since all the module frees are heap blocks.
//
// The maps, the set of thread maps and their bookkeeping are heap blocks
// owned by this module; they go at process exit once no page is left
// (memspExitCleanup), and stay while pages live, so blocks of spaces that
// outlive the clean-up are still found.
#pragma once

#include "stdRangeMap.h"
#include "stdTypes.h"

#include <atomic>

struct memspPage;
struct memspStaleRange;

// The value of a thread's localPageMap field.
struct memspLocalPageMap {
    stdRangeMap map;
    std::atomic<bool> stale;              // staleRanges is not empty
    memspStaleRange *staleRanges;         // guarded by the page-map mutex
};

// Set once any page map exists; the whole cost of an address lookup
// before that.
extern std::atomic<bool> memspPageMapsExist;

memspPage *memspLookupPage(const void *address);
inline memspPage *memspPageOf(const void *address) {
    return memspPageMapsExist.load(std::memory_order_acquire) ? memspLookupPage(address) : nullptr;
}
// The page covers the keys first to first + count - 1.
void memspRegisterPage(uint64_t first, uint64_t count, memspPage *page);
// Removes the page's range from every map that holds it.
void memspUnregisterPage(memspPage *page);
Bool useOnlyThreadLocalBlockSpaceMap();
// Deletes the calling thread's page map when no page is left in it.
void memspDropEmptyLocalMap();
// Run from the library's exit handlers.
void memspExitCleanup(Pointer unused);
