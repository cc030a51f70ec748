// Singly linked lists of untyped items without a header: a list is its first
// node and Nil is the empty list. The nodes belong to the list and come from
// the current memory space; the items belong to the caller, and only
// listDeleteWithItems releases them. Operations that may change the first
// node take the address of the caller's list variable. Traversals read a
// node's next before calling back, so a callback may free the current node.
#pragma once

#include "stdHash.h"

struct wtrWriter;
typedef struct stdSetRec *stdSet;

struct stdListNode {
    stdListNode *next;
    Pointer item;
};
typedef stdListNode *stdList;

typedef void (*listNodeFunc)(stdListNode *node, Pointer data);
typedef Bool (*listLessEqualDataFunc)(Pointer a, Pointer b, Pointer data);
typedef Bool (*listNodeLessEqualFunc)(stdListNode *a, stdListNode *b);
typedef Bool (*listNodeLessEqualDataFunc)(stdListNode *a, stdListNode *b, Pointer data);

stdList listCons(Pointer item, stdList list);
stdList listPush(Pointer item, stdList *list);
Pointer listPop(stdList *list);
Bool listInsertBefore(Pointer item, Pointer reference, stdList *list);
void listRemove(stdList *list, Pointer item);
void listRemoveFrom(Pointer item, stdList *list);
void listRemoveAt(stdList *list, uint64_t index);
stdList listConcat(stdList first, stdList second);
stdList listReverse(stdList list);
stdList listCopy(stdList list);
void listDelete(stdList list);
// Nil destructor: each item is released with memspFree.
void listDeleteWithItems(stdList list, stdDeleteFunc destructor);

uint64_t listSize(stdList list);
Pointer listItemAt(stdList list, uint64_t index);
Bool listContains(stdList list, Pointer item);
Bool listContainsEqual(stdList list, Pointer item, stdEqualFunc equal);
Bool listEqual(stdList first, stdList second, stdEqualFunc equal);
Bool listIsPrefix(stdList first, stdList second, stdEqualFunc equal);
uint32_t listHash(stdList list, stdHashFunc hash);
stdListNode *listFirst(stdList list);
Bool listIsEmpty(stdList list);
stdListNode *listNext(stdListNode *node);
Pointer listItem(stdListNode *node);

void listTraverse(stdList list, stdEltFunc callback, Pointer data);
void listTraverseNodes(stdList list, listNodeFunc callback, Pointer data);

// A merge sort that allocates nothing; not stable, with a fixed order for
// equal items (a, b, c come out as b, c, a when the order holds for equal
// items, as a, c, b when it does not).
void listSort(stdList *list, stdLessEqualFunc order);
void listSortWithData(stdList *list, listLessEqualDataFunc order, Pointer data);
void listSortNodes(stdList *list, listNodeLessEqualFunc order);
void listSortNodesWithData(stdList *list, listNodeLessEqualDataFunc order, Pointer data);

// A new set holding the items, inserted in list order, so that of equal
// items the set keeps what its insert rule keeps.
stdSet listToSet(stdList list, stdHashFunc hash, stdEqualFunc equal);

// Writes "< ", "%p " per item, ">\n".
void listPrint(wtrWriter *writer, stdList list);
