// The vocabulary of the driver's build plan: the stages a file goes through
// (CompilationTarget), what one step of the plan does (StepKind), and the
// step record itself (CompilationStep), one node of the step graph.
//
// Steps and their output names come from the calling thread's current memory
// space and live until the end of main, which frees every distinct step and
// output pointer once; the nodes of a step's inputs list are never freed. A
// step is never removed from the graph, and its action never changes after
// newCompilationStep chose it from the kind.
#pragma once

#include "stdList.h"
#include "stdTypes.h"

// The stages of a build, in order: a step runs when its stage is at most the
// mode's final target, or when a running consumer reaches it.
enum CompilationTarget : uint32_t {
    CSourceTarget = 1,
    ASMSourceTarget = 2,
    PreprocessedSourceTarget = 3,
    DeviceObjectTarget = 4,
    ArchiveTarget = 5,
    QXEObjectTarget = 6,
    NativeObjectTarget = 7,
    NativeExecutableTarget = 8,
    LibraryTarget = 9,
    HostStubObjectTarget = 10,
    ApplicationTarget = 11,
};

enum StepKind : uint32_t {
    InputStep = 1,
    PreprocessStep = 2,
    InterfaceGenStep = 3,
    DevStubCompileStep = 4,
    DeviceCompileStep = 5,
    DeviceJoinStep = 6,
    FatObjectStep = 7,
    ObjectStubStep = 8,
    ObjectStubExpandStep = 9,
    HostStubCompileStep = 10,
    LinkerScriptStep = 11,
    ArchiveExtractStep = 12,
    ExtractDevObjStep = 13,
    DeviceLinkStep = 14,
    FatBinaryStep = 15,
    ExecStubStep = 16,
    MetaStubStep = 17,
    MetaCompileStep = 18,
    ExecStubExpandStep = 19,
    CopyHostObjectStep = 20,
    RemoveDeviceSectionStep = 21,
    ConcatSourcesStep = 22,
    HostRelinkStep = 23,
    HostArchiveStep = 24,
    GenLibStubsStep = 25,
    CopyLibHostSourceStep = 26,
    LibHostCompileStep = 27,
    LibDeviceCompileStep = 28,
    DeviceArchiveStep = 29,
    FatExtractStep = 30,
    FatArchiveStep = 31,
};

struct CompilationStep;
typedef void (*StepAction)(CompilationStep *step);

struct CompilationStep {
    Bool done;               // visited by the run; command-line inputs start visited
    stdList inputs;          // pushed, so the newest input is the head
    char *output;            // owned; a RemoveDeviceSectionStep shares its input's
    Bool isObjectInput;      // a user's object from the command line
    uint32_t targetId;       // 0 when the step is not per target
    uint32_t compilationTarget;
    uint32_t kind;
    StepAction action;
};

// The program's name for stdMalloc: the current space; exhaustion is the
// fatal out-of-memory message.
Pointer allocOrFail(uint64_t size);

// A zeroed step of the given stage and kind, its action chosen by the kind.
// A kind outside 1..31 is an assertion failure.
CompilationStep *newCompilationStep(uint32_t compilationTarget, uint32_t kind);

// The suffix of a kind's output name (a constant), or Nil for kinds whose
// output is not named by a suffix. Kind 24 follows --shared at the moment of
// the call. Asking for InputStep or a kind outside 1..31 is an assertion
// failure.
const char *stepSuffix(uint32_t kind);

// The stage after target, under the current raw and --gen-libs settings.
uint32_t nextTarget(uint32_t target);

// The stage of a file named on the command line, from its extension.
uint32_t inputTargetOf(const char *path);
