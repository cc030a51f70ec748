/*
 * Maps 64-bit keys to pointer values by ranges, in a tree of 16-slot blocks. A block of shift s
 * covers 2^(s+4) keys from its aligned base, each slot 2^s of them. A slot holds a value for all
 * its keys (a leaf), a child block, or null for undefined keys. A child may have any smaller
 * shift, so levels can be skipped. define builds the smallest block spanning the old and the new
 * keys, changeSlots rewrites whole slots and recurses into partly covered ones, and both define
 * and undefine then fold uniform blocks into leaves and drop blocks left with at most one child.
 */
#include "stdRangeMap.h"

#include "stdAssert.h"
#include "stdCore.h"
#include "stdMemSpace.h"

#include <cstring>

static_assert(sizeof(stdRangeMapBlock) == 160, "a block is 160 bytes");

namespace {

// The top block's 16 slots of 2^60 keys cover all 2^64 keys; every shift is a multiple of 4 below
// it, down to 0 for single keys.
constexpr uint32_t topShift = 60;
constexpr uint64_t blockBytes = sizeof(stdRangeMapBlock);

uint64_t slotSize(uint32_t shift) { return uint64_t(1) << shift; }

// The last key a block covers; all keys for the top level.
uint64_t lastKeyOf(const stdRangeMapBlock *block) {
    // A span of 2^64 keys cannot be held in the word, hence the top case.
    return block->shift == topShift ? ~uint64_t(0) : block->base + (slotSize(block->shift + 4) - 1);
}

stdRangeMapBlock *childAt(const stdRangeMapBlock *block, unsigned i) {
    // Null both for a leaf and for an empty slot; a non-leaf, non-null slot holds a child block.
    return block->leaf[i] ? nullptr : static_cast<stdRangeMapBlock *>(block->slot[i]);
}

stdRangeMapBlock *newBlock(uint64_t start, uint32_t shift) {
    auto *block = static_cast<stdRangeMapBlock *>(stdMalloc(blockBytes));
    std::memset(static_cast<void *>(block), 0, blockBytes);
    block->shift = shift;
    // The base rounds start down to the block's span: shift 4 and start 0x123 give base 0x100. The
    // top block always starts at 0, as its span would need a shift by 64.
    block->base = shift == topShift ? 0 : start & ~(slotSize(shift + 4) - 1);
    return block;
}

// Each child is unlinked before it goes: releasing a block looks its address
// up in the memory spaces' page maps, which may be this very tree.
void freeTree(stdRangeMapBlock *block) {
    if (!block) return;
    for (unsigned i = 0; i < 16; i++) {
        if (stdRangeMapBlock *child = childAt(block, i)) {
            block->slot[i] = nullptr;
            freeTree(child);
        }
    }
    memspFree(block);
}

// The value when all 16 slots are leaves of one value, else Nil.
Pointer uniformValue(const stdRangeMapBlock *block) {
    for (unsigned i = 0; i < 16; i++) {
        // A child or an empty slot ends the check: only 16 leaves of one pointer can stand in for
        // the whole block as one leaf.
        if (!block->leaf[i] || block->slot[i] != block->slot[0]) return nullptr;
    }
    return block->slot[0];
}

// Where a block hangs: the map's root or one slot of a parent block, with the
// largest shift a block there may have.
struct Position {
    stdRangeMap map;              // set for the root
    stdRangeMapBlock *parent;     // else the parent block
    unsigned index;
    uint32_t maxShift;

    // The root may hold a block of any shift up to 60, while a slot of a parent with shift s holds
    // at most shift s - 4.
    static Position root(stdRangeMap map) { return {map, nullptr, 0, topShift}; }
    static Position slotOf(stdRangeMapBlock *parent, unsigned index) {
        return {nullptr, parent, index, parent->shift - 4};
    }
    stdRangeMapBlock *block() const { return map ? map->root : childAt(parent, index); }
    void setBlock(stdRangeMapBlock *block) const {
        if (map) {
            map->root = block;
        } else {
            parent->slot[index] = block;
            // Storing a block clears the leaf flag, so the slot reads as a child, or as empty when
            // the block is null.
            parent->leaf[index] = False;
        }
    }
};

void define(const Position &position, uint64_t start, uint64_t length, Pointer value);

// Clears leaf slot i, whose value keeps the slot's keys outside
// [start, start + length - 1].
void splitLeaf(stdRangeMapBlock *block, unsigned i, uint64_t start, uint64_t length) {
    Pointer kept = block->slot[i];
    block->slot[i] = nullptr;
    block->leaf[i] = False;
    uint64_t size = slotSize(block->shift);
    uint64_t slotFirst = block->base + i * size;
    // Example: shift 4, slot 2 (keys 0x20-0x2F), start 0x24, length 4: 4 keys before (0x20-0x23)
    // and 8 after (0x28-0x2F) keep the old value inside a new child; the caller then fills the
    // middle.
    uint64_t before = start - slotFirst;
    uint64_t after = size - before - length;
    Position slot = Position::slotOf(block, i);
    if (before) define(slot, slotFirst, before, kept);
    if (after) define(slot, start + length, after, kept);
}

// Gives the keys [start, start + length) of block the value (Nil: none).
// Whole slots take it directly; a slot the range covers in part has a leaf
// split first and is then handed to inner(slot, start, part, wasLeaf).
template <typename Inner>
void changeSlots(stdRangeMapBlock *block, uint64_t start, uint64_t length, Pointer value, Inner inner) {
    uint64_t size = slotSize(block->shift);
    unsigned i = (start >> block->shift) & 15;
    auto partial = [&](uint64_t part) {
        bool wasLeaf = block->leaf[i];
        // The split comes first, so inner finds a child slot that already holds the kept parts.
        if (wasLeaf) splitLeaf(block, i, start, part);
        inner(i, start, part, wasLeaf);
        start += part;
        length -= part;
        i++;
    };
    uint64_t offset = start & (size - 1);
    // A start inside a slot first takes the rest of that slot, or just the range if it ends
    // sooner: shift 4, start 0x24, length 0x30 gives 12 keys in slot 2, whole slots 3 and 4, then
    // 4 keys in slot 5.
    if (offset) partial(size - offset < length ? size - offset : length);
    for (; length >= size; start += size, length -= size, i++) {
        // A whole slot drops any subtree; a null value leaves the slot empty rather than a leaf.
        freeTree(childAt(block, i));
        block->slot[i] = value;
        block->leaf[i] = value != nullptr;
    }
    if (length) partial(length);
}

void define(const Position &position, uint64_t start, uint64_t length, Pointer value) {
    stdRangeMapBlock *existing = position.block();
    // lo and hi widen to take in the existing block, so that the block built here can hold both it
    // and the new range.
    uint64_t lo = start, hi = start + (length - 1);
    if (existing) {
        if (existing->base < lo) lo = existing->base;
        if (lastKeyOf(existing) > hi) hi = lastKeyOf(existing);
    }
    // c ends as the largest shift from maxShift down at which lo and hi fall in different slots:
    // an existing block of shift 0 at base 0x10 and key 0x40 give lo 0x10, hi 0x40 and c 4.
    uint32_t c = position.maxShift;
    while (c > 0 && (lo >> c) == (hi >> c)) c -= 4;

    stdRangeMapBlock *block = existing;
    // A block of another shift is wrapped: the new block takes it at its slot, slot 1 in the
    // example, and a direct child of shift c - 4 that is 16 leaves of one value becomes a single
    // leaf there.
    if (!existing || existing->shift != c) {
        block = newBlock(start, c);
        if (existing) {
            unsigned at = (existing->base >> c) & 15;
            Pointer uniform = existing->shift == c - 4 ? uniformValue(existing) : nullptr;
            if (uniform) {
                block->slot[at] = uniform;
                block->leaf[at] = True;
                memspFree(existing);
            } else {
                block->slot[at] = existing;
            }
        }
        position.setBlock(block);
    }

    // Each partly covered slot recurses with that slot as the position, which again wraps, reuses
    // or starts the block there.
    changeSlots(block, start, length, value, [&](unsigned i, uint64_t from, uint64_t part, bool) {
        define(Position::slotOf(block, i), from, part, value);
    });

    // Only a block at full depth under its parent folds into a leaf; with skipped levels the block
    // covers fewer keys than the slot, and a leaf would give the rest a value.
    if (!position.map && block->shift == position.maxShift) {
        if (Pointer uniform = uniformValue(block)) {
            memspFree(block);
            position.parent->slot[position.index] = uniform;
            position.parent->leaf[position.index] = True;
        }
    }
}

void undefine(const Position &position, uint64_t start, uint64_t length) {
    stdRangeMapBlock *block = position.block();
    if (!length || !block) return;
    uint64_t last = start + (length - 1);
    // A lower block may hang in a slot that covers more keys than it does, so the range is clipped
    // to its span, and a range missing it changes nothing.
    if (block->shift != topShift) {
        if (start < block->base) start = block->base;
        if (last > lastKeyOf(block)) last = lastKeyOf(block);
        if (start > last) return;
        length = last - start + 1;
    }
    // Whole slots empty; a partly covered leaf keeps its value outside the range through
    // splitLeaf, and a partly covered child is undefined in turn.
    changeSlots(block, start, length, nullptr, [&](unsigned i, uint64_t from, uint64_t part, bool wasLeaf) {
        if (!wasLeaf) undefine(Position::slotOf(block, i), from, part);
    });

    // A block with any leaf stays; one with no leaf and at most one child is replaced by that
    // child or by null, so no block is left empty, as rangeMapFirstKey expects.
    stdRangeMapBlock *only = nullptr;
    unsigned used = 0;
    for (unsigned k = 0; k < 16; k++) {
        if (block->leaf[k]) return;
        if (block->slot[k]) {
            used++;
            only = static_cast<stdRangeMapBlock *>(block->slot[k]);
        }
    }
    if (used > 1) return;
    memspFree(block);
    position.setBlock(only);
}

void checkRange(uint64_t start, uint64_t length) {
    // 0 - start counts the keys from start to the end of the key space; a start of 0 admits any
    // length.
    if (start != 0 && length > 0 - start) stdFAIL("Specified range wraps around end of memory");
}

// A walk in key order that joins key-adjacent slots of one value into runs.
struct Walk {
    uint64_t first, last;          // the keys visited
    stdRangeMapTraverseFunc fn;
    Pointer data;
    bool pending = false;
    uint64_t runFirst = 0, runLast = 0;
    Pointer runValue = nullptr;

    void flush() {
        // Emits the pending run, if any: at an empty slot, before a new run starts, and once after
        // the walk.
        if (pending) fn(runFirst, runLast - runFirst + 1, runValue, data);
        pending = false;
    }

    void visit(const stdRangeMapBlock *block) {
        // Blocks wholly outside [first, last] are skipped without a look at their slots.
        if (block->base > last || lastKeyOf(block) < first) return;
        uint64_t size = slotSize(block->shift);
        for (unsigned i = 0; i < 16; i++) {
            uint64_t slotFirst = block->base + i * size;
            uint64_t slotLast = slotFirst + (size - 1);
            if (slotLast < first || slotFirst > last) continue;
            if (!block->slot[i]) {
                flush();
            } else if (!block->leaf[i]) {
                visit(childAt(block, i));
            } else {
                uint64_t pieceFirst = slotFirst < first ? first : slotFirst;
                uint64_t pieceLast = slotLast > last ? last : slotLast;
                // A run grows only with the same pointer at the very next key, so the gap around a
                // child with skipped levels, which has no empty slot to flush at, still splits
                // runs.
                if (pending && runValue == block->slot[i] && runLast + 1 == pieceFirst) {
                    runLast = pieceLast;
                } else {
                    flush();
                    pending = true;
                    runFirst = pieceFirst;
                    runLast = pieceLast;
                    runValue = block->slot[i];
                }
            }
        }
    }
};

uint64_t countBlocks(const stdRangeMapBlock *block) {
    if (!block) return 0;
    uint64_t count = 1;
    for (unsigned i = 0; i < 16; i++) count += countBlocks(childAt(block, i));
    return count;
}

uint32_t depthOf(const stdRangeMapBlock *block) {
    if (!block) return 0;
    uint32_t deepest = 0;
    for (unsigned i = 0; i < 16; i++) {
        uint32_t d = depthOf(childAt(block, i));
        if (d > deepest) deepest = d;
    }
    return deepest + 1;
}

void printTabs(wtrWriter *writer, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) wtrPrintf(writer, "\t");
}

// One line per slot with its key range in hex: dashes when empty, the pointer for a leaf, or a
// star followed by the child one tab deeper.
void printBlock(wtrWriter *writer, const stdRangeMapBlock *block, uint32_t depth) {
    printTabs(writer, depth + 1);
    wtrPrintf(writer, "[ (%d)\n", static_cast<int>(block->shift));
    uint64_t size = slotSize(block->shift);
    for (unsigned i = 0; i < 16; i++) {
        auto first = static_cast<unsigned long long>(block->base + i * size);
        auto last = static_cast<unsigned long long>(first + (size - 1));
        printTabs(writer, depth + 1);
        if (!block->slot[i]) {
            wtrPrintf(writer, " %4llx-%4llx: ----\n", first, last);
        } else if (block->leaf[i]) {
            wtrPrintf(writer, " %4llx-%4llx: 0x%llx\n", first, last,
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(block->slot[i])));
        } else {
            wtrPrintf(writer, " %4llx-%4llx: *\n", first, last);
            printBlock(writer, childAt(block, i), depth + 1);
        }
    }
    printTabs(writer, depth + 1);
    wtrPrintf(writer, "]\n");
}

} // namespace

stdRangeMap rangeMapCreate() {
    auto map = static_cast<stdRangeMap>(stdMalloc(sizeof(stdRangeMapRec)));
    map->root = nullptr;
    return map;
}

void rangeMapDelete(stdRangeMap map) {
    // Only blocks are freed; the values stay the caller's.
    freeTree(map->root);
    memspFree(map);
}

void rangeMapDefine(stdRangeMap map, uint64_t start, uint64_t length, Pointer value) {
    // Defining Nil undefines the range; a zero length defines nothing, and define needs at least
    // one key as it takes start + length - 1 as the last.
    checkRange(start, length);
    if (!value) {
        undefine(Position::root(map), start, length);
    } else if (length) {
        define(Position::root(map), start, length, value);
    }
}

void rangeMapDefineKey(stdRangeMap map, uint64_t key, Pointer value) {
    // A single key cannot wrap, so there is no range check.
    if (value) {
        define(Position::root(map), key, 1, value);
    } else {
        undefine(Position::root(map), key, 1);
    }
}

void rangeMapUndefine(stdRangeMap map, uint64_t start, uint64_t length) {
    checkRange(start, length);
    undefine(Position::root(map), start, length);
}

void rangeMapUndefineKey(stdRangeMap map, uint64_t key) { undefine(Position::root(map), key, 1); }

Pointer rangeMapLookup(stdRangeMap map, uint64_t key) {
    const stdRangeMapBlock *block = map->root;
    while (block) {
        // A key below the base wraps to a huge distance, so one test rejects keys on either side
        // of a block hanging in a wider slot; the top block covers all keys.
        uint64_t distance = key - block->base;
        if (block->shift != topShift && distance >= slotSize(block->shift + 4)) return nullptr;
        // Within the span the quotient is the slot: base 0x100, shift 4, key 0x123 give slot 2.
        unsigned i = static_cast<unsigned>(distance >> block->shift);
        if (block->leaf[i]) return block->slot[i];
        block = static_cast<const stdRangeMapBlock *>(block->slot[i]);
    }
    return nullptr;
}

Bool rangeMapIsEmpty(stdRangeMap map) { return map->root == nullptr; }

void rangeMapTraverse(stdRangeMap map, stdRangeMapTraverseFunc fn, Pointer data) {
    if (!map->root) return;
    Walk walk{0, ~uint64_t(0), fn, data};
    walk.visit(map->root);
    walk.flush();
}

void rangeMapTraverseRange(stdRangeMap map, uint64_t start, uint64_t length, stdRangeMapTraverseFunc fn, Pointer data) {
    if (!map->root || !length) return;
    // The last key is clamped to the end of the key space: start 2^64 - 2 with length 5 gives last
    // 2^64 - 1.
    uint64_t last = length - 1 > ~uint64_t(0) - start ? ~uint64_t(0) : start + (length - 1);
    Walk walk{start, last, fn, data};
    walk.visit(map->root);
    walk.flush();
}

Bool rangeMapFirstKey(stdRangeMap map, uint64_t *key) {
    const stdRangeMapBlock *block = map->root;
    if (!block) return False;
    for (;;) {
        // The leftmost used slot, leaf or child, holds the smallest key; a leaf's first key is its
        // slot's first key.
        unsigned i = 0;
        while (i < 16 && !block->slot[i]) i++;
        if (i == 16) stdFAIL("Range map blocks should not be completely empty");
        if (block->leaf[i]) {
            *key = block->base + i * slotSize(block->shift);
            return True;
        }
        block = childAt(block, i);
    }
}

void rangeMapPrint(wtrWriter *writer, stdRangeMap map) {
    if (map->root) printBlock(writer, map->root, 0);
}

// The record plus one block size per block found in the tree.
uint64_t rangeMapMemorySize(stdRangeMap map) { return sizeof(stdRangeMapRec) + blockBytes * countBlocks(map->root); }

uint32_t rangeMapDepth(stdRangeMap map) { return depthOf(map->root); }
