// Allocation through memory spaces. Every allocation of the system goes
// through memspMalloc with the calling thread's current space
// (stdCurrentMemspace); memspFree and memspRealloc act on the space that owns
// the block, found from its address, so a block may be released on any
// thread under any current space. The null space is the process heap: native
// blocks are exactly what malloc returned, so malloc'd blocks may be given to
// memspFree and native blocks to free.
#pragma once

#include "stdTypes.h"

struct memspMemSpace;   // a page allocator; none exists yet
constexpr memspMemSpace *memspNativeMemSpace = nullptr;

// Never returns Nil: an exhausted heap is the fatal "Memory allocation failure".
Pointer memspMalloc(memspMemSpace *space, uint64_t size);
// Nil does nothing.
void memspFree(Pointer block);
// Returns Nil when the heap is exhausted, leaving the old block valid; a Nil
// block is an assertion failure.
Pointer memspRealloc(Pointer block, uint64_t size);

// The space that owns block, memspNativeMemSpace for heap blocks. Until page
// allocators exist every block is the heap's.
memspMemSpace *memspBlockSpace(Pointer block);

// Safety valve of a growing space: a reserve block given back to the heap
// when a growth finds the heap exhausted. Both stay empty until spaces exist.
extern Pointer memspSafetyValve;
extern uint64_t memspSafetyValveSize;
extern uint32_t memspSafetyValveUsers;
