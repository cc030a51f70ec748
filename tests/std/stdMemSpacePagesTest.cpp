/*
 * Tests a paged memory-space allocator: how requests map to small and large blocks, how pages are
 * laid out and reused, realloc keeping a block in its home space, page sizes and parents at
 * creation, random and multi-threaded use, deletion that hands pages to a parent, and misuse that
 * must abort with a given assertion. The helper checkSpace walks each large page's chain of block
 * headers and each small size class's page list and free list. Tests call it after changes to
 * confirm the allocator's bookkeeping still holds. Cases that abort, or that leave fast-deleted
 * pages behind, run in a child process through qxetest::runInChild.
 */
#include "stdMemSpace.h"
#include "stdMemSpacePages.h"
#include "stdMemSpaceStats.h"
#include "stdPageMap.h"
#include "stdThreads.h"

#include "testSupport.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

// Checks every page of a space against its free lists: previous sizes agree,
// no two free large blocks are neighbours, and each page's free count is
// what its free blocks add up to.
void checkSpace(memspMemSpace *space) {
    // Bytes found on free lists, per small page; every small page is seeded with 0 first so a page
    // with no free blocks is still compared with its free count.
    std::map<memspPage *, uint64_t> freeOf;
    for (memspPage *page = space->largePages; page; page = page->next) {
        ASSERT_EQ(page->space, space);
        ASSERT_EQ(page->kind, memspLargePage);
        // The header at the start of page memory serves as the predecessor of the first block, so
        // the walk starts at the header after it and stops at endSentinel.
        auto *previous = reinterpret_cast<memspBlockHeader *>(page->memory);
        auto *header = memspNextHeader(previous);
        uint64_t freeBytes = 0, covered = 0;
        for (; header != page->endSentinel; previous = header, header = memspNextHeader(header)) {
            // Each header must record the size of the block before it, which is what lets a block
            // find its lower neighbour.
            ASSERT_EQ(header->previousSize, previous->size);
            // Two adjacent free blocks mean a release did not merge.
            ASSERT_FALSE(!isAllocated(header) && !isAllocated(previous)) << "free neighbours not merged";
            if (!isAllocated(header)) {
                freeBytes += header->size;
                // A free block's backLink points at the list slot holding it, so following it must
                // lead back to this header.
                ASSERT_EQ(*header->backLink, header);
            }
            covered += header->size;
        }
        // The end sentinel must also record the size of the last block.
        ASSERT_EQ(header->previousSize, previous->size);
        // Block sizes include their 32-byte headers, so together they must add up to the page
        // total exactly.
        ASSERT_EQ(covered, page->total);
        ASSERT_EQ(freeBytes, page->free);
    }
    uint32_t smallPages = 0;
    // Small classes run from 16 to memspSMALL_LIMIT in steps of 8; sizeMap is keyed by the class
    // size cast to a pointer and yields the first page of that class.
    for (uint32_t size = 16; size <= memspSMALL_LIMIT; size += 8) {
        auto *page = static_cast<memspPage *>(mapLookup(space->sizeMap, reinterpret_cast<Pointer>(uintptr_t(size))));
        for (; page; page = page->next, smallPages++) {
            ASSERT_EQ(page->space, space);
            ASSERT_EQ(page->blockSize, size);
            freeOf[page] = 0;
        }
        // smallFree is indexed by size / 8; each free small block keeps the next free block in its
        // first word and its page in its second.
        for (Pointer block = space->smallFree[size / 8]; block; block = *static_cast<Pointer *>(block)) {
            memspPage *page = static_cast<memspPage **>(block)[1];
            // The page stored in the block must match the page found from its address.
            ASSERT_EQ(memspPageOf(block), page);
            freeOf[page] += size;
        }
    }
    for (auto [page, bytes] : freeOf) ASSERT_EQ(bytes, page->free);
    // smallPages counted pages over all class lists, so this checks the space's total.
    ASSERT_EQ(smallPages, space->smallPageCount);
}

memspPage *pageOf(Pointer block) { return memspPageOf(block); }

// A block of the current allocation test, with the byte it is filled with.
struct Held {
    unsigned char *block;
    uint64_t size;
    unsigned char fill;
};

// FAIL returns from this function, so only the first changed byte is reported.
void expectIntact(const Held &held) {
    for (uint64_t i = 0; i < held.size; i++) {
        if (held.block[i] != held.fill) FAIL() << "block " << static_cast<void *>(held.block) << " changed at " << i;
    }
}

// A block of the space "gone", kept after a fast delete.
Pointer blockOfDeletedSpace() {
    memspMemSpace *space = memspCreate("gone", nullptr, 0);
    Pointer block = memspMalloc(space, 10);
    // Fast delete leaves the block's page naming the deleted space
    // (FastDeletedChildOutlivesItsParent checks this), which the misuse cases that take this block
    // depend on.
    memspSetFastDelete(True);
    memspDelete(space, False);
    return block;
}

// Three large blocks side by side in one page of a new space.
Pointer *threeLargeBlocks() {
    // Static so the returned array outlives the call; 6000 is above the small limit of 4992, so
    // all three come from large pages.
    static Pointer blocks[3];
    memspMemSpace *space = memspCreate("s", nullptr, 0);
    for (Pointer &block : blocks) block = memspMalloc(space, 6000);
    return blocks;
}

} // namespace

TEST(MemSpace, SizeClasses) {
    memspMemSpace *space = memspCreate("sizes", nullptr, 0);
    // Requests up to 4992 become small blocks, rounded up to a multiple of 8 with a minimum of 16
    // (17 gives 24); from 4993 they come from large pages, still rounded to 8 (4993 gives 5000,
    // 5001 gives 5008).
    struct Case {
        uint64_t request;
        uint8_t kind;
        uint64_t size;   // usable block size
    } cases[] = {
        {0, memspSmallPage, 16},      {1, memspSmallPage, 16},     {16, memspSmallPage, 16},
        {17, memspSmallPage, 24},     {4992, memspSmallPage, 4992}, {4993, memspLargePage, 5000},
        {5000, memspLargePage, 5000}, {5001, memspLargePage, 5008},
    };
    for (const Case &c : cases) {
        Pointer block = memspMalloc(space, c.request);
        memspPage *page = pageOf(block);
        ASSERT_NE(page, nullptr) << c.request;
        EXPECT_EQ(page->kind, c.kind) << c.request;
        EXPECT_EQ(memspBlockSize(page, block), c.size) << c.request;
        EXPECT_EQ(memspSpaceOf(block), space);
        memspFree(block);
    }
    checkSpace(space);
    memspDelete(space, False);
}

TEST(MemSpace, SmallPagesHandOutFromTheTop) {
    memspMemSpace *space = memspCreate("small", nullptr, 100);
    // The requested page size of 100 is rounded up to a multiple of 8.
    EXPECT_EQ(space->pageSize, 104u);
    // A page of 104 bytes rounded up to 7 blocks of 16.
    std::vector<char *> blocks;
    for (int i = 0; i < 7; i++) blocks.push_back(static_cast<char *>(memspMalloc(space, 16)));
    // Each block lies 16 bytes below the one before, so a small page is handed out from its top
    // downwards.
    for (int i = 1; i < 7; i++) EXPECT_EQ(blocks[i], blocks[i - 1] - 16);
    EXPECT_EQ(pageOf(blocks[0])->total, 112u);
    EXPECT_EQ(pageOf(blocks[0])->free, 0u);
    char *other = static_cast<char *>(memspMalloc(space, 16));
    // The eighth block needs a fresh page, which gets a higher id.
    EXPECT_NE(pageOf(other), pageOf(blocks[0]));
    EXPECT_GT(pageOf(other)->id, pageOf(blocks[0])->id);
    memspFree(blocks[3]);
    // A request of 9 falls in the 16-byte class, so it takes the block just put on that free list.
    EXPECT_EQ(memspMalloc(space, 9), blocks[3]);   // last freed, first reused
    checkSpace(space);
    memspDelete(space, False);
}

TEST(MemSpace, LargePages) {
    memspMemSpace *space = memspCreate(nullptr, nullptr, 0x10000);
    // A null name is replaced by "<anonymous>".
    EXPECT_STREQ(space->name, "<anonymous>");
    Pointer whole = memspMalloc(space, 0x20000);
    memspPage *page = pageOf(whole);
    // A request above the page size gets a page of its own, sized to the block plus its header:
    // 0x20000 + 0x20 = 0x20020, with nothing left free.
    EXPECT_EQ(page->total, 0x20020u);
    EXPECT_EQ(page->free, 0u);
    EXPECT_EQ(memspBlockSize(page, whole), 0x20000u);

    Pointer half = memspMalloc(space, 0x8000);
    page = pageOf(half);
    EXPECT_EQ(page->total, 0x10000u);
    // A request below the page size takes 0x8000 + 0x20 from a normal 0x10000 page, leaving 0x7FE0
    // free.
    EXPECT_EQ(page->free, 0x10000u - 0x8020u);
    checkSpace(space);

    // Three neighbours: freeing the middle one last merges all three into
    // the first, which stays on its list.
    Pointer second = memspMalloc(space, 0x1800);
    Pointer third = memspMalloc(space, 0x1800);
    Pointer fourth = memspMalloc(space, 0x1800);
    memspFree(half);
    memspFree(third);
    checkSpace(space);
    // A block's header sits 32 bytes before the pointer handed out.
    memspBlockHeader *first = reinterpret_cast<memspBlockHeader *>(static_cast<char *>(half) - 32);
    uint64_t firstSize = first->size;
    memspBlockHeader **firstList = first->backLink;
    memspFree(second);
    // Freeing second joins half's free block with second and third, each 0x1800 + 0x20 = 0x1820,
    // and the merged block keeps first's header and list slot.
    EXPECT_EQ(first->size, firstSize + 2 * 0x1820);
    EXPECT_EQ(first->backLink, firstList);
    checkSpace(space);
    memspFree(fourth);
    memspFree(whole);
    checkSpace(space);
    memspDelete(space, False);
}

TEST(MemSpace, Realloc) {
    memspMemSpace *space = memspCreate("home", nullptr, 0);
    memspMemSpace *other = memspCreate("other", nullptr, 0);
    auto *block = static_cast<char *>(memspMalloc(space, 40));
    std::memset(block, 'x', 40);
    // With other current, realloc must still place each block in the space it came from.
    memspMemSpace *previous = stdSwapMemspace(other);
    struct Case {
        uint64_t size;
        uint64_t kept;
    } cases[] = {{100, 40}, {24, 24}, {24, 24}, {9000, 24}, {30, 24}};
    for (const Case &c : cases) {
        auto *moved = static_cast<char *>(memspRealloc(block, c.size));
        EXPECT_NE(moved, block);
        EXPECT_EQ(memspSpaceOf(moved), space);
        EXPECT_EQ(std::string(moved, c.kept), std::string(c.kept, 'x'));
        std::memset(moved, 'x', c.size);
        block = moved;
    }
    stdSwapMemspace(previous);
    memspFree(block);
    memspDelete(other, False);
    memspDelete(space, False);
}

TEST(MemSpace, CreateTakesPageSizes) {
    memspMemSpace *parent = memspCreate("parent", nullptr, 0);
    // A page size of 0 gives the default 0x10000, for a child as well as for a root space.
    EXPECT_EQ(parent->pageSize, 0x10000u);
    memspMemSpace *child = memspCreate("child", parent, 0);
    EXPECT_EQ(child->pageSize, 0x10000u);
    EXPECT_EQ(child->parent, parent);
    EXPECT_TRUE(setContains(parent->children, child));
    memspMemSpace *huge = memspCreate("huge", nullptr, UINT32_MAX);
    // UINT32_MAX becomes the largest multiple of 8 that fits 32 bits.
    EXPECT_EQ(huge->pageSize, 0xFFFFFFF8u);
    memspDelete(huge, False);
    memspDelete(parent, False);   // the child goes first
}

// Random allocations, resizes and releases with every block filled and
// checked, in two spaces whose blocks move between the current spaces.
TEST(MemSpace, RandomUseKeepsBlocksAndPagesIntact) {
    memspMemSpace *space = memspCreate("random", nullptr, 0x10000);
    // A fixed seed makes each run repeat the same sequence.
    std::mt19937_64 random(99);
    std::vector<Held> held;
    for (int step = 0; step < 4000; step++) {
        // Half of the steps allocate, three in ten free and two in ten resize; an empty set always
        // allocates.
        unsigned action = random() % 10;
        if (action < 5 || held.empty()) {
            // A third of allocations can exceed the 0x10000 page size and so get pages of their
            // own; the rest stay under 600 bytes.
            uint64_t size = random() % 3 == 0 ? random() % 0x30000 : random() % 600;
            auto fill = static_cast<unsigned char>(random());
            auto *block = static_cast<unsigned char *>(memspMalloc(space, size));
            std::memset(block, fill, size);
            held.push_back({block, size, fill});
        } else {
            size_t at = random() % held.size();
            expectIntact(held[at]);
            if (action < 8) {
                memspFree(held[at].block);
                // Moving the last entry into the freed slot removes it without shifting the
                // vector.
                held[at] = held.back();
                held.pop_back();
            } else {
                uint64_t size = random() % 0x20000;
                auto *block = static_cast<unsigned char *>(memspRealloc(held[at].block, size));
                // Only the prefix both sizes share has to keep the fill.
                for (uint64_t i = 0; i < std::min(size, held[at].size); i++) ASSERT_EQ(block[i], held[at].fill);
                std::memset(block, held[at].fill, size);
                held[at].block = block;
                held[at].size = size;
            }
        }
        if (step % 500 == 0) checkSpace(space);
        // An ASSERT inside a helper only leaves the helper, so the loop checks for a fatal failure
        // itself.
        if (HasFatalFailure()) return;
    }
    for (const Held &h : held) expectIntact(h);
    checkSpace(space);
    for (const Held &h : held) memspFree(h.block);
    checkSpace(space);
    memspDelete(space, False);
}

namespace {

struct SharedUse {
    memspMemSpace *space;
    unsigned seed;
    // Cleared by the thread if any byte of a block changed; the test reads it after joining.
    bool intact = true;
};

// Allocates and releases in a space that other threads use at the same time,
// so many blocks lie in pages that another thread made.
void *useSharedSpace(void *data) {
    auto *use = static_cast<SharedUse *>(data);
    std::mt19937 random(use->seed);
    std::vector<Held> held;
    for (int step = 0; step < 3000; step++) {
        if (held.empty() || random() % 2) {
            // A quarter of allocations are 5000 bytes or more, so they come from large pages; the
            // rest are small.
            uint64_t size = random() % 4 == 0 ? 5000 + random() % 0x8000 : random() % 300;
            auto fill = static_cast<unsigned char>(random());
            held.push_back({static_cast<unsigned char *>(memspMalloc(use->space, size)), size, fill});
            std::memset(held.back().block, fill, size);
        } else {
            size_t at = random() % held.size();
            // Corruption is recorded in intact and reported by the test after the join.
            for (uint64_t i = 0; i < held[at].size; i++) use->intact = use->intact && held[at].block[i] == held[at].fill;
            memspFree(held[at].block);
            held[at] = held.back();
            held.pop_back();
        }
    }
    // Every block this thread still holds is released, so once all threads end no block remains
    // allocated.
    for (const Held &h : held) memspFree(h.block);
    return nullptr;
}

} // namespace

TEST(MemSpace, ThreadsShareASpace) {
    memspMemSpace *space = memspCreate("shared", nullptr, 0x8000);
    SharedUse uses[4];
    pthread_t threads[4];
    for (unsigned i = 0; i < 4; i++) {
        uses[i].space = space;
        uses[i].seed = i + 1;
        // Each thread has its own seed and SharedUse slot but all share one space.
        pthread_create(&threads[i], nullptr, useSharedSpace, &uses[i]);
    }
    for (unsigned i = 0; i < 4; i++) {
        pthread_join(threads[i], nullptr);
        EXPECT_TRUE(uses[i].intact) << i;
    }
    checkSpace(space);
    // With every block released, each large page must be entirely free.
    for (memspPage *page = space->largePages; page; page = page->next) EXPECT_EQ(page->free, page->total);
    memspDelete(space, False);
}

TEST(MemSpace, DeleteHandsPagesToTheParent) {
    memspMemSpace *parent = memspCreate("parent", nullptr, 0x4000);
    memspMemSpace *space = memspCreate("space", parent, 0);
    memspMemSpace *child = memspCreate("child", space, 0);
    std::vector<Held> held;
    std::mt19937_64 random(7);
    // Allocating in rounds over the three spaces interleaves their pages.
    for (memspMemSpace *owner : {parent, space, child, parent, space, child}) {
        for (int i = 0; i < 60; i++) {
            // Every sixth block is large; the others are small.
            uint64_t size = i % 6 == 0 ? 5000 + random() % 0x6000 : 8 + random() % 200;
            auto *block = static_cast<unsigned char *>(memspMalloc(owner, size));
            std::memset(block, i, size);
            held.push_back({block, size, static_cast<unsigned char>(i)});
        }
    }
    // Leave free blocks of every kind in all three spaces.
    for (size_t i = 0; i < held.size(); i += 3) memspFree(held[i].block);
    // The small page counts of all three spaces are summed before the delete.
    uint32_t smallPages = parent->smallPageCount + space->smallPageCount + child->smallPageCount;
    // Deleting with True hands this space's pages and its child's pages to the parent, leaving the
    // parent no children.
    memspDelete(space, True);
    EXPECT_TRUE(setIsEmpty(parent->children));
    EXPECT_EQ(parent->smallPageCount, smallPages);
    checkSpace(parent);
    for (size_t i = 0; i < held.size(); i++) {
        if (i % 3 == 0) continue;
        expectIntact(held[i]);
        // Blocks that were not freed keep their contents and now belong to the parent.
        EXPECT_EQ(memspSpaceOf(held[i].block), parent);
    }
    // The parent goes on using the free blocks it was handed.
    for (int i = 0; i < 300; i++) {
        uint64_t size = i % 5 == 0 ? 5000 + random() % 0x6000 : 8 + random() % 200;
        held.push_back({static_cast<unsigned char *>(memspMalloc(parent, size)), size, 0});
        std::memset(held.back().block, 0, size);
    }
    checkSpace(parent);
    for (size_t i = 0; i < held.size(); i++) {
        // Indices below 360 (six rounds of 60) that are multiples of 3 were already freed;
        // everything from 360 on is new and is freed here.
        if (i % 3 != 0 || i >= 360) memspFree(held[i].block);
    }
    checkSpace(parent);
    memspDelete(parent, False);
}

TEST(MemSpace, Misuse) {
    struct Case {
        void (*misuse)();
        const char *file;
        const char *text;
    } cases[] = {
        {[] {
             memspMemSpace *space = memspCreate("s", nullptr, 0);
             // Making the space current before deleting it triggers the first assertion.
             stdSwapMemspace(space);
             memspDelete(space, False);
         },
         "stdMemSpacePages.cpp", "Don't delete the current memory space"},
        {[] { memspDelete(memspCreate("s", nullptr, 0), True); }, "stdMemSpacePages.cpp",
         "Don't add contents to the native memory space"},
        {[] {
             // With fast delete the space record stays in place, so the second delete is caught.
             memspSetFastDelete(True);
             memspMemSpace *space = memspCreate("twice", nullptr, 0);
             memspDelete(space, False);
             memspDelete(space, False);
         },
         "stdMemSpacePages.cpp", "Double delete of memory space 'twice'"},
        {[] { memspFree(blockOfDeletedSpace()); },
         "stdMemSpacePages.cpp", "Block freeing from deleted memory space 'gone'"},
        {[] { memspRealloc(blockOfDeletedSpace(), 20); },
         "stdMemSpacePages.cpp", "Block allocation from deleted memory space 'gone'"},
        {[] {
             memspMemSpace *space = memspCreate("s", nullptr, 0);
             // 6000 bytes makes the double release go through the large-page path.
             Pointer block = memspMalloc(space, 6000);
             memspFree(block);
             memspFree(block);
         },
         "stdMemSpacePages.cpp", "Freeing already freed block"},
        // Released again after merging into the free block before it.
        {[] {
             Pointer *blocks = threeLargeBlocks();
             memspFree(blocks[0]);
             memspFree(blocks[1]);
             memspFree(blocks[1]);
         },
         "stdMemSpacePages.cpp", "Freeing already freed block"},
        // Released again after the block before it took it in.
        {[] {
             Pointer *blocks = threeLargeBlocks();
             memspFree(blocks[1]);
             memspFree(blocks[0]);
             memspFree(blocks[1]);
         },
         "stdMemSpacePages.cpp", "Freeing already freed block"},
        {[] { memspCheckBlock(blockOfDeletedSpace()); },
         "stdMemSpaceStats.cpp", "Block from deleted memory space 'gone' founc in memspCheckBlock"},
    };
    for (const Case &c : cases) {
        // Each misuse runs in a child process whose stderr must hold the assertion text from the
        // named file and whose exit status must be 1.
        qxetest::ChildResult child = qxetest::runInChild(c.misuse);
        EXPECT_TRUE(qxetest::matchesAssertion(child.err, c.file, c.text)) << child.err;
        EXPECT_EQ(child.status, 1);
    }
}

// A fast-deleted space keeps its pages for good, so this runs apart.
TEST(MemSpace, FastDeletedChildOutlivesItsParent) {
    qxetest::ChildResult child = qxetest::runInChild([] {
        memspMemSpace *parent = memspCreate("parent", nullptr, 0);
        memspMemSpace *kept = memspCreate("child", parent, 0);
        Pointer block = memspMalloc(kept, 32);
        memspSetFastDelete(True);
        memspDelete(kept, False);
        memspSetFastDelete(False);
        // A normal delete of the parent detaches the fast-deleted child, which stays marked
        // deleted and still owns its block.
        memspDelete(parent, False);
        EXPECT_EQ(kept->parent, nullptr);
        EXPECT_TRUE(kept->deleted);
        EXPECT_EQ(memspSpaceOf(block), kept);
    });
    EXPECT_EQ(child.status, 0) << child.out;
}

TEST(MemSpace, HugeRequestIsAnAllocationFailure) {
    qxetest::ChildResult child = qxetest::runInChild([] {
        // The tool name prefixes the fatal message checked below.
        msgSetToolName("qxecc");
        memspMalloc(memspCreate("s", nullptr, 0), UINT64_MAX - 4);
    });
    // Sanitizer notes are stripped so the message can be compared exactly.
    EXPECT_EQ(qxetest::withoutSanitizerNotes(child.err), "qxecc fatal   : Memory allocation failure\n");
    EXPECT_EQ(child.status, 1);

    // A growth that cannot even reserve its safety margin.
    child = qxetest::runInChild([] { memspMalloc(memspCreate("s", nullptr, 0), uint64_t(1) << 50); });
    EXPECT_TRUE(qxetest::matchesAssertion(qxetest::withoutSanitizerNotes(child.err), "stdMemSpacePages.cpp",
                                          "If we end up here, we should have the requested memory"))
        << child.err;
    EXPECT_EQ(child.status, 1);
}
