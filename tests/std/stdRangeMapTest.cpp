/*
 * Checks stdRangeMap, which maps 64-bit keys to pointer values held in runs, against
 * IntervalModel, a plain std::map of disjoint intervals. Each define or undefine is mirrored by an
 * assign over an inclusive key range. expectSameAsModel then compares lookups at every interval
 * edge and at random keys, the full traversal, a random sub-range traversal, emptiness, the first
 * key and the memory size. It also walks the block tree with checkShape to test its layout rules.
 * Fixed cases cover an empty map, splitting and merging runs, folding a uniform block, the printed
 * form and ranges that would wrap past the top key.
 */
#include "stdRangeMap.h"

#include "writerCapture.h"

#include "testSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <random>
#include <tuple>
#include <vector>

namespace {

// Makes a distinct non-null pointer from a small number; the result is only compared, never
// dereferenced.
Pointer value(uintptr_t n) { return reinterpret_cast<Pointer>(n); }

typedef std::tuple<uint64_t, uint64_t, Pointer> KeyRun;   // start, length, value

// Traversal callback: data is the vector of runs that each reported run is appended to.
void collect(uint64_t start, uint64_t length, Pointer v, Pointer data) {
    static_cast<std::vector<KeyRun> *>(data)->emplace_back(start, length, v);
}

std::vector<KeyRun> runsOf(stdRangeMap map) {
    std::vector<KeyRun> runs;
    rangeMapTraverse(map, collect, &runs);
    return runs;
}

// The reference: disjoint intervals first -> {last, value}.
class IntervalModel {
public:
    // Sets [first, last] to v, or clears it when v is null. The walk begins at the interval that
    // starts before first but reaches it, if there is one. Each overlapping interval is erased and
    // its parts outside [first, last] are put back. For example, 0x10-0x1F assigned over 0x14-0x17
    // leaves 0x10-0x13 and 0x18-0x1F. first - 1 and last + 1 cannot wrap, because they are used
    // only when itFirst < first or itLast > last.
    void assign(uint64_t first, uint64_t last, Pointer v) {
        auto it = intervals_.lower_bound(first);
        if (it != intervals_.begin() && std::prev(it)->second.first >= first) --it;
        while (it != intervals_.end() && it->first <= last) {
            uint64_t itFirst = it->first, itLast = it->second.first;
            Pointer itValue = it->second.second;
            it = intervals_.erase(it);
            if (itFirst < first) intervals_[itFirst] = {first - 1, itValue};
            if (itLast > last) intervals_[last + 1] = {itLast, itValue};
        }
        if (v) intervals_[first] = {last, v};
    }
    // Takes the last interval starting at or before key and returns its value only if key does not
    // lie past that interval's last key.
    Pointer lookup(uint64_t key) const {
        auto it = intervals_.upper_bound(key);
        if (it == intervals_.begin()) return nullptr;
        --it;
        return it->second.first >= key ? it->second.second : nullptr;
    }
    // Merges touching intervals of one value into a single run, as the map's traversal reports
    // them; for example {0-3: A, 4-7: A} gives one run {0, 8, A}.
    std::vector<KeyRun> runs() const {
        std::vector<KeyRun> runs;
        uint64_t runLast = 0;
        for (const auto &[first, rest] : intervals_) {
            if (!runs.empty() && std::get<2>(runs.back()) == rest.second && runLast + 1 == first) {
                std::get<1>(runs.back()) += rest.first - first + 1;
            } else {
                runs.emplace_back(first, rest.first - first + 1, rest.second);
            }
            runLast = rest.first;
        }
        return runs;
    }
    // Keys on both sides of every boundary; first - 1 and last + 1 wrap at 0 and at the top key,
    // which still yields keys that are valid to look up.
    std::vector<uint64_t> edges() const {
        std::vector<uint64_t> keys;
        for (const auto &[first, rest] : intervals_) {
            keys.push_back(first);
            keys.push_back(first - 1);
            keys.push_back(rest.first);
            keys.push_back(rest.first + 1);
        }
        return keys;
    }
    bool empty() const { return intervals_.empty(); }

private:
    // Keyed by each interval's first key; the value holds its inclusive last key and a non-null
    // value, and intervals never overlap.
    std::map<uint64_t, std::pair<uint64_t, Pointer>> intervals_;
};

// Shape rules every operation keeps; returns the number of blocks.
uint64_t checkShape(const stdRangeMapBlock *block, const stdRangeMapBlock *parent, unsigned index) {
    // This block counts as one; the recursion adds each child's count.
    uint64_t blocks = 1;
    unsigned leaves = 0, used = 0;
    // A block has 16 slots, each empty, a leaf value, or a child block; slot i covers 1 << shift
    // keys from base + i << shift.
    for (unsigned i = 0; i < 16; i++) {
        if (!block->slot[i]) continue;
        used++;
        if (block->leaf[i]) {
            leaves++;
            continue;
        }
        auto *child = static_cast<const stdRangeMapBlock *>(block->slot[i]);
        EXPECT_LE(child->shift + 4, block->shift);
        // For example, a block with base 0x1000 and shift 4 gives slot 2 the keys 0x1020-0x102F,
        // and the child's base must fall inside them.
        uint64_t slotFirst = block->base + i * (uint64_t(1) << block->shift);
        EXPECT_EQ(child->base >> block->shift, slotFirst >> block->shift) << "child outside its slot";
        blocks += checkShape(child, block, i);
    }
    EXPECT_GE(used, 1u) << "empty block";
    // A block holding no leaves must have at least two children, since a single child could stand
    // in its place.
    if (!leaves) {
        EXPECT_GE(used, 2u) << "block kept for a single child";
    }
    // A block spans 16 << shift keys and its base must be aligned to that span; at shift 60 the
    // span is the whole key space, so the modulus is 1 and any base passes.
    EXPECT_EQ(block->base % (block->shift == 60 ? 1 : uint64_t(1) << (block->shift + 4)), 0u);
    // A child exactly one level down whose 16 leaves are all the same pointer should have been
    // folded into a single leaf slot of its parent.
    if (parent && block->shift + 4 == parent->shift && leaves == 16) {
        bool uniform = true;
        for (unsigned i = 1; i < 16; i++) uniform = uniform && block->slot[i] == block->slot[0];
        EXPECT_FALSE(uniform) << "uniform block not folded into slot " << index;
    }
    return blocks;
}

void expectSameAsModel(stdRangeMap map, const IntervalModel &model, std::mt19937_64 &random) {
    // Lookups are checked at all interval edges plus 20 random keys.
    std::vector<uint64_t> keys = model.edges();
    for (int i = 0; i < 20; i++) keys.push_back(random());
    for (uint64_t key : keys) ASSERT_EQ(rangeMapLookup(map, key), model.lookup(key)) << std::hex << key;
    ASSERT_EQ(runsOf(map), model.runs());
    // The cut starts at an edge when there is one, so it tends to split a run at its start.
    uint64_t cutFirst = random(), cutLast = random();
    if (!keys.empty()) cutFirst = keys[random() % keys.size()];
    if (cutFirst > cutLast) std::swap(cutFirst, cutLast);
    std::vector<KeyRun> cut, expectedCut;
    rangeMapTraverseRange(map, cutFirst, cutLast - cutFirst + 1, collect, &cut);
    // The expected cut is every model run that overlaps the cut, clipped to it at both ends.
    for (auto [start, length, v] : model.runs()) {
        uint64_t last = start + (length - 1);
        if (last < cutFirst || start > cutLast) continue;
        uint64_t first = std::max(start, cutFirst);
        expectedCut.emplace_back(first, std::min(last, cutLast) - first + 1, v);
    }
    ASSERT_EQ(cut, expectedCut);
    ASSERT_EQ(rangeMapIsEmpty(map), model.empty());
    uint64_t blocks = map->root ? checkShape(map->root, nullptr, 0) : 0;
    // The expected memory is 8 bytes plus 160 for each block that checkShape counted.
    EXPECT_EQ(rangeMapMemorySize(map), 8 + 160 * blocks);
    uint64_t first;
    // The first key is compared only when the map reports one, that is, when it holds any key.
    if (rangeMapFirstKey(map, &first)) {
        EXPECT_EQ(first, std::get<0>(model.runs().front()));
    }
}

} // namespace

// A new map has no blocks: 8 bytes, depth 0, no output, no runs and no first key.
TEST(RangeMap, EmptyMap) {
    stdRangeMap map = rangeMapCreate();
    uint64_t key = 7;
    EXPECT_EQ(rangeMapLookup(map, 0), nullptr);
    EXPECT_TRUE(rangeMapIsEmpty(map));
    EXPECT_FALSE(rangeMapFirstKey(map, &key));
    EXPECT_EQ(rangeMapMemorySize(map), 8u);
    EXPECT_EQ(rangeMapDepth(map), 0u);
    EXPECT_EQ(capturedOutput([&](wtrWriter *w) { rangeMapPrint(w, map); }), "");
    EXPECT_TRUE(runsOf(map).empty());
    rangeMapDelete(map);
}

TEST(RangeMap, DefineLookupAndTraverse) {
    stdRangeMap map = rangeMapCreate();
    // 0x10 keys from 0x1000 cover 0x1000-0x100F, so both neighbours of that range stay empty.
    rangeMapDefine(map, 0x1000, 0x10, value(0xA));
    EXPECT_EQ(rangeMapLookup(map, 0x0FFF), nullptr);
    EXPECT_EQ(rangeMapLookup(map, 0x1000), value(0xA));
    EXPECT_EQ(rangeMapLookup(map, 0x100F), value(0xA));
    EXPECT_EQ(rangeMapLookup(map, 0x1010), nullptr);

    // A wider A run with B defined in its middle splits A around B: 0x1000-0x103F, then B
    // 0x1040-0x104F, then A from 0x1050 for 0x100 - 0x50 = 0xB0 keys.
    rangeMapDefine(map, 0x1000, 0x100, value(0xA));
    rangeMapDefine(map, 0x1040, 0x10, value(0xB));
    EXPECT_EQ(runsOf(map), (std::vector<KeyRun>{{0x1000, 0x40, value(0xA)}, {0x1040, 0x10, value(0xB)},
                                             {0x1050, 0xB0, value(0xA)}}));
    std::vector<KeyRun> cut;
    rangeMapTraverseRange(map, 0x1020, 0x10, collect, &cut);
    EXPECT_EQ(cut, (std::vector<KeyRun>{{0x1020, 0x10, value(0xA)}}));
    cut.clear();
    // The cut 0x1030-0x105F clips the runs at both of its ends.
    rangeMapTraverseRange(map, 0x1030, 0x30, collect, &cut);
    EXPECT_EQ(cut, (std::vector<KeyRun>{{0x1030, 0x10, value(0xA)}, {0x1040, 0x10, value(0xB)},
                                     {0x1050, 0x10, value(0xA)}}));

    // Adjacent ranges of one value make one run.
    rangeMapDefine(map, 0x1040, 0x10, value(0xA));
    EXPECT_EQ(runsOf(map), (std::vector<KeyRun>{{0x1000, 0x100, value(0xA)}}));
    uint64_t first = 0;
    EXPECT_TRUE(rangeMapFirstKey(map, &first));
    EXPECT_EQ(first, 0x1000u);

    // Undefining the whole run leaves the map empty.
    rangeMapUndefine(map, 0x1000, 0x100);
    EXPECT_TRUE(rangeMapIsEmpty(map));
    rangeMapDelete(map);
}

TEST(RangeMap, UniformBlockFoldsIntoItsParent) {
    stdRangeMap map = rangeMapCreate();
    rangeMapDefine(map, 0x1000, 0x10, value(1));
    rangeMapDefine(map, 0x1020, 0x10, value(2));   // root of shift 4 over 0x1000-0x10FF
    // Keys 0x1010-0x101E get 3 and 0x101F gets 4, so the slot for 0x1010-0x101F needs a child
    // block of single keys, which gives depth 2.
    for (uint64_t key = 0x1010; key < 0x101F; key++) rangeMapDefineKey(map, key, value(3));
    rangeMapDefineKey(map, 0x101F, value(4));
    uint64_t before = rangeMapMemorySize(map);
    EXPECT_EQ(rangeMapDepth(map), 2u);
    // Once 0x101F is 3 as well, all 16 leaves of the child are equal, so it folds into one slot of
    // the root and a 160-byte block is freed.
    rangeMapDefineKey(map, 0x101F, value(3));
    EXPECT_EQ(rangeMapMemorySize(map), before - 160);
    EXPECT_EQ(rangeMapDepth(map), 1u);
    EXPECT_EQ(runsOf(map), (std::vector<KeyRun>{{0x1000, 0x10, value(1)}, {0x1010, 0x10, value(3)},
                                                {0x1020, 0x10, value(2)}}));
    // Undefining one key inside a folded slot splits it again, while the keys next to it keep
    // their value.
    rangeMapUndefineKey(map, 0x1005);
    EXPECT_EQ(rangeMapLookup(map, 0x1005), nullptr);
    EXPECT_EQ(rangeMapLookup(map, 0x1006), value(1));
    rangeMapDelete(map);
}

TEST(RangeMap, Print) {
    stdRangeMap map = rangeMapCreate();
    // 0x10-0x1F fills slot 1 of a root with shift 4, and the single key 0x21 needs a shift-0 child
    // in slot 2. That child is printed as "*" and nested one tab deeper; empty slots print as
    // "----".
    rangeMapDefine(map, 0x10, 0x10, value(0xAB));
    rangeMapDefineKey(map, 0x21, value(0xCD));
    std::string expected = "\t[ (4)\n"
                           "\t    0-   f: ----\n"
                           "\t   10-  1f: 0xab\n"
                           "\t   20-  2f: *\n"
                           "\t\t[ (0)\n"
                           "\t\t   20-  20: ----\n"
                           "\t\t   21-  21: 0xcd\n";
    // These are the remaining empty slots of the child, 0x22 through 0x2F.
    for (unsigned k = 2; k < 16; k++) {
        char line[64];
        snprintf(line, sizeof line, "\t\t   %2x-  %2x: ----\n", 0x20 + k, 0x20 + k);
        expected += line;
    }
    expected += "\t\t]\n";
    // These are the remaining empty root slots 3-15, covering 0x30-0xFF.
    for (unsigned k = 3; k < 16; k++) {
        char line[64];
        snprintf(line, sizeof line, "\t   %2x-  %2x: ----\n", k * 16, k * 16 + 15);
        expected += line;
    }
    expected += "\t]\n";
    EXPECT_EQ(capturedOutput([&](wtrWriter *w) { rangeMapPrint(w, map); }), expected);
    rangeMapDelete(map);
}

TEST(RangeMap, RangesMayNotWrap) {
    qxetest::ChildResult child = qxetest::runInChild([] {
        stdRangeMap map = rangeMapCreate();
        // Only 16 keys are left above 2^64 - 16, so 0x20 keys would pass the top key and the
        // define asserts in the child.
        rangeMapDefine(map, 0 - uint64_t(16), 0x20, value(1));
    });
    EXPECT_TRUE(qxetest::matchesAssertion(child.err, "stdRangeMap.cpp", "Specified range wraps around end of memory"))
        << child.err;
    EXPECT_EQ(child.status, 1);

    stdRangeMap map = rangeMapCreate();
    // A range that ends exactly at the top key is accepted.
    rangeMapDefine(map, 0 - uint64_t(16), 0x10, value(1));
    EXPECT_EQ(rangeMapLookup(map, ~uint64_t(0)), value(1));
    // A length of 2^64 - 1 from 0 covers every key but the top one, so the top key keeps the value
    // 1.
    rangeMapDefine(map, 0, ~uint64_t(0), value(2));
    EXPECT_EQ(rangeMapLookup(map, ~uint64_t(0) - 1), value(2));
    EXPECT_EQ(rangeMapLookup(map, ~uint64_t(0)), value(1));
    rangeMapDelete(map);
}

// Random definitions and undefinitions against the reference, over keys
// that are dense, sparse and close to the top of the key space.
TEST(RangeMap, MatchesIntervalModel) {
    // Each universe gives the lowest start, the span of starts and the longest length: small dense
    // keys, a middle area, the whole key space with long ranges, and the top 64K keys, where
    // ranges are clipped.
    struct Universe {
        uint64_t base;
        uint64_t span;
        uint64_t maxLength;
    } universes[] = {
        {0, 0x400, 0x40},
        {0x7fff0000, 0x100000, 0x30000},
        {0, ~uint64_t(0), ~uint64_t(0) / 8},
        {0 - uint64_t(0x10000), 0xffff, 0x2000},
    };
    std::mt19937_64 random(12345);
    for (const Universe &u : universes) {
        stdRangeMap map = rangeMapCreate();
        IntervalModel model;
        for (int step = 0; step < 600; step++) {
            uint64_t start = u.base + random() % u.span;
            // The clip below keeps start + length - 1 at or below the top key, so the range never
            // wraps.
            uint64_t room = ~uint64_t(0) - start;   // keys above start
            uint64_t length = 1 + random() % u.maxLength;
            if (length - 1 > room) length = room + 1;
            // A quarter of the steps clear keys; only three values are used, so that touching runs
            // often merge.
            Pointer v = random() % 4 == 0 ? nullptr : value(1 + random() % 3);
            // One step in eight sets a single key, and with a null v that clears the key instead.
            if (random() % 8 == 0) {
                rangeMapDefineKey(map, start, v);
                length = 1;
            } else if (v) {
                rangeMapDefine(map, start, length, v);
            } else {
                rangeMapUndefine(map, start, length);
            }
            model.assign(start, start + (length - 1), v);
            expectSameAsModel(map, model, random);
            // After a fatal failure the test stops, so the same mismatch is not reported again at
            // every later step.
            if (HasFatalFailure()) return;
        }
        rangeMapDelete(map);
    }
}
