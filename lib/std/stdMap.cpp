/*
 * Implements the map on the shared hash-table engine with two-word slots: the engine finds, takes
 * and frees slots, and this file reads and writes the key and value words inside them.
 * hashTableDefine stores only the key, so each define writes the value itself right after.
 * hashTableRemove leaves a slot's words in place, which lets the remove functions read the value
 * after the entry is gone. Traversals, copies and conversions run through hashTableForEachSlot and
 * index entries at the moment of each visit; iterators are the engine's, with key and value read
 * from their slot.
 */
#include "stdMap.h"

#include "stdCore.h"
#include "stdHashProbe.h"
#include "stdMemSpace.h"
#include "stdSet.h"

namespace {

constexpr unsigned width = 2;   // {key, value}

// The index is widened to 64 bits before multiplying, so slot 3 maps to words 6 and 7. A reference
// is returned so callers can assign into the slot, and entries is read anew on each call.
inline Pointer &keyAt(stdMap map, uint32_t slot) { return map->table.entries[uint64_t(slot) * width]; }
inline Pointer &valueAt(stdMap map, uint32_t slot) { return map->table.entries[uint64_t(slot) * width + 1]; }

stdMap newMap() {
    // The record is left uninitialised; every caller initialises table right after.
    stdMap map = static_cast<stdMap>(stdMalloc(sizeof(stdMapRec)));
    return map;
}

void printPair(wtrWriter *writer, const Pointer *slot) {
    wtrPrintf(writer, " (%p,%p)", slot[0], slot[1]);
}

template <class Push>
stdList slotsToList(stdMap map, Push push) {
    stdList list = nullptr;
    // listPush prepends, so slots 0, 1, 2 come out as the list [2, 1, 0].
    hashTableForEachSlot(&map->table, [&](uint32_t slot) { listPush(push(slot), &list); });
    return list;
}

} // namespace

stdMap mapCreate(stdHashFunc hash, stdEqualFunc equal, int64_t expectedSize) {
    stdMap map = newMap();
    hashTableInit(&map->table, hash, equal, nullptr, nullptr, nullptr, expectedSize, width);
    return map;
}

stdMap mapCreateWithData(stdHashDataFunc hash, stdEqualDataFunc equal, int64_t expectedSize, Pointer data) {
    stdMap map = newMap();
    hashTableInit(&map->table, nullptr, nullptr, hash, equal, data, expectedSize, width);
    return map;
}

stdMap mapCopyEmpty(stdMap map) {
    stdMap copy = newMap();
    hashTableInitLike(&copy->table, &map->table, width);
    return copy;
}

stdMap mapCopy(stdMap map) {
    stdMap copy = mapCopyEmpty(map);
    // Each pair is defined anew in the copy, so the copy refers to the same key and value words as
    // the source.
    hashTableForEachSlot(&map->table, [&](uint32_t slot) { mapDefine(copy, keyAt(map, slot), valueAt(map, slot)); });
    return copy;
}

void mapDelete(stdMap map) {
    // The table is released first because it lives inside the record that memspFree then frees.
    hashTableRelease(&map->table);
    memspFree(map);
}

Bool mapClear(stdMap map) { return hashTableClear(&map->table, width); }

uint64_t mapSize(stdMap map) { return map->table.count; }

uint32_t mapHash(stdMap map) { return map->table.contentHash; }

Pointer mapLookup(stdMap map, Pointer key) { return mapLookupDefault(map, key, nullptr); }

Pointer mapLookupDefault(stdMap map, Pointer key, Pointer defaultValue) {
    // hashTableEntry returns the slot's first word or null; a present key with a stored null value
    // returns null, not defaultValue.
    const Pointer *entry = hashTableEntry<width>(&map->table, key);
    return entry ? entry[1] : defaultValue;
}

Pointer mapLookupWithKey(stdMap map, Pointer *key) {
    const Pointer *entry = hashTableEntry<width>(&map->table, *key);
    if (!entry) return nullptr;
    *key = entry[0];
    return entry[1];
}

Pointer mapStoredKey(stdMap map, Pointer key) {
    const Pointer *entry = hashTableEntry<width>(&map->table, key);
    return entry ? entry[0] : nullptr;
}

Bool mapContains(stdMap map, Pointer key) { return hashTableEntry<width>(&map->table, key) != nullptr; }

Pointer mapAnyKey(stdMap map) {
    // Lowest slot in use, so repeated calls give the same entry until that slot is removed.
    uint32_t slot = hashTableFirstSlot(&map->table);
    return slot == stdHashNoSlot ? nullptr : keyAt(map, slot);
}

Pointer mapAnyValue(stdMap map) {
    uint32_t slot = hashTableFirstSlot(&map->table);
    return slot == stdHashNoSlot ? nullptr : valueAt(map, slot);
}

Bool mapEqual(stdMap a, stdMap b, stdMapValueEqualFunc valueEqual) {
    if (a == b) return True;
    // Count and content hash reject unequal maps cheaply before any lookup is made.
    if (a->table.count != b->table.count || a->table.contentHash != b->table.contentHash) return False;
    // The counter is 64-bit so that bucketMask + 1 cannot wrap; bucket-- > 0 visits bucketMask
    // down to 0, and empty buckets are null.
    for (uint64_t bucket = uint64_t(a->table.bucketMask) + 1; bucket-- > 0;) {
        const uint32_t *list = a->table.buckets[bucket];
        if (!list) continue;
        // Slot numbers start after the list's first word and end at stdHashNoSlot. Each of a's
        // keys must be found in b with a value that valueEqual accepts; b's entries are not walked
        // on their own.
        for (const uint32_t *slot = list + 1; *slot != stdHashNoSlot; slot++) {
            const Pointer *other = hashTableEntry<width>(&b->table, keyAt(a, *slot));
            if (!other || !valueEqual(valueAt(a, *slot), other[1])) return False;
        }
    }
    return True;
}

void mapGetParameters(stdMap map, stdHashParameters *parameters) {
    hashTableGetParameters(&map->table, parameters);
}

void mapPrintStatistics(wtrWriter *writer, stdMap map) {
    hashTablePrintStatistics(writer, &map->table, width, printPair);
}

Pointer mapDefine(stdMap map, Pointer key, Pointer value) {
    Bool added;
    uint32_t slot = hashTableDefine(&map->table, key, width, &added);
    // The old value must be read before the overwrite; a new key reports null, and the value word
    // is written in both cases.
    Pointer old = added ? nullptr : valueAt(map, slot);
    valueAt(map, slot) = value;
    return old;
}

Pointer mapDefineTo(Pointer key, Pointer value, stdMap map) { return mapDefine(map, key, value); }

// Maps b to a, the reverse of the argument order.
Pointer mapDefineInverseTo(Pointer a, Pointer b, stdMap map) { return mapDefine(map, b, a); }

void mapDefineAll(stdMap map, stdSet set, Pointer value) {
    // Set slots are one word wide, so entries[slot] is the element; each element becomes a key for
    // the same value.
    hashTableForEachSlot(&set->table, [&](uint32_t slot) { mapDefine(map, set->table.entries[slot], value); });
}

Pointer mapRemove(stdMap map, Pointer key) {
    uint32_t slot = hashTableRemove(&map->table, key, width);
    // The removed slot's words are still readable here, before any later define can reuse the
    // slot.
    return slot == stdHashNoSlot ? nullptr : valueAt(map, slot);
}

Pointer mapRemoveWithKey(stdMap map, Pointer *key) {
    uint32_t slot = hashTableRemove(&map->table, *key, width);
    if (slot == stdHashNoSlot) {
        *key = nullptr;
        return nullptr;
    }
    *key = keyAt(map, slot);
    return valueAt(map, slot);
}

Pointer mapRemoveFrom(Pointer key, stdMap map) { return mapRemove(map, key); }

void mapTraverse(stdMap map, stdMapPairFunc fn, Pointer data) {
    // keyAt and valueAt read entries at each visit, so a callback that grows the map leaves no
    // stale pointer behind.
    hashTableForEachSlot(&map->table, [&](uint32_t slot) { fn(keyAt(map, slot), valueAt(map, slot), data); });
}

void mapTraverseKeys(stdMap map, stdEltFunc fn, Pointer data) {
    hashTableForEachSlot(&map->table, [&](uint32_t slot) { fn(keyAt(map, slot), data); });
}

void mapTraverseValues(stdMap map, stdEltFunc fn, Pointer data) {
    hashTableForEachSlot(&map->table, [&](uint32_t slot) { fn(valueAt(map, slot), data); });
}

stdSet mapKeysToSet(stdMap map) {
    // The set takes the map's hashing and bucket count, so keys compare under the same equality.
    stdSet set = setCreateLike(&map->table);
    hashTableForEachSlot(&map->table, [&](uint32_t slot) { setInsert(set, keyAt(map, slot)); });
    return set;
}

stdSet mapValuesToSet(stdMap map, stdHashFunc hash, stdEqualFunc equal) {
    // Values are hashed with the caller's functions and the set is sized from the map's bucket
    // count; values equal under those functions collapse to one element.
    stdSet set = setCreate(hash, equal, int64_t(map->table.bucketMask) + 1);
    hashTableForEachSlot(&map->table, [&](uint32_t slot) { setInsert(set, valueAt(map, slot)); });
    return set;
}

stdList mapKeysToList(stdMap map) {
    return slotsToList(map, [&](uint32_t slot) { return keyAt(map, slot); });
}

stdList mapValuesToList(stdMap map) {
    return slotsToList(map, [&](uint32_t slot) { return valueAt(map, slot); });
}

stdList mapPairsToList(stdMap map) {
    return slotsToList(map, [&](uint32_t slot) {
        // Each pair is a new two-node list, with the value pushed first so that the key heads it;
        // the caller owns these inner lists as well.
        stdList pair = nullptr;
        listPush(valueAt(map, slot), &pair);
        listPush(keyAt(map, slot), &pair);
        return static_cast<Pointer>(pair);
    });
}

stdMapIterator *mapIteratorCreate(stdMap map) { return hashTableIteratorCreate(&map->table); }

Bool mapIteratorDone(stdMapIterator **iterator) { return hashTableIteratorDone(iterator); }

stdMapIterator *mapIteratorNext(stdMapIterator *iterator) { return hashTableIteratorNext(iterator); }

Pointer mapIteratorKey(stdMapIterator *iterator) {
    uint32_t slot = hashTableIteratorSlot(iterator);
    // When the iterator stands on no slot, the key reads as null.
    return slot == stdHashNoSlot ? nullptr : iterator->table->entries[uint64_t(slot) * width];
}

Pointer mapIteratorValue(stdMapIterator *iterator) {
    uint32_t slot = hashTableIteratorSlot(iterator);
    return slot == stdHashNoSlot ? nullptr : iterator->table->entries[uint64_t(slot) * width + 1];
}
