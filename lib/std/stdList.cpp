/*
 * Implements the header-less list: nodes come from stdMalloc and go back through memspFree, and
 * items reach a destructor only in listDeleteWithItems. Edits work on links, not nodes. linkTo and
 * linkAt return the address of the pointer leading to a node, which is either the caller's list
 * variable or a predecessor's next, so the head needs no special case. A search that runs off the
 * end yields the final null link, and unlinkAndFree then does nothing.
 */
#include "stdList.h"

#include "stdCore.h"
#include "stdMemSpace.h"
#include "stdSet.h"
#include "stdWriter.h"

namespace {

// The first node holding item, found through the link that points to it.
stdListNode **linkTo(stdList *list, Pointer item) {
    // Compares pointers, not values; for an empty list the link returned is the list variable
    // itself.
    stdListNode **link = list;
    while (*link && (*link)->item != item) link = &(*link)->next;
    return link;
}

// For [a, b, c], index 2 returns the address of b's next, which points to c; index 3 or more gives
// the final null link.
stdListNode **linkAt(stdList *list, uint64_t index) {
    stdListNode **link = list;
    while (*link && index--) link = &(*link)->next;
    return link;
}

void unlinkAndFree(stdListNode **link) {
    stdListNode *node = *link;
    if (!node) return;
    *link = node->next;
    memspFree(node);
}

// Same length, and equal(a, b) for every pair from the heads; with
// allowLonger the second list may go on after the first ends.
Bool pairwiseEqual(stdList first, stdList second, stdEqualFunc equal, bool allowLonger) {
    // For [x] against [x, y] the loop ends with first null and second at y, so only allowLonger
    // accepts.
    for (; first && second; first = first->next, second = second->next) {
        if (!equal(first->item, second->item)) return False;
    }
    return !first && (allowLonger || !second);
}

// The library's merge sort. Its exact split and merge fix where equal items
// end up, which callers can observe.
template <typename Order> void mergeSort(stdList *list, const Order &order) {
    stdListNode *node = *list;
    if (!node || !node->next) return;
    // Each node's next becomes the node two places before it: two lists
    // headed by the last two nodes, running backwards.
    stdListNode *twoBack = nullptr, *oneBack = nullptr;
    while (node) {
        stdListNode *next = node->next;
        node->next = twoBack;
        twoBack = oneBack;
        oneBack = node;
        node = next;
    }
    // For a, b, c the halves are [b] and [c, a]; their lengths differ by at most one, so recursion
    // depth stays logarithmic.
    stdList a = twoBack, b = oneBack;
    mergeSort(&a, order);
    mergeSort(&b, order);
    stdListNode **out = list;
    while (a && b) {
        // Ties go to a when the order holds for equal items and to b otherwise; together with the
        // interleaving split, this fixes where equal items land.
        stdListNode **taken = order(a, b) ? &a : &b;
        *out = *taken;
        out = &(*taken)->next;
        *taken = (*taken)->next;
    }
    *out = a ? a : b;
}

} // namespace

stdList listCons(Pointer item, stdList list) {
    auto *node = static_cast<stdListNode *>(stdMalloc(sizeof(stdListNode)));
    node->next = list;
    node->item = item;
    return node;
}

stdList listPush(Pointer item, stdList *list) { return *list = listCons(item, *list); }

Pointer listPop(stdList *list) {
    stdListNode *node = *list;
    // An empty list and a stored null item both yield null.
    if (!node) return nullptr;
    Pointer item = node->item;
    unlinkAndFree(list);
    return item;
}

Bool listInsertBefore(Pointer item, Pointer reference, stdList *list) {
    // Only the first node holding reference, by pointer, gets the new node in front of it; a
    // missing reference allocates nothing and returns False.
    stdListNode **link = linkTo(list, reference);
    if (!*link) return False;
    *link = listCons(item, *link);
    return True;
}

// Removes only the first node with the same pointer; an absent item changes nothing.
void listRemove(stdList *list, Pointer item) { unlinkAndFree(linkTo(list, item)); }

void listRemoveFrom(Pointer item, stdList *list) { listRemove(list, item); }

// An index at or past the length changes nothing.
void listRemoveAt(stdList *list, uint64_t index) { unlinkAndFree(linkAt(list, index)); }

// Links second after first's last node, so first is modified and second's nodes become shared.
stdList listConcat(stdList first, stdList second) {
    if (!first) return second;
    stdListNode *last = first;
    while (last->next) last = last->next;
    last->next = second;
    return first;
}

// Relinks in place; the caller must keep the returned head, since the old head is now the tail.
stdList listReverse(stdList list) {
    stdListNode *reversed = nullptr;
    while (list) {
        stdListNode *next = list->next;
        list->next = reversed;
        reversed = list;
        list = next;
    }
    return reversed;
}

stdList listCopy(stdList list) {
    stdList copy = nullptr;
    // tail points at the link to fill next, so the copy keeps the original order; items are
    // shared, not duplicated.
    stdListNode **tail = &copy;
    for (; list; list = list->next) {
        *tail = listCons(list->item, nullptr);
        tail = &(*tail)->next;
    }
    return copy;
}

void listDelete(stdList list) { listDeleteWithItems(list, stdNoOp); }

void listDeleteWithItems(stdList list, stdDeleteFunc destructor) {
    if (!destructor) destructor = stdFreeCallback;
    while (list) {
        stdListNode *next = list->next;
        destructor(list->item);
        memspFree(list);
        list = next;
    }
}

uint64_t listSize(stdList list) {
    uint64_t size = 0;
    for (; list; list = list->next) size++;
    return size;
}

// Past the end, linkAt yields a null node, which listItem turns into null.
Pointer listItemAt(stdList list, uint64_t index) { return listItem(*linkAt(&list, index)); }

Bool listContains(stdList list, Pointer item) { return *linkTo(&list, item) != nullptr; }

Bool listContainsEqual(stdList list, Pointer item, stdEqualFunc equal) {
    for (; list; list = list->next) {
        if (equal(list->item, item)) return True;
    }
    return False;
}

Bool listEqual(stdList first, stdList second, stdEqualFunc equal) {
    return pairwiseEqual(first, second, equal, false);
}

Bool listIsPrefix(stdList first, stdList second, stdEqualFunc equal) {
    return pairwiseEqual(first, second, equal, true);
}

uint32_t listHash(stdList list, stdHashFunc hash) {
    uint32_t h = 0;
    // XOR ignores order, and equal hashes cancel in pairs: [x, x] hashes to 0, like the empty
    // list.
    for (; list; list = list->next) h ^= hash(list->item);
    return h;
}

stdListNode *listFirst(stdList list) { return list; }
Bool listIsEmpty(stdList list) { return list == nullptr; }
stdListNode *listNext(stdListNode *node) { return node ? node->next : nullptr; }
Pointer listItem(stdListNode *node) { return node ? node->item : nullptr; }

void listTraverse(stdList list, stdEltFunc callback, Pointer data) {
    while (list) {
        stdListNode *next = list->next;
        callback(list->item, data);
        list = next;
    }
}

void listTraverseNodes(stdList list, listNodeFunc callback, Pointer data) {
    while (list) {
        stdListNode *next = list->next;
        callback(list, data);
        list = next;
    }
}

void listSort(stdList *list, stdLessEqualFunc order) {
    // Wraps the item order into the node comparator that mergeSort takes.
    mergeSort(list, [order](stdListNode *a, stdListNode *b) { return order(a->item, b->item); });
}

void listSortWithData(stdList *list, listLessEqualDataFunc order, Pointer data) {
    mergeSort(list, [order, data](stdListNode *a, stdListNode *b) { return order(a->item, b->item, data); });
}

void listSortNodes(stdList *list, listNodeLessEqualFunc order) { mergeSort(list, order); }

void listSortNodesWithData(stdList *list, listNodeLessEqualDataFunc order, Pointer data) {
    mergeSort(list, [order, data](stdListNode *a, stdListNode *b) { return order(a, b, data); });
}

stdSet listToSet(stdList list, stdHashFunc hash, stdEqualFunc equal) {
    stdSet set = setCreate(hash, equal, static_cast<int64_t>(listSize(list)));
    // The lambda captures nothing, so it converts to the callback type and receives the set as
    // data; the list length serves only as the expected size.
    listTraverse(list, [](Pointer item, Pointer into) { setInsertTo(item, static_cast<stdSet>(into)); }, set);
    return set;
}

void listPrint(wtrWriter *writer, stdList list) {
    wtrPrintf(writer, "< ");
    for (; list; list = list->next) wtrPrintf(writer, "%p ", list->item);
    wtrPrintf(writer, ">\n");
}
