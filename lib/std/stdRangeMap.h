// A map from ranges of 64-bit keys to values: defining a range gives every key
// in it one value, and a lookup returns the value of the range holding the
// key. It is a radix tree with 16 slots per block; a range covering a whole
// slot is stored once in that slot, levels that a group of ranges does not
// need are skipped, and a lookup takes at most 16 steps without allocating.
//
// The map's handle and blocks come from the calling thread's current memory
// space when they are made and go back with memspFree. Values are non-Nil
// words owned by the caller and never touched; Nil means "unmapped". The map
// takes no lock: a map shared between threads is guarded by its user.
#pragma once

#include "stdTypes.h"
#include "stdWriter.h"

#include <cstdint>

struct stdRangeMapBlock {
    uint64_t base;      // first key covered; a multiple of 16 << shift
    uint32_t shift;     // each slot covers 1 << shift keys; 0 to 60 in steps of 4
    Bool leaf[16];      // the slot holds a value rather than a child block
    Pointer slot[16];   // value, child block or Nil
};

struct stdRangeMapRec {
    stdRangeMapBlock *root;   // Nil for an empty map
};
typedef stdRangeMapRec *stdRangeMap;

// fn(start, length, value, data) for a run of consecutive keys with one
// value. A run holding all 2^64 keys is reported with length 0.
typedef void (*stdRangeMapTraverseFunc)(uint64_t start, uint64_t length, Pointer value, Pointer data);

stdRangeMap rangeMapCreate();
void rangeMapDelete(stdRangeMap map);
// The range may not pass the largest key (an assertion failure); a Nil value
// undefines, a length of 0 does nothing.
void rangeMapDefine(stdRangeMap map, uint64_t start, uint64_t length, Pointer value);
void rangeMapDefineKey(stdRangeMap map, uint64_t key, Pointer value);
void rangeMapUndefine(stdRangeMap map, uint64_t start, uint64_t length);
void rangeMapUndefineKey(stdRangeMap map, uint64_t key);
Pointer rangeMapLookup(stdRangeMap map, uint64_t key);
Bool rangeMapIsEmpty(stdRangeMap map);
// Every maximal run of keys sharing one value, in ascending key order; runs
// never join across unmapped keys. The ranged form cuts runs at its ends.
void rangeMapTraverse(stdRangeMap map, stdRangeMapTraverseFunc fn, Pointer data);
void rangeMapTraverseRange(stdRangeMap map, uint64_t start, uint64_t length, stdRangeMapTraverseFunc fn, Pointer data);
// False for an empty map; else the lowest mapped key is stored.
Bool rangeMapFirstKey(stdRangeMap map, uint64_t *key);
// The tree, one line per slot; nothing for an empty map.
void rangeMapPrint(wtrWriter *writer, stdRangeMap map);
// Bytes of the handle and the blocks.
uint64_t rangeMapMemorySize(stdRangeMap map);
// 0 for an empty map, else the number of blocks on the longest path.
uint32_t rangeMapDepth(stdRangeMap map);
