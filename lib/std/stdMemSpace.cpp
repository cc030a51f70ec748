#include "stdMemSpace.h"

#include "stdAssert.h"
#include "stdCore.h"
#include "stdMessages.h"

#include <pthread.h>

Pointer memspSafetyValve;
uint64_t memspSafetyValveSize;
uint32_t memspSafetyValveUsers;

namespace {

pthread_mutex_t safetyValveMutex = PTHREAD_MUTEX_INITIALIZER;

// A growing space obtains its own memory through this path; when the heap
// is exhausted then, the reserve is given back and the request tried once
// more.
Pointer retryWithSafetyValve(uint64_t size) {
    Bool weNeedIt = True;
    Pointer safetyValve = memspSafetyValve;
    stdASSERT(stdIMPLIES(weNeedIt,safetyValve), "SAFETY_OVERHEAD_SIZE is too small");
    pthread_mutex_lock(&safetyValveMutex);
    stdRawFree(memspSafetyValve);
    memspSafetyValve = nullptr;
    memspSafetyValveSize = 0;
    pthread_mutex_unlock(&safetyValveMutex);
    Pointer block = stdRawMalloc(size);
    if (!block) msgOutOfMemory();
    return block;
}

// Only the heap exists until page allocators are built.
void requireNative(memspMemSpace *space) {
    stdASSERT(space == memspNativeMemSpace, "Memory spaces are not supported");
}

} // namespace

memspMemSpace *memspBlockSpace(Pointer) { return memspNativeMemSpace; }

Pointer memspMalloc(memspMemSpace *space, uint64_t size) {
    requireNative(space);
    Pointer block = stdRawMalloc(size);
    if (block) return block;
    if (memspSafetyValveUsers == 0) msgOutOfMemory();
    return retryWithSafetyValve(size);
}

void memspFree(Pointer block) {
    requireNative(memspBlockSpace(block));
    stdRawFree(block);
}

Pointer memspRealloc(Pointer block, uint64_t size) {
    stdASSERT(block, "Don't realloc empty block");
    requireNative(memspBlockSpace(block));
    // realloc(block, 0) may free the block and answer Nil, which every
    // caller would take for an exhausted heap.
    if (size == 0) size = 1;
    return stdRawRealloc(block, size);
}
