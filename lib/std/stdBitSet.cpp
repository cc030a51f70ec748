/*
 * Keeps sets of integers from 0 to 0x7FFFFFFF as a window of 64-bit words, where word i holds
 * elements 64i to 64i+63 and words outside the window read as zero. Each record keeps a member
 * count beside its window, and every writer updates that count bit by bit. Size queries therefore
 * cost nothing, and traversals and max scans stop by counting members. A one-member set may point
 * its words at an entry of the static singletons table instead of owning an array; writers copy
 * that word first and release never frees it. An empty set can have no words and a zero window,
 * and trimming restores these compact forms.
 */
#include "stdBitSet.h"

#include "stdAssert.h"
#include "stdCore.h"
#include "stdMemSpace.h"
#include "stdWriter.h"

#include <algorithm>
#include <cstring>

#define stdBIT(i) (uint64_t{1} << (i))
#define stdBITS4(i) stdBIT(i), stdBIT(i + 1), stdBIT(i + 2), stdBIT(i + 3)
#define stdBITS16(i) stdBITS4(i), stdBITS4(i + 4), stdBITS4(i + 8), stdBITS4(i + 12)

// Entry i is the word with only bit i set. A one-member set whose member is 64w + i points at
// entry i with window [w, w + 1) and owns no array.
const uint64_t singletons[64] = {stdBITS16(0), stdBITS16(16), stdBITS16(32), stdBITS16(48)};

namespace {

// The domain ends at the largest int32, so element / 64 and window bounds always fit the int32
// window fields.
constexpr int64_t maxElement = 0x7FFFFFFF;
constexpr uint64_t allOnes = ~uint64_t{0};

// Callers of lowestBit and highestBit pass nonzero words only; the builtins have no defined result
// for 0.
int popcount(uint64_t word) { return __builtin_popcountll(word); }
int lowestBit(uint64_t word) { return __builtin_ctzll(word); }
int highestBit(uint64_t word) { return 63 - __builtin_clzll(word); }

void checkElement(int64_t element) {
    stdASSERT(element >= 0 && element <= maxElement, "Bit set element out of range");
}

// Compared as addresses so that words of other arrays are never ordered
// against the table by pointer comparison.
bool isShared(const stdBitSetRec *set) {
    auto word = reinterpret_cast<uintptr_t>(set->words);
    auto table = reinterpret_cast<uintptr_t>(singletons);
    return word >= table && word < table + sizeof singletons;
}

// A set can hold words and still have no members after removals, so emptiness is tested on
// memberCount, not on this.
bool holdsWords(const stdBitSetRec *set) { return set->firstWord < set->endWord; }

// Word i, 0 outside the window.
uint64_t wordAt(const stdBitSetRec *set, int64_t i) {
    return i >= set->firstWord && i < set->endWord ? set->words[i - set->firstWord] : 0;
}

// Only for words inside the window of a set with its own array.
uint64_t &ownWord(stdBitSetRec *set, int64_t i) { return set->words[i - set->firstWord]; }

// The words come back uninitialized; every caller zeroes or fills them.
uint64_t *allocateWords(int64_t n) { return static_cast<uint64_t *>(stdMalloc(static_cast<uint64_t>(n) * sizeof(uint64_t))); }

// A table word lies in static storage and belongs to no set, so it is never freed.
void releaseWords(stdBitSetRec *set) {
    if (!isShared(set)) memspFree(set->words);
}

void makeEmpty(stdBitSetRec *set) {
    releaseWords(set);
    *set = stdBitSetRec{0, nullptr, 0, 0};
}

// For element 130: word 130 / 64 = 2 and table entry 130 % 64 = 2, giving window [2, 3) over a
// word with bit 2 set, which is 2 * 64 + 2 = 130.
void makeShared(stdBitSetRec *set, int64_t element) {
    releaseWords(set);
    int32_t word = static_cast<int32_t>(element / 64);
    // The table's const words are never written: every writer copies them first.
    *set = stdBitSetRec{1, const_cast<uint64_t *>(&singletons[element % 64]), word, word + 1};
}

stdBitSetRec *newRecord(const stdBitSetRec &fields) {
    auto *set = static_cast<stdBitSetRec *>(stdMalloc(sizeof(stdBitSetRec)));
    *set = fields;
    return set;
}

// Gives the set a zeroed own array for the words first to end - 1.
void allocateWindow(stdBitSetRec *set, int64_t first, int64_t end) {
    // The old words are dropped, so this only serves callers that replace the whole contents.
    releaseWords(set);
    set->words = allocateWords(end - first);
    std::memset(set->words, 0, static_cast<size_t>(end - first) * sizeof(uint64_t));
    set->firstWord = static_cast<int32_t>(first);
    set->endWord = static_cast<int32_t>(end);
}

// Copies the window into a new array with n zero words before (front) or
// after it; the table word of a shared set is copied like any other.
void resizeWindow(stdBitSetRec *set, int64_t n, bool front) {
    // For window [5, 7) grown by 3 at the front: a 5-word array gets zeros in slots 0 to 2, the
    // old words in slots 3 and 4, and firstWord becomes 2.
    int64_t held = set->endWord - set->firstWord;
    uint64_t *words = allocateWords(held + n);
    uint64_t *old = words + (front ? n : 0);
    std::memset(front ? words : words + held, 0, static_cast<size_t>(n) * sizeof(uint64_t));
    std::memcpy(old, set->words, static_cast<size_t>(held) * sizeof(uint64_t));
    // Release comes after the copy, because the copy reads the old array; a table word is copied
    // but never freed.
    releaseWords(set);
    set->words = words;
    if (front) set->firstWord = static_cast<int32_t>(set->firstWord - n);
    else set->endWord = static_cast<int32_t>(set->endWord + n);
}

void bitsetGrowFront(stdBitSetRec *set, int64_t n) { resizeWindow(set, n, true); }
void bitsetGrowBack(stdBitSetRec *set, int64_t n) { resizeWindow(set, n, false); }

void copyOnWrite(stdBitSetRec *set) {
    // A set that owns its array keeps it; a shared set gets its own copy of the single table word
    // with the same window.
    if (!isShared(set)) return;
    uint64_t *word = allocateWords(1);
    *word = *set->words;
    set->words = word;
}

// Makes the words first to last (inclusive) writable words of the window;
// a set without words starts from the empty form.
void coverWords(stdBitSetRec *set, int64_t first, int64_t last) {
    // A set with no words gets exactly the needed window, e.g. words 3 to 4 give window [3, 5)
    // rather than one from word 0.
    if (!holdsWords(set)) {
        allocateWindow(set, first, last + 1);
        return;
    }
    if (first < set->firstWord) bitsetGrowFront(set, set->firstWord - first);
    if (last >= set->endWord) bitsetGrowBack(set, last + 1 - set->endWord);
    // Growing already leaves the set with its own array, so this copies only when the window
    // already covered the words and the set was shared.
    copyOnWrite(set);
}

// The bits of [a, b] in word i, for a word that the range touches.
uint64_t rangeMask(int64_t i, int64_t a, int64_t b) {
    uint64_t mask = allOnes;
    // For the range [70, 130]: word 1 keeps bits 6 and up (elements 70 to 127), and word 2 keeps
    // bits 0 to 2 after the right shift by 61 (elements 128 to 130).
    if (i == a / 64) mask &= allOnes << (a % 64);
    if (i == b / 64) mask &= allOnes >> (63 - b % 64);
    return mask;
}

// Calls fn(i, mask) for each held word i that [a, b] touches while fn
// answers true. Elements outside the domain are no members, so the range is
// clipped to it first.
template <typename Fn>
void forRangeInWindow(const stdBitSetRec *set, int64_t a, int64_t b, Fn fn) {
    a = std::max<int64_t>(a, 0);
    b = std::min(b, maxElement);
    if (b < a) return;
    // Only words that are both touched and held are visited; [70, 130] on window [2, 5) visits
    // word 2 alone, with the mask for elements 128 to 130.
    int64_t first = std::max<int64_t>(a / 64, set->firstWord);
    int64_t last = std::min<int64_t>(b / 64, set->endWord - 1);
    for (int64_t i = first; i <= last; i++) {
        if (!fn(i, rangeMask(i, a, b))) return;
    }
}

// Calls fn(first, last) for each maximal run of ones in mask, as elements.
template <typename Fn>
void forMaskRuns(int64_t base, uint64_t mask, Fn fn) {
    while (mask) {
        int start = lowestBit(mask);
        // The lowest one of rest marks the first zero at or above start. When the run reaches bit
        // 63, rest is 0 and the run ends at 64.
        uint64_t rest = ~(mask >> start);
        int end = rest ? start + lowestBit(rest) : 64;
        fn(base + start, base + end - 1);
        // Shifting by 64 has no defined result, so a run that reaches bit 63 ends the loop
        // directly. For mask 0x76 at base 64 the runs are 65 to 66, then 68 to 70.
        mask = end == 64 ? 0 : mask & (allOnes << end);
    }
}

// a < b.
void bitsetSetRange(stdBitSetRec *set, int64_t a, int64_t b) {
    // Both ends are checked before any word is touched, so a range that leaves the domain asserts
    // with the set unchanged.
    checkElement(a);
    checkElement(b);
    int64_t first = a / 64, last = b / 64;
    coverWords(set, first, last);
    for (int64_t i = first; i <= last; i++) {
        uint64_t &word = ownWord(set, i);
        uint64_t mask = rangeMask(i, a, b);
        // Only bits that were clear add to the count, so members already present are not counted
        // twice.
        set->memberCount += popcount(mask & ~word);
        word |= mask;
    }
}

uint64_t countRange(const stdBitSetRec *set, int64_t a, int64_t b) {
    uint64_t count = 0;
    forRangeInWindow(set, a, b, [&](int64_t i, uint64_t mask) {
        count += popcount(wordAt(set, i) & mask);
        return true;
    });
    return count;
}

bool anyInRange(const stdBitSetRec *set, int64_t a, int64_t b) {
    bool found = false;
    forRangeInWindow(set, a, b, [&](int64_t i, uint64_t mask) {
        found = (wordAt(set, i) & mask) != 0;
        // Returning false stops the walk at the first word that has a member in the range.
        return !found;
    });
    return found;
}

void removeRange(stdBitSetRec *set, int64_t a, int64_t b) {
    if (set->memberCount == 0) return;
    // A shared set has exactly one member. It reaches no write below: it returns early if the
    // range misses its member, or it becomes the empty form.
    if (set->memberCount == 1) {
        if (countRange(set, a, b) == 0) return;
        // A shared set never writes its table word.
        if (a / 64 == b / 64 || isShared(set)) {
            makeEmpty(set);
            return;
        }
    }
    // Only sets with their own arrays get here, so writing through ownWord is allowed.
    forRangeInWindow(set, a, b, [&](int64_t i, uint64_t mask) {
        uint64_t &word = ownWord(set, i);
        set->memberCount -= popcount(word & mask);
        word &= ~mask;
        return true;
    });
}

// Classifies S against T from their sizes and common count. Common 2 with S 2 and T 5 gives
// bitsetWithin. Two empty sets give bitsetDisjoint, because common 0 is tested first.
bitsetRelationCode relationFromCounts(int64_t common, int64_t sizeS, int64_t sizeT) {
    if (common == 0) return bitsetDisjoint;
    if (common == sizeS) return common == sizeT ? bitsetSame : bitsetWithin;
    return common == sizeT ? bitsetContainsAll : bitsetOverlap;
}

// Population count of the ANDed words of the common window.
int64_t commonCount(const stdBitSetRec *a, const stdBitSetRec *b) {
    // Words outside the common window cannot hold a member of both sets.
    int64_t first = std::max(a->firstWord, b->firstWord), end = std::min(a->endWord, b->endWord);
    int64_t count = 0;
    for (int64_t i = first; i < end; i++) count += popcount(wordAt(a, i) & wordAt(b, i));
    return count;
}

// -1 for an empty set.
int64_t lowestMember(const stdBitSetRec *set) {
    // The scan may cross the leading zero words of an untrimmed window.
    for (int64_t i = set->firstWord; i < set->endWord; i++) {
        if (uint64_t word = wordAt(set, i)) return i * 64 + lowestBit(word);
    }
    return -1;
}

} // namespace

// A new record in the no-words empty form; bitsetDelete frees it.
stdBitSet bitsetCreate() { return newRecord({0, nullptr, 0, 0}); }

stdBitSet bitsetCreateSingleton(int32_t element) {
    checkElement(element);
    stdBitSet set = bitsetCreate();
    makeShared(set, element);
    return set;
}

stdBitSet bitsetCreateRange(int32_t a, int32_t b) {
    stdBitSet set = bitsetCreate();
    bitsetInsertRange(set, a, b);
    return set;
}

stdBitSet bitsetCopy(stdBitSet set) {
    // Trimming the source changes its storage but not its members. It lets a one-member copy share
    // the same table word and lets an empty copy hold no words.
    bitsetTrim(set);
    stdBitSet copy = newRecord(*set);
    if (set->memberCount >= 2) {
        int64_t held = set->endWord - set->firstWord;
        copy->words = allocateWords(held);
        std::memcpy(copy->words, set->words, static_cast<size_t>(held) * sizeof(uint64_t));
    }
    return copy;
}

Bool bitsetClear(stdBitSet set) {
    // Returns whether members were removed; the words are released either way.
    Bool hadMembers = set->memberCount != 0;
    makeEmpty(set);
    return hadMembers;
}

void bitsetDelete(stdBitSet set) {
    releaseWords(set);
    memspFree(set);
}

void bitsetTrim(stdBitSet set) {
    if (set->memberCount == 0) {
        makeEmpty(set);
        return;
    }
    if (set->memberCount == 1) {
        // Trimming a one-member set gives up its array for the shared table form.
        makeShared(set, lowestMember(set));
        return;
    }
    int64_t first = set->firstWord, end = set->endWord;
    while (wordAt(set, first) == 0) first++;
    while (wordAt(set, end - 1) == 0) end--;
    if (first == set->firstWord && end == set->endWord) return;
    uint64_t *words = allocateWords(end - first);
    std::memcpy(words, &ownWord(set, first), static_cast<size_t>(end - first) * sizeof(uint64_t));
    releaseWords(set);
    set->words = words;
    set->firstWord = static_cast<int32_t>(first);
    set->endWord = static_cast<int32_t>(end);
}

int64_t bitsetSize(stdBitSet set) { return set->memberCount; }

// Negative elements are never members. wordAt reads 0 outside the window, so no bounds test is
// needed.
Bool bitsetContains(stdBitSet set, int32_t element) {
    return element >= 0 && (wordAt(set, element / 64) & stdBIT(element % 64)) != 0;
}

// Answers whether the element was already a member, so True means the set did not change.
Bool bitsetInsert(stdBitSet set, int32_t element) {
    checkElement(element);
    if (bitsetContains(set, element)) return True;
    // A set with no words is empty, so its first member takes the shared singleton form without
    // allocating.
    if (!holdsWords(set)) {
        makeShared(set, element);
        return False;
    }
    // Covering the word grows the window or copies a table word before the bit is written.
    coverWords(set, element / 64, element / 64);
    ownWord(set, element / 64) |= stdBIT(element % 64);
    set->memberCount++;
    return False;
}

Bool bitsetRemove(stdBitSet set, int32_t element) {
    if (!bitsetContains(set, element)) return False;
    // A one-member set may be shared; it never writes the table word.
    if (set->memberCount == 1) {
        makeEmpty(set);
        return True;
    }
    ownWord(set, element / 64) &= ~stdBIT(element % 64);
    set->memberCount--;
    return True;
}

void bitsetInsertInto(int32_t element, stdBitSet set) { bitsetInsert(set, element); }
void bitsetRemoveFrom(int32_t element, stdBitSet set) { bitsetRemove(set, element); }

void bitsetInsertRange(stdBitSet set, int32_t a, int32_t b) {
    if (b < a) return;
    // bitsetSetRange needs a < b, so a single element goes through bitsetInsert, and an inverted
    // range inserts nothing.
    if (a == b) bitsetInsert(set, a);
    else bitsetSetRange(set, a, b);
}

void bitsetRemoveRange(stdBitSet set, int32_t a, int32_t b) { removeRange(set, a, b); }

uint32_t bitsetCountRange(stdBitSet set, int32_t a, int32_t b) { return static_cast<uint32_t>(countRange(set, a, b)); }

Bool bitsetAnyInRange(stdBitSet set, int32_t a, int32_t b) { return anyInRange(set, a, b); }

bitsetRelationCode bitsetRangeRelation(stdBitSet set, int32_t a, int32_t b) {
    // The size is computed in 64 bits so that a span of the whole int32 range cannot overflow;
    // e.g. a = 3, b = 7 gives 5.
    int64_t size = b < a ? 0 : int64_t{b} - a + 1;
    return relationFromCounts(static_cast<int64_t>(countRange(set, a, b)), set->memberCount, size);
}

void bitsetInsertMask(stdBitSet set, int32_t base, uint64_t mask) {
    forMaskRuns(base, mask, [&](int64_t a, int64_t b) {
        // Runs of one bit go through bitsetInsert, since bitsetSetRange needs a < b. The check
        // comes before the narrowing cast, because base + 63 can pass the domain.
        if (a == b) {
            checkElement(a);
            bitsetInsert(set, static_cast<int32_t>(a));
        } else {
            bitsetSetRange(set, a, b);
        }
    });
}

void bitsetRemoveMask(stdBitSet set, int32_t base, uint64_t mask) {
    forMaskRuns(base, mask, [&](int64_t a, int64_t b) { removeRange(set, a, b); });
}

Bool bitsetAnyInMask(stdBitSet set, int32_t base, uint64_t mask) {
    bool found = false;
    // Once a member is found, later runs are still listed but not searched.
    forMaskRuns(base, mask, [&](int64_t a, int64_t b) { found = found || anyInRange(set, a, b); });
    return found;
}

bitsetRelationCode bitsetMaskRelation(stdBitSet set, int32_t base, uint64_t mask) {
    uint64_t common = 0;
    forMaskRuns(base, mask, [&](int64_t a, int64_t b) { common += countRange(set, a, b); });
    // The mask's popcount is the size of T. For the set {65}, base 64 and mask 0b110, common is 1,
    // which equals S's size but not T's size of 2, giving bitsetWithin.
    return relationFromCounts(static_cast<int64_t>(common), set->memberCount, popcount(mask));
}

stdBitSet bitsetIntersectMask(stdBitSet set, int32_t base, uint64_t mask) {
    stdBitSet result = bitsetCreate();
    forMaskRuns(base, mask, [&](int64_t a, int64_t b) {
        forRangeInWindow(set, a, b, [&](int64_t i, uint64_t wordMask) {
            // Each held word's bits inside a run are inserted at base 64i, so the result's window
            // grows only where members land.
            bitsetInsertMask(result, static_cast<int32_t>(i * 64), wordAt(set, i) & wordMask);
            return true;
        });
    });
    return result;
}

Bool bitsetUnionInto(stdBitSet set, stdBitSet other) {
    // Uniting a set with itself, or with an empty set, adds nothing.
    if (set == other || other->memberCount == 0) return False;
    // A set without words takes the other's window, not one from word 0.
    if (!holdsWords(set)) {
        *set = *other;
        // A shared other is copied as it is: both records then point at the same table word, and
        // neither writes it.
        if (!isShared(other)) {
            // The copied pointer is cleared so that allocateWindow releases nothing of other's
            // before giving set its own array.
            set->words = nullptr;
            allocateWindow(set, other->firstWord, other->endWord);
            std::memcpy(set->words, other->words, static_cast<size_t>(other->endWord - other->firstWord) * sizeof(uint64_t));
        }
        return True;
    }
    // The window widens over both windows, so each of other's words lies inside it and ownWord is
    // valid in the loop.
    coverWords(set, std::min(set->firstWord, other->firstWord), std::max(set->endWord, other->endWord) - 1);
    int64_t added = 0;
    for (int64_t i = other->firstWord; i < other->endWord; i++) {
        uint64_t &word = ownWord(set, i);
        uint64_t bits = wordAt(other, i);
        added += popcount(bits & ~word);
        word |= bits;
    }
    set->memberCount += added;
    return added != 0;
}

Bool bitsetDifferenceInto(stdBitSet set, stdBitSet other) {
    if (other->memberCount == 0 || set->memberCount == 0) return False;
    if (set->memberCount == 1) {
        // Trimming puts the single member in a one-word window, which lowestMember reads at once;
        // the set empties only when other holds that member.
        bitsetTrim(set);
        if (!bitsetContains(other, static_cast<int32_t>(lowestMember(set)))) return False;
        makeEmpty(set);
        return True;
    }
    // Only words in both windows can hold members to remove.
    int64_t first = std::max(set->firstWord, other->firstWord), end = std::min(set->endWord, other->endWord);
    int64_t removed = 0;
    for (int64_t i = first; i < end; i++) {
        uint64_t &word = ownWord(set, i);
        uint64_t bits = word & wordAt(other, i);
        removed += popcount(bits);
        word &= ~bits;
    }
    set->memberCount -= removed;
    return removed != 0;
}

Bool bitsetIntersectInto(stdBitSet set, stdBitSet other) {
    // Intersecting with an empty set empties the set, and the result says whether it had members.
    if (other->memberCount == 0) return bitsetClear(set);
    if (set == other || set->memberCount == 0) return False;
    if (set->memberCount == 1) {
        bitsetTrim(set);
        if (bitsetContains(other, static_cast<int32_t>(lowestMember(set)))) return False;
        makeEmpty(set);
        return True;
    }
    int64_t removed = 0;
    for (int64_t i = set->firstWord; i < set->endWord; i++) {
        uint64_t &word = ownWord(set, i);
        // Words outside other's window read as 0 there, so every member in them is cleared.
        uint64_t kept = word & wordAt(other, i);
        removed += popcount(word) - popcount(kept);
        word = kept;
    }
    set->memberCount -= removed;
    return removed != 0;
}

stdBitSet bitsetUnion(stdBitSet a, stdBitSet b) {
    // An empty side makes the result a copy of the other side, and that copy trims its argument.
    if (a->memberCount == 0) return bitsetCopy(b);
    if (b->memberCount == 0) return bitsetCopy(a);
    stdBitSet result = bitsetCreate();
    // The window spans both windows, and any gap between them becomes zero words.
    allocateWindow(result, std::min(a->firstWord, b->firstWord), std::max(a->endWord, b->endWord));
    for (int64_t i = result->firstWord; i < result->endWord; i++) {
        uint64_t word = wordAt(a, i) | wordAt(b, i);
        ownWord(result, i) = word;
        result->memberCount += popcount(word);
    }
    return result;
}

stdBitSet bitsetIntersection(stdBitSet a, stdBitSet b) {
    stdBitSet result = bitsetCreate();
    int64_t first = std::max(a->firstWord, b->firstWord), end = std::min(a->endWord, b->endWord);
    // When either set is empty or the windows do not meet, the result is the empty form.
    if (a->memberCount == 0 || b->memberCount == 0 || first >= end) return result;
    allocateWindow(result, first, end);
    for (int64_t i = first; i < end; i++) {
        uint64_t word = wordAt(a, i) & wordAt(b, i);
        ownWord(result, i) = word;
        result->memberCount += popcount(word);
    }
    return result;
}

stdBitSet bitsetDifference(stdBitSet a, stdBitSet b) {
    stdBitSet result = bitsetCopy(a);
    bitsetDifferenceInto(result, b);
    return result;
}

int32_t bitsetMin(stdBitSet set) { return static_cast<int32_t>(lowestMember(set)); }

int32_t bitsetMax(stdBitSet set) {
    if (set->memberCount == 0) return -1;
    // A positive memberCount means some word in the window is nonzero, so the downward scan stops
    // there.
    for (int64_t i = set->endWord - 1;; i--) {
        if (uint64_t word = wordAt(set, i)) return static_cast<int32_t>(i * 64 + highestBit(word));
    }
}

Bool bitsetEqual(stdBitSet a, stdBitSet b) {
    if (a == b) return True;
    // Equal sizes, with a common count equal to that size, mean each set holds the other's
    // members, whatever their windows.
    return a->memberCount == b->memberCount && commonCount(a, b) == a->memberCount;
}

Bool bitsetIsSubset(stdBitSet a, stdBitSet b) {
    if (a == b) return True;
    return a->memberCount <= b->memberCount && commonCount(a, b) == a->memberCount;
}

Bool bitsetLacksSomeOf(stdBitSet set, stdBitSet other) {
    // True when other has a member that set lacks; only other's window can hold such members.
    for (int64_t i = other->firstWord; i < other->endWord; i++) {
        if (wordAt(other, i) & ~wordAt(set, i)) return True;
    }
    return False;
}

Bool bitsetIntersects(stdBitSet a, stdBitSet b) {
    int64_t first = std::max(a->firstWord, b->firstWord), end = std::min(a->endWord, b->endWord);
    for (int64_t i = first; i < end; i++) {
        if (wordAt(a, i) & wordAt(b, i)) return True;
    }
    return False;
}

bitsetRelationCode bitsetRelation(stdBitSet a, stdBitSet b) {
    return relationFromCounts(commonCount(a, b), a->memberCount, b->memberCount);
}

uint32_t bitsetHash(stdBitSet set) {
    if (set->memberCount == 0) return 0;
    // Only the words from the lowest to the highest member are hashed, so trimmed and untrimmed
    // forms of a set hash alike. The start value is the lowest word index, so shifting a pattern
    // by whole words changes the hash.
    int64_t low = bitsetMin(set) / 64, high = bitsetMax(set) / 64;
    uint64_t h = static_cast<uint64_t>(low);
    for (int64_t i = low; i <= high; i++) {
        uint64_t word = wordAt(set, i);
        // For the set {0}: h starts at 0, piece 0 adds 1, and three more rounds give 31, 961 and
        // then 29791.
        for (int piece = 0; piece < 4; piece++) h = (h * 31 + ((word >> (16 * piece)) & 0xFFFF)) % 65535;
    }
    return static_cast<uint32_t>(h);
}

void bitsetTraverse(stdBitSet set, bitsetElementFunc fn, Pointer data) {
    int64_t remaining = set->memberCount;
    // The walk stops once memberCount members are visited, so trailing zero words are not read;
    // word &= word - 1 drops the lowest member at each step.
    for (int64_t i = set->firstWord; remaining > 0; i++) {
        for (uint64_t word = wordAt(set, i); word && remaining > 0; word &= word - 1, remaining--) {
            fn(static_cast<int32_t>(i * 64 + lowestBit(word)), data);
        }
    }
}

// Calls fn(first, end, data) for each maximal run of members, where end is one past the last
// member; runs that cross word boundaries are joined.
void bitsetTraverseRanges(stdBitSet set, bitsetRangeFunc fn, Pointer data) {
    int64_t remaining = set->memberCount;
    int64_t open = -1;   // first member of a run that reached bit 63
    for (int64_t i = set->firstWord; remaining > 0; i++) {
        uint64_t word = wordAt(set, i);
        // A run left open at bit 63 of the previous word ends at this word's start when its bit 0
        // is clear.
        if (open >= 0 && !(word & 1)) {
            fn(static_cast<int32_t>(open), i * 64, data);
            open = -1;
        }
        while (word) {
            int start = lowestBit(word);
            // Adding the lowest bit clears the run and carries into the bit above it.
            uint64_t above = word + (word & -word);
            // For word 0x38, above is 0x40, so the run is bits 3 to 5 with end 6. When the run
            // reaches bit 63, above wraps to 0 and end is 64.
            int end = above ? lowestBit(above) : 64;
            if (open < 0) open = i * 64 + start;
            remaining -= end - start;
            // A run that reaches bit 63 stays open for the next word to continue or close.
            if (end == 64) break;
            // This clears the carried bit and leaves the word's higher runs.
            word = above & (above - 1);
            fn(static_cast<int32_t>(open), i * 64 + end, data);
            open = -1;
        }
        // A run still open at bit 63 when the last member has been counted closes at the end of
        // this word.
        if (open >= 0 && remaining == 0) fn(static_cast<int32_t>(open), (i + 1) * 64, data);
    }
}

void bitsetPrint(wtrWriter *writer, stdBitSet set) {
    wtrPrintf(writer, "{ ");
    bitsetTraverseRanges(set, [](int32_t first, int64_t end, Pointer out) {
        auto *writer = static_cast<wtrWriter *>(out);
        // Runs longer than 10 elements print as first-last; shorter ones print each element, so {0
        // to 20, 30} prints "{ 0-20 30 }".
        if (end - first > 10) {
            wtrPrintf(writer, "%d-%d ", first, static_cast<int>(end - 1));
            return;
        }
        for (int64_t e = first; e < end; e++) wtrPrintf(writer, "%d ", static_cast<int>(e));
    }, writer);
    wtrPrintf(writer, "}");
}

void bitsetPrintLine(wtrWriter *writer, stdBitSet set) {
    bitsetPrint(writer, set);
    wtrPrintf(writer, "\n");
}

void bitsetDumpWords(wtrWriter *writer, stdBitSet set) {
    const char *separator = "";
    // The dump starts at word 0, so each word below the window prints as 0x0.
    for (int64_t i = 0; i < set->endWord; i++) {
        wtrPrintf(writer, "%s0x%llx", separator, static_cast<unsigned long long>(wordAt(set, i)));
        separator = ", ";
    }
}
