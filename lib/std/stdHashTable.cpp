/*
 * Runs the table engine under the map and set modules: keys live in the first word of width-word
 * entries in a slot array, a bitmap marks the slots in use, and a bucket array indexed by hash &
 * bucketMask points at index lists of slot numbers with their hashes. hashTableDefine and
 * hashTableRemove find a key through withKeyTest, which picks inline word comparison or the
 * caller's functions, then take or free a slot and edit one list. Once count passes growThreshold,
 * four keys per bucket on average, grow doubles the buckets and rebuilds the lists from the kept
 * hashes. contentHash is the XOR of the hashes of the keys present, so insertion order does not
 * change it. Iterators walk the bitmap, not the buckets.
 */
#include "stdHashTable.h"

#include "stdHashProbe.h"

#include "stdAssert.h"
#include "stdBits.h"
#include "stdCore.h"
#include "stdMemSpace.h"
#include "stdMessages.h"
#include "stdWriter.h"

#include <cstring>

namespace {

// Caps the initial bucket count at 2^20; larger tables reach their size through grow.
constexpr int64_t maxExpectedSize = int64_t(1) << 20;

void *allocateZeroed(uint64_t bytes) {
    void *p = stdMalloc(bytes);
    memset(p, 0, bytes);
    return p;
}

// Calls probe(hash, sameKey) with the key's hash and the test of a stored
// key against the key, as the table's kind says: the inline kinds compare
// key words; the generic kind calls the caller's functions, fetched once
// rather than for every candidate, the stored key being the equality's first
// argument.
template <class Probe>
inline auto withKeyTest(const stdHashTable *t, Pointer key, Probe probe) {
    uint32_t hash;
    if (hashInline(t, key, &hash)) return probe(hash, [key](Pointer stored) { return stored == key; });
    // A table with data never gets an inline kind (recogniseKind), so the data functions are
    // reached only on the generic path; the hash handed to probe is the one the lists keep.
    if (Pointer data = t->data) {
        stdEqualDataFunc equal = t->equalData;
        return probe(t->hashData(key, data), [=](Pointer stored) { return equal(stored, key, data) != 0; });
    }
    stdEqualFunc equal = t->equal;
    return probe(t->hash(key), [=](Pointer stored) { return equal(stored, key) != 0; });
}

// Index lists (their layout: stdHashProbe.h). A probe touches an entry (and,
// through the caller's equality, its key) only when the hash kept in the
// list matches; growth takes the hashes from the lists instead of hashing
// every key again.
uint32_t *newList(uint32_t capacity) {
    uint64_t slotRoom = hashListSlotRoom(capacity);
    // Capacity 1 gives 4 slot words and 4 hash words, 9 words with the capacity, so a 16-byte load
    // at position 0 stays inside the list.
    uint64_t hashRoom = capacity < hashProbeWidth ? hashProbeWidth : capacity;
    uint32_t *list = static_cast<uint32_t *>(stdMalloc((1 + slotRoom + hashRoom) * sizeof(uint32_t)));
    list[0] = capacity;
    // The 0xFF bytes make every slot word all ones, the value the probe treats as unused.
    memset(list + 1, 0xFF, slotRoom * sizeof(uint32_t));
    memset(list + 1 + slotRoom, 0, hashRoom * sizeof(uint32_t));
    return list;
}

// The list keeps no length, so each append or removal pays one pass to the terminator.
uint32_t listLength(const uint32_t *list) {
    uint32_t n = 0;
    while (list[1 + n] != stdHashNoSlot) n++;
    return n;
}

// Appends a slot number and its hash to the bucket's list, making or
// doubling the list.
void appendToBucket(stdHashTable *t, uint32_t bucket, uint32_t slot, uint32_t hash) {
    uint32_t *list = t->buckets[bucket];
    if (!list) {
        list = newList(1);
        t->buckets[bucket] = list;
    }
    uint32_t n = listLength(list);
    // A full list doubles: its n slot numbers and hashes move over, and the remaining slot words
    // of the new list already read as unused. A list of capacity 1 holding one slot becomes
    // capacity 2.
    if (n == list[0]) {
        uint32_t *bigger = newList(2 * list[0]);
        memcpy(bigger + 1, list + 1, n * sizeof(uint32_t));
        memcpy(hashListHashes(bigger), hashListHashes(list), n * sizeof(uint32_t));
        memspFree(list);
        list = bigger;
        t->buckets[bucket] = list;
    }
    // n is below the capacity here, so the terminator at n + 1 stays within the capacity + 1 slot
    // words.
    list[1 + n] = slot;
    list[2 + n] = stdHashNoSlot;
    hashListHashes(list)[n] = hash;
}

// Takes a free slot, starting at the hint's word and wrapping around; when
// every slot is in use the bitmap doubles. Grows the slot array to cover it.
uint32_t takeFreeSlot(stdHashTable *t, unsigned width) {
    uint32_t words = t->bitmapWords;
    uint32_t found = words;
    // Searches from the hint to the end, then from 0 up to the hint; the w < words bounds also
    // cover a hint left past a bitmap that hashTableClear shrank to one word.
    for (uint32_t w = t->slotHint; w < words; w++) {
        if (t->bitmap[w] != 0xFFFFFFFFu) { found = w; break; }
    }
    if (found == words) {
        for (uint32_t w = 0; w < t->slotHint && w < words; w++) {
            if (t->bitmap[w] != 0xFFFFFFFFu) { found = w; break; }
        }
    }
    uint32_t slot;
    if (found != words) {
        // The lowest clear bit of the first word not full: a word 0b0111 gives slot 32 * found +
        // 3.
        slot = 32 * found + static_cast<uint32_t>(__builtin_ctz(~t->bitmap[found]));
    } else {
        // Slot numbers stay below 2^31, clear of the terminator, and the
        // slot capacity stays a 32-bit power of two.
        if (words >= (1u << 26)) msgOutOfMemory();
        // Every slot is in use: the bitmap doubles and the first slot of the new half, 32 * words,
        // is taken.
        t->bitmap = static_cast<uint32_t *>(stdRealloc(t->bitmap, uint64_t(2) * words * sizeof(uint32_t)));
        memset(t->bitmap + words, 0, words * sizeof(uint32_t));
        t->bitmapWords = 2 * words;
        found = words;
        slot = 32 * words;
    }
    t->bitmap[found] |= 1u << (slot & 31);
    t->slotHint = found;
    // The entry array grows apart from the bitmap, doubling until it covers the slot (capacity 4
    // and slot 5 give 8), new entries zeroed. The realloc may move the entries, so callers keep
    // slot numbers rather than entry pointers across a define.
    if (slot >= t->entryCapacity) {
        uint64_t capacity = t->entryCapacity;
        while (capacity <= slot) capacity *= 2;
        t->entries = static_cast<Pointer *>(stdRealloc(t->entries, capacity * width * sizeof(Pointer)));
        memset(t->entries + uint64_t(t->entryCapacity) * width, 0,
               (capacity - t->entryCapacity) * width * sizeof(Pointer));
        t->entryCapacity = static_cast<uint32_t>(capacity);
    }
    return slot;
}

// Doubles the buckets and lists every slot again in ascending slot order.
// Each new list is sized once to the power of two that appending one slot at
// a time would have reached, so the result equals repeated appends.
void grow(stdHashTable *t) {
    // slotHash[slot]: the hash kept beside the slot number in the old lists
    uint32_t *slotHash = static_cast<uint32_t *>(stdMalloc(uint64_t(t->entryCapacity) * sizeof(uint32_t)));
    // Every slot in use is below entryCapacity, so slotHash covers it; each old list lends its
    // hashes before it is freed.
    for (uint64_t b = 0; b <= t->bucketMask; b++) {
        uint32_t *list = t->buckets[b];
        if (!list) continue;
        const uint32_t *hashes = hashListHashes(list);
        for (uint32_t i = 0; list[1 + i] != stdHashNoSlot; i++) slotHash[list[1 + i]] = hashes[i];
        memspFree(list);
    }
    memspFree(t->buckets);
    uint64_t buckets = 2 * (uint64_t(t->bucketMask) + 1);
    t->bucketMask = static_cast<uint32_t>(buckets - 1);
    // The threshold doubles with the buckets, keeping the average at four keys per bucket.
    t->growThreshold *= 2;
    t->buckets = static_cast<uint32_t **>(allocateZeroed(buckets * sizeof(uint32_t *)));

    uint32_t *fill = static_cast<uint32_t *>(allocateZeroed(buckets * sizeof(uint32_t)));
    // Counting pass: how many slots each new bucket gets, from the kept hash under the new mask,
    // which has one more bit.
    hashTableForEachSlot(t, [&](uint32_t slot) { fill[slotHash[slot] & t->bucketMask]++; });
    for (uint64_t b = 0; b < buckets; b++) {
        if (!fill[b]) continue;
        uint32_t capacity = 1;
        while (capacity < fill[b]) capacity *= 2;
        t->buckets[b] = newList(capacity);
        // Three slots give capacity 4, as appends would (1, 2, 4); fill is reset to serve as the
        // write position in the next pass.
        fill[b] = 0;
    }
    hashTableForEachSlot(t, [&](uint32_t slot) {
        uint32_t b = slotHash[slot] & t->bucketMask;
        uint32_t *list = t->buckets[b];
        uint32_t n = fill[b]++;
        // The list was sized to hold fill[b] slots, so n + 1 stays within its slot words.
        list[1 + n] = slot;
        list[2 + n] = stdHashNoSlot;
        hashListHashes(list)[n] = slotHash[slot];
    });
    memspFree(fill);
    memspFree(slotHash);
}

// Slot storage for one slot and one bitmap word.
void allocateOneSlot(stdHashTable *t, unsigned width) {
    // The entry array starts at one slot while the bitmap word covers 32; takeFreeSlot grows the
    // entries as slots are taken.
    t->entries = static_cast<Pointer *>(allocateZeroed(width * sizeof(Pointer)));
    t->bitmap = static_cast<uint32_t *>(allocateZeroed(sizeof(uint32_t)));
    t->entryCapacity = 1;
    t->bitmapWords = 1;
}

void recogniseKind(stdHashTable *t) {
    unsigned kind = stdHashKindGeneric;
    // Only tables without data can be inline kinds, and only with both functions of the library's
    // int or pointer pair; any other pair is generic.
    if (!t->data) {
        if (t->hash == stdIntHash && t->equal == stdIntEqual) kind = stdHashKindInt;
        else if (t->hash == stdPointerHash && t->equal == stdPointerEqual) kind = stdHashKindPointer;
    }
    t->flags = hashKindFlags(kind);
}

void initWithBuckets(stdHashTable *t, stdHashFunc hash, stdEqualFunc equal,
                     stdHashDataFunc hashData, stdEqualDataFunc equalData,
                     Pointer data, uint64_t buckets, unsigned width) {
    t->hash = hash;
    t->equal = equal;
    t->hashData = hashData;
    t->equalData = equalData;
    t->data = data;
    t->bucketMask = static_cast<uint32_t>(buckets - 1);
    t->count = 0;
    t->contentHash = 0;
    // Four keys per bucket on average before grow; buckets is a power of two, so hash & bucketMask
    // picks one.
    t->growThreshold = 4 * buckets;
    t->slotHint = 0;
    recogniseKind(t);
    allocateOneSlot(t, width);
    t->buckets = static_cast<uint32_t **>(allocateZeroed(buckets * sizeof(uint32_t *)));
}

} // namespace

void hashTableInit(stdHashTable *t, stdHashFunc hash, stdEqualFunc equal,
                   stdHashDataFunc hashData, stdEqualDataFunc equalData,
                   Pointer data, int64_t expectedSize, unsigned width) {
    stdASSERT(!hashData || data, "A map or set with data functions needs its data");
    // The expected size is clamped to 1 through 2^20 and turned into a power-of-two bucket count.
    if (expectedSize < 1) expectedSize = 1;
    if (expectedSize > maxExpectedSize) expectedSize = maxExpectedSize;
    uint64_t buckets = uint64_t(1) << stdCeilLog2(static_cast<uint32_t>(expectedSize));
    initWithBuckets(t, hash, equal, hashData, equalData, data, buckets, width);
}

void hashTableInitLike(stdHashTable *t, const stdHashTable *from, unsigned width) {
    // Copies the functions, data and bucket count but not the contents; the kind is recognised
    // again from the copied functions.
    initWithBuckets(t, from->hash, from->equal, from->hashData, from->equalData,
                    from->data, uint64_t(from->bucketMask) + 1, width);
}

void hashTableRelease(stdHashTable *t) {
    // Frees every list, the bucket array and the slot storage but not t itself; t must be
    // initialised again before use.
    for (uint64_t b = 0; b <= t->bucketMask; b++) memspFree(t->buckets[b]);
    memspFree(t->buckets);
    memspFree(t->entries);
    memspFree(t->bitmap);
}

Bool hashTableClear(stdHashTable *t, unsigned width) {
    // An empty table is left as it is and reported unchanged. Otherwise lists and slot storage go,
    // but the bucket count and growThreshold stay, so a cleared table keeps its grown bucket
    // array.
    if (t->count == 0) return False;
    for (uint64_t b = 0; b <= t->bucketMask; b++) {
        memspFree(t->buckets[b]);
        t->buckets[b] = nullptr;
    }
    memspFree(t->entries);
    memspFree(t->bitmap);
    allocateOneSlot(t, width);
    t->count = 0;
    t->contentHash = 0;
    return True;
}

Pointer *hashTableFindEntry(const stdHashTable *t, Pointer key, unsigned width) {
    // hashTableEntry comes here only for the generic kind; other callers use this for any kind.
    return withKeyTest(t, key, [&](uint32_t hash, auto sameKey) { return hashTableEntryIn(t, hash, width, sameKey); });
}

uint32_t hashTableDefine(stdHashTable *t, Pointer key, unsigned width, Bool *added) {
    uint32_t hash;
    Pointer *entry = withKeyTest(t, key, [&](uint32_t keyHash, auto sameKey) {
        // The hash is kept, so a new key is listed without being hashed a second time.
        hash = keyHash;
        return hashTableEntryIn(t, keyHash, width, sameKey);
    });
    if (entry) {
        *added = False;
        // An existing key leaves the table unchanged; its slot comes from the entry's offset in
        // the array.
        return static_cast<uint32_t>((entry - t->entries) / width);
    }
    uint32_t slot = takeFreeSlot(t, width);
    appendToBucket(t, hash & t->bucketMask, slot, hash);
    // Only the key word is written; the caller fills the other width - 1 words of the slot.
    t->entries[uint64_t(slot) * width] = key;
    t->count++;
    t->contentHash ^= hash;
    // grow only rebuilds the lists, so the slot returned stays valid.
    if (t->count > t->growThreshold) grow(t);
    *added = True;
    return slot;
}

uint32_t hashTableRemove(stdHashTable *t, Pointer key, unsigned width) {
    uint32_t hash;
    // Finds the key's position in its list rather than its entry, so the list can be edited in
    // place.
    uint32_t position = withKeyTest(t, key, [&](uint32_t keyHash, auto sameKey) {
        hash = keyHash;
        const uint32_t *list = t->buckets[keyHash & t->bucketMask];
        if (!list) return stdHashNoSlot;
        return hashListPosition(list, keyHash,
                                [&](uint32_t slot) { return sameKey(t->entries[uint64_t(slot) * width]); });
    });
    if (position == stdHashNoSlot) return stdHashNoSlot;
    uint32_t bucket = hash & t->bucketMask;
    uint32_t *list = t->buckets[bucket];
    uint32_t slot = list[1 + position];
    t->count--;
    t->contentHash ^= hash;
    // The last slot number and its hash move into the hole, keeping the list contiguous and ended
    // by the terminator; order is not kept. Removing position 0 of [7, 9, 4] leaves [4, 9].
    uint32_t last = listLength(list) - 1;
    list[1 + position] = list[1 + last];
    hashListHashes(list)[position] = hashListHashes(list)[last];
    list[1 + last] = stdHashNoSlot;
    // An emptied list is freed and its bucket set to null, the form every empty bucket has.
    if (last == 0) {
        memspFree(list);
        t->buckets[bucket] = nullptr;
    }
    // Only the bitmap bit is cleared; the entry's words stay, and the slot is returned so the
    // caller can deal with them. Neither buckets nor slot array shrink.
    t->bitmap[slot / 32] &= ~(1u << (slot & 31));
    return slot;
}

uint32_t hashTableFirstSlot(const stdHashTable *t) {
    for (uint32_t w = 0; w < t->bitmapWords; w++) {
        // The lowest slot in use, or stdHashNoSlot when the table is empty.
        if (t->bitmap[w]) return 32 * w + static_cast<uint32_t>(__builtin_ctz(t->bitmap[w]));
    }
    return stdHashNoSlot;
}

void hashTableGetParameters(const stdHashTable *t, stdHashParameters *out) {
    out->hash = t->hash;
    out->equal = t->equal;
    out->buckets = t->bucketMask + 1;
    out->data = t->data;
    out->hashData = t->hashData;
    out->equalData = t->equalData;
}

void hashTablePrintStatistics(wtrWriter *writer, const stdHashTable *t, unsigned width,
                              void (*printSlot)(wtrWriter *, const Pointer *slot)) {
    uint64_t buckets = uint64_t(t->bucketMask) + 1;
    // histogram[L]: number of buckets whose list holds L slot numbers
    uint64_t histogramSize = 1;
    uint64_t *histogram = static_cast<uint64_t *>(allocateZeroed(sizeof(uint64_t)));
    uint64_t nonEmpty = 0;
    uint32_t largest = 0;
    for (uint64_t b = 0; b < buckets; b++) {
        const uint32_t *list = t->buckets[b];
        uint32_t n = list ? listLength(list) : 0;
        if (n) {
            wtrPrintf(writer, "- %4d : %4d\t|", static_cast<int>(b), static_cast<int>(n));
            for (uint32_t i = 0; i < n; i++) printSlot(writer, t->entries + uint64_t(list[1 + i]) * width);
            wtrPrintf(writer, "\n");
            nonEmpty++;
            if (n > largest) largest = n;
        }
        // The histogram doubles until it has a place for length n, new counts starting at 0.
        if (n >= histogramSize) {
            uint64_t size = histogramSize;
            while (size <= n) size *= 2;
            histogram = static_cast<uint64_t *>(stdRealloc(histogram, size * sizeof(uint64_t)));
            memset(histogram + histogramSize, 0, (size - histogramSize) * sizeof(uint64_t));
            histogramSize = size;
        }
        histogram[n]++;
    }
    // Optimal divides the count by all buckets; current divides it by the buckets in use only.
    wtrPrintf(writer, " Optimal bucket filling: %f / bucket\n", double(t->count) / double(buckets));
    wtrPrintf(writer, " Current bucket filling: %f / bucket\n", double(t->count) / double(nonEmpty));
    wtrPrintf(writer, " Largest bucket filling: %d\n", static_cast<int>(largest));
    wtrPrintf(writer, " Bucket fillings       : ");
    for (uint64_t l = 0; l < histogramSize; l++) {
        if (histogram[l]) wtrPrintf(writer, "%d(%d) ", static_cast<int>(l), static_cast<int>(histogram[l]));
    }
    wtrPrintf(writer, "\n");
    memspFree(histogram);
}

stdMapIterator *hashTableIteratorCreate(stdHashTable *t) {
    // Starts at the lowest bitmap word with a bit set; an empty table gives a null iterator, which
    // hashTableIteratorDone accepts.
    for (uint32_t w = 0; w < t->bitmapWords; w++) {
        if (t->bitmap[w]) {
            stdMapIterator *it = static_cast<stdMapIterator *>(stdMalloc(sizeof(stdMapIterator)));
            it->table = t;
            it->word = w;
            it->bits = t->bitmap[w];
            return it;
        }
    }
    return nullptr;
}

Bool hashTableIteratorDone(stdMapIterator **it) {
    if (!*it) return True;
    // Done once the iterator has passed the last bitmap word; it is then freed and *it set to
    // null, so the caller must not use it afterwards.
    if ((*it)->word < (*it)->table->bitmapWords) return False;
    memspFree(*it);
    *it = nullptr;
    return True;
}

stdMapIterator *hashTableIteratorNext(stdMapIterator *it) {
    if (!it || !it->bits) return it;
    const stdHashTable *t = it->table;
    // bits is a copy of the current word: clearing its lowest bit moves to the next slot of the
    // word, and an exhausted word moves on to the next nonzero one.
    it->bits &= it->bits - 1;
    if (it->bits) return it;
    for (uint32_t w = it->word + 1; w < t->bitmapWords; w++) {
        if (t->bitmap[w]) {
            it->word = w;
            it->bits = t->bitmap[w];
            return it;
        }
    }
    // Past the end: word equals bitmapWords, the state hashTableIteratorDone looks for.
    it->word = t->bitmapWords;
    it->bits = 0;
    return it;
}

uint32_t hashTableIteratorSlot(const stdMapIterator *it) {
    if (!it || !it->bits || it->word >= it->table->bitmapWords) return stdHashNoSlot;
    // The current slot is the lowest bit left in the copy: word 2 with bits 0b1000 gives slot 67.
    return 32 * it->word + static_cast<uint32_t>(__builtin_ctz(it->bits));
}
