#include "qxeccToolchain.h"

#include "stdAssert.h"

namespace {

#define QXECC_TARGET_CPU(name, dir)                                                  \
    {"zv-qxe-" name, "opt/halvoren/tavlin/lib/" dir, "-ltavlin-dev", "-ltavlin-dev", \
     "--target=riscv64 -Wno-attributes -ffreestanding -mcmodel=medany ",            \
     "-fPIE -z nognustack -z norelro -Wl,--no-rosegment ",                          \
     "opt/halvoren/orsa/tools/qxe_llvm/ldscripts/qxe_linker.ld", Nil}

// Indexed by target id - 1. mv7 has no library directory of its own and links
// against the sg3 libraries.
const TargetCpu targetCpus[] = {
    QXECC_TARGET_CPU("mv7", "sg3"),
    QXECC_TARGET_CPU("sg3", "sg3"),
    QXECC_TARGET_CPU("mv8", "mv8"),
    QXECC_TARGET_CPU("mv9", "mv9"),
    QXECC_TARGET_CPU("mv10", "mv10"),
    QXECC_TARGET_CPU("sg4", "sg4"),
};

} // namespace

const TargetCpu *targetToolchainOf(uint32_t targetId) {
    stdASSERT(targetId >= 1 && targetId <= sizeof targetCpus / sizeof targetCpus[0],
              "Unknown CPU ID");
    return &targetCpus[targetId - 1];
}
