/*
 * Builds steps from one table indexed by StepKind that gives each kind its action and output
 * suffix, and orders the build stages. nextTarget gives the stage a file moves to next, and
 * inputTargetOf gives the stage a command-line file starts at. The raw, genLibs, shared and
 * asmSourceMode settings are read at each call, so the results follow the configuration as it
 * stands at that moment.
 */
#include "qxeccSteps.h"

#include "qxeccActions.h"
#include "qxeccConfig.h"

#include "stdAssert.h"
#include "stdCore.h"
#include "stdMemSpace.h"
#include "stdMessages.h"
#include "stdPath.h"

#include <strings.h>

#include <cstring>

namespace {

struct StepKindInfo {
    StepAction action;
    const char *suffix;
};

// Indexed by StepKind; entry 0 and InputStep's suffix are never handed out.
const StepKindInfo stepKinds[] = {
    {nullptr, nullptr},
    {doNothing, nullptr},
    {doPreprocess, ".i"},
    {doInterfaceGeneration, nullptr},
    {doDevStubCompile, ".qxe.device.o"},
    {doDeviceCompile, ".o"},
    {doDeviceJoin, ".qxe.join.o"},
    {doFatBinaryCreate, ".fatobj.o"},
    {doEmitAsStub, ".stub.inc"},
    {doIncludeExpansion, ".qxe.c"},
    {doHostStubCompile, ".qxe.o"},
    {doLinkerScriptPreprocess, ".qxe.ld"},
    {doArchiveExtract, nullptr},
    {doExtractDevObj, ".qxe.join.o"},
    {doDeviceLink, nullptr},
    {doFatBinaryCreate, ".fatbin"},
    {doEmitAsStub, ".stub.inc"},
    {doGenMetaStub, ".meta.c"},
    {doHostStubCompile, ".meta.o"},
    {doIncludeExpansion, nullptr},
    {doCopyHostObject, ".qxe.host.o"},
    {doRemoveDeviceSection, nullptr},
    {doConcatenate, ".app.c"},
    {doHostRelink, ".o"},
    {doHostArchive, nullptr},   // ".so" or ".a", chosen at the call
    {doGenLibStubs, nullptr},
    {doCopyLibHostSource, ".qxe.c"},
    {doHostStubCompile, ".lib.host.o"},
    {doDevStubCompile, ".lib.device.o"},
    {doDeviceArchive, nullptr},
    {doFatBinaryExtract, ".o"},
    {doFatBinaryCreate, nullptr},
};

// Every lookup into stepKinds is bounded by this. The static_assert ties the table's length to it,
// so a row added or dropped without matching the last kind fails to compile.
constexpr uint32_t lastStepKind = FatArchiveStep;
static_assert(sizeof stepKinds / sizeof stepKinds[0] == lastStepKind + 1, "one entry per step kind");

} // namespace

Pointer allocOrFail(uint64_t size) { return stdMalloc(size); }

CompilationStep *newCompilationStep(uint32_t compilationTarget, uint32_t kind) {
    if (kind == 0 || kind > lastStepKind) stdFAIL("Unknown step kind");
    CompilationStep *step = static_cast<CompilationStep *>(allocOrFail(sizeof(CompilationStep)));
    *step = CompilationStep();
    step->compilationTarget = compilationTarget;
    step->kind = kind;
    step->action = stepKinds[kind].action;
    return step;
}

const char *stepSuffix(uint32_t kind) {
    if (kind <= InputStep || kind > lastStepKind) stdFAIL("Should not ask");
    // The HostArchiveStep row holds Nil, so its suffix is chosen here, and each call gives the
    // choice for --shared as it is then.
    if (kind == HostArchiveStep) return shared ? ".so" : ".a";
    return stepKinds[kind].suffix;
}

uint32_t nextTarget(uint32_t target) {
    switch (target) {
    case CSourceTarget: return PreprocessedSourceTarget;
    case ASMSourceTarget: return NativeObjectTarget;
    // With raw set, the device stages are skipped. A C file then goes CSourceTarget,
    // PreprocessedSourceTarget, NativeObjectTarget, and from there to LibraryTarget or
    // NativeExecutableTarget.
    case PreprocessedSourceTarget: return raw ? NativeObjectTarget : DeviceObjectTarget;
    case DeviceObjectTarget: return QXEObjectTarget;
    case ArchiveTarget: return QXEObjectTarget;
    case QXEObjectTarget: return genLibs ? LibraryTarget : HostStubObjectTarget;
    case NativeObjectTarget: return genLibs ? LibraryTarget : NativeExecutableTarget;
    case HostStubObjectTarget: return ApplicationTarget;
    // The final stages (NativeExecutable, Library, Application) have no successor, so asking for
    // one fails, as does an unknown value.
    default: stdFAIL("Should not ask");
    }
}

uint32_t inputTargetOf(const char *path) {
    char *extension = Nil;
    pathDecompose(path, Nil, Nil, &extension);
    // No extension, or any other one (o, C, so, ...), is an object.
    uint32_t target = QXEObjectTarget;
    // For example, "main.c" gives CSourceTarget and "lib.a" gives ArchiveTarget. "x.S" gives
    // ASMSourceTarget only in asmSourceMode, and otherwise counts as an object, like "x.o".
    // "lib.A" is also an object, since "a" is compared case-sensitively.
    if (extension && strcmp(extension, "c") == 0) {
        target = CSourceTarget;
    } else if (extension && strcmp(extension, "a") == 0) {
        target = ArchiveTarget;
    } else if (extension && strcasecmp(extension, "s") == 0 && asmSourceMode) {
        target = ASMSourceTarget;
    }
    memspFree(extension);
    return target;
}
