#include "stdMemSpace.h"

#include "stdAssert.h"
#include "stdCore.h"
#include "stdMemSpacePages.h"
#include "stdMessages.h"
#include "stdPageMap.h"

#include <pthread.h>

Pointer memspSafetyValve;
uint64_t memspSafetyValveSize;
uint32_t memspSafetyValveUsers;

namespace {

// Made statically so that taking it never allocates: it is needed exactly
// when the heap is exhausted.
pthread_mutex_t valveMutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
uint32_t valveReuseCountdown;

constexpr uint64_t safetyOverheadSize = 4096;
constexpr uint32_t valveReuses = 100;

// A growing space obtains its own memory through this path; when the heap
// is exhausted then, the reserve is given back and the request tried once
// more.
Pointer retryWithSafetyValve(uint64_t size) {
    Bool weNeedIt = True;
    Pointer safetyValve = memspSafetyValve;
    stdASSERT(stdIMPLIES(weNeedIt,safetyValve), "SAFETY_OVERHEAD_SIZE is too small");
    memspReleaseSafetyValve();
    Pointer block = stdRawMalloc(size);
    if (!block) msgOutOfMemory();
    return block;
}

} // namespace

Pointer memspMalloc(memspMemSpace *space, uint64_t size) {
    if (space) return memspSpaceMalloc(space, size);
    Pointer block = stdRawMalloc(size);
    if (block) return block;
    if (memspSafetyValveUsers == 0) msgOutOfMemory();
    return retryWithSafetyValve(size);
}

void memspFree(Pointer block) {
    if (memspPage *page = memspPageOf(block)) {
        memspSpaceFree(page, block);
    } else {
        stdRawFree(block);
    }
}

Pointer memspRealloc(Pointer block, uint64_t size) {
    stdASSERT(block, "Don't realloc empty block");
    if (memspPage *page = memspPageOf(block)) return memspSpaceRealloc(page, block, size);
    // realloc(block, 0) may free the block and answer Nil, which every
    // caller would take for an exhausted heap.
    if (size == 0) size = 1;
    return stdRawRealloc(block, size);
}

Bool memspReserveSafetyValve(uint64_t n) {
    pthread_mutex_lock(&valveMutex);
    Bool reserved = True;
    if (memspSafetyValveUsers++ == 0) {
        uint64_t need = n + safetyOverheadSize;
        if (memspSafetyValveSize >= need && valveReuseCountdown != 0) {
            valveReuseCountdown--;
        } else {
            stdRawFree(memspSafetyValve);
            memspSafetyValve = stdRawMalloc(need);
            if (memspSafetyValve) {
                valveReuseCountdown = valveReuses;
                memspSafetyValveSize = need;
            } else {
                memspSafetyValveSize = 0;
                memspSafetyValveUsers--;
                reserved = False;
            }
        }
    }
    pthread_mutex_unlock(&valveMutex);
    return reserved;
}

void memspEndGrowth() {
    pthread_mutex_lock(&valveMutex);
    memspSafetyValveUsers--;
    pthread_mutex_unlock(&valveMutex);
}

void memspReleaseSafetyValve() {
    pthread_mutex_lock(&valveMutex);
    stdRawFree(memspSafetyValve);
    memspSafetyValve = nullptr;
    memspSafetyValveSize = 0;
    pthread_mutex_unlock(&valveMutex);
}
