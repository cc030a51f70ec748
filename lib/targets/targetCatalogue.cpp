/*
 * Holds the fixed table of device targets and answers lookups on it. Each row points at a
 * compatibility list that opens with the row's own id. A hash map from id to row, built once by a
 * static initialiser, serves every lookup by id. Lookups by name, the count and the short-name
 * list scan the rows array in order. Compatibility queries test whether an id appears in the
 * target's list, and a separate table maps exact RISC-V architecture strings to ids.
 */
#include "targetCatalogue.h"

#include "stdHash.h"
#include "stdMap.h"
#include "stdThreads.h"

#include <stdlib.h>
#include <string.h>

// Every static object below shares this one priority, so within this file they are constructed in
// declaration order.
#define CATALOGUE_INIT __attribute__((init_priority(stdLIBRARY_INIT_PRIORITY)))

// Each list is a static object of its own, constructed (and destroyed at
// exit) in this order, before the map and after it.
static const std::vector<TargetId> noIds CATALOGUE_INIT;
// mv7 and sg3 accept each other's objects. Each list opens with its own id, which
// isTargetCompatible matches before reaching the list.
static const std::vector<TargetId> mv7Ids CATALOGUE_INIT = {1, 2};
static const std::vector<TargetId> sg3Ids CATALOGUE_INIT = {2, 1};
static const std::vector<TargetId> mv8Ids CATALOGUE_INIT = {3, 2, 1};
static const std::vector<TargetId> mv9Ids CATALOGUE_INIT = {4, 6, 2, 1, 3};
static const std::vector<TargetId> mv10Ids CATALOGUE_INIT = {5, 6, 2, 1, 3, 4};
static const std::vector<TargetId> sg4Ids CATALOGUE_INIT = {6, 4, 2, 1, 3};

// In ascending id order, the order every walk of the catalogue follows.
static const TargetInfo rows[] = {
    {"zv-qxe-generic", "Generic", TARGET_ID_GENERIC, &noIds},
    {"zv-qxe-mv7", "Meshvane-7 QXE", TARGET_ID_MV7, &mv7Ids},
    {"zv-qxe-sg3", "Stonegate-3 QXE", TARGET_ID_SG3, &sg3Ids},
    {"zv-qxe-mv8", "Meshvane-8 QXE", TARGET_ID_MV8, &mv8Ids},
    {"zv-qxe-mv9", "Meshvane-9 QXE", TARGET_ID_MV9, &mv9Ids},
    {"zv-qxe-mv10", "Meshvane-10 QXE", TARGET_ID_MV10, &mv10Ids},
    {"zv-qxe-sg4", "Stonegate-4 QXE", TARGET_ID_SG4, &sg4Ids},
    {"generic-rv64", "Invalid", TARGET_ID_INVALID, &noIds},
};

// Ids go into the map as pointer-sized integers, not as addresses.
static Pointer idKey(TargetId id) { return (Pointer)(intptr_t)id; }

namespace {

// The map from id to row.
class Catalogue {
public:
    // The size hint is the row count, 8. The map holds pointers into the static rows, so deleting
    // it frees no row.
    Catalogue() : map(mapCreate(stdIntHash, stdIntEqual, sizeof rows / sizeof rows[0])) {
        for (const TargetInfo &row : rows) {
            mapDefine(map, idKey(row.id), (Pointer)&row);
        }
    }
    ~Catalogue() { mapDelete(map); }
    Catalogue(const Catalogue &) = delete;
    Catalogue &operator=(const Catalogue &) = delete;

    // Every caller treats a NULL result as an id with no row.
    const TargetInfo *find(TargetId id) const { return (const TargetInfo *)mapLookup(map, idKey(id)); }

private:
    stdMap map;
};

} // namespace

static const Catalogue catalogue CATALOGUE_INIT;

static bool accepts(const TargetInfo *row, TargetId id) {
    for (TargetId accepted : *row->compatibleIds) {
        if (accepted == id) {
            return true;
        }
    }
    return false;
}

// Example: target 4 (mv9) with objectId 6 is neither 0 nor 4, but mv9's list {4, 6, 2, 1, 3} holds
// 6, so the answer is True. Target 2 (sg3) with objectId 3 gives False, because sg3's list {2, 1}
// lacks 3.
Bool isTargetCompatible(TargetId target, TargetId objectId) {
    if (objectId == TARGET_ID_GENERIC || objectId == target) {
        return True;
    }
    const TargetInfo *row = catalogue.find(target);
    return row && accepts(row, objectId) ? True : False;
}

// Returns as soon as target itself is met, even after a smaller candidate. Example: target 5
// (mv10) with ids {1, 3, 7} accepts 1 and 3 but not 7, so it returns 3. Id 0 never beats best = 0,
// so a result of 0 is the same as TARGET_ID_GENERIC.
TargetId getBestCompatibleTarget(TargetId target, const std::vector<TargetId> &ids) {
    TargetId best = 0;
    const TargetInfo *row = catalogue.find(target);
    for (TargetId id : ids) {
        if (id == target) {
            return target;
        }
        if (row && id > best && accepts(row, id)) {
            best = id;
        }
    }
    return best;
}

// A linear scan with exact comparison; name must point at a NUL-terminated string for strcmp.
TargetId getTargetIdByName(const char *name) {
    for (const TargetInfo &row : rows) {
        if (strcmp(row.name, name) == 0) {
            return row.id;
        }
    }
    return TARGET_ID_INVALID;
}

const char *getTargetName(TargetId id) {
    const TargetInfo *row = catalogue.find(id);
    // The fallback equals the name of the invalid row, so 0xffff and an id such as 9 give the same
    // text.
    return row ? row->name : "generic-rv64";
}

const char *getTargetDisplayName(TargetId id) {
    const TargetInfo *row = catalogue.find(id);
    return row ? row->displayName : "unknown";
}

// Takes the text after the last '-'. Every row name and the fallback contain one, so "zv-qxe-sg3"
// gives "sg3" and "generic-rv64" gives "rv64".
static const char *shortNameOf(const char *name) { return strrchr(name, '-') + 1; }

const char *getTargetShortName(TargetId id) { return shortNameOf(getTargetName(id)); }

// Seven with the rows shown; the invalid row adds 0.
uint32_t getTargetCount() {
    uint32_t count = 0;
    for (const TargetInfo &row : rows) {
        count += row.id != TARGET_ID_INVALID;
    }
    return count;
}

const char **getTargetShortNames(uint32_t *count) {
    *count = getTargetCount();
    // Has one more slot for the closing NULL. The entries point into the static names, so the
    // caller frees only the array.
    const char **names = (const char **)malloc((*count + 1) * sizeof *names);
    if (!names) {
        return NULL;
    }
    uint32_t n = 0;
    for (const TargetInfo &row : rows) {
        if (row.id != TARGET_ID_INVALID) {
            names[n++] = shortNameOf(row.name);
        }
    }
    names[n] = NULL;
    return names;
}

std::vector<const char *> getTargetNameTable() {
    // Each row's id is the index itself. Every id, 0xffff included, is below 0x10000, so the
    // invalid row's name lands in the last slot.
    std::vector<const char *> table(0x10000, "");
    for (const TargetInfo &row : rows) {
        table[row.id] = row.name;
    }
    return table;
}

static const struct {
    const char *arch;
    TargetId id;
} archIds[] = {
    {"rv64i2p1_m2p0_a2p1_c2p0_zihintpause2p0_zba1p0_zbb1p0_zbp0p93_zbr0p93_zbs1p0_xblkop1p0_xcas1p0_xfenceheap1p0_"
     "xflush1p0_xzvcc1p0_xrpfxp1p0",
        TARGET_ID_MV8},
    {"rv64i2p0_m2p0_a2p0_c2p0_zihintpause2p0_zba1p0_zbb1p0_zbp0p93_zbr0p93_zbs1p0_xblkop1p0_xcas1p0_xfenceheap1p0_"
     "xflush1p0_xzvcc1p0_xrpfxp1p0",
        TARGET_ID_MV8},
    {"rv64i2p1_m2p0_a2p1_c2p0_zbb1p0_zbp0p93_zbr0p93_zbs1p0_xfenceheap1p0_xzvcc1p0_xrpfxp1p0", TARGET_ID_SG3},
    {"rv64i2p0_m2p0_a2p0_c2p0_zbb1p0_zbp0p93_zbr0p93_zbs1p0_xfenceheap1p0_xzvcc1p0_xrpfxp1p0", TARGET_ID_SG3},
    {"rv64i2p1_m2p0_a2p1_c2p0", TARGET_ID_GENERIC},
    {"rv64i2p0_m2p0_a2p0_c2p0", TARGET_ID_GENERIC},
};

// Exact match only: a string with one extension more or fewer, or other version numbers, gives
// TARGET_ID_INVALID.
TargetId getTargetIdFromArch(const char *arch) {
    for (const auto &entry : archIds) {
        if (strcmp(entry.arch, arch) == 0) {
            return entry.id;
        }
    }
    return TARGET_ID_INVALID;
}
