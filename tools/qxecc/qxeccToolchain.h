// The device toolchain of each hardware target: the name the device compiler
// knows it by, where its device libraries live under the installation root,
// and the fixed words of its compiles, links and linker script.
//
// The records are constant data that live for the whole process; callers
// read them and never free or change them.
#pragma once

#include "stdTypes.h"

struct TargetCpu {
    const char *cpuName;      // given to the device compiler after "-mcpu="
    const char *libDir;       // device library directory, relative to installRoot
    const char *linkLib;      // first library of the device link's group
    const char *metaLib;      // library word given to the meta-stub generator
    const char *compileFlags; // before "-mcpu=" in compiles, preprocessing, weaver; ends in " "
    const char *linkFlags;    // before "-mcpu=" in the device link; ends in " "
    const char *linkerScript; // device linker script, relative to installRoot
    const char *last;         // always Nil
};

// The record of a hardware target id (1 to 6). Any other id, the generic
// target included, is the assertion failure "Unknown CPU ID".
const TargetCpu *targetToolchainOf(uint32_t targetId);
