// The storage engine shared by the hash map (stdMap.h) and the hash set
// (stdSet.h): a dense array of slots, an occupancy bitmap over the slots and a
// power-of-two array of buckets, each bucket an index list of slot numbers.
// A map slot holds two words {key, value}, a set slot one word {element}; the
// engine is told the slot width and never looks past the first word of a slot
// (the key). Slot order is insertion order until something is removed, and it
// is what traversals and list conversions follow.
//
// The table owns its arrays and index lists (current memory space); keys and
// values belong to the caller. The record is visible through stdMap.h and
// stdSet.h, but only the map and set modules call these functions or change
// the record; everyone else goes through the map and set operations.
#pragma once

#include "stdHash.h"
#include "stdTypes.h"
#include "stdWriter.h"

#include <cstdint>

// Hash kinds, stored in bits 4 to 11 of the flags.
enum {
    stdHashKindGeneric = 0,
    stdHashKindPointer = 1,
    stdHashKindInt = 2,
};

// Terminator of an index list; also "no slot".
constexpr uint32_t stdHashNoSlot = 0xFFFFFFFFu;

struct stdHashTable {
    stdHashFunc hash;
    stdEqualFunc equal;
    stdHashDataFunc hashData;
    stdEqualDataFunc equalData;
    Pointer data;
    uint32_t bucketMask;
    uint64_t count;
    uint32_t contentHash;
    uint64_t growThreshold;
    uint32_t slotHint;
    uint32_t entryCapacity;
    uint32_t bitmapWords;
    uint16_t flags;
    Pointer *entries;     // entryCapacity slots of `width` words each
    uint32_t *bitmap;     // bitmapWords words; bit b of word w: slot 32w+b in use
    uint32_t **buckets;   // bucketMask+1 index lists (layout: stdHashProbe.h), null when empty
};

// Iterator over the slots in use of a map or set.
struct stdMapIterator {
    stdHashTable *table;
    uint32_t word;   // current bitmap word; bitmapWords once past the end
    uint32_t bits;   // bits of that word not yet visited
};

// The six parameters of a map or set, as mapGetParameters/setGetParameters
// report them.
struct stdHashParameters {
    stdHashFunc hash;
    stdEqualFunc equal;
    uint32_t buckets;
    Pointer data;
    stdHashDataFunc hashData;
    stdEqualDataFunc equalData;
};

// Initialises an empty table. Exactly (stdIntHash, stdIntEqual) or
// (stdPointerHash, stdPointerEqual) without data select the inline kinds.
// expectedSize is clamped (below 1 counts as 1, above 2^20 as 2^20), so no
// count can yield a negative or absurd bucket array; the table still grows.
void hashTableInit(stdHashTable *t, stdHashFunc hash, stdEqualFunc equal,
                   stdHashDataFunc hashData, stdEqualDataFunc equalData,
                   Pointer data, int64_t expectedSize, unsigned width);

// Initialises t empty with the hashing and the bucket count of from.
void hashTableInitLike(stdHashTable *t, const stdHashTable *from, unsigned width);

// Frees everything the table owns (not the record holding it).
void hashTableRelease(stdHashTable *t);

// Empties the table (see mapClear); false when it was already empty.
Bool hashTableClear(stdHashTable *t, unsigned width);

// Slot of the key; when absent, a new slot is taken, the key stored in it and
// *added set (the rest of the slot is left for the caller to fill). The table
// may grow; slots never move.
uint32_t hashTableDefine(stdHashTable *t, Pointer key, unsigned width, Bool *added);

// Removes the key; its slot, or stdHashNoSlot when absent. The slot's words
// stay in the array until the slot is taken again.
uint32_t hashTableRemove(stdHashTable *t, Pointer key, unsigned width);

// Lowest slot in use, or stdHashNoSlot.
uint32_t hashTableFirstSlot(const stdHashTable *t);

void hashTableGetParameters(const stdHashTable *t, stdHashParameters *out);

// Prints the bucket report; printSlot writes the words of each listed slot.
void hashTablePrintStatistics(wtrWriter *writer, const stdHashTable *t, unsigned width,
                              void (*printSlot)(wtrWriter *, const Pointer *slot));

// Visits every slot in use in slot order, calling visit(slot). The visit may
// define and remove entries of the same table: each bitmap word is read when
// the walk reaches it, the word count is read again after each word, and the
// caller reads the slot's words through t->entries at the moment of the call.
template <class Visit>
inline void hashTableForEachSlot(const stdHashTable *t, Visit visit) {
    for (uint32_t w = 0; w < t->bitmapWords; w++) {
        uint32_t bits = t->bitmap[w];
        while (bits) {
            visit(32 * w + static_cast<uint32_t>(__builtin_ctz(bits)));
            bits &= bits - 1;
        }
    }
}

// Iterator steps shared by the map and the set.
stdMapIterator *hashTableIteratorCreate(stdHashTable *t);
Bool hashTableIteratorDone(stdMapIterator **it);
stdMapIterator *hashTableIteratorNext(stdMapIterator *it);
// Slot the iterator stands on, or stdHashNoSlot.
uint32_t hashTableIteratorSlot(const stdMapIterator *it);
