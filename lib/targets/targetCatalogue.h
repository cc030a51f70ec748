// The catalogue of device targets: every accelerator generation the
// toolchain builds for, with its id, its command-line name ("zv-qxe-sg3"),
// its display name, its short name (the text after the last "-" of the name,
// "sg3") and the ids whose device objects it accepts.
//
// The catalogue is built by a static initialiser, after the threads
// module's, and is read-only afterwards, so any thread may look it up
// without locking. Every returned string is static text that the caller
// never frees; only the array of getTargetShortNames (released with free)
// and the vector of getTargetNameTable belong to the caller. No lookup may
// run after the catalogue's destructor at exit.
#pragma once

#include "stdTypes.h"

#include <stdint.h>
#include <vector>

typedef int32_t TargetId;

enum : TargetId {
    TARGET_ID_GENERIC = 0,
    TARGET_ID_MV7 = 1,
    TARGET_ID_SG3 = 2,
    TARGET_ID_MV8 = 3,
    TARGET_ID_MV9 = 4,
    TARGET_ID_MV10 = 5,
    TARGET_ID_SG4 = 6,
    TARGET_ID_INVALID = 0xffff, // no target; the result of every failed lookup
};

struct TargetInfo {
    const char *name;
    const char *displayName;
    TargetId id;
    const std::vector<TargetId> *compatibleIds; // the target itself first
};

// True when target accepts device objects built for objectId: a generic
// object, one of its own, or one its row lists. False for a target without
// a row unless objectId is 0 or target.
Bool isTargetCompatible(TargetId target, TargetId objectId);
// target when ids holds it, else the largest of ids that target accepts
// through its row's list; 0 when none does.
TargetId getBestCompatibleTarget(TargetId target, const std::vector<TargetId> &ids);

// The id of the target called name exactly; 0xffff for any other text,
// "generic-rv64" included.
TargetId getTargetIdByName(const char *name);
// For an id without a row: "generic-rv64", "unknown" and "rv64".
const char *getTargetName(TargetId id);
const char *getTargetDisplayName(TargetId id);
const char *getTargetShortName(TargetId id);

// The number of targets, the invalid row not counted.
uint32_t getTargetCount();
// A malloc'd array of the short names in id order, ended by NULL, the
// invalid row left out; *count is set to their number. NULL when the array
// cannot be allocated.
const char **getTargetShortNames(uint32_t *count);
// 65536 entries, each "" but the name of the row with that id.
std::vector<const char *> getTargetNameTable();

// The target of an exact RISC-V architecture string; 0xffff for any other.
TargetId getTargetIdFromArch(const char *arch);
