// Hash map from one untyped key word to one untyped value word, with the
// hashing chosen by the caller (stdHash.h). Entries live in dense slots;
// traversals, conversions and iterators follow slot order, which is the order
// of definition as long as nothing is removed (a removed slot is reused).
//
// Ownership: the map owns its record and storage, all from the calling
// thread's current memory space; mapDelete frees them. Keys and values belong
// to the caller and are never copied or freed. New sets, lists and iterators
// returned here belong to the caller. A map is used by one thread at a time;
// no operation accepts a null map (the iterator operations accept a null
// iterator). A stored null value or key reads like an absent one; use
// mapContains to tell them apart.
#pragma once

#include "stdHashTable.h"
#include "stdList.h"
#include "stdTypes.h"
#include "stdWriter.h"

#include <cstdint>

struct stdMapRec {
    stdHashTable table;   // slots of two words {key, value}
};
typedef stdMapRec *stdMap;

typedef struct stdSetRec *stdSet;

typedef void (*stdMapPairFunc)(Pointer key, Pointer value, Pointer data);
typedef Bool (*stdMapValueEqualFunc)(Pointer a, Pointer b);

// Creating and deleting. expectedSize below 1 counts as 1 and is capped, so
// a 64-bit count may be passed as it is.
stdMap mapCreate(stdHashFunc hash, stdEqualFunc equal, int64_t expectedSize);
stdMap mapCreateWithData(stdHashDataFunc hash, stdEqualDataFunc equal, int64_t expectedSize, Pointer data);
stdMap mapCopyEmpty(stdMap map);
stdMap mapCopy(stdMap map);
void mapDelete(stdMap map);
Bool mapClear(stdMap map);

// Reading.
uint64_t mapSize(stdMap map);
uint32_t mapHash(stdMap map);
Pointer mapLookup(stdMap map, Pointer key);
Pointer mapLookupDefault(stdMap map, Pointer key, Pointer defaultValue);
Pointer mapLookupWithKey(stdMap map, Pointer *key);
Pointer mapStoredKey(stdMap map, Pointer key);
Bool mapContains(stdMap map, Pointer key);
Pointer mapAnyKey(stdMap map);
Pointer mapAnyValue(stdMap map);
Bool mapEqual(stdMap a, stdMap b, stdMapValueEqualFunc valueEqual);
void mapGetParameters(stdMap map, stdHashParameters *parameters);
void mapPrintStatistics(wtrWriter *writer, stdMap map);

// Changing. Defining a present key keeps its slot and stored key and returns
// the old value; an absent key returns null.
Pointer mapDefine(stdMap map, Pointer key, Pointer value);
Pointer mapDefineTo(Pointer key, Pointer value, stdMap map);
Pointer mapDefineInverseTo(Pointer a, Pointer b, stdMap map);
void mapDefineAll(stdMap map, stdSet set, Pointer value);
Pointer mapRemove(stdMap map, Pointer key);
Pointer mapRemoveWithKey(stdMap map, Pointer *key);
Pointer mapRemoveFrom(Pointer key, stdMap map);

// Visiting and converting, in slot order. Callbacks may define and remove
// entries of the same map while it is traversed.
void mapTraverse(stdMap map, stdMapPairFunc fn, Pointer data);
void mapTraverseKeys(stdMap map, stdEltFunc fn, Pointer data);
void mapTraverseValues(stdMap map, stdEltFunc fn, Pointer data);
stdSet mapKeysToSet(stdMap map);
stdSet mapValuesToSet(stdMap map, stdHashFunc hash, stdEqualFunc equal);
// Lists run in reverse slot order; null for an empty map.
stdList mapKeysToList(stdMap map);
stdList mapValuesToList(stdMap map);
stdList mapPairsToList(stdMap map);

// Iterators: create (null for an empty map); while !mapIteratorDone(&it):
// read key and value, mapIteratorNext(it). mapIteratorDone frees the
// iterator at the end; one abandoned earlier is freed with memspFree.
stdMapIterator *mapIteratorCreate(stdMap map);
Bool mapIteratorDone(stdMapIterator **iterator);
stdMapIterator *mapIteratorNext(stdMapIterator *iterator);
Pointer mapIteratorKey(stdMapIterator *iterator);
Pointer mapIteratorValue(stdMapIterator *iterator);
