// The page allocator behind every memory space other than the heap: records
// of spaces and pages, and the space branches of allocation, release and
// resizing that stdMemSpace.cpp dispatches to.
//
// Requests up to 4992 bytes (rounded up to a multiple of 8, at least 16) come
// from small-block pages holding blocks of one size, kept on last-in
// first-out free lists; larger ones from large-block pages, where every block
// has a 32-byte header, free blocks sit on 64 lists by power of two (first
// fit) and free neighbours merge. Each space's allocations and releases run
// under its own recursive mutex. A double release of a small block is not
// detected; of a large block it is an assertion failure.
#pragma once

#include "stdMap.h"
#include "stdSet.h"
#include "stdSync.h"
#include "stdTypes.h"

#include <cstdint>

struct memspLocalPageMap;

constexpr uint64_t memspSMALL_LIMIT = 4992;        // largest small block
constexpr uint64_t memspMIN_BLOCK = 16;
constexpr uint64_t memspHEADER_SIZE = 32;
constexpr uint64_t memspMIN_SPLIT = 40;           // smallest remainder split off a large block
constexpr uint32_t memspDEFAULT_PAGE_SIZE = 0x10000;
constexpr uint32_t memspSMALL_LISTS = 625;        // one per size / 8, sizes 0 to 4992
constexpr uint32_t memspLARGE_LISTS = 64;

// In front of every large block and as the two sentinels of a large-block page.
struct memspBlockHeader {
    memspBlockHeader *link;          // next free block of the list; memspALLOCATED when allocated
    memspBlockHeader **backLink;     // while free: the word that points here
    uint64_t size;                   // the whole block, header included
    uint64_t previousSize;           // of the block just before this one
};
static_assert(sizeof(memspBlockHeader) == memspHEADER_SIZE, "a block header is 32 bytes");

inline memspBlockHeader *const memspALLOCATED = reinterpret_cast<memspBlockHeader *>(~uintptr_t(0));
inline bool isAllocated(const memspBlockHeader *header) { return header->link == memspALLOCATED; }

enum : uint8_t { memspLargePage = 0, memspSmallPage = 1 };

struct memspPage {
    memspPage *next;            // in the space's large pages or its list for one small size
    uint64_t free;              // bytes not handed out
    uint64_t total;
    struct memspMemSpace *space;
    char *memory;
    uint8_t kind;               // memspSmallPage or memspLargePage
    uint32_t id;                // order of making, from 1
    union {
        uint32_t blockSize;                // small-block page
        memspBlockHeader *endSentinel;     // large-block page
    };
    memspLocalPageMap *registeredIn;       // the page map of the thread that made it
};

struct memspMemSpace {
    String name;
    Bool deleted;
    memspMemSpace *parent;               // Nil: the heap
    stdSet children;
    uint32_t pageSize;
    uint32_t tuning1;
    uint32_t tuning2;
    uint32_t smallPageCount;
    memspPage *largePages;               // newest first
    uint32_t largeCountdown;
    uint32_t highestBucket;              // highest large list that may hold a block
    memspBlockHeader *largeFree[memspLARGE_LISTS];
    stdMap sizeMap;                      // small block size -> its pages, newest first
    uint64_t compactionFigure;
    Pointer smallFree[memspSMALL_LISTS];
    stdMutex mutex;
};

Pointer memspSpaceMalloc(memspMemSpace *space, uint64_t size);
void memspSpaceFree(memspPage *page, Pointer block);
Pointer memspSpaceRealloc(memspPage *page, Pointer block, uint64_t size);
// The usable size of a block of the page.
uint64_t memspBlockSize(const memspPage *page, Pointer block);
// Unregisters the page and frees its memory and record.
void memspReleasePage(memspPage *page);
// Takes a free large block off its free list.
void memspUnlinkFreeBlock(memspBlockHeader *header);
inline memspBlockHeader *memspNextHeader(memspBlockHeader *header) {
    return reinterpret_cast<memspBlockHeader *>(reinterpret_cast<char *>(header) + header->size);
}
