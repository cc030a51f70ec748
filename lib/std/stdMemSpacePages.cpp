/*
 * Carves the memory of every space other than the heap into pages taken from the heap, and serves
 * allocation, release and resizing of their blocks. memspSpaceMalloc sends a request either to
 * small-block pages, whose free blocks of one size form a singly linked list, or to large-block
 * pages, whose headered free blocks sit on doubly linked lists by power of two. When no fitting
 * block is free, a page is made under the safety valve and registered so that memspPageOf finds it
 * from any block address. Bookkeeping made while a space grows comes from the heap, with the heap
 * swapped in as current space. Deleting a space either releases its pages or splices its pages and
 * free lists onto its parent's.
 */
#include "stdMemSpacePages.h"

#include "stdAssert.h"
#include "stdBits.h"
#include "stdCore.h"
#include "stdHash.h"
#include "stdList.h"
#include "stdMemSpace.h"
#include "stdMessages.h"
#include "stdPageMap.h"
#include "stdText.h"
#include "stdThreads.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// Starting value of both tuning values of every new space.
constexpr uint32_t initialTuning = 1000000;
// Larger requests could not be met by any heap; refusing them up front keeps
// the size arithmetic below from wrapping.
constexpr uint64_t largestRequest = UINT64_MAX / 4;

// Shared by every space and thread, so page ids are unique and rise in the order pages are made.
std::atomic<uint32_t> memspPageCounter;
Bool fastDelete;

// Free large blocks of 2^k up to 2^(k+1)-1 bytes go on list k; 5032 bytes, for example, land on
// list 12.
uint32_t listIndex(uint64_t size) { return static_cast<uint32_t>(stdFloorLog2Long(size)); }

// A free small block keeps the next free block in its first word and its page in its second, which
// is why small blocks are at least 16 bytes.
Pointer &nextFree(Pointer block) { return static_cast<Pointer *>(block)[0]; }
memspPage *&pageOfFree(Pointer block) { return reinterpret_cast<memspPage **>(block)[1]; }

memspBlockHeader *headerAt(char *address) { return reinterpret_cast<memspBlockHeader *>(address); }
memspBlockHeader *headerOf(Pointer block) { return headerAt(static_cast<char *>(block) - memspHEADER_SIZE); }

// Pushes onto the front of the list for the block's size; backLink holds the address of the word
// that points to the block, so unlinking needs no walk.
void pushFreeBlock(memspMemSpace *space, memspBlockHeader *header) {
    memspBlockHeader **head = &space->largeFree[listIndex(header->size)];
    header->link = *head;
    if (header->link) header->link->backLink = &header->link;
    header->backLink = head;
    *head = header;
}

// Record and memory both come from the heap, which never answers Nil; the zeroed record leaves the
// remaining fields to the caller.
memspPage *newPage(memspMemSpace *space, uint8_t kind, uint64_t bytes) {
    auto *page = static_cast<memspPage *>(memspMalloc(memspNativeMemSpace, sizeof(memspPage)));
    std::memset(static_cast<void *>(page), 0, sizeof *page);
    page->memory = static_cast<char *>(memspMalloc(memspNativeMemSpace, bytes));
    page->space = space;
    page->kind = kind;
    // fetch_add answers the old count, so the first page gets id 1.
    page->id = memspPageCounter.fetch_add(1) + 1;
    return page;
}

// Called with the space's mutex held, which a failure gives up.
void startGrowth(memspMemSpace *space, uint64_t n) {
    Bool result = memspReserveSafetyValve(n);
    if (!result) {
        stdMutexUnlock(space->mutex);
        stdASSERT(result, "If we end up here, we should have the requested memory");
    }
}

void makeSmallPage(memspMemSpace *space, uint32_t size) {
    // The reserve exists and is counted before the page memory is asked for, so memspMalloc's heap
    // fallback can give it back if that memory cannot be had.
    startGrowth(space, space->pageSize);
    memspMemSpace *previous = stdSwapMemspace(memspNativeMemSpace);
    // The page is rounded up to whole blocks: with 0x10000 and 24-byte blocks, 65559 / 24 = 2731
    // blocks, 65544 bytes.
    uint64_t bytes = (static_cast<uint64_t>(space->pageSize) + size - 1) / size * size;
    memspPage *page = newPage(space, memspSmallPage, bytes);
    page->free = page->total = bytes;
    page->blockSize = size;
    // The block size, cast to a pointer, is the size map's key; the new page goes in front of that
    // size's chain.
    Pointer key = reinterpret_cast<Pointer>(static_cast<uintptr_t>(size));
    page->next = static_cast<memspPage *>(mapLookup(space->sizeMap, key));
    mapDefine(space->sizeMap, key, page);
    // The block at the highest address comes first.
    Pointer &head = space->smallFree[size / 8];
    for (uint64_t offset = 0; offset < bytes; offset += size) {
        Pointer block = page->memory + offset;
        nextFree(block) = head;
        pageOfFree(block) = page;
        head = block;
    }
    // In 8-byte units, covering every block of the page so memspPageOf can find it from a block
    // address.
    memspRegisterPage(reinterpret_cast<uintptr_t>(page->memory) / 8, bytes / 8, page);
    space->smallPageCount++;
    stdSwapMemspace(previous);
    memspEndGrowth();
}

void makeLargePage(memspMemSpace *space, uint64_t need) {
    startGrowth(space, need);
    memspMemSpace *previous = stdSwapMemspace(memspNativeMemSpace);
    uint64_t length = std::max<uint64_t>(space->pageSize, need);
    memspPage *page = newPage(space, memspLargePage, length + 2 * memspHEADER_SIZE);
    // Layout: start sentinel, one free block of length bytes, end sentinel; both sentinels read as
    // allocated, so merges in freeLarge stop at the page edges.
    memspBlockHeader *start = headerAt(page->memory);
    memspBlockHeader *block = headerAt(page->memory + memspHEADER_SIZE);
    memspBlockHeader *end = headerAt(page->memory + memspHEADER_SIZE + length);
    *start = {memspALLOCATED, nullptr, memspHEADER_SIZE, 0};
    *end = {memspALLOCATED, nullptr, memspHEADER_SIZE, length};
    block->size = length;
    block->previousSize = memspHEADER_SIZE;
    pushFreeBlock(space, block);
    page->free = page->total = length;
    page->endSentinel = end;
    page->next = space->largePages;
    space->largePages = page;
    // Lets findFreeBlock stop at the highest list that can hold anything.
    space->highestBucket = std::max(space->highestBucket, listIndex(length));
    memspRegisterPage(reinterpret_cast<uintptr_t>(page->memory) / 8, length / 8, page);
    stdSwapMemspace(previous);
    memspEndGrowth();
}

// First fit: list k also spans sizes below need, so every size is checked. Nil when no list has a
// fitting block.
memspBlockHeader *findFreeBlock(memspMemSpace *space, uint64_t need) {
    for (uint32_t k = listIndex(need); k <= space->highestBucket && k < memspLARGE_LISTS; k++) {
        for (memspBlockHeader *header = space->largeFree[k]; header; header = header->link) {
            if (header->size >= need) return header;
        }
    }
    return nullptr;
}

// A new page refills an empty list with at least one block, so head is never Nil after that.
Pointer allocateSmall(memspMemSpace *space, uint32_t size) {
    Pointer &head = space->smallFree[size / 8];
    if (!head) makeSmallPage(space, size);
    Pointer block = head;
    head = nextFree(block);
    // The page is read from the block's second word before the block goes out and that word is
    // overwritten.
    pageOfFree(block)->free -= size;
    return block;
}

// need includes the header. After a page is made the second search succeeds, since the new page's
// block is at least need long.
Pointer allocateLarge(memspMemSpace *space, uint64_t need) {
    memspBlockHeader *header = findFreeBlock(space, need);
    if (!header) {
        makeLargePage(space, need);
        header = findFreeBlock(space, need);
    }
    memspUnlinkFreeBlock(header);
    header->link = memspALLOCATED;
    uint64_t rest = header->size - need;
    // A remainder under 40 bytes stays in the block, so its size can exceed need; for a fresh
    // 65536-byte block and need 5032 the rest, 60504 bytes, is split off onto list 15.
    if (rest >= memspMIN_SPLIT) {
        header->size = need;
        memspBlockHeader *remainder = memspNextHeader(header);
        remainder->size = rest;
        remainder->previousSize = need;
        // The block after the remainder must learn its new left neighbour's size, or freeLarge
        // would step back to the wrong header.
        memspNextHeader(remainder)->previousSize = rest;
        pushFreeBlock(space, remainder);
        if (space->largeCountdown) space->largeCountdown--;
    }
    memspPage *page = memspPageOf(header);
    stdASSERT(page, "Large block outside every known page");
    page->free -= header->size;
    return reinterpret_cast<char *>(header) + memspHEADER_SIZE;
}

// Merges with a free right neighbour first, then with a free left one.
void freeLarge(memspMemSpace *space, memspPage *page, Pointer block) {
    memspBlockHeader *header = headerOf(block);
    stdASSERT(isAllocated(header), "Freeing already freed block");
    page->free += header->size;
    if (space->largeCountdown) space->largeCountdown--;
    // A header that a merge swallows is left reading as free, not
    // allocated: releasing its old block again is then caught above.
    memspBlockHeader *next = memspNextHeader(header);
    if (!isAllocated(next)) {
        memspUnlinkFreeBlock(next);
        next->link = nullptr;
        header->size += next->size;
        memspNextHeader(header)->previousSize = header->size;
    }
    // previousSize leads back to the header just before; a right merge does not move this header.
    memspBlockHeader *previous = headerAt(reinterpret_cast<char *>(header) - header->previousSize);
    if (!isAllocated(previous)) {
        // The merged block stays on the list it was on.
        previous->size += header->size;
        memspNextHeader(previous)->previousSize = previous->size;
        header->link = nullptr;
    } else {
        pushFreeBlock(space, header);
    }
}

// mapTraverse callback for one block size: releases that size's whole chain of pages.
void releaseSmallPages(Pointer, Pointer pages, Pointer data) {
    auto *space = static_cast<memspMemSpace *>(data);
    for (auto *page = static_cast<memspPage *>(pages); page;) {
        memspPage *next = page->next;
        space->smallPageCount--;
        memspReleasePage(page);
        page = next;
    }
}

struct HandOver {
    memspMemSpace *from;
    memspMemSpace *to;
};

// Hands every page of one size's chain to the parent and puts the chain in front of the parent's
// chain for that size.
void handOverSmallPages(Pointer key, Pointer pages, Pointer data) {
    auto *handOver = static_cast<HandOver *>(data);
    auto *last = static_cast<memspPage *>(pages);
    for (;;) {
        last->space = handOver->to;
        if (!last->next) break;
        last = last->next;
    }
    last->next = static_cast<memspPage *>(mapLookup(handOver->to->sizeMap, key));
    mapDefine(handOver->to->sizeMap, key, pages);
}

// Splices rather than copies: large pages go in front of the parent's, free lists are appended to
// the parent's, and free small blocks keep pointing to their pages, which now belong to the
// parent.
void handOver(memspMemSpace *space, memspMemSpace *parent) {
    if (memspPage *last = space->largePages) {
        for (;;) {
            last->space = parent;
            if (!last->next) break;
            last = last->next;
        }
        last->next = parent->largePages;
        parent->largePages = space->largePages;
    }
    HandOver pair = {space, parent};
    memspMemSpace *previous = stdSwapMemspace(memspNativeMemSpace);
    mapTraverse(space->sizeMap, handOverSmallPages, &pair);
    stdSwapMemspace(previous);
    parent->smallPageCount += space->smallPageCount;

    for (uint32_t i = 0; i < memspSMALL_LISTS; i++) {
        if (!space->smallFree[i]) continue;
        Pointer *end = &parent->smallFree[i];
        while (*end) end = &nextFree(*end);
        *end = space->smallFree[i];
    }
    for (uint32_t k = 0; k < memspLARGE_LISTS; k++) {
        memspBlockHeader *first = space->largeFree[k];
        if (!first) continue;
        memspBlockHeader **end = &parent->largeFree[k];
        while (*end) end = &(*end)->link;
        *end = first;
        // Its backLink must now name the parent's last link, not the child's list head.
        first->backLink = end;
    }
    parent->highestBucket = std::max(parent->highestBucket, space->highestBucket);
}

// The children are copied into a heap list first, since deleting a child removes it from this very
// set.
void deleteChildren(memspMemSpace *space, Bool addToParent) {
    memspMemSpace *previous = stdSwapMemspace(memspNativeMemSpace);
    stdList children = setToList(space->children);
    stdSwapMemspace(previous);
    for (stdList node = children; node; node = node->next) {
        auto *child = static_cast<memspMemSpace *>(node->item);
        if (child->deleted) {
            // Kept by a fast delete: it outlives its parent, detached.
            child->parent = memspNativeMemSpace;
            setRemove(space->children, child);
        } else {
            // With addToParent the child's contents join this space before this space is handed
            // on.
            memspDelete(child, addToParent);
        }
    }
    listDelete(children);
    setDelete(space->children);
}

} // namespace

memspMemSpace *memspCreate(const char *name, memspMemSpace *parent, uint32_t pageSize) {
    memspMemSpace *previous = stdSwapMemspace(memspNativeMemSpace);
    auto *space = static_cast<memspMemSpace *>(stdMalloc(sizeof(memspMemSpace)));
    std::memset(static_cast<void *>(space), 0, sizeof *space);
    space->parent = parent;
    uint64_t size = pageSize ? pageSize : parent ? parent->pageSize : memspDEFAULT_PAGE_SIZE;
    // Rounded up to a multiple of 8 in 64 bits, then capped: 100 becomes 104, and 0xFFFFFFFF
    // becomes 0xFFFFFFF8 rather than wrapping to 0.
    space->pageSize = static_cast<uint32_t>(std::min<uint64_t>((size + 7) & ~uint64_t(7), UINT32_MAX & ~7u));
    space->children = setCreate(stdPointerHash, stdPointerEqual, 8);
    space->sizeMap = mapCreate(stdIntHash, stdIntEqual, 8);
    space->tuning1 = space->tuning2 = initialTuning;
    space->mutex = stdMutexCreate();
    if (parent) {
        // The global lock guards the parent's children set, which the statistics walk traverses
        // under that lock.
        stdGlobalLock();
        setInsert(parent->children, space);
        stdGlobalUnlock();
    }
    space->name = stdCopyString(name ? name : "<anonymous>");
    stdSwapMemspace(previous);
    return space;
}

void memspDelete(memspMemSpace *space, Bool addToParent) {
    stdASSERT(space != stdCurrentMemspace, "Don't delete the current memory space");
    memspMemSpace *parent = space->parent;
    stdASSERT(stdIMPLIES(addToParent, parent!=memspNativeMemSpace), "Don't add contents to the native memory space");
    stdASSERT(!space->deleted, "Double delete of memory space '%s'", space->name);
    // Marked first, so a fast delete keeps the record and pages, and releasing their blocks trips
    // the deleted check in memspSpaceFree.
    space->deleted = True;
    if (fastDelete) return;

    deleteChildren(space, addToParent);
    if (parent) setRemove(parent->children, space);
    if (addToParent) {
        handOver(space, parent);
    } else {
        for (memspPage *page = space->largePages; page;) {
            memspPage *next = page->next;
            memspReleasePage(page);
            page = next;
        }
        mapTraverse(space->sizeMap, releaseSmallPages, space);
    }
    memspDropEmptyLocalMap();
    mapDelete(space->sizeMap);
    stdMutexDelete(space->mutex);
    // Both are heap blocks, so memspFree hands them to the heap.
    memspFree(space->name);
    memspFree(space);
}

void memspSetFastDelete(Bool on) { fastDelete = on; }

void memspSwapTuning(memspMemSpace *space, uint32_t *tuning2, uint32_t *tuning1) {
    if (tuning2) std::swap(*tuning2, space->tuning2);
    if (tuning1) std::swap(*tuning1, space->tuning1);
}

// Size 0 becomes a 16-byte small block; 5000 bytes pass the 4992 limit and need 5032 bytes with
// the header.
Pointer memspSpaceMalloc(memspMemSpace *space, uint64_t size) {
    if (size > largestRequest) msgOutOfMemory();
    uint64_t rounded = (size + 7) & ~uint64_t(7);
    // Held through any page making, which is why startGrowth gives it up on failure.
    stdMutexLock(space->mutex);
    Pointer block = rounded <= memspSMALL_LIMIT
                        ? allocateSmall(space, static_cast<uint32_t>(std::max(rounded, memspMIN_BLOCK)))
                        : allocateLarge(space, rounded + memspHEADER_SIZE);
    stdMutexUnlock(space->mutex);
    return block;
}

uint64_t memspBlockSize(const memspPage *page, Pointer block) {
    return page->kind == memspSmallPage ? page->blockSize : headerOf(block)->size - memspHEADER_SIZE;
}

void memspSpaceFree(memspPage *page, Pointer block) {
    memspMemSpace *space = page->space;
    stdMutexLock(space->mutex);
    stdASSERT(!page->space->deleted, "Block freeing from deleted memory space '%s'", space->name);
    if (page->kind == memspSmallPage) {
        // Both free-block words are rewritten, since the user's data overwrote them.
        nextFree(block) = space->smallFree[page->blockSize / 8];
        pageOfFree(block) = page;
        space->smallFree[page->blockSize / 8] = block;
        page->free += page->blockSize;
    } else {
        freeLarge(space, page, block);
    }
    stdMutexUnlock(space->mutex);
}

Pointer memspSpaceRealloc(memspPage *page, Pointer block, uint64_t size) {
    memspMemSpace *space = page->space;
    // The new block comes from the block's own space, whichever space is current; allocation and
    // release lock on their own.
    stdASSERT(!page->space->deleted, "Block allocation from deleted memory space '%s'", space->name);
    stdMutexLock(space->mutex);
    uint64_t oldSize = memspBlockSize(page, block);
    stdMutexUnlock(space->mutex);
    Pointer resized = memspMalloc(space, size);
    std::memcpy(resized, block, std::min(oldSize, size));
    memspFree(block);
    return resized;
}

void memspUnlinkFreeBlock(memspBlockHeader *header) {
    if (header->link) header->link->backLink = header->backLink;
    *header->backLink = header->link;
}

// Unregistered first: while registered, memspFree would find this page from its own memory's
// address and treat that memory as one of its blocks.
void memspReleasePage(memspPage *page) {
    memspUnregisterPage(page);
    memspFree(page->memory);
    memspFree(page);
}
