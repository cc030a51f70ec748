// Allocation through memory spaces. Every allocation of the system goes
// through memspMalloc with the calling thread's current space
// (stdCurrentMemspace); memspFree and memspRealloc act on the space that owns
// the block, found from its address, so a block may be released on any
// thread under any current space. The null space is the process heap: native
// blocks are exactly what malloc returned, so malloc'd blocks may be given to
// memspFree and native blocks to free. While no space has ever made a page,
// releasing a block costs one test of a flag on top of free.
//
// Any other space is a named page allocator (memspCreate) whose records,
// pages and bookkeeping all come from the heap. Spaces form a tree: deleting
// one deletes its descendants first and either frees all of their pages or
// hands them, blocks included, to the parent. memspDelete and
// memspSwapTuning take no lock: no other thread may use the space (or, for a
// hand-over, its parent) meanwhile. Blocks of pages made in thread-local-only
// mode can only be released by the thread that made them.
#pragma once

#include "stdTypes.h"

struct memspMemSpace;
constexpr memspMemSpace *memspNativeMemSpace = nullptr;

// Never returns Nil: an exhausted heap is the fatal "Memory allocation failure".
Pointer memspMalloc(memspMemSpace *space, uint64_t size);
// Nil does nothing.
void memspFree(Pointer block);
// A heap block is resized by realloc, which answers Nil when the heap is
// exhausted and leaves the old block valid; a block of a space moves to a new
// block of that same space. A Nil block is an assertion failure.
Pointer memspRealloc(Pointer block, uint64_t size);

// A new space with no pages. A Nil name is "<anonymous>"; the page size is
// rounded up to a multiple of 8, and 0 takes the parent's (0x10000 without a
// parent). The name is copied.
memspMemSpace *memspCreate(const char *name, memspMemSpace *parent, uint32_t pageSize);
// The space may not be current, nor deleted already; with addToParent it
// needs a parent.
void memspDelete(memspMemSpace *space, Bool addToParent);
// While set, pages the calling thread makes are known to its own page map
// only, and its lookups stop there. Returns the previous setting.
Bool memspSetThreadLocalOnly(Bool on);
// While set, memspDelete only marks the space deleted and keeps its pages.
void memspSetFastDelete(Bool on);
// Exchanges *tuning2 with the space's tuning value 2 and *tuning1 with its
// tuning value 1; Nil leaves that value alone.
void memspSwapTuning(memspMemSpace *space, uint32_t *tuning2, uint32_t *tuning1);

// Safety valve of a growing space: a reserve block given back to the heap
// when a growth finds the heap exhausted, so that the growth can still obtain
// its bookkeeping. Guarded by the valve mutex.
extern Pointer memspSafetyValve;
extern uint64_t memspSafetyValveSize;
extern uint32_t memspSafetyValveUsers;
// Called by a space before it grows by n bytes: makes sure a reserve exists
// and counts the growth; False when no reserve can be had.
Bool memspReserveSafetyValve(uint64_t n);
// Called when a growth that memspReserveSafetyValve admitted is done.
void memspEndGrowth();
// Gives the reserve back to the heap (process exit).
void memspReleaseSafetyValve();
