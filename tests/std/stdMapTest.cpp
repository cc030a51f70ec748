#include "stdMap.h"
#include "stdSet.h"

#include "stdMemSpace.h"
#include "stdStringBuffer.h"
#include "stdWriter.h"
#include "testSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

Pointer word(intptr_t n) { return reinterpret_cast<Pointer>(n); }
intptr_t number(Pointer p) { return reinterpret_cast<intptr_t>(p); }

uint32_t buckets(stdMap map) { return map->table.bucketMask + 1; }

std::string join(const std::vector<intptr_t> &items) {
    std::string text;
    for (intptr_t item : items) text += (text.empty() ? "" : " ") + std::to_string(item);
    return text;
}

void collectKey(Pointer key, Pointer, Pointer data) { static_cast<std::vector<intptr_t> *>(data)->push_back(number(key)); }

std::string traversal(stdMap map) {
    std::vector<intptr_t> keys;
    mapTraverse(map, collectKey, &keys);
    return join(keys);
}

std::string listed(stdList list) {
    std::vector<intptr_t> items;
    for (stdListNode *node = list; node; node = node->next) items.push_back(number(node->item));
    listDelete(list);
    return join(items);
}

// Runs a script of "+k" (define k), "-k" (remove k) and "+a..b" / "-a..b"
// (every k from a to b) on an int map.
void run(stdMap map, const std::string &script) {
    std::istringstream in(script);
    std::string step;
    while (in >> step) {
        bool define = step[0] == '+';
        size_t dots = step.find("..");
        long first = std::stol(step.substr(1, dots == std::string::npos ? std::string::npos : dots - 1));
        long last = dots == std::string::npos ? first : std::stol(step.substr(dots + 2));
        for (long k = first; k <= last; k++) {
            if (define) mapDefine(map, word(k), word(k));
            else mapRemove(map, word(k));
        }
    }
}

std::string range(long first, long last) {
    std::vector<intptr_t> items;
    for (long k = first; k <= last; k++) items.push_back(k);
    return join(items);
}

} // namespace

TEST(Map, CreationSizesBucketsAndClampsTheExpectedSize) {
    struct Case {
        int64_t expected;
        uint32_t buckets;
    };
    const Case cases[] = {
        {0, 1}, {1, 1}, {10, 16}, {50, 64}, {-5, 1}, {INT64_MIN, 1},
        // A 64-bit count that would wrap as an int, and absurd sizes, are capped.
        {(int64_t(1) << 32) + 3, 1u << 20}, {INT64_MAX, 1u << 20},
    };
    for (const Case &c : cases) {
        stdMap map = mapCreate(stdIntHash, stdIntEqual, c.expected);
        EXPECT_EQ(buckets(map), c.buckets) << c.expected;
        EXPECT_EQ(map->table.growThreshold, 4ull * c.buckets) << c.expected;
        mapDelete(map);
    }
}

TEST(Map, SlotOrderAfterScriptedDefinesAndRemovals) {
    struct Case {
        const char *script;
        std::string order;   // traversal; mapKeysToList gives the reverse
    };
    const Case cases[] = {
        {"+1 +2 +3", "1 2 3"},
        {"+1 +2 +3 -2 +4", "1 4 3"},
        {"+1 +2 +3 -1 -3 +4 +5", "4 2 5"},
        {"+1 +1 +2", "1 2"},
        {"+1 -7 +2", "1 2"},
        // The hint stays in word 1: its free slot 35 is taken before 5 in word 0.
        {"+0..40 -5 -35 +100 +101", range(0, 4) + " " + range(6, 34) + " 100 " + range(36, 40) + " 101"},
        // Word 1 full: the search wraps around to word 0.
        {"+0..63 -5 -40 +100 +101", range(0, 4) + " 101 " + range(6, 39) + " 100 " + range(41, 63)},
        // All removed: the hint's word is searched first, so slot 32 comes before 0.
        {"+0..40 -0..40 +7 +8", "7 8"},
        // Growth (to 2, 4, ... buckets) never moves a slot; the hint's word 3
        // still has room, so the slots freed in word 1 wait.
        {"+0..99 -50..59 +200..205", range(0, 49) + " " + range(60, 99) + " " + range(200, 205)},
        {"+0..127 -50..59 +200..205", range(0, 49) + " " + range(200, 205) + " " + range(60, 127)},
    };
    for (const Case &c : cases) {
        stdMap map = mapCreate(stdIntHash, stdIntEqual, 0);
        run(map, c.script);
        EXPECT_EQ(traversal(map), c.order) << c.script;
        std::istringstream in(c.order);
        std::vector<intptr_t> items;
        for (intptr_t k; in >> k;) items.insert(items.begin(), k);
        EXPECT_EQ(listed(mapKeysToList(map)), join(items)) << c.script;
        mapDelete(map);
    }
}

TEST(Map, RemovalsFreeSlotsThatTheHintFindsAgain) {
    stdMap map = mapCreate(stdIntHash, stdIntEqual, 0);
    run(map, "+0..40 -0..40 +7");
    // Slot 32 is the lowest free bit of the hint's word (word 1).
    EXPECT_EQ(map->table.entries[2 * 32], word(7));
    EXPECT_EQ(map->table.bitmap[1], 1u);
    EXPECT_EQ(map->table.bitmap[0], 0u);
    mapDelete(map);
}

TEST(Map, GrowthPointsAndStorageDoubling) {
    stdMap map = mapCreate(stdIntHash, stdIntEqual, 1);
    run(map, "+1..4");
    EXPECT_EQ(buckets(map), 1u);
    run(map, "+5");
    EXPECT_EQ(buckets(map), 2u);
    EXPECT_EQ(map->table.growThreshold, 8u);
    run(map, "+6..8");
    EXPECT_EQ(buckets(map), 2u);
    run(map, "+9");
    EXPECT_EQ(buckets(map), 4u);

    stdMap wide = mapCreate(stdIntHash, stdIntEqual, 1000);
    run(wide, "+0..31");
    EXPECT_EQ(wide->table.bitmapWords, 1u);
    EXPECT_EQ(wide->table.entryCapacity, 32u);
    run(wide, "+32");
    EXPECT_EQ(wide->table.bitmapWords, 2u);
    EXPECT_EQ(wide->table.entryCapacity, 64u);
    EXPECT_EQ(wide->table.entries[2 * 32], word(32));
    mapDelete(wide);
    mapDelete(map);
}

TEST(Map, IndexListsKeepJoinOrderMoveTheLastIntoAHoleAndSortOnGrowth) {
    stdMap map = mapCreateWithData(
        [](Pointer, Pointer) -> uint32_t { return 7; },
        [](Pointer a, Pointer b, Pointer) -> Bool { return a == b; }, 4, word(1));
    run(map, "+10 +11 +12 +13");
    const uint32_t *list = map->table.buckets[7 & map->table.bucketMask];
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(std::vector<uint32_t>(list, list + 6), (std::vector<uint32_t>{4, 0, 1, 2, 3, stdHashNoSlot}));
    run(map, "-11");
    list = map->table.buckets[7 & map->table.bucketMask];
    EXPECT_EQ(std::vector<uint32_t>(list + 1, list + 5), (std::vector<uint32_t>{0, 3, 2, stdHashNoSlot}));
    run(map, "+14");   // takes slot 1 again, appended at the end
    list = map->table.buckets[7 & map->table.bucketMask];
    EXPECT_EQ(std::vector<uint32_t>(list + 1, list + 6), (std::vector<uint32_t>{0, 3, 2, 1, stdHashNoSlot}));
    run(map, "+15..30");   // past 16 entries: rebuilt in ascending slot order
    EXPECT_EQ(buckets(map), 8u);
    list = map->table.buckets[7];
    EXPECT_EQ(list[0], 32u);
    for (uint32_t i = 0; i < 20; i++) EXPECT_EQ(list[1 + i], i);
    EXPECT_EQ(list[21], stdHashNoSlot);
    run(map, "-10 -12 -14..30");
    EXPECT_EQ(map->table.buckets[7][1], 3u);
    run(map, "-13");
    EXPECT_EQ(map->table.buckets[7], nullptr);
    mapDelete(map);
}

TEST(Map, DefineKeepsTheStoredKeyAndContentHash) {
    char first[] = "key";
    char second[] = "key";
    stdMap map = mapCreate(stdStringHash, stdStringEqual, 0);
    EXPECT_EQ(mapDefine(map, first, word(1)), nullptr);
    uint32_t hash = mapHash(map);
    EXPECT_EQ(hash, stdStringHash(first));
    EXPECT_EQ(mapDefine(map, second, word(2)), word(1));
    EXPECT_EQ(mapSize(map), 1u);
    EXPECT_EQ(mapHash(map), hash);
    EXPECT_EQ(mapStoredKey(map, second), static_cast<Pointer>(first));
    Pointer key = second;
    EXPECT_EQ(mapLookupWithKey(map, &key), word(2));
    EXPECT_EQ(key, static_cast<Pointer>(first));
    EXPECT_EQ(mapRemove(map, second), word(2));
    EXPECT_EQ(mapHash(map), 0u);
    mapDelete(map);

    stdMap ints = mapCreate(stdIntHash, stdIntEqual, 0);
    run(ints, "+1 +3");
    EXPECT_EQ(mapHash(ints), 2u);
    mapDelete(ints);
}

// Keys of the inline kinds that hash alike but differ as words (the int kind
// hashes the low 32 bits, the pointer kind ignores the low 5 bits). Six of
// them share one index list, so probes meet several equal hashes, some past
// the first four positions of the list.
TEST(Map, InlineKindsCompareWholeKeyWordsAmongEqualHashes) {
    struct Kind {
        stdHashFunc hash;
        stdEqualFunc equal;
        intptr_t first, step;
    };
    for (Kind kind : {Kind{stdIntHash, stdIntEqual, 7, intptr_t(1) << 32}, Kind{stdPointerHash, stdPointerEqual, 0x1000, 1}}) {
        auto key = [&](int i) { return word(kind.first + i * kind.step); };
        stdMap map = mapCreate(kind.hash, kind.equal, 1);
        for (int i = 0; i < 6; i++) EXPECT_EQ(mapDefine(map, key(i), word(i + 1)), nullptr);
        for (int i = 0; i < 6; i++) EXPECT_EQ(mapLookup(map, key(i)), word(i + 1)) << i;
        EXPECT_FALSE(mapContains(map, key(6)));
        EXPECT_EQ(mapRemove(map, key(1)), word(2));
        EXPECT_FALSE(mapContains(map, key(1)));
        for (int i : {0, 2, 3, 4, 5}) EXPECT_EQ(mapLookup(map, key(i)), word(i + 1)) << i;
        EXPECT_EQ(mapDefine(map, key(5), word(9)), word(6));
        EXPECT_EQ(mapSize(map), 5u);
        mapDelete(map);
    }
}

// The shortest index lists (room for one, two and four slot numbers) are
// probed four positions at a time: the words past the terminator must read
// as no slot, and the hashes must have room for the whole group. Under the
// sanitizer a probe that takes a stray word for a slot number reads past the
// entries, and one without that room reads past the list.
TEST(Map, ProbesOfTheShortestIndexListsFindNoStraySlot) {
    for (intptr_t n = 1; n <= 3; n++) {
        stdMap map = mapCreate(stdIntHash, stdIntEqual, 1);   // one bucket
        run(map, "+1.." + std::to_string(n));
        for (intptr_t k = 0; k <= n + 1; k++) {
            EXPECT_EQ(mapLookup(map, word(k)), k >= 1 && k <= n ? word(k) : nullptr) << n << " keys, key " << k;
        }
        EXPECT_EQ(mapRemove(map, word(0)), nullptr);
        EXPECT_EQ(mapSize(map), uint64_t(n));
        mapDelete(map);
    }
}

TEST(Map, AbsentKeysNullValuesAndOutParameters) {
    stdMap map = mapCreate(stdPointerHash, stdPointerEqual, 0);
    int a, b;
    mapDefine(map, &a, nullptr);
    EXPECT_EQ(mapLookup(map, &a), nullptr);
    EXPECT_TRUE(mapContains(map, &a));
    EXPECT_FALSE(mapContains(map, &b));
    EXPECT_EQ(mapLookupDefault(map, &b, word(9)), word(9));
    EXPECT_EQ(mapLookupDefault(map, &a, word(9)), nullptr);

    Pointer key = &b;
    EXPECT_EQ(mapLookupWithKey(map, &key), nullptr);
    EXPECT_EQ(key, static_cast<Pointer>(&b));
    EXPECT_EQ(mapRemoveWithKey(map, &key), nullptr);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(mapRemove(map, &b), nullptr);
    EXPECT_EQ(mapSize(map), 1u);

    key = &a;
    mapDefine(map, &a, word(5));
    EXPECT_EQ(mapRemoveWithKey(map, &key), word(5));
    EXPECT_EQ(key, static_cast<Pointer>(&a));
    EXPECT_EQ(mapAnyKey(map), nullptr);
    mapDelete(map);
}

TEST(Map, Equality) {
    static int calls;
    auto valueEqual = [](Pointer x, Pointer y) -> Bool {
        calls++;
        return x == y;
    };
    stdMap a = mapCreate(stdIntHash, stdIntEqual, 0);
    stdMap b = mapCreate(stdIntHash, stdIntEqual, 64);
    run(a, "+1..20");
    calls = 0;
    EXPECT_TRUE(mapEqual(a, a, valueEqual));
    EXPECT_FALSE(mapEqual(a, b, valueEqual));
    EXPECT_EQ(calls, 0);
    for (int k = 20; k >= 1; k--) mapDefine(b, word(k), word(k));
    EXPECT_TRUE(mapEqual(a, b, valueEqual));
    EXPECT_EQ(calls, 20);
    mapDefine(b, word(3), word(33));
    EXPECT_FALSE(mapEqual(a, b, valueEqual));
    mapDelete(a);
    mapDelete(b);
}

TEST(Map, ClearKeepsBucketsAndStartsAgainAtSlotZero) {
    stdMap map = mapCreate(stdIntHash, stdIntEqual, 0);
    EXPECT_FALSE(mapClear(map));
    run(map, "+0..99");
    uint32_t before = buckets(map);
    EXPECT_TRUE(mapClear(map));
    EXPECT_EQ(mapSize(map), 0u);
    EXPECT_EQ(mapHash(map), 0u);
    EXPECT_EQ(buckets(map), before);
    EXPECT_EQ(map->table.entryCapacity, 1u);
    EXPECT_EQ(map->table.bitmapWords, 1u);
    run(map, "+5 +6");
    EXPECT_EQ(map->table.entries[0], word(5));
    EXPECT_EQ(traversal(map), "5 6");
    mapDelete(map);
}

TEST(Map, IteratorWalksSlotsInUse) {
    stdMap map = mapCreate(stdIntHash, stdIntEqual, 0);
    EXPECT_EQ(mapIteratorCreate(map), nullptr);
    run(map, "+0..41 -0..39");
    std::vector<intptr_t> seen;
    for (stdMapIterator *it = mapIteratorCreate(map); !mapIteratorDone(&it); mapIteratorNext(it)) {
        seen.push_back(number(mapIteratorKey(it)));
        EXPECT_EQ(mapIteratorValue(it), mapIteratorKey(it));
    }
    EXPECT_EQ(join(seen), "40 41");
    stdMapIterator *none = nullptr;
    EXPECT_TRUE(mapIteratorDone(&none));
    EXPECT_EQ(mapIteratorNext(nullptr), nullptr);
    EXPECT_EQ(mapIteratorKey(nullptr), nullptr);
    mapDelete(map);
}

// Defines and removals inside the callback: a removal in a word not yet
// reached hides the entry; a slot of the current word still to come is
// visited with what it holds at that moment; entries added in later words are
// visited. The defines move the entry array and bitmap many times over.
TEST(Map, TraversalSurvivesMutationByTheCallback) {
    struct State {
        stdMap map;
        std::vector<intptr_t> seen;
    } state{mapCreate(stdIntHash, stdIntEqual, 0), {}};
    run(state.map, "+0..63");
    mapTraverse(state.map, [](Pointer key, Pointer value, Pointer data) {
        State *s = static_cast<State *>(data);
        EXPECT_EQ(key, value);
        s->seen.push_back(number(key));
        if (number(key) == 0) {
            mapRemove(s->map, word(5));
            mapRemove(s->map, word(40));
            for (int k = 1000; k < 1100; k++) mapDefine(s->map, word(k), word(k));
        }
    }, &state);
    // 1000 takes slot 40 (the hint's word), 1001 slot 5 after wrapping, and
    // the rest slots 64 onwards.
    EXPECT_EQ(join(state.seen), range(0, 4) + " 1001 " + range(6, 39) + " 1000 " + range(41, 63) + " " + range(1002, 1099));
    EXPECT_EQ(mapSize(state.map), 162u);
    mapDelete(state.map);
}

TEST(Map, CopiesConversionsAndInverse) {
    stdMap map = mapCreate(stdIntHash, stdIntEqual, 10);
    for (int k = 1; k <= 3; k++) mapDefine(map, word(k), word(10 * k));
    run(map, "-2");
    mapDefine(map, word(4), word(10));

    stdMap copy = mapCopy(map);
    EXPECT_EQ(traversal(copy), "1 4 3");
    EXPECT_EQ(buckets(copy), buckets(map));
    EXPECT_EQ(copy->table.flags, map->table.flags);

    stdMap inverse = mapCopyEmpty(map);
    mapTraverse(map, [](Pointer k, Pointer v, Pointer m) { mapDefineInverseTo(k, v, static_cast<stdMap>(m)); }, inverse);
    EXPECT_EQ(traversal(inverse), "10 30");      // 10 -> 1, then 10 -> 4 replaces the value
    EXPECT_EQ(mapLookup(inverse, word(10)), word(4));

    EXPECT_EQ(listed(mapValuesToList(map)), "30 10 10");
    stdList pairs = mapPairsToList(map);
    ASSERT_EQ(listSize(pairs), 3u);
    stdList last = static_cast<stdList>(pairs->item);
    EXPECT_EQ(listSize(last), 2u);
    EXPECT_EQ(listItemAt(last, 0), word(3));
    EXPECT_EQ(listItemAt(last, 1), word(30));
    listTraverse(pairs, [](Pointer pair, Pointer) { listDelete(static_cast<stdList>(pair)); }, nullptr);
    listDelete(pairs);
    stdMap empty = mapCopyEmpty(map);
    EXPECT_EQ(mapKeysToList(empty), nullptr);
    mapDelete(empty);

    stdSet keys = mapKeysToSet(map);
    EXPECT_EQ(setSize(keys), 3u);
    EXPECT_EQ(keys->table.bucketMask, map->table.bucketMask);
    stdSet values = mapValuesToSet(map, stdIntHash, stdIntEqual);
    EXPECT_EQ(listed(setToList(values)), "30 10");
    mapDefineAll(inverse, keys, word(0));
    EXPECT_EQ(traversal(inverse), "10 30 1 4 3");

    stdHashParameters parameters;
    mapGetParameters(map, &parameters);
    EXPECT_EQ(parameters.hash, stdIntHash);
    EXPECT_EQ(parameters.buckets, 16u);
    EXPECT_EQ(parameters.data, nullptr);
    setDelete(keys);
    setDelete(values);
    mapDelete(inverse);
    mapDelete(copy);
    mapDelete(map);
}

TEST(Map, PrintStatistics) {
    stdStringBuffer *buffer = strbufCreate(128);
    wtrWriter writer{wtrStringBufferKind, nullptr, nullptr, nullptr, buffer};
    stdMap map = mapCreate(stdIntHash, stdIntEqual, 4);
    mapPrintStatistics(&writer, map);
    for (intptr_t k : {1, 5, 9, 2, 7}) mapDefine(map, word(k), word(10 * k));
    mapPrintStatistics(&writer, map);
    stdSet set = mapKeysToSet(map);
    setPrintStatistics(&writer, set);
    char *text = strbufFinish(buffer);
    EXPECT_TRUE(qxetest::matchesGolden("std/map-statistics.txt", text));
    memspFree(text);
    setDelete(set);
    mapDelete(map);
}

TEST(Map, DataFunctionsWithoutDataAreAnAssertionFailure) {
    qxetest::ChildResult child = qxetest::runInChild([] {
        mapCreateWithData([](Pointer, Pointer) -> uint32_t { return 0; },
                          [](Pointer, Pointer, Pointer) -> Bool { return True; }, 1, nullptr);
    });
    EXPECT_EQ(child.status, 1);
    EXPECT_NE(child.err.find("Assertion failure at "), std::string::npos) << child.err;
    EXPECT_NE(child.err.find(": A map or set with data functions needs its data\n"), std::string::npos) << child.err;
}

namespace {

// Checks the table's invariants: the bitmap counts the entries, every slot in
// use is listed exactly once, in the list of its own bucket, and the content
// hash is the XOR of the keys' hashes.
void checkInvariants(const stdHashTable &t, uint32_t (*hash)(Pointer)) {
    uint64_t inUse = 0;
    uint32_t contentHash = 0;
    std::vector<int> listed(size_t(t.bitmapWords) * 32, 0);
    for (uint64_t b = 0; b <= t.bucketMask; b++) {
        const uint32_t *list = t.buckets[b];
        if (!list) continue;
        uint32_t n = 0;
        for (; list[1 + n] != stdHashNoSlot; n++) {
            uint32_t slot = list[1 + n];
            ASSERT_LT(slot, listed.size());
            listed[slot]++;
            ASSERT_EQ(hash(t.entries[2 * uint64_t(slot)]) & t.bucketMask, b);
        }
        ASSERT_GT(n, 0u);
        ASSERT_LE(n, list[0]);
    }
    for (uint32_t slot = 0; slot < listed.size(); slot++) {
        bool used = (t.bitmap[slot / 32] >> (slot % 32)) & 1;
        ASSERT_EQ(listed[slot], used ? 1 : 0) << slot;
        if (used) {
            inUse++;
            contentHash ^= hash(t.entries[2 * uint64_t(slot)]);
        }
    }
    ASSERT_EQ(inUse, t.count);
    ASSERT_EQ(contentHash, t.contentHash);
    ASSERT_LE(t.count, t.growThreshold);
}

} // namespace

// Random defines and removals against a standard map, with every key in one
// bucket chain (a constant hash) and with the inline int kind.
TEST(Map, RandomOperationsKeepContentsAndInvariants) {
    static auto fewHashes = [](Pointer key) -> uint32_t { return uint32_t(number(key) % 3); };
    static auto equal = [](Pointer a, Pointer b) -> Bool { return a == b; };
    struct Kind {
        uint32_t (*hash)(Pointer);
        Bool (*equal)(Pointer, Pointer);
    };
    for (Kind kind : {Kind{stdIntHash, stdIntEqual}, Kind{+fewHashes, +equal}}) {
        stdMap map = mapCreate(kind.hash, kind.equal, 0);
        std::unordered_map<intptr_t, intptr_t> reference;
        uint64_t state = 88172645463325252ull;
        for (int step = 0; step < 4000; step++) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            intptr_t key = intptr_t(state % 500);
            if (state % 7 < 4) {
                auto old = reference.find(key);
                Pointer expected = old == reference.end() ? nullptr : word(old->second);
                ASSERT_EQ(mapDefine(map, word(key), word(step + 1)), expected);
                reference[key] = step + 1;
            } else {
                auto old = reference.find(key);
                Pointer expected = old == reference.end() ? nullptr : word(old->second);
                ASSERT_EQ(mapRemove(map, word(key)), expected);
                reference.erase(key);
            }
            if (step % 97 == 0) checkInvariants(map->table, kind.hash);
        }
        checkInvariants(map->table, kind.hash);
        ASSERT_EQ(mapSize(map), reference.size());
        for (const auto &entry : reference) ASSERT_EQ(mapLookup(map, word(entry.first)), word(entry.second));
        mapDelete(map);
    }
}
