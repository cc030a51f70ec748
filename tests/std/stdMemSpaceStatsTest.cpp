/*
 * Checks the memory-space statistics printer and the block queries against expected text. Each
 * statistics call is captured through a writer and compared with a golden file or a literal line,
 * and the effect of compaction is read back from the space's page fields. Blocks are freed before
 * their space is deleted, and blocks already freed during a test are skipped at the end so that
 * none is freed twice.
 */
#include "stdMemSpaceStats.h"

#include "stdHash.h"
#include "stdMemSpacePages.h"
#include "stdPageMap.h"

#include "writerCapture.h"

#include "testSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Runs memspPrintStatistics with the arguments unchanged and returns what it wrote as one string,
// so results can be concatenated and compared.
std::string statistics(memspMemSpace *space, Bool compact, int32_t level, Bool recursive, Bool indent) {
    return capturedOutput([&](wtrWriter *w) { memspPrintStatistics(w, space, compact, level, recursive, indent); });
}

} // namespace

TEST(MemSpaceStats, Reports) {
    // A parent-less space with page size 0 and nothing allocated, printed at three levels, gives
    // the golden file its empty-space lines.
    memspMemSpace *empty = memspCreate("x", nullptr, 0);
    std::string text = statistics(empty, False, 0, False, False);
    text += statistics(empty, False, 1, False, False);
    text += statistics(empty, False, 7, False, False);

    // A three-level chain with different page sizes, so the recursive reports print nested spaces.
    memspMemSpace *top = memspCreate("top", nullptr, 0x1000);
    memspMemSpace *child = memspCreate("child", top, 0);
    memspMemSpace *grandchild = memspCreate("grandchild", child, 0x800);
    std::vector<Pointer> blocks;
    for (int i = 0; i < 3; i++) blocks.push_back(memspMalloc(top, 24));
    blocks.push_back(memspMalloc(top, 6000));
    blocks.push_back(memspMalloc(top, 0x400));
    blocks.push_back(memspMalloc(child, 5000));
    blocks.push_back(memspMalloc(child, 5000));
    blocks.push_back(memspMalloc(grandchild, 100));
    // blocks[1] is the second 24-byte block and blocks[5] the first 5000-byte child block, so both
    // reports are taken with some blocks already freed.
    memspFree(blocks[1]);
    memspFree(blocks[5]);
    text += statistics(top, False, 2, True, True);
    text += statistics(top, False, 0, True, False);
    EXPECT_TRUE(qxetest::matchesGolden("std/memspace-statistics.txt", text));
    // blocks[1] and blocks[5] were freed above, so they are skipped here.
    for (Pointer block : blocks) {
        if (block != blocks[1] && block != blocks[5]) memspFree(block);
    }
    memspDelete(top, False);
    memspDelete(empty, False);
}

TEST(MemSpaceStats, CompactionReleasesOnlyFreePages) {
    memspMemSpace *space = memspCreate("compact", nullptr, 0x1000);
    Pointer keptSmall = memspMalloc(space, 16);
    Pointer goneSmall = memspMalloc(space, 32);
    Pointer keptLarge = memspMalloc(space, 0x2000);
    Pointer goneLarge = memspMalloc(space, 0x3000);
    memspFree(goneSmall);
    memspFree(goneLarge);
    // The swap stores 77 and writes the space's previous value back into tuning; 1000000 is the
    // value a new space starts with.
    uint32_t tuning = 77;
    memspSwapTuning(space, &tuning, nullptr);
    EXPECT_EQ(tuning, 1000000u);
    // The compact flag releases pages with no live block: of the two small and two large pages,
    // only the ones holding keptSmall and keptLarge remain.
    statistics(space, True, 0, False, False);
    EXPECT_EQ(space->smallPageCount, 1u);
    EXPECT_EQ(space->largePages, memspPageOf(keptLarge));
    EXPECT_EQ(space->largePages->next, nullptr);
    // Compaction resets the countdown to the tuning value set above, 77.
    EXPECT_EQ(space->largeCountdown, 77u);
    EXPECT_EQ(memspSpaceOf(keptSmall), space);
    // Allocation goes on after compaction: the 32-byte list was emptied with
    // its page, and large blocks come from a new page when needed.
    Pointer small = memspMalloc(space, 32);
    Pointer large = memspMalloc(space, 0x3000);
    EXPECT_EQ(memspSpaceOf(small), space);
    EXPECT_EQ(memspSpaceOf(large), space);

    for (Pointer block : {keptSmall, keptLarge, small, large}) memspFree(block);
    // With every block freed, compaction leaves no small or large page at all.
    statistics(space, True, 0, False, False);
    EXPECT_EQ(space->smallPageCount, 0u);
    EXPECT_EQ(space->largePages, nullptr);
    // Once the space is empty the report is one line: the quoted name is padded to 40 columns, and
    // "'compact'" is 9 characters, so 31 spaces follow it.
    EXPECT_EQ(statistics(space, False, 0, False, False),
              "Memory space statistics for 'compact'" + std::string(40 - 9, ' ') +
                  ": \t available= \t            0x0, allocated= \t            0x0, used= \t            0x0\n");
    memspDelete(space, False);
}

TEST(MemSpaceStats, BlockQueries) {
    memspMemSpace *space = memspCreate("queries", nullptr, 0x1000);
    // A block from the native space comes from the heap, and the printer treats it as coming from
    // no known space.
    Pointer native = memspMalloc(memspNativeMemSpace, 8);
    Pointer small = memspMalloc(space, 40);
    Pointer large = memspMalloc(space, 7000);
    char expected[200];
    snprintf(expected, sizeof expected, "Block %p: not from known memory space, assumed obtained via malloc\n", native);
    EXPECT_EQ(capturedOutput([&](wtrWriter *w) { memspPrintBlock(w, native); }), expected);
    // Sizes print in hex as requested: 0x28 is 40 and 0x1b58 is 7000.
    snprintf(expected, sizeof expected, "Block %p: size= 0x28, memory space = 'queries'\n", small);
    EXPECT_EQ(capturedOutput([&](wtrWriter *w) { memspPrintBlock(w, small); }), expected);
    snprintf(expected, sizeof expected, "Block %p: size= 0x1b58, memory space = 'queries'\n", large);
    EXPECT_EQ(capturedOutput([&](wtrWriter *w) { memspPrintBlock(w, large); }), expected);

    memspCheckBlock(native);
    memspCheckBlock(small);
    EXPECT_EQ(memspSpaceOf(native), memspNativeMemSpace);
    // A heap block's hash is just the pointer hash.
    EXPECT_EQ(memspBlockHash(native), stdPointerHash(native));
    memspPage *page = memspPageOf(small);
    // For a page block, d is the block's offset from its page start; the hash XORs d shifted by 5,
    // 8 and 11 with the page id and keeps the low 32 bits.
    uint64_t d = reinterpret_cast<uintptr_t>(small) - reinterpret_cast<uintptr_t>(page);
    EXPECT_EQ(memspBlockHash(small), static_cast<uint32_t>((d >> 5) ^ (d >> 8) ^ page->id ^ (d >> 11)));

    // Heap blocks first, then by page age, then by address in one page.
    Pointer sameSmallPage = memspMalloc(space, 40);
    Pointer order[] = {native, small, sameSmallPage, large};
    // Two blocks on one page are ordered by address, so their slots swap when the newer block lies
    // lower.
    if (sameSmallPage < small) std::swap(order[1], order[2]);
    for (Pointer a : order) {
        for (Pointer b : order) {
            size_t ia = std::find(std::begin(order), std::end(order), a) - order;
            size_t ib = std::find(std::begin(order), std::end(order), b) - order;
            // Every ordered pair is checked, including each block against itself, which must
            // compare less-or-equal.
            EXPECT_EQ(memspBlockLessOrEqual(a, b), ia <= ib) << ia << " " << ib;
        }
    }
    for (Pointer block : {small, large, sameSmallPage}) memspFree(block);
    memspFree(native);
    memspDelete(space, False);
}
