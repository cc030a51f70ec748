// Sets of integers from 0 to 2147483647 held as a window of 64-bit words:
// only the words from the lowest to the highest word the set has needed are
// stored (element e is bit e % 64 of word e / 64), so clustered numbers far
// from zero cost nothing for the numbers below them. A set of one member
// usually holds no words of its own: its word is taken from the read-only
// `singletons` table and copied before it is written.
//
// Ownership: a set owns its record and its word array, both from the calling
// thread's current memory space; bitsetDelete frees them. New sets returned
// here belong to the caller. A set is used by one thread at a time and no
// operation accepts a null set. Inserting an element outside 0 to
// 2147483647 is an assertion failure; queries, removals and ranges treat
// such elements as non-members.
#pragma once

#include "stdHash.h"
#include "stdTypes.h"

struct wtrWriter;

// Word i is 1 << i. Exported; never written and never freed.
stdEXPORT const uint64_t singletons[64];

struct stdBitSetRec {
    int64_t memberCount;
    uint64_t *words;     // word firstWord, the first word held; Nil when none
    int32_t firstWord;   // index of the first word held
    int32_t endWord;     // one past the index of the last word held
};
typedef stdBitSetRec *stdBitSet;

// Relation of a set S with another collection T.
enum bitsetRelationCode : int32_t {
    bitsetDisjoint = 0,      // no common member (also when either is empty)
    bitsetContainsAll = 1,   // T is a proper subset of S
    bitsetWithin = 2,        // S is a proper subset of T
    bitsetSame = 3,          // the same members
    bitsetOverlap = 4,       // common members, and each has others
};

typedef void (*bitsetElementFunc)(int32_t element, Pointer data);
// end is one past the run's last member, so it may be 2^31.
typedef void (*bitsetRangeFunc)(int32_t first, int64_t end, Pointer data);

// Lifetime and size.
stdBitSet bitsetCreate();
stdBitSet bitsetCreateSingleton(int32_t element);
// [a, b]; empty when b < a.
stdBitSet bitsetCreateRange(int32_t a, int32_t b);
// Trims set first; the copy's words are its own unless it has fewer than two
// members.
stdBitSet bitsetCopy(stdBitSet set);
// Whether the set had members; it then holds no words.
Bool bitsetClear(stdBitSet set);
void bitsetDelete(stdBitSet set);
// Drops empty words at both ends of the window; a one-member set moves onto
// its table word and an empty one gives up its words.
void bitsetTrim(stdBitSet set);
int64_t bitsetSize(stdBitSet set);

// Single elements. Insert answers whether the element was already a member,
// Remove whether it was one.
Bool bitsetContains(stdBitSet set, int32_t element);
Bool bitsetInsert(stdBitSet set, int32_t element);
Bool bitsetRemove(stdBitSet set, int32_t element);
void bitsetInsertInto(int32_t element, stdBitSet set);
void bitsetRemoveFrom(int32_t element, stdBitSet set);

// Ranges [a, b], empty when b < a.
void bitsetInsertRange(stdBitSet set, int32_t a, int32_t b);
void bitsetRemoveRange(stdBitSet set, int32_t a, int32_t b);
uint32_t bitsetCountRange(stdBitSet set, int32_t a, int32_t b);
Bool bitsetAnyInRange(stdBitSet set, int32_t a, int32_t b);
bitsetRelationCode bitsetRangeRelation(stdBitSet set, int32_t a, int32_t b);

// Masks: the elements base + i for every set bit i of mask.
void bitsetInsertMask(stdBitSet set, int32_t base, uint64_t mask);
void bitsetRemoveMask(stdBitSet set, int32_t base, uint64_t mask);
Bool bitsetAnyInMask(stdBitSet set, int32_t base, uint64_t mask);
bitsetRelationCode bitsetMaskRelation(stdBitSet set, int32_t base, uint64_t mask);
stdBitSet bitsetIntersectMask(stdBitSet set, int32_t base, uint64_t mask);

// In place on set; each answers whether set changed.
Bool bitsetUnionInto(stdBitSet set, stdBitSet other);
Bool bitsetDifferenceInto(stdBitSet set, stdBitSet other);
Bool bitsetIntersectInto(stdBitSet set, stdBitSet other);

// New sets; the operands keep their members (a copy trims its source).
stdBitSet bitsetUnion(stdBitSet a, stdBitSet b);
stdBitSet bitsetIntersection(stdBitSet a, stdBitSet b);
stdBitSet bitsetDifference(stdBitSet a, stdBitSet b);

// Queries. Min and Max are -1 for an empty set.
int32_t bitsetMin(stdBitSet set);
int32_t bitsetMax(stdBitSet set);
Bool bitsetEqual(stdBitSet a, stdBitSet b);
Bool bitsetIsSubset(stdBitSet a, stdBitSet b);
// Whether other has a member that set lacks.
Bool bitsetLacksSomeOf(stdBitSet set, stdBitSet other);
Bool bitsetIntersects(stdBitSet a, stdBitSet b);
bitsetRelationCode bitsetRelation(stdBitSet a, stdBitSet b);
// Equal sets hash alike, whatever their windows; every empty set hashes to 0.
uint32_t bitsetHash(stdBitSet set);

// Ascending; the callbacks must not change the set.
void bitsetTraverse(stdBitSet set, bitsetElementFunc fn, Pointer data);
// Each maximal run of consecutive members once.
void bitsetTraverseRanges(stdBitSet set, bitsetRangeFunc fn, Pointer data);

// "{ 1 2 3 100-120 }": runs of more than 10 members as first-last.
void bitsetPrint(wtrWriter *writer, stdBitSet set);
void bitsetPrintLine(wtrWriter *writer, stdBitSet set);
// Every word from word 0 to the last word held, "0x%llx" separated by ", ".
void bitsetDumpWords(wtrWriter *writer, stdBitSet set);
