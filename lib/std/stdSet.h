// Hash set of untyped element words, with the hashing chosen by the caller
// (stdHash.h), and the set algebra. Built like the hash map (stdMap.h) with
// one-word slots: traversals, conversions and iterators follow slot order,
// which is the order of first insertion as long as nothing is removed.
//
// Ownership: the set owns its record and storage (calling thread's current
// memory space); setDelete frees them. Elements belong to the caller and are
// never copied or freed. Sets, lists and iterators returned here are new and
// belong to the caller. No operation accepts a null set (the iterator
// operations accept a null iterator). Inserting an element equal to a stored
// one replaces the stored element and returns it.
#pragma once

#include "stdHashTable.h"
#include "stdList.h"
#include "stdMap.h"
#include "stdTypes.h"
#include "stdWriter.h"

#include <cstdint>

struct stdSetRec {
    stdHashTable table;   // slots of one word {element}
};

// Result of setCompare (a, b its two arguments).
typedef int setRelation;
enum {
    DisjointRelation = 0,   // no common element (also when either is empty)
    SupersetRelation = 1,   // b is a proper subset of a
    SubsetRelation = 2,     // a is a proper subset of b
    EqualRelation = 3,      // same elements
    OverlapRelation = 4,    // common elements, and each has elements the other lacks
};

// expectedSize below 1 counts as 1 and is capped, so a 64-bit count may be
// passed as it is.
stdSet setCreate(stdHashFunc hash, stdEqualFunc equal, int64_t expectedSize);
stdSet setCreateWithData(stdHashDataFunc hash, stdEqualDataFunc equal, int64_t expectedSize, Pointer data);
stdSet setCopyEmpty(stdSet set);
// Empty set with the hashing and bucket count of a map's or set's table.
stdSet setCreateLike(const stdHashTable *table);
stdSet setCopy(stdSet set);
void setDelete(stdSet set);
Bool setClear(stdSet set);

uint64_t setSize(stdSet set);
uint32_t setHash(stdSet set);
Bool setIsEmpty(stdSet set);
Pointer setInsert(stdSet set, Pointer element);
Pointer setInsertTo(Pointer element, stdSet set);
Pointer setRemove(stdSet set, Pointer element);
Pointer setRemoveFrom(Pointer element, stdSet set);
Pointer setLookup(stdSet set, Pointer element);
Bool setContains(stdSet set, Pointer element);
Pointer setAnyElement(stdSet set);
// fn(element, data) in slot order; fn may insert and remove elements.
void setTraverse(stdSet set, stdEltFunc fn, Pointer data);
// Reverse slot order; null for an empty set.
stdList setToList(stdSet set);
void setGetParameters(stdSet set, stdHashParameters *parameters);
void setPrintStatistics(wtrWriter *writer, stdSet set);

stdMapIterator *setIteratorCreate(stdSet set);
Bool setIteratorDone(stdMapIterator **iterator);
stdMapIterator *setIteratorNext(stdMapIterator *iterator);
Pointer setIteratorElement(stdMapIterator *iterator);

// The set algebra; each membership test uses the hashing of the probed set.
uint64_t setCommonCount(stdSet a, stdSet b);
Bool setOverlaps(stdSet a, stdSet b);
setRelation setCompare(stdSet a, stdSet b);
Bool setIsSubset(stdSet a, stdSet b);
Bool setEqual(stdSet a, stdSet b);
stdSet setUnion(stdSet a, stdSet b);
stdSet setIntersection(stdSet a, stdSet b);
stdSet setDifference(stdSet a, stdSet b);
// Each returns whether a's size changed.
Bool setInsertAll(stdSet a, stdSet b);
Bool setRemoveAll(stdSet a, stdSet b);
Bool setRetainAll(stdSet a, stdSet b);
