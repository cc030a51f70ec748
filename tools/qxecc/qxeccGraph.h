// The compilation-step graph: the driver's plan of a build, made from the
// accepted input words and the mode before any command runs. Each input word
// becomes an entry step (an archive one per member), each C source a chain
// of device steps per target, and the mode adds its tail, ending in the root
// that the run walks from.
//
// Building reports, before anything runs, every pair of steps that would
// write the same file (an error: the run must not go on) and ends the process
// on the fatal checks of --gen-libs user objects. It names the final
// products to qxeccProducts. The graph's steps and output names are freed
// together by freeStepGraph; the entry array and the product records too.
#pragma once

#include "qxeccSteps.h"

#include "stdSet.h"

struct StepGraph {
    CompilationStep *root;
    CompilationStep **entrySteps;   // one per input word and archive member
    uint64_t entryCount;
};

// The graph of the configured mode over inputFiles and targets.
StepGraph buildStepGraph();

// The per-target device steps of one source: from the input step I at
// stage, the steps named name + suffix in the temporary directory (in raw
// mode the device object may be the product). Returns the last step of the
// chain; *stubGenStep is set to the chain's InterfaceGenStep outside raw
// mode.
CompilationStep *buildTargetChain(CompilationStep *input, uint32_t targetId, const char *name, uint32_t stage,
                                  CompilationStep **stubGenStep);

// Inserts the step, its output and everything reachable from it into set
// (a pointer set); a step already there is not walked again. The inputs
// lists are released on the way: the graph cannot be walked afterwards.
void collectStepAllocations(CompilationStep *step, stdSet set);
// setTraverse callback: frees one collected pointer.
void freeStepAllocation(Pointer item, Pointer data);

// Frees every step and output name of the graph once, the entry array, and
// the records of its products.
void freeStepGraph(StepGraph *graph);
