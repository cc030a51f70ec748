/*
 * Tests the bit set against a std::set<int64_t> model and against its storage layout. A set keeps
 * a window of 64-bit words from firstWord up to endWord plus a member count, and a one-member set
 * may point into the shared singletons table instead of owning a word. After each step,
 * expectMatches checks the members, count, min, max, runs and these layout rules. The random test
 * applies every operation in three zones of the domain and then checks queries against the model.
 * The other tests pin down exact windows, shared words, hashing, domain errors, printed forms and
 * maps that own sets.
 */
#include "stdBitSet.h"
#include "stdMap.h"
#include "stdTokenizer.h"
#include "stdWriter.h"

#include "writerCapture.h"

#include "testSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Elements are int64_t so that bounds below 0 and one past maxElement compute without overflow.
typedef std::set<int64_t> Model;
// The largest element, 2^31 - 1; its word is maxElement / 64 and it sits at bit 63 there.
constexpr int32_t maxElement = 0x7FFFFFFF;

// Compares addresses as integers, so a words pointer to any entry of the table counts as shared.
bool isShared(stdBitSet set) {
    auto word = reinterpret_cast<uintptr_t>(set->words);
    auto table = reinterpret_cast<uintptr_t>(singletons);
    return word >= table && word < table + sizeof singletons;
}

std::vector<int64_t> members(stdBitSet set) {
    std::vector<int64_t> out;
    // The lambda captures nothing, so the vector reaches it through the Pointer argument.
    bitsetTraverse(set, [](int32_t e, Pointer data) { static_cast<std::vector<int64_t> *>(data)->push_back(e); }, &out);
    return out;
}

std::vector<std::pair<int64_t, int64_t>> runs(stdBitSet set) {
    std::vector<std::pair<int64_t, int64_t>> out;
    // Each run comes as its first member and an end one past its last, given as int64_t so that a
    // run ending at maxElement reports 2^31.
    bitsetTraverseRanges(set, [](int32_t first, int64_t end, Pointer data) {
        static_cast<std::vector<std::pair<int64_t, int64_t>> *>(data)->emplace_back(first, end);
    }, &out);
    return out;
}

// Members arrive sorted, and one equal to the current end extends the run: {2, 3, 4, 7} gives [2,
// 5) and [7, 8).
std::vector<std::pair<int64_t, int64_t>> modelRuns(const Model &model) {
    std::vector<std::pair<int64_t, int64_t>> out;
    for (int64_t e : model) {
        if (!out.empty() && out.back().second == e) out.back().second++;
        else out.emplace_back(e, e + 1);
    }
    return out;
}

// Inclusive, clipped at 0 so negative bounds add nothing; empty when b < a, as (5, 3) gives {}.
Model modelRange(int64_t a, int64_t b) {
    Model out;
    for (int64_t e = std::max<int64_t>(a, 0); e <= b; e++) out.insert(e);
    return out;
}

// Bit i of mask stands for base + i: base 10 with mask 11, binary 1011, gives {10, 11, 13}.
Model modelMask(int64_t base, uint64_t mask) {
    Model out;
    for (int i = 0; i < 64; i++) {
        if (mask >> i & 1) out.insert(base + i);
    }
    return out;
}

Model intersectionOf(const Model &a, const Model &b) {
    Model out;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
}

// Relation of s to t by the count of common members: 0 disjoint (including either side empty), 3
// equal, 2 s inside a larger t, 1 t inside a larger s, 4 both having members outside the other.
// For example, s = {2, 3, 4} against 0..10 has common 3 = |s| but |t| = 11, so the result is 2.
int expectedRelation(const Model &s, const Model &t) {
    size_t common = intersectionOf(s, t).size();
    if (common == 0) return 0;
    if (common == s.size()) return common == t.size() ? 3 : 2;
    return common == t.size() ? 1 : 4;
}

// The layout rules every operation keeps, and the members against the model.
void expectMatches(stdBitSet set, const Model &model) {
    ASSERT_EQ(set->memberCount, static_cast<int64_t>(model.size()));
    ASSERT_EQ(members(set), std::vector<int64_t>(model.begin(), model.end()));
    // A window of no words must carry a null words pointer.
    ASSERT_LE(set->firstWord, set->endWord);
    if (set->firstWord == set->endWord) {
        ASSERT_EQ(set->words, nullptr);
    }
    // A shared word always means exactly one member in a one-word window.
    if (isShared(set)) {
        ASSERT_EQ(set->memberCount, 1);
        ASSERT_EQ(set->endWord - set->firstWord, 1);
    }
    int64_t count = 0;
    // Entry 0 of words is word firstWord; the set bits across the whole window must add up to
    // memberCount.
    for (int32_t i = set->firstWord; i < set->endWord; i++) count += __builtin_popcountll(set->words[i - set->firstWord]);
    ASSERT_EQ(count, set->memberCount);
    // min and max are -1 on an empty set.
    ASSERT_EQ(bitsetMin(set), model.empty() ? -1 : *model.begin());
    ASSERT_EQ(bitsetMax(set), model.empty() ? -1 : *model.rbegin());
    ASSERT_EQ(runs(set), modelRuns(model));
}

// Builds by repeated insert, so a first insert into an empty set lands on a shared word, which
// WindowsAndSharedWords relies on for setOf({5}).
stdBitSet setOf(std::initializer_list<int32_t> elements) {
    stdBitSet set = bitsetCreate();
    for (int32_t e : elements) bitsetInsert(set, e);
    return set;
}

// Random elements of one zone, often at word edges.
struct Zone {
    // The zone's lowest element; the top zone's base maxElement - 511 makes base + 511 exactly
    // maxElement.
    int64_t base;
    std::mt19937_64 &random;
    int64_t element() {
        // Offsets at and beside multiples of 64; they fall on word edges when base is a multiple
        // of 64, as 0 and maxElement - 511 are.
        static const int edges[] = {0, 1, 62, 63, 64, 65, 127, 128, 191, 192, 255, 256, 447, 448, 511};
        int64_t offset = random() % 2 ? edges[random() % std::size(edges)] : static_cast<int64_t>(random() % 512);
        return base + offset;
    }
    // A query bound, sometimes beyond the zone and the domain.
    int32_t bound() {
        // Offsets run from -90 to 609, so bounds fall below the zone (negative in zone 0) and past
        // it; the cap keeps the cast exact in the top zone.
        int64_t e = base + static_cast<int64_t>(random() % 700) - 90;
        return static_cast<int32_t>(std::min<int64_t>(e, maxElement));
    }
    uint64_t mask() {
        // A random word, all ones, a contiguous run of ones shifted up by 0 to 7, or a single bit.
        switch (random() % 4) {
        case 0: return random();
        case 1: return ~uint64_t{0};
        case 2: return (~uint64_t{0} >> (random() % 64)) << (random() % 8);
        default: return uint64_t{1} << (random() % 64);
        }
    }
};

} // namespace

// Every operation against std::set, in three zones: near 0, in the middle
// and up to 2^31 - 1, with elements crowding the word edges.
TEST(BitSet, MatchesModel) {
    // A fixed seed makes the trial and step numbers in SCOPED_TRACE enough to reproduce a failure.
    std::mt19937_64 random(20261212);
    const int64_t bases[] = {0, 100000, maxElement - 511};
    for (int trial = 0; trial < 36; trial++) {
        // trial % 3 cycles the zones, so each zone gets 12 of the 36 trials.
        Zone zone{bases[trial % 3], random};
        stdBitSet sets[4];
        Model models[4];
        for (stdBitSet &set : sets) set = bitsetCreate();
        for (int step = 0; step < 250; step++) {
            // x picks the set to change, and y and z pick the operands; either may equal x.
            int x = random() % 4, y = random() % 4, z = random() % 4;
            stdBitSet &s = sets[x];
            Model &m = models[x];
            int64_t e = zone.element();
            int64_t a = zone.element(), b = zone.element();
            // A third of the time b lies within 2 above a, giving short and one-element ranges;
            // otherwise b may be below a, giving an empty range.
            if (random() % 3 == 0) b = std::min<int64_t>(a + random() % 3, maxElement);
            uint64_t mask = zone.mask();
            // Keeps base + 63 inside the domain, since inserting beyond it fails by assertion: a =
            // maxElement gives base maxElement - 63.
            int64_t maskBase = std::min<int64_t>(a, maxElement - 63);
            int operation = random() % 17;
            SCOPED_TRACE("trial " + std::to_string(trial) + " step " + std::to_string(step) + " operation " +
                         std::to_string(operation));
            switch (operation) {
            // m.count is read before m.insert, so bitsetInsert is expected to return true only
            // when e was already a member.
            case 0: ASSERT_EQ(bitsetInsert(s, static_cast<int32_t>(e)), m.count(e) == 1); m.insert(e); break;
            case 1: ASSERT_EQ(bitsetRemove(s, static_cast<int32_t>(e)), m.erase(e) == 1); break;
            case 2: {
                bitsetInsertRange(s, static_cast<int32_t>(a), static_cast<int32_t>(b));
                Model r = modelRange(a, b);
                m.insert(r.begin(), r.end());
                break;
            }
            case 3: {
                int32_t low = zone.bound();
                bitsetRemoveRange(s, low, static_cast<int32_t>(b));
                // Erases low..b inclusive from the model; low may be negative or above b.
                for (auto it = m.lower_bound(low); it != m.end() && *it <= b;) it = m.erase(it);
                break;
            }
            case 4: {
                bitsetInsertMask(s, static_cast<int32_t>(maskBase), mask);
                Model r = modelMask(maskBase, mask);
                m.insert(r.begin(), r.end());
                break;
            }
            case 5: {
                bitsetRemoveMask(s, static_cast<int32_t>(maskBase), mask);
                for (int64_t v : modelMask(maskBase, mask)) m.erase(v);
                break;
            }
            case 6: {
                size_t before = m.size();
                m.insert(models[y].begin(), models[y].end());
                // The set changes exactly when its size changes, so the model's size before and
                // after gives the expected return.
                ASSERT_EQ(bitsetUnionInto(s, sets[y]), m.size() != before);
                break;
            }
            case 7: {
                size_t before = m.size();
                Model keep;
                std::set_difference(m.begin(), m.end(), models[y].begin(), models[y].end(), std::inserter(keep, keep.end()));
                m = keep;
                ASSERT_EQ(bitsetDifferenceInto(s, sets[y]), m.size() != before);
                break;
            }
            case 8: {
                size_t before = m.size();
                m = intersectionOf(m, models[y]);
                ASSERT_EQ(bitsetIntersectInto(s, sets[y]), m.size() != before);
                break;
            }
            case 9:
            case 10:
            // Three case numbers weight these together; step % 3 then picks union, intersection or
            // difference.
            case 11: {
                stdBitSet result;
                Model r;
                if (step % 3 == 0) {
                    result = bitsetUnion(sets[y], sets[z]);
                    r = models[y];
                    r.insert(models[z].begin(), models[z].end());
                } else if (step % 3 == 1) {
                    result = bitsetIntersection(sets[y], sets[z]);
                    r = intersectionOf(models[y], models[z]);
                } else {
                    result = bitsetDifference(sets[y], sets[z]);
                    std::set_difference(models[y].begin(), models[y].end(), models[z].begin(), models[z].end(),
                                        std::inserter(r, r.end()));
                }
                // The operands must come out unchanged; they are checked before s is deleted
                // because s may itself be sets[y] or sets[z].
                ASSERT_NO_FATAL_FAILURE(expectMatches(sets[y], models[y]));
                ASSERT_NO_FATAL_FAILURE(expectMatches(sets[z], models[z]));
                bitsetDelete(s);
                s = result;
                m = r;
                break;
            }
            case 12: {
                // The copy is taken before s is deleted, since s is the source when x == y.
                stdBitSet copy = bitsetCopy(sets[y]);
                ASSERT_NO_FATAL_FAILURE(expectMatches(sets[y], models[y]));
                bitsetDelete(s);
                s = copy;
                m = models[y];
                break;
            }
            // Trimming changes only storage, so the model stays as it is, and expectMatches checks
            // that the layout rules still hold.
            case 13: bitsetTrim(s); break;
            // Returns whether anything was removed.
            case 14: ASSERT_EQ(bitsetClear(s), !m.empty()); m.clear(); break;
            case 15:
                // Skipped when x == y, so the traversal never changes the set it walks.
                if (x != y) {
                    bitsetTraverse(sets[y], [](int32_t v, Pointer into) { bitsetInsertInto(v, static_cast<stdBitSet>(into)); }, s);
                    m.insert(models[y].begin(), models[y].end());
                }
                break;
            default:
                if (x != y) {
                    bitsetTraverse(sets[y], [](int32_t v, Pointer from) { bitsetRemoveFrom(v, static_cast<stdBitSet>(from)); }, s);
                    for (int64_t v : models[y]) m.erase(v);
                }
                break;
            }
            ASSERT_NO_FATAL_FAILURE(expectMatches(s, m));

            // Queries on another pair, which must not change the sets.
            stdBitSet &t = sets[y];
            const Model &n = models[y];
            // The bounds may be reversed, negative or past the zone.
            int32_t qa = zone.bound(), qb = zone.bound();
            Model range = modelRange(qa, qb);
            Model inRange = intersectionOf(m, range);
            ASSERT_EQ(bitsetCountRange(s, qa, qb), inRange.size());
            ASSERT_EQ(bitsetAnyInRange(s, qa, qb), !inRange.empty());
            ASSERT_EQ(bitsetRangeRelation(s, qa, qb), qb < qa ? 0 : expectedRelation(m, range));
            Model masked = modelMask(maskBase, mask);
            // The mask base and mask from the step are reused, so the mask queries run against the
            // set just changed.
            ASSERT_EQ(bitsetAnyInMask(s, static_cast<int32_t>(maskBase), mask), !intersectionOf(m, masked).empty());
            ASSERT_EQ(bitsetMaskRelation(s, static_cast<int32_t>(maskBase), mask), expectedRelation(m, masked));
            // The result is a new set that has to satisfy the layout rules on its own, then is
            // freed.
            stdBitSet common = bitsetIntersectMask(s, static_cast<int32_t>(maskBase), mask);
            ASSERT_NO_FATAL_FAILURE(expectMatches(common, intersectionOf(m, masked)));
            bitsetDelete(common);
            ASSERT_EQ(bitsetContains(s, static_cast<int32_t>(e)), m.count(e) == 1);
            ASSERT_EQ(bitsetEqual(s, t), m == n);
            ASSERT_EQ(bitsetIsSubset(s, t), std::includes(n.begin(), n.end(), m.begin(), m.end()));
            ASSERT_EQ(bitsetLacksSomeOf(s, t), !std::includes(m.begin(), m.end(), n.begin(), n.end()));
            ASSERT_EQ(bitsetIntersects(s, t), !intersectionOf(m, n).empty());
            ASSERT_EQ(bitsetRelation(s, t), expectedRelation(m, n));
            // Only equal sets are required to hash alike; unequal sets may collide.
            if (m == n) {
                ASSERT_EQ(bitsetHash(s), bitsetHash(t));
            }
            ASSERT_NO_FATAL_FAILURE(expectMatches(s, m));
            ASSERT_NO_FATAL_FAILURE(expectMatches(t, n));
        }
        for (stdBitSet set : sets) bitsetDelete(set);
    }
    // Entry i must still hold 1 << i after every trial; any write through a shared set would show
    // here.
    for (int i = 0; i < 64; i++) EXPECT_EQ(singletons[i], uint64_t{1} << i);
}

// The storage each operation leaves: the shared table word, exact growth,
// trimming back onto the table.
TEST(BitSet, WindowsAndSharedWords) {
    // 70 is in word 1 at bit 6 (70 = 64 + 6), so the window is [1, 2) and words points at table
    // entry 6.
    stdBitSet set = bitsetCreateSingleton(70);
    EXPECT_EQ(set->firstWord, 1);
    EXPECT_EQ(set->endWord, 2);
    EXPECT_EQ(set->memberCount, 1);
    EXPECT_EQ(set->words, &singletons[6]);
    bitsetDelete(set);

    set = bitsetCreateSingleton(5);
    // 3 was absent, so the insert returns false, and the set gets its own word holding bits 3 and
    // 5: 0x8 + 0x20 = 0x28.
    EXPECT_FALSE(bitsetInsert(set, 3));
    EXPECT_FALSE(isShared(set));
    EXPECT_EQ(set->words[0], 0x28u);
    EXPECT_EQ(set->memberCount, 2);
    EXPECT_TRUE(bitsetInsert(set, 3));
    bitsetDelete(set);

    set = setOf({5});
    EXPECT_TRUE(isShared(set));
    // 200 is in word 3 (200 / 64 = 3), so the window grows to [0, 4), leaving words 1 and 2 zero.
    bitsetInsert(set, 200);
    EXPECT_EQ(set->firstWord, 0);
    EXPECT_EQ(set->endWord, 4);
    EXPECT_EQ(set->words[1], 0u);
    EXPECT_EQ(set->words[2], 0u);
    // Removal leaves the window at its size; a second removal of 200 finds nothing.
    EXPECT_TRUE(bitsetRemove(set, 200));
    EXPECT_EQ(set->endWord, 4);
    EXPECT_EQ(set->memberCount, 1);
    EXPECT_FALSE(bitsetRemove(set, 200));
    // Only 5 remains, in word 0, so trimming moves the set back to table entry 5 with the window
    // [0, 1).
    bitsetTrim(set);
    EXPECT_EQ(set->words, &singletons[5]);
    EXPECT_EQ(set->endWord, 1);
    // Removing the last member of a shared set drops the words entirely, leaving the window empty
    // at 0.
    EXPECT_TRUE(bitsetRemove(set, 5));
    EXPECT_EQ(set->words, nullptr);
    EXPECT_EQ(set->endWord, 0);
    bitsetDelete(set);

    // A window far from zero holds no words below it.
    set = bitsetCreateRange(maxElement - 70, maxElement);
    // maxElement is bit 63 of word maxElement / 64, so maxElement - 70 falls at bit 57 of the word
    // below, giving a two-word window.
    EXPECT_EQ(set->firstWord, maxElement / 64 - 1);
    EXPECT_EQ(set->endWord, maxElement / 64 + 1);
    EXPECT_EQ(set->memberCount, 71);
    // This leaves maxElement - 70 and maxElement, one member in each of the two words.
    bitsetRemoveRange(set, maxElement - 69, maxElement - 1);
    stdBitSet copy = bitsetCopy(set);
    EXPECT_EQ(set->endWord - set->firstWord, 2);   // trimmed: both end words hold members
    // With two members, the copy needs words of its own.
    EXPECT_NE(copy->words, set->words);
    EXPECT_TRUE(bitsetEqual(copy, set));
    bitsetDelete(copy);
    bitsetDelete(set);

    stdBitSet empty = bitsetCreate();
    stdBitSet seven = bitsetCreateSingleton(7);
    // One side is empty, so the union has one member and takes the shared word.
    stdBitSet both = bitsetUnion(empty, seven);
    EXPECT_EQ(both->words, &singletons[7]);
    bitsetDelete(both);

    set = bitsetCreate();
    // Mask 1 at base 10 is the single element 10, so the set takes table entry 10; mask 11, binary
    // 1011, then adds 11 and 13.
    bitsetInsertMask(set, 10, 1);
    EXPECT_EQ(set->words, &singletons[10]);
    bitsetInsertMask(set, 10, 11);
    EXPECT_EQ(members(set), (std::vector<int64_t>{10, 11, 13}));
    // A zero mask holds no elements, so the relation is 0.
    EXPECT_EQ(bitsetMaskRelation(set, 10, 0), 0);
    bitsetDelete(set);

    // Copies of fewer than two members share the source's words.
    copy = bitsetCopy(seven);
    EXPECT_EQ(copy->words, seven->words);
    bitsetDelete(copy);
    copy = bitsetCopy(empty);
    EXPECT_EQ(copy->words, nullptr);
    bitsetDelete(copy);
    bitsetDelete(empty);
    bitsetDelete(seven);
}

// Removing the member of a shared set never writes the table word, whatever
// the operation: the table is read-only memory.
TEST(BitSet, SharedWordIsNeverWritten) {
    // Each lambda removes 70 by another path: single, exact range, wide range, mask 0xFF at 64
    // covering 64..71, difference with 0..100, and intersection with 0..69, which lacks 70.
    const std::function<void(stdBitSet)> removals[] = {
        [](stdBitSet s) { bitsetRemove(s, 70); },
        [](stdBitSet s) { bitsetRemoveRange(s, 70, 70); },
        [](stdBitSet s) { bitsetRemoveRange(s, 0, 1000); },
        [](stdBitSet s) { bitsetRemoveMask(s, 64, 0xFF); },
        [](stdBitSet s) { stdBitSet o = bitsetCreateRange(0, 100); bitsetDifferenceInto(s, o); bitsetDelete(o); },
        [](stdBitSet s) { stdBitSet o = bitsetCreateRange(0, 69); bitsetIntersectInto(s, o); bitsetDelete(o); },
    };
    for (const auto &remove : removals) {
        stdBitSet set = bitsetCreateSingleton(70);
        remove(set);
        // Each path leaves an empty set with no words instead of clearing the shared word in
        // place.
        EXPECT_EQ(set->memberCount, 0);
        EXPECT_EQ(set->words, nullptr);
        bitsetDelete(set);
    }
    for (int i = 0; i < 64; i++) EXPECT_EQ(singletons[i], uint64_t{1} << i);
}

TEST(BitSet, RangesAndRelations) {
    stdBitSet set = setOf({0, 10});
    EXPECT_EQ(bitsetCountRange(set, 0, 1000), 2u);
    bitsetInsert(set, 64);
    // 64 starts word 1, so the count now spans two words.
    EXPECT_EQ(bitsetCountRange(set, 0, 1000), 3u);
    EXPECT_FALSE(bitsetAnyInRange(set, 200, 5000));
    bitsetDelete(set);

    set = setOf({2, 3, 4});
    struct { int32_t a, b; int relation; } cases[] = {
        {2, 4, 3}, {0, 10, 2}, {3, 3, 1}, {4, 9, 4}, {7, 9, 0}, {4, 2, 0}, {0, maxElement, 2},
    };
    for (const auto &c : cases) EXPECT_EQ(bitsetRangeRelation(set, c.a, c.b), c.relation) << c.a << "-" << c.b;
    bitsetDelete(set);

    // The size of [0, 2^31 - 1] does not fit 32 bits.
    set = bitsetCreateRange(maxElement - 1, maxElement);
    EXPECT_EQ(bitsetRangeRelation(set, 0, maxElement), 2);
    EXPECT_EQ(bitsetCountRange(set, 0, maxElement), 2u);
    // The run ends at maxElement + 1 = 2^31, which only the int64_t end can hold.
    EXPECT_EQ(runs(set), (std::vector<std::pair<int64_t, int64_t>>{{maxElement - 1, int64_t{maxElement} + 1}}));
    bitsetDelete(set);
}

// Empty sets hash to 0 whatever words they still hold, so that equal sets
// hash alike; a member hashes the same in any window.
TEST(BitSet, HashFollowsEquality) {
    stdBitSet empty = bitsetCreate();
    // 700 is in word 10, so the window is [0, 11), and it stays 11 words wide after every member
    // is removed.
    stdBitSet emptied = setOf({5, 700});
    bitsetRemove(emptied, 5);
    bitsetRemoveRange(emptied, 0, 1000);
    EXPECT_EQ(emptied->memberCount, 0);
    EXPECT_EQ(emptied->endWord, 11);
    EXPECT_TRUE(bitsetEqual(empty, emptied));
    EXPECT_EQ(bitsetHash(empty), 0u);
    EXPECT_EQ(bitsetHash(emptied), 0u);

    stdBitSet five = bitsetCreateSingleton(5);
    stdBitSet wide = setOf({5, 700});
    bitsetRemove(wide, 700);
    EXPECT_EQ(wide->endWord, 11);
    // 5 has the window [0, 1) in one set and [0, 11) in the other, so trailing zero words must not
    // change the hash.
    EXPECT_EQ(bitsetHash(five), bitsetHash(wide));
    EXPECT_EQ(bitsetHash(five), (0u * 31 * 31 * 31 * 31 + 32u * 31 * 31 * 31) % 65535);
    for (stdBitSet s : {empty, emptied, five, wide}) bitsetDelete(s);
}

// A set without words takes the other's window in a union, instead of one
// reaching down from word 0.
TEST(BitSet, UnionIntoEmptyKeepsTheOthersWindow) {
    stdBitSet set = bitsetCreate();
    stdBitSet high = bitsetCreateRange(maxElement - 200, maxElement);
    // Returns true because the empty set changed; it copies high's window and gets words of its
    // own, since high has 201 members.
    EXPECT_TRUE(bitsetUnionInto(set, high));
    EXPECT_EQ(set->firstWord, high->firstWord);
    EXPECT_EQ(set->endWord, high->endWord);
    EXPECT_NE(set->words, high->words);
    EXPECT_TRUE(bitsetEqual(set, high));
    bitsetDelete(high);
    bitsetDelete(set);
}

// Adding an element outside 0 to 2^31 - 1 is an assertion failure; queries
// and removals find no such members.
TEST(BitSet, ElementsOutsideTheDomain) {
    // Each lambda runs in a child because the assertion failure ends the process; the mask 0x7 at
    // maxElement - 1 reaches maxElement + 1.
    const std::function<void()> insertions[] = {
        [] { bitsetInsert(bitsetCreate(), -1); },
        [] { bitsetCreateSingleton(-64); },
        [] { bitsetInsertRange(bitsetCreate(), -3, 5); },
        [] { bitsetInsertMask(bitsetCreate(), maxElement - 1, 0x7); },
    };
    for (const auto &insert : insertions) {
        // Each child must print the range message and exit with status 1.
        qxetest::ChildResult child = qxetest::runInChild(insert);
        EXPECT_NE(child.err.find(": Bit set element out of range\n"), std::string::npos) << child.err;
        EXPECT_EQ(child.status, 1);
    }
    stdBitSet set = bitsetCreateRange(0, 3);
    EXPECT_FALSE(bitsetContains(set, -1));
    EXPECT_FALSE(bitsetRemove(set, -1));
    // The lower bound -100 is clipped to 0, so only 0 and 1 are counted.
    EXPECT_EQ(bitsetCountRange(set, -100, 1), 2u);
    bitsetRemoveRange(set, -100, 0);
    // The mask covers -2..1; 0 is already gone, so only 1 is removed, leaving {2, 3}.
    bitsetRemoveMask(set, -2, 0xF);
    EXPECT_EQ(members(set), (std::vector<int64_t>{2, 3}));
    bitsetDelete(set);
}

TEST(BitSet, PrintedForms) {
    // The cases cover empty, separate runs, ten and eleven members, word edges, and the top of the
    // domain.
    struct { const char *name; std::vector<std::pair<int32_t, int32_t>> ranges; } cases[] = {
        {"empty", {}},
        {"1-3 and 100-120", {{1, 3}, {100, 120}}},
        {"eleven members", {{0, 10}}},
        {"ten members", {{0, 9}}},
        {"63 and 128", {{63, 63}, {128, 128}}},
        {"62-65 across a word edge", {{62, 65}}},
        {"run to a word end", {{120, 127}}},
        {"200", {{200, 200}}},
        {"top of the domain", {{maxElement - 11, maxElement}}},
    };
    std::string out;
    for (const auto &c : cases) {
        stdBitSet set = bitsetCreate();
        for (const auto &r : c.ranges) bitsetInsertRange(set, r.first, r.second);
        out += std::string("== ") + c.name + "\nprint: ";
        out += capturedOutput([&](wtrWriter *w) { bitsetPrintLine(w, set); });
        out += "runs:";
        for (const auto &r : runs(set)) out += " [" + std::to_string(r.first) + ", " + std::to_string(r.second) + ")";
        out += "\n";
        // Words are dumped only for windows below word 10, which leaves out the top of the domain.
        if (set->endWord < 10) out += "words: " + capturedOutput([&](wtrWriter *w) { bitsetDumpWords(w, set); }) + "\n";
        bitsetDelete(set);
    }
    // The whole output for all the cases is compared with one golden file.
    EXPECT_TRUE(qxetest::matchesGolden("std/bitset-print.txt", out));
}

// Maps whose values are bit sets free every set with the map (the leak
// checker of the sanitizer build sees any that is left).
TEST(BitSet, MapsOfBitSets) {
    // The keys are small integers cast to Pointer, hashed and compared as integers.
    stdMap map = mapCreate(stdIntHash, stdIntEqual, 0);
    mapDefine(map, reinterpret_cast<Pointer>(1), bitsetCreateRange(0, 1000));
    mapDefine(map, reinterpret_cast<Pointer>(2), bitsetCreateSingleton(9));
    mapDefine(map, reinterpret_cast<Pointer>(3), bitsetCreate());
    // Frees every set and empties the map but keeps it usable, as the define after it shows.
    mapClearWithBitSets(map);
    EXPECT_EQ(mapSize(map), 0u);
    mapDefine(map, reinterpret_cast<Pointer>(4), bitsetCreateRange(5, 80));
    EXPECT_EQ(mapSize(map), 1u);
    // Frees the remaining set together with the map.
    mapDeleteWithBitSets(map);
}
