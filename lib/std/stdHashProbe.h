// Probing the index lists of the table engine (stdHashTable.h), shared by
// the engine and by the map and set modules, which inline the lookup of the
// int and pointer kinds so that it calls nothing.
//
// An index list is one allocation: {capacity, slot numbers..., terminator},
// then, past the terminator, padding slot words up to hashProbeWidth slot
// words in all, then the hash values, the i-th being the hash of the i-th
// slot number, with room for at least hashProbeWidth of them. Every slot word
// past the last slot number in use holds stdHashNoSlot, so a probe compares
// hashProbeWidth positions at a time without reading past the list and
// without a bound on the last group.
#pragma once

#include "stdHashTable.h"

#include <emmintrin.h>

#include <cstdint>

constexpr uint32_t hashProbeWidth = 4;

// The flags of a table of the kind: the kind in bits 4 to 11 and every other
// bit 0, so that one compare of the whole field tells a kind.
constexpr uint16_t hashKindFlags(unsigned kind) { return static_cast<uint16_t>(kind << 4); }

// Slot words of a list of the capacity: slot numbers, terminator, padding.
inline uint64_t hashListSlotRoom(uint32_t capacity) {
    uint64_t room = uint64_t(capacity) + 1;
    return room < hashProbeWidth ? hashProbeWidth : room;
}

inline uint32_t *hashListHashes(uint32_t *list) { return list + 1 + hashListSlotRoom(list[0]); }
inline const uint32_t *hashListHashes(const uint32_t *list) { return list + 1 + hashListSlotRoom(list[0]); }

// For a table of an inline kind (int, pointer): sets *hash to the key's hash
// and returns true. False for the generic kind.
inline bool hashInline(const stdHashTable *t, Pointer key, uint32_t *hash) {
    uintptr_t k = reinterpret_cast<uintptr_t>(key);
    if (t->flags == hashKindFlags(stdHashKindInt)) {
        *hash = static_cast<uint32_t>(k);
        return true;
    }
    if (t->flags == hashKindFlags(stdHashKindPointer)) {
        *hash = static_cast<uint32_t>((k >> 5) ^ (k >> 8) ^ (k >> 11));
        return true;
    }
    return false;
}

// Position in the list of the slot number whose key sameKey(slot) accepts,
// or stdHashNoSlot. A group of positions is compared at once (slot word in
// use and equal hash), so where the key stands costs no branch, and sameKey
// is asked only about slots whose hash matches.
template <class SameKey>
inline uint32_t hashListPosition(const uint32_t *list, uint32_t hash, SameKey sameKey) {
    uint32_t capacity = list[0];
    const uint32_t *slots = list + 1;
    const uint32_t *hashes = hashListHashes(list);
    const __m128i wanted = _mm_set1_epi32(static_cast<int>(hash));
    const __m128i none = _mm_set1_epi32(-1);
    uint32_t base = 0;
    do {   // a list has room for at least one slot number
        __m128i slotWords = _mm_loadu_si128(reinterpret_cast<const __m128i *>(slots + base));
        __m128i hashWords = _mm_loadu_si128(reinterpret_cast<const __m128i *>(hashes + base));
        __m128i hits = _mm_andnot_si128(_mm_cmpeq_epi32(slotWords, none), _mm_cmpeq_epi32(hashWords, wanted));
        for (uint32_t m = uint32_t(_mm_movemask_ps(_mm_castsi128_ps(hits))); m; m &= m - 1) {
            uint32_t i = base + uint32_t(__builtin_ctz(m));
            if (sameKey(slots[i])) return i;
        }
        base += hashProbeWidth;
    } while (base < capacity);
    return stdHashNoSlot;
}

// Entry (the slot's first word) in the bucket of hash whose stored key
// sameKey(stored key) accepts, or null.
template <class SameKey>
inline Pointer *hashTableEntryIn(const stdHashTable *t, uint32_t hash, unsigned width, SameKey sameKey) {
    const uint32_t *list = t->buckets[hash & t->bucketMask];
    if (!list) return nullptr;
    Pointer *found = nullptr;
    hashListPosition(list, hash, [&](uint32_t slot) {
        Pointer *entry = t->entries + uint64_t(slot) * width;
        if (!sameKey(*entry)) return false;
        found = entry;
        return true;
    });
    return found;
}

// Entry of the key, or null, in a table of any kind.
Pointer *hashTableFindEntry(const stdHashTable *t, Pointer key, unsigned width);

// The same, with the lookup of the inline kinds inlined: that path calls
// nothing, so it keeps to scratch registers and stays a few dozen
// instructions (forced inline, as the compiler would otherwise keep one
// out-of-line copy per module).
template <unsigned width>
__attribute__((always_inline)) inline Pointer *hashTableEntry(const stdHashTable *t, Pointer key) {
    uint32_t hash;
    if (__builtin_expect(!hashInline(t, key, &hash), 0)) return hashTableFindEntry(t, key, width);
    return hashTableEntryIn(t, hash, width, [&](Pointer stored) { return stored == key; });
}
