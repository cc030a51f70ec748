/*
 * Tests the singly linked stdList: building it, sorting with the four sort forms, finding and
 * removing items, comparing and hashing lists, traversing them, printing them and turning them
 * into a set. Items are small integers kept in the node's item word, so make and contents convert
 * between vectors and lists without allocating any items. Lists are freed with listDelete. Where
 * nodes are shared, or are freed by a callback, the test frees only the nodes that nothing else
 * frees.
 */
#include "stdList.h"
#include "stdMemSpace.h"
#include "stdSet.h"
#include "stdStringBuffer.h"
#include "stdWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

// Items are small integers carried in the item word.
Pointer item(intptr_t n) { return reinterpret_cast<Pointer>(n); }
intptr_t number(Pointer p) { return reinterpret_cast<intptr_t>(p); }

// Pushes from the back, so the list reads in the vector's order; an empty vector gives null.
stdList make(std::vector<intptr_t> items) {
    stdList list = nullptr;
    for (auto it = items.rbegin(); it != items.rend(); ++it) listPush(item(*it), &list);
    return list;
}

std::vector<intptr_t> contents(stdList list) {
    std::vector<intptr_t> items;
    for (; list; list = list->next) items.push_back(number(list->item));
    return items;
}

Bool lessEqual(Pointer a, Pointer b) { return number(a) <= number(b); }
// Used as an order, greater sorts high to low.
Bool greater(Pointer a, Pointer b) { return number(a) > number(b); }
// Orders by tens only, so 11, 12 and 13 are equal.
Bool tensLessEqual(Pointer a, Pointer b) { return number(a) / 10 <= number(b) / 10; }
// The strict form: 11, 12 and 13 are never less than one another.
Bool tensLess(Pointer a, Pointer b) { return number(a) / 10 < number(b) / 10; }
// Gives the tens order when data is non-null and its negation when it is null; the test passes
// item(1), so it acts as tensLessEqual.
Bool tensLessEqualData(Pointer a, Pointer b, Pointer data) { return tensLessEqual(a, b) == (data != nullptr); }
Bool tensNodesLessEqual(stdListNode *a, stdListNode *b) { return tensLessEqual(a->item, b->item); }
Bool tensNodesLessData(stdListNode *a, stdListNode *b, Pointer) { return tensLess(a->item, b->item); }
Bool sameNumber(Pointer a, Pointer b) { return a == b; }
// Multiplies by an odd constant, so different small numbers get different hashes.
uint32_t numberHash(Pointer a) { return static_cast<uint32_t>(number(a)) * 2654435761u; }

} // namespace

TEST(ListSort, OrderOfEqualItems) {
    struct Case {
        std::vector<intptr_t> input;
        stdLessEqualFunc order;
        std::vector<intptr_t> sorted;
    };
    // Equal items do not keep their input order. Under tensLessEqual, 11 12 13 comes out as 12 13
    // 11, while under tensLess it comes out as 11 13 12, so the result depends on whether the
    // function holds for equal items.
    const Case cases[] = {
        {{3, 1, 2, 1}, lessEqual, {1, 1, 2, 3}},
        {{2, 6, 4}, greater, {6, 4, 2}},
        {{11, 12, 13}, tensLessEqual, {12, 13, 11}},
        {{11, 12, 13}, tensLess, {11, 13, 12}},
        {{}, lessEqual, {}},
        {{5}, lessEqual, {5}},
        {{21, 11, 22, 12, 23, 13, 1}, tensLessEqual, {1, 12, 11, 13, 22, 21, 23}},
    };
    for (const Case &c : cases) {
        stdList list = make(c.input);
        listSort(&list, c.order);
        EXPECT_EQ(contents(list), c.sorted);
        listDelete(list);
    }
}

// The data and node forms give the same orders as listSort with the matching function: 12 13 11
// for the <= forms and 11 13 12 for the strict one.
TEST(ListSort, VariantsShareTheOrder) {
    stdList list = make({11, 12, 13});
    listSortWithData(&list, tensLessEqualData, item(1));
    EXPECT_EQ(contents(list), (std::vector<intptr_t>{12, 13, 11}));
    listDelete(list);
    list = make({11, 12, 13});
    listSortNodes(&list, tensNodesLessEqual);
    EXPECT_EQ(contents(list), (std::vector<intptr_t>{12, 13, 11}));
    listDelete(list);
    list = make({11, 12, 13});
    listSortNodesWithData(&list, tensNodesLessData, nullptr);
    EXPECT_EQ(contents(list), (std::vector<intptr_t>{11, 13, 12}));
    listDelete(list);
}

TEST(List, BuildingAndTakingApart) {
    stdList list = nullptr;
    for (intptr_t n : {1, 2, 3}) listPush(item(n), &list);
    EXPECT_EQ(contents(list), (std::vector<intptr_t>{3, 2, 1}));
    EXPECT_EQ(number(listPop(&list)), 3);
    // listCons puts a new node in front of list and leaves list unchanged, so list becomes the
    // tail of longer.
    stdList longer = listCons(item(9), list);
    EXPECT_EQ(contents(longer), (std::vector<intptr_t>{9, 2, 1}));
    EXPECT_EQ(contents(list), (std::vector<intptr_t>{2, 1}));
    memspFree(longer);   // only the new node; the rest is still list
    EXPECT_EQ(listPop(&list), item(2));
    EXPECT_EQ(listPop(&list), item(1));
    // Popping an empty list returns null and leaves the list null.
    EXPECT_EQ(listPop(&list), nullptr);
    EXPECT_EQ(list, nullptr);

    stdList ab = make({1, 2}), c = make({3});
    stdListNode *cNode = c;
    // listConcat links c's first node after ab's last node without copying and returns ab; if one
    // side is null, it returns the other side.
    stdList abc = listConcat(ab, c);
    EXPECT_EQ(abc, ab);
    EXPECT_EQ(abc->next->next, cNode);
    EXPECT_EQ(listConcat(nullptr, abc), abc);
    EXPECT_EQ(listConcat(abc, nullptr), abc);

    // listCopy makes new nodes holding the same items; listReverse turns them around and returns
    // the new head, or null for null.
    stdList copy = listCopy(abc);
    EXPECT_NE(copy, abc);
    EXPECT_EQ(contents(copy), contents(abc));
    copy = listReverse(copy);
    EXPECT_EQ(contents(copy), (std::vector<intptr_t>{3, 2, 1}));
    EXPECT_EQ(listReverse(nullptr), nullptr);
    listDelete(copy);
    listDelete(abc);
}

TEST(List, PositionsAndRemoval) {
    stdList list = make({1, 2, 1, 3});
    EXPECT_EQ(number(listItemAt(list, 0)), 1);
    EXPECT_EQ(number(listItemAt(list, 3)), 3);
    // An index past the end gives null, and removing at that index leaves all four items.
    EXPECT_EQ(listItemAt(list, 4), nullptr);
    listRemoveAt(&list, 4);
    EXPECT_EQ(listSize(list), 4u);
    listRemove(&list, item(1));   // the first occurrence only, changing the head
    EXPECT_EQ(contents(list), (std::vector<intptr_t>{2, 1, 3}));
    // listRemoveFrom takes the item first and the list second, the other way round from
    // listRemove; 7 is absent, so nothing changes.
    listRemoveFrom(item(7), &list);
    listRemoveAt(&list, 1);
    EXPECT_EQ(contents(list), (std::vector<intptr_t>{2, 3}));

    // Inserts before the first match, at the head too, and returns false without inserting when
    // the target is missing.
    EXPECT_TRUE(listInsertBefore(item(5), item(2), &list));
    EXPECT_TRUE(listInsertBefore(item(6), item(3), &list));
    EXPECT_FALSE(listInsertBefore(item(7), item(8), &list));
    EXPECT_EQ(contents(list), (std::vector<intptr_t>{5, 2, 6, 3}));
    EXPECT_TRUE(listContains(list, item(6)));
    EXPECT_FALSE(listContains(list, item(7)));
    EXPECT_TRUE(listContainsEqual(list, item(3), sameNumber));
    listDelete(list);
}

TEST(List, Comparisons) {
    stdList ab = make({1, 2}), abc = make({1, 2, 3}), ba = make({2, 1});
    // listEqual needs equal lengths, so a prefix is never equal; listIsPrefix accepts a shorter or
    // null first list.
    EXPECT_FALSE(listEqual(ab, abc, sameNumber));
    EXPECT_FALSE(listEqual(abc, ab, sameNumber));
    EXPECT_TRUE(listIsPrefix(ab, abc, sameNumber));
    EXPECT_FALSE(listIsPrefix(abc, ab, sameNumber));
    EXPECT_TRUE(listIsPrefix(nullptr, ab, sameNumber));
    EXPECT_TRUE(listEqual(nullptr, nullptr, sameNumber));
    EXPECT_FALSE(listEqual(ab, ba, sameNumber));
    // 1 2 and 2 1 hash alike and 4 4 gives 0, which fits an XOR of the item hashes that ignores
    // order.
    EXPECT_EQ(listHash(nullptr, numberHash), 0u);
    EXPECT_EQ(listHash(ab, numberHash), listHash(ba, numberHash));
    stdList twice = make({4, 4});
    EXPECT_EQ(listHash(twice, numberHash), 0u);
    for (stdList list : {ab, abc, ba, twice}) listDelete(list);
}

namespace {

// Counts the node, then frees it; the test depends on listTraverseNodes having taken the next node
// before this call.
void freeNodeOf(stdListNode *node, Pointer count) {
    ++*static_cast<int *>(count);
    memspFree(node);
}

void countItem(Pointer, Pointer count) { ++*static_cast<int *>(count); }

} // namespace

TEST(List, TraversalsMayFreeTheCurrentNode) {
    int count = 0;
    stdList list = make({1, 2, 3});
    listTraverse(list, countItem, &count);
    listTraverseNodes(list, freeNodeOf, &count);
    // Three items counted by listTraverse plus three nodes freed give 6; every node is gone, so
    // the list is not deleted again.
    EXPECT_EQ(count, 6);
}

TEST(List, DeleteWithItemsFreesEachItem) {
    stdList list = nullptr;
    for (int i = 0; i < 3; i++) listPush(memspMalloc(memspNativeMemSpace, 8), &list);
    // The items are memspMalloc blocks, which listDeleteWithItems frees together with the nodes.
    listDeleteWithItems(list, nullptr);
}

TEST(List, Print) {
    stdStringBuffer *buffer = strbufCreate(128);
    // A writer that appends into buffer; strbufFinish hands over the text, which memspFree then
    // releases.
    wtrWriter writer = {wtrStringBufferKind, nullptr, nullptr, nullptr, buffer};
    listPrint(&writer, nullptr);
    stdList list = make({0x10, 0x20});
    listPrint(&writer, list);
    listDelete(list);
    String text = strbufFinish(buffer);
    // A null list prints as '< >', and items print as hex words.
    EXPECT_STREQ(text, "< >\n< 0x10 0x20 >\n");
    memspFree(text);
}

TEST(List, ToSetKeepsTheLastOfEqualItems) {
    char first[] = "x", second[] = "x", other[] = "y";
    stdList list = make({reinterpret_cast<intptr_t>(first), reinterpret_cast<intptr_t>(other),
                         reinterpret_cast<intptr_t>(second)});
    // first and second are equal strings at different addresses, so the set keeps two elements,
    // and looking up first finds second, the one inserted later.
    stdSet set = listToSet(list, stdStringHash, stdStringEqual);
    EXPECT_EQ(setSize(set), 2u);
    EXPECT_EQ(setLookup(set, first), second);   // inserting replaces the stored element
    setDelete(set);
    listDelete(list);
    // A null list gives an empty set, which must still be deleted.
    set = listToSet(nullptr, stdStringHash, stdStringEqual);
    EXPECT_EQ(setSize(set), 0u);
    setDelete(set);
}
