/*
 * Keeps a set as a hash table whose slots are one element word wide, so most operations call the
 * shared table code with width 1 and read or write a slot's word through elementAt. The creation
 * functions allocate the record and then initialise its table with plain or data-taking hash and
 * equality functions. The set algebra is built on setContains probes. Comparisons count common
 * elements by walking the smaller set. Union, intersection and difference copy the first argument
 * and then insert, retain or remove by the second.
 */
#include "stdSet.h"

#include "stdCore.h"
#include "stdHashProbe.h"
#include "stdMemSpace.h"

namespace {

constexpr unsigned width = 1;   // {element}

inline Pointer &elementAt(stdSet set, uint32_t slot) { return set->table.entries[slot]; }

stdSet newSet() {
    // Only the record is allocated here; each caller initialises the table before the set is used.
    stdSet set = static_cast<stdSet>(stdMalloc(sizeof(stdSetRec)));
    return set;
}

void printElement(wtrWriter *writer, const Pointer *slot) { wtrPrintf(writer, " %p", slot[0]); }

template <class Visit>
void forEachElement(stdSet set, Visit visit) {
    hashTableForEachSlot(&set->table, [&](uint32_t slot) { visit(elementAt(set, slot)); });
}

} // namespace

stdSet setCreate(stdHashFunc hash, stdEqualFunc equal, int64_t expectedSize) {
    stdSet set = newSet();
    hashTableInit(&set->table, hash, equal, nullptr, nullptr, nullptr, expectedSize, width);
    return set;
}

stdSet setCreateWithData(stdHashDataFunc hash, stdEqualDataFunc equal, int64_t expectedSize, Pointer data) {
    stdSet set = newSet();
    hashTableInit(&set->table, nullptr, nullptr, hash, equal, data, expectedSize, width);
    return set;
}

stdSet setCreateLike(const stdHashTable *table) {
    stdSet set = newSet();
    hashTableInitLike(&set->table, table, width);
    return set;
}

stdSet setCopyEmpty(stdSet set) { return setCreateLike(&set->table); }

stdSet setCopy(stdSet set) {
    stdSet copy = setCopyEmpty(set);
    setInsertAll(copy, set);
    return copy;
}

void setDelete(stdSet set) {
    hashTableRelease(&set->table);
    memspFree(set);
}

Bool setClear(stdSet set) { return hashTableClear(&set->table, width); }

uint64_t setSize(stdSet set) { return set->table.count; }

uint32_t setHash(stdSet set) { return set->table.contentHash; }

Bool setIsEmpty(stdSet set) { return set->table.count == 0; }

Pointer setInsert(stdSet set, Pointer element) {
    Bool added;
    uint32_t slot = hashTableDefine(&set->table, element, width, &added);
    // When no new slot was taken, the slot is overwritten with the given element and the previous
    // word is returned, so a replaced null element also gives null.
    if (added) return nullptr;
    Pointer old = elementAt(set, slot);
    elementAt(set, slot) = element;
    return old;
}

Pointer setInsertTo(Pointer element, stdSet set) { return setInsert(set, element); }

Pointer setRemove(stdSet set, Pointer element) {
    uint32_t slot = hashTableRemove(&set->table, element, width);
    // Null means either that no element was equal or that the stored element was itself null;
    // setContains tells the two apart.
    return slot == stdHashNoSlot ? nullptr : elementAt(set, slot);
}

Pointer setRemoveFrom(Pointer element, stdSet set) { return setRemove(set, element); }

Pointer setLookup(stdSet set, Pointer element) {
    const Pointer *entry = hashTableEntry<width>(&set->table, element);
    return entry ? *entry : nullptr;
}

Bool setContains(stdSet set, Pointer element) { return hashTableEntry<width>(&set->table, element) != nullptr; }

Pointer setAnyElement(stdSet set) {
    uint32_t slot = hashTableFirstSlot(&set->table);
    return slot == stdHashNoSlot ? nullptr : elementAt(set, slot);
}

void setTraverse(stdSet set, stdEltFunc fn, Pointer data) {
    forEachElement(set, [&](Pointer element) { fn(element, data); });
}

stdList setToList(stdSet set) {
    stdList list = nullptr;
    forEachElement(set, [&](Pointer element) { listPush(element, &list); });
    return list;
}

void setGetParameters(stdSet set, stdHashParameters *parameters) {
    hashTableGetParameters(&set->table, parameters);
}

void setPrintStatistics(wtrWriter *writer, stdSet set) {
    hashTablePrintStatistics(writer, &set->table, width, printElement);
}

stdMapIterator *setIteratorCreate(stdSet set) { return hashTableIteratorCreate(&set->table); }

Bool setIteratorDone(stdMapIterator **iterator) { return hashTableIteratorDone(iterator); }

stdMapIterator *setIteratorNext(stdMapIterator *iterator) { return hashTableIteratorNext(iterator); }

Pointer setIteratorElement(stdMapIterator *iterator) {
    uint32_t slot = hashTableIteratorSlot(iterator);
    // A finished iterator yields no slot and reads as null here.
    return slot == stdHashNoSlot ? nullptr : iterator->table->entries[slot];
}

uint64_t setCommonCount(stdSet a, stdSet b) {
    if (a->table.count == 0 || b->table.count == 0) return 0;
    // The smaller set is walked and the larger one probed: with 3 and 1000 elements that is 3
    // lookups, not 1000. When the counts are equal, b is walked.
    stdSet walked = a->table.count < b->table.count ? a : b;
    stdSet probed = walked == a ? b : a;
    uint64_t common = 0;
    forEachElement(walked, [&](Pointer element) { common += setContains(probed, element) ? 1 : 0; });
    return common;
}

Bool setOverlaps(stdSet a, stdSet b) {
    if (a->table.count == 0 || b->table.count == 0) return False;
    stdSet walked = a->table.count < b->table.count ? a : b;
    stdSet probed = walked == a ? b : a;
    // The bitmap is scanned directly so the walk can stop at the first common element. Each word
    // covers 32 slots, and bits &= bits - 1 clears the lowest set bit, so bits 0b1010 in word 1
    // visit slots 33 and 35.
    for (uint32_t w = 0; w < walked->table.bitmapWords; w++) {
        for (uint32_t bits = walked->table.bitmap[w]; bits; bits &= bits - 1) {
            if (setContains(probed, elementAt(walked, 32 * w + uint32_t(__builtin_ctz(bits))))) return True;
        }
    }
    return False;
}

setRelation setCompare(stdSet a, stdSet b) {
    uint64_t common = setCommonCount(a, b);
    // Two empty sets also come out disjoint. For example, a = {1, 2} and b = {1, 2, 3} give common
    // 2, which matches only a's count, so the result is SubsetRelation.
    if (common == 0) return DisjointRelation;
    if (common == a->table.count) return common == b->table.count ? EqualRelation : SubsetRelation;
    return common == b->table.count ? SupersetRelation : OverlapRelation;
}

Bool setIsSubset(stdSet a, stdSet b) {
    if (a == b) return True;
    if (a->table.count > b->table.count) return False;
    if (a->table.count == 0) return True;
    return setCommonCount(a, b) == a->table.count;
}

Bool setEqual(stdSet a, stdSet b) {
    if (a == b) return True;
    // A differing content hash or count rejects the pair without a single probe.
    if (a->table.contentHash != b->table.contentHash || a->table.count != b->table.count) return False;
    return setCommonCount(a, b) == a->table.count;
}

stdSet setUnion(stdSet a, stdSet b) {
    // The result starts as a copy of a, so it takes a's hashing and bucket count.
    stdSet result = setCopy(a);
    setInsertAll(result, b);
    return result;
}

stdSet setIntersection(stdSet a, stdSet b) {
    stdSet result = setCopy(a);
    setRetainAll(result, b);
    return result;
}

stdSet setDifference(stdSet a, stdSet b) {
    stdSet result = setCopy(a);
    setRemoveAll(result, b);
    return result;
}

Bool setInsertAll(stdSet a, stdSet b) {
    if (b->table.count == 0) return False;
    uint64_t before = a->table.count;
    forEachElement(b, [&](Pointer element) { setInsert(a, element); });
    // Replacing an equal element leaves the count unchanged, so False also means that every
    // element of b was already present.
    return a->table.count != before;
}

Bool setRemoveAll(stdSet a, stdSet b) {
    if (b->table.count == 0) return False;
    uint64_t before = a->table.count;
    forEachElement(b, [&](Pointer element) { setRemove(a, element); });
    return a->table.count != before;
}

// Membership is tested with setContains, so a stored null element (the null
// pointer, or 0 in an int set) is kept like any other.
Bool setRetainAll(stdSet a, stdSet b) {
    if (a->table.count == 0) return False;
    uint64_t before = a->table.count;
    forEachElement(a, [&](Pointer element) {
        if (!setContains(b, element)) setRemove(a, element);
    });
    return a->table.count != before;
}
