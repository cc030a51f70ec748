/*
 * Compacts and reports spaces, and answers questions about single blocks. The report optionally
 * releases completely free pages first, then sums free and total bytes over a space's large pages,
 * walking their blocks, and over its small-page chains per size. It prints one line, a summary, or
 * a summary with lines per page and per size, recursing into children with deeper indent. It runs
 * under the global lock that memspCreate also takes to add a child. The block functions find a
 * block's page from its address to give its size and space, check that space, hash the block or
 * order two blocks.
 */
#include "stdMemSpaceStats.h"

#include "stdAssert.h"
#include "stdHash.h"
#include "stdMemSpacePages.h"
#include "stdPageMap.h"
#include "stdSet.h"
#include "stdThreads.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// level 0 prints one line per space, any other value a summary, and 2 adds a line per large page
// and per small size; indent grows by indentStep per level of children.
struct StatisticsOptions {
    wtrWriter *writer;
    Bool compact;
    int32_t level;
    Bool recursive;
    uint32_t indent;
    uint32_t indentStep;
};

typedef unsigned long long ull;

void printIndent(const StatisticsOptions &options) {
    for (uint32_t i = 0; i < options.indent; i++) wtrPrintf(options.writer, "\t");
}

// free counts bytes not handed out, so equality means no block of the page is in use.
bool completelyFree(const memspPage *page) { return page->free == page->total; }

// Per small size: first drops from the free list every block whose page is completely free,
// reading the page from the block's second word, and only then releases those pages, whose records
// that pass reads. Kept pages keep their order; with none kept the size stays mapped to an empty
// chain, which report skips.
void compactSmallPages(Pointer key, Pointer pages, Pointer data) {
    auto *space = static_cast<memspMemSpace *>(data);
    auto size = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key));
    for (Pointer *link = &space->smallFree[size / 8]; *link;) {
        Pointer block = *link;
        const memspPage *page = static_cast<memspPage **>(block)[1];
        if (completelyFree(page)) {
            *link = *static_cast<Pointer *>(block);
        } else {
            // Steps to the kept block's first word, its next link.
            link = static_cast<Pointer *>(block);
        }
    }
    memspPage *kept = nullptr;
    memspPage **tail = &kept;
    for (auto *page = static_cast<memspPage *>(pages); page;) {
        memspPage *next = page->next;
        if (completelyFree(page)) {
            space->smallPageCount--;
            memspReleasePage(page);
        } else {
            *tail = page;
            tail = &page->next;
        }
        page = next;
    }
    *tail = nullptr;
    mapDefine(space->sizeMap, key, kept);
}

void compact(memspMemSpace *space) {
    mapTraverse(space->sizeMap, compactSmallPages, space);
    // For example, 300 small pages with tuning value 1 at 1000000 give (300 / 128) * 1000000 =
    // 2000000.
    space->compactionFigure = (space->smallPageCount / 128) * space->tuning1;
    for (memspPage **link = &space->largePages; *link;) {
        memspPage *page = *link;
        // With all its blocks released, freeLarge's merges leave one free block spanning the page
        // after the start sentinel, which must leave its free list before the page is freed.
        if (completelyFree(page)) {
            *link = page->next;
            memspUnlinkFreeBlock(reinterpret_cast<memspBlockHeader *>(page->memory + memspHEADER_SIZE));
            memspReleasePage(page);
        } else {
            link = &page->next;
        }
    }
    // Restarts the countdown that large splits and releases decrement.
    space->largeCountdown = space->tuning2;
}

void report(memspMemSpace *space, StatisticsOptions &options);

void reportChild(Pointer child, Pointer options) {
    report(static_cast<memspMemSpace *>(child), *static_cast<StatisticsOptions *>(options));
}

void report(memspMemSpace *space, StatisticsOptions &options) {
    wtrWriter *writer = options.writer;
    bool summary = options.level != 0;
    bool detailed = options.level == 2;

    std::string quoted = std::string("'") + space->name + "'";
    printIndent(options);
    wtrPrintf(writer, "Memory space statistics for %-40s", quoted.c_str());
    if (summary) {
        wtrPrintf(writer, "\n");
        printIndent(options);
        // The 28 '=' signs underline the prefix, then one more per character of the quoted name.
        wtrPrintf(writer, "============================%s\n", std::string(quoted.size(), '=').c_str());
    } else {
        wtrPrintf(writer, ": ");
    }

    // Done before the sums so they reflect the pages just released.
    if (options.compact) compact(space);

    uint64_t freeBytes = 0, totalBytes = 0;
    int32_t largePages = 0, mostBlocks = 0, allBlocks = 0;
    // Headers are walked from the first block to the end sentinel, counting allocated and free
    // blocks alike and keeping the largest free size.
    for (memspPage *page = space->largePages; page; page = page->next, largePages++) {
        int32_t blocks = 0;
        uint64_t largestFree = 0;
        auto *header = reinterpret_cast<memspBlockHeader *>(page->memory + memspHEADER_SIZE);
        for (; header != page->endSentinel; header = memspNextHeader(header)) {
            blocks++;
            if (!isAllocated(header)) largestFree = std::max(largestFree, header->size);
        }
        if (detailed) {
            printIndent(options);
            wtrPrintf(writer, "@@ large block page %4d : 0x%llx/0x%llx, #=%d \tmax=0x%llx\n", largePages,
                      static_cast<ull>(page->free), static_cast<ull>(page->total), blocks, static_cast<ull>(largestFree));
        }
        freeBytes += page->free;
        totalBytes += page->total;
        mostBlocks = std::max(mostBlocks, blocks);
        allBlocks += blocks;
    }

    int32_t smallPages = 0;
    // Tries every multiple of 8 up to the small limit as a key, so sizes print in rising order.
    for (uint32_t size = 0; size <= memspSMALL_LIMIT; size += 8) {
        Pointer key = reinterpret_cast<Pointer>(static_cast<uintptr_t>(size));
        if (!mapContains(space->sizeMap, key)) continue;
        uint64_t sizeFree = 0, sizeTotal = 0;
        int32_t pages = 0;
        for (auto *page = static_cast<memspPage *>(mapLookup(space->sizeMap, key)); page; page = page->next) {
            sizeFree += page->free;
            sizeTotal += page->total;
            pages++;
        }
        freeBytes += sizeFree;
        totalBytes += sizeTotal;
        smallPages += pages;
        if (detailed && pages) {
            printIndent(options);
            wtrPrintf(writer, "@@ small block size %3d: 0x%llx/0x%llx (%d/%d blocks) %d page%s\n", size,
                      static_cast<ull>(sizeFree), static_cast<ull>(sizeTotal), static_cast<int>(sizeFree / size),
                      static_cast<int>(sizeTotal / size), pages, pages == 1 ? "" : "s");
        }
    }

    char available[32], allocated[32], inUse[32];
    snprintf(available, sizeof available, "0x%llx", static_cast<ull>(freeBytes));
    snprintf(allocated, sizeof allocated, "0x%llx", static_cast<ull>(totalBytes));
    // Large-page sums include block headers, since free and total are counted in whole blocks.
    snprintf(inUse, sizeof inUse, "0x%llx", static_cast<ull>(totalBytes - freeBytes));

    if (!summary) {
        wtrPrintf(writer, "\t available= \t%15s, allocated= \t%15s, used= \t%15s\n", available, allocated, inUse);
    } else {
        printIndent(options);
        wtrPrintf(writer, "Page size                 : 0x%x bytes\n", space->pageSize);
        printIndent(options);
        wtrPrintf(writer, "Total allocated           : %15s bytes\n", allocated);
        printIndent(options);
        wtrPrintf(writer, "Total available           : %15s bytes\n", available);
        printIndent(options);
        wtrPrintf(writer, "Total in use              : %15s bytes\n", inUse);
        printIndent(options);
        wtrPrintf(writer, "Nrof small block pages    : %d\n", smallPages);
        printIndent(options);
        wtrPrintf(writer, "Nrof large block pages    : %d\n", largePages);
        if (largePages) {
            // Blocks per large-block page: the most in one page and the mean.
            printIndent(options);
            wtrPrintf(writer, "Longest free list size    : %d\n", mostBlocks);
            printIndent(options);
            wtrPrintf(writer, "Average free list size    : %d\n", allBlocks / largePages);
        }
        wtrPrintf(writer, "\n\n");
    }

    if (options.recursive && space->children) {
        // options is shared by reference, so descendants print ever deeper, and the indent is
        // restored for this space's siblings.
        options.indent += options.indentStep;
        setTraverse(space->children, reportChild, &options);
        options.indent -= options.indentStep;
    }
}

} // namespace

void memspPrintStatistics(wtrWriter *writer, memspMemSpace *space, Bool compact, int32_t level, Bool recursive,
                          Bool indentChildren) {
    StatisticsOptions options = {writer, compact, level, recursive, 0, indentChildren ? 1u : 0u};
    stdGlobalLock();
    report(space, options);
    stdGlobalUnlock();
}

void memspPrintBlock(wtrWriter *writer, Pointer block) {
    stdGlobalLock();
    if (memspPage *page = memspPageOf(block)) {
        wtrPrintf(writer, "Block %p: size= 0x%llx, memory space = '%s'\n", block,
                  static_cast<ull>(memspBlockSize(page, block)), page->space->name);
    } else {
        wtrPrintf(writer, "Block %p: not from known memory space, assumed obtained via malloc\n", block);
    }
    stdGlobalUnlock();
}

void memspCheckBlock(Pointer block) {
    memspPage *page = memspPageOf(block);
    // Heap blocks are not checked.
    if (!page) return;
    stdASSERT(!page->space->deleted, "Block from deleted memory space '%s' founc in memspCheckBlock", page->space->name);
}

memspMemSpace *memspSpaceOf(Pointer block) {
    memspPage *page = memspPageOf(block);
    return page ? page->space : memspNativeMemSpace;
}

uint32_t memspBlockHash(Pointer block) {
    memspPage *page = memspPageOf(block);
    if (!page) return stdPointerHash(block);
    // The offset from the page record is mixed with the page id, so blocks at equal offsets in
    // different pages spread apart; heap blocks take the plain pointer hash.
    uint64_t d = reinterpret_cast<uintptr_t>(block) - reinterpret_cast<uintptr_t>(page);
    return static_cast<uint32_t>((d >> 5) ^ (d >> 8) ^ page->id ^ (d >> 11));
}

// Heap blocks come first so that the order is total. Comparing by page only
// when both blocks lie in pages, and by address otherwise, is not
// transitive once heap and page blocks mix: with page 1 lying above page 2
// in memory and a heap block h between them, a block of page 1 precedes one
// of page 2 (by page), that one precedes h (by address), and h precedes the
// block of page 1 (by address).
Bool memspBlockLessOrEqual(Pointer a, Pointer b) {
    if (a == b) return True;
    memspPage *pageA = memspPageOf(a);
    memspPage *pageB = memspPageOf(b);
    // Exactly one lies in a page: the heap block is the smaller.
    if (!pageA != !pageB) return !pageA;   // heap blocks first
    // Blocks of different pages go by page id, the order the pages were made in.
    if (pageA && pageA != pageB) return pageA->id <= pageB->id;
    // Same page, or both heap blocks: by address.
    return reinterpret_cast<uintptr_t>(a) <= reinterpret_cast<uintptr_t>(b);
}
