/*
 * Tests the hash set built on the shared table, whose elements are pointer-sized values compared
 * by the hash and equality functions given to setCreate. Helpers build integer sets and render
 * lists and slot-order traversals as text. The tests check relations between sets, the return
 * values of insert and remove, slot reuse driven by the table's slotHint and bitmap, set algebra
 * both into new sets and in place, traversal while the set changes, and the iterator. Several
 * checks read table fields directly, so they pin the slot layout as well as the contents.
 */
#include "stdSet.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Integers are stored directly as pointer values, so 0 becomes a null-pointer element.
Pointer word(intptr_t n) { return reinterpret_cast<Pointer>(n); }

stdSet ints(std::initializer_list<intptr_t> elements) {
    stdSet set = setCreate(stdIntHash, stdIntEqual, 0);
    for (intptr_t e : elements) setInsert(set, word(e));
    return set;
}

// Frees the list after reading it, so each setToList result is consumed once.
std::string listed(stdList list) {
    std::string text;
    for (stdListNode *node = list; node; node = node->next)
        text += (text.empty() ? "" : " ") + std::to_string(reinterpret_cast<intptr_t>(node->item));
    listDelete(list);
    return text;
}

// Elements in slot order.
std::string elements(stdSet set) {
    std::vector<intptr_t> seen;
    setTraverse(set, [](Pointer e, Pointer data) {
        static_cast<std::vector<intptr_t> *>(data)->push_back(reinterpret_cast<intptr_t>(e));
    }, &seen);
    std::string text;
    for (intptr_t e : seen) text += (text.empty() ? "" : " ") + std::to_string(e);
    return text;
}

} // namespace

TEST(Set, CompareSubsetAndEquality) {
    struct Case {
        std::initializer_list<intptr_t> a, b;
        setRelation relation;
        bool subset, equal, overlaps;
        uint64_t common;
    };
    // Two empty sets are disjoint, yet each is a subset of and equal to the other; {} against {1}
    // is likewise disjoint but a subset.
    const Case cases[] = {
        {{}, {}, DisjointRelation, true, true, false, 0},
        {{1, 2}, {1, 2}, EqualRelation, true, true, true, 2},
        {{1, 2}, {2, 1}, EqualRelation, true, true, true, 2},
        {{1, 2, 3}, {1, 2}, SupersetRelation, false, false, true, 2},
        {{1}, {1, 2}, SubsetRelation, true, false, true, 1},
        {{1, 2}, {2, 3}, OverlapRelation, false, false, true, 1},
        {{1}, {}, DisjointRelation, false, false, false, 0},
        {{}, {1}, DisjointRelation, true, false, false, 0},
        {{1, 2}, {1, 3}, OverlapRelation, false, false, true, 1},
        {{0, 5}, {0}, SupersetRelation, false, false, true, 1},   // 0 is an element like any other
    };
    for (const Case &c : cases) {
        stdSet a = ints(c.a), b = ints(c.b);
        std::string label = elements(a) + " / " + elements(b);
        EXPECT_EQ(setCompare(a, b), c.relation) << label;
        EXPECT_EQ(setIsSubset(a, b), c.subset) << label;
        EXPECT_EQ(setEqual(a, b), c.equal) << label;
        EXPECT_EQ(setOverlaps(a, b), c.overlaps) << label;
        EXPECT_EQ(setCommonCount(a, b), c.common) << label;
        EXPECT_TRUE(setIsSubset(a, a));
        EXPECT_TRUE(setEqual(b, b));
        setDelete(a);
        setDelete(b);
    }
}

TEST(Set, InsertReturnsTheReplacedElementAndListsReverseSlotOrder) {
    stdSet set = setCreate(stdIntHash, stdIntEqual, 50);
    EXPECT_TRUE(setIsEmpty(set));
    EXPECT_EQ(setToList(set), nullptr);
    EXPECT_EQ(setAnyElement(set), nullptr);
    EXPECT_EQ(setInsert(set, word(2)), nullptr);
    EXPECT_EQ(setInsert(set, word(6)), nullptr);
    EXPECT_EQ(setInsert(set, word(4)), nullptr);
    // Inserting an equal element returns the one it replaces, here the same value 2, and the size
    // stays 3.
    EXPECT_EQ(setInsert(set, word(2)), word(2));
    EXPECT_EQ(setSize(set), 3u);
    // setToList yields the reverse of slot order 2 6 4, while setAnyElement returns the first
    // slot's 2.
    EXPECT_EQ(listed(setToList(set)), "4 6 2");
    EXPECT_EQ(setAnyElement(set), word(2));
    setDelete(set);

    char first[] = "x";
    char second[] = "x";
    stdSet strings = setCreate(stdStringHash, stdStringEqual, 0);
    setInsert(strings, first);
    uint32_t hash = setHash(strings);
    // The equal string replaces the stored one: insert returns the old pointer first, and a lookup
    // by first then finds second. The set hash is unchanged because the elements are equal.
    EXPECT_EQ(setInsert(strings, second), static_cast<Pointer>(first));
    EXPECT_EQ(setLookup(strings, first), static_cast<Pointer>(second));
    EXPECT_EQ(setHash(strings), hash);
    EXPECT_EQ(setRemove(strings, first), static_cast<Pointer>(second));
    EXPECT_EQ(setRemove(strings, first), nullptr);
    // Once the last element is gone the set hash is 0, and the second remove found nothing and
    // returned nullptr.
    EXPECT_EQ(setHash(strings), 0u);
    setDelete(strings);

    int object;
    stdSet pointers = setCreate(stdPointerHash, stdPointerEqual, 50);
    EXPECT_EQ(setInsert(pointers, &object), nullptr);
    EXPECT_EQ(setInsert(pointers, &object), static_cast<Pointer>(&object));
    EXPECT_EQ(setSize(pointers), 1u);
    EXPECT_EQ(pointers->table.flags, 1 << 4);
    setDelete(pointers);
}

TEST(Set, SlotReuseAfterRemovingEverything) {
    stdSet set = setCreate(stdIntHash, stdIntEqual, 0);
    for (intptr_t e = 0; e <= 40; e++) setInsert(set, word(e));
    // Elements 0 to 40 fill slots 0 to 40, leaving the hint at bitmap word 1, which covers slots
    // 32 to 63.
    EXPECT_EQ(set->table.slotHint, 1u);
    for (intptr_t e = 0; e <= 40; e++) setRemove(set, word(e));
    EXPECT_TRUE(setIsEmpty(set));
    setInsert(set, word(99));
    // The hint survives the removals, so the next insert takes the first free slot of word 1, slot
    // 32, bit 0 of bitmap[1].
    EXPECT_EQ(set->table.bitmap[1], 1u);   // slot 32, not slot 0
    EXPECT_EQ(set->table.entries[32], word(99));
    // setClear reports whether it removed anything: true with one element, false when already
    // empty.
    EXPECT_TRUE(setClear(set));
    EXPECT_FALSE(setClear(set));
    setDelete(set);
}

TEST(Set, AlgebraInPlaceAndAsNewSets) {
    stdSet a = ints({1, 2, 3, 4});
    stdSet b = ints({3, 4, 5});
    stdSet empty = ints({});

    stdSet u = setUnion(a, b);
    EXPECT_EQ(elements(u), "1 2 3 4 5");
    stdSet i = setIntersection(a, b);
    EXPECT_EQ(elements(i), "3 4");
    stdSet d = setDifference(a, b);
    EXPECT_EQ(elements(d), "1 2");
    stdSet self = setDifference(a, a);
    EXPECT_TRUE(setIsEmpty(self));
    stdSet none = setIntersection(a, empty);
    EXPECT_TRUE(setIsEmpty(none));
    stdSet copy = setUnion(a, empty);
    EXPECT_TRUE(setEqual(copy, a));
    // A union with an empty set keeps a's bucket count.
    EXPECT_EQ(copy->table.bucketMask, a->table.bucketMask);
    for (stdSet s : {u, i, d, self, none, copy}) setDelete(s);

    stdSet c = setCopy(a);
    // The in-place calls return true only when they change c. Inserting nothing new, removing
    // absent elements or retaining a superset all return false.
    EXPECT_FALSE(setInsertAll(c, empty));
    stdSet some = ints({2, 3});
    EXPECT_FALSE(setInsertAll(c, some));
    EXPECT_TRUE(setInsertAll(c, b));
    EXPECT_EQ(elements(c), "1 2 3 4 5");
    stdSet other = ints({7, 8});
    EXPECT_FALSE(setRemoveAll(c, other));
    EXPECT_TRUE(setRemoveAll(c, some));
    // Removing 2 and 3 from 1 2 3 4 5 leaves 1 4 5 in slot order; retaining b then drops 1.
    EXPECT_EQ(elements(c), "1 4 5");
    stdSet wide = ints({0, 1, 4, 5, 9});
    EXPECT_FALSE(setRetainAll(c, wide));
    EXPECT_TRUE(setRetainAll(c, b));
    EXPECT_EQ(elements(c), "4 5");
    EXPECT_FALSE(setRetainAll(empty, b));
    for (stdSet s : {a, b, c, some, other, wide, empty}) setDelete(s);
}

TEST(Set, TraversalWithRemovalsAndInsertions) {
    struct State {
        stdSet set;
        std::vector<intptr_t> seen;
    } state{setCreate(stdIntHash, stdIntEqual, 0), {}};
    for (intptr_t e = 0; e < 40; e++) setInsert(state.set, word(e));
    // The callback removes each element as it is visited, so the set ends empty, and elements
    // inserted ahead of the cursor are visited too.
    setTraverse(state.set, [](Pointer e, Pointer data) {
        State *s = static_cast<State *>(data);
        intptr_t n = reinterpret_cast<intptr_t>(e);
        s->seen.push_back(n);
        setRemove(s->set, e);                       // the current element
        if (n == 1) setRemove(s->set, word(35));    // a later word: not visited
        if (n < 3) setInsert(s->set, word(1000 + n));
    }, &state);
    std::string seen;
    for (intptr_t n : state.seen) seen += std::to_string(n) + " ";
    std::string expected;
    // 1000 takes slot 40 (hint word 1); 1001 slot 35; 1002 slot 41.
    for (intptr_t n = 0; n < 40; n++) {
        if (n == 35) expected += "1001 ";
        else expected += std::to_string(n) + " ";
    }
    // 35 was removed before it was reached, so its slot yields 1001 instead, and 1000 and 1002 sit
    // past the original 40 slots and come last.
    expected += "1000 1002 ";
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(setIsEmpty(state.set));
    setDelete(state.set);
}

TEST(Set, Iterator) {
    stdSet set = ints({5, 6});
    std::string seen;
    for (stdMapIterator *it = setIteratorCreate(set); !setIteratorDone(&it); setIteratorNext(it))
        seen += std::to_string(reinterpret_cast<intptr_t>(setIteratorElement(it))) + " ";
    EXPECT_EQ(seen, "5 6 ");
    stdSet empty = ints({});
    // An empty set yields no iterator at all.
    EXPECT_EQ(setIteratorCreate(empty), nullptr);
    setDelete(empty);
    setDelete(set);
}
