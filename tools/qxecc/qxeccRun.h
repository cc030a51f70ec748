// The driver's run around the step graph: preparing it once the options are
// valid (signal handlers, the resource directory, the orsa libraries, the
// driver's own directory, the temporary directory, the final target) and
// cleaning up at the end, and the run of the step graph between the two.
//
// The strings these set (resourceDir, toolDir, tempDir and the added
// deviceLibs words) belong to the configuration; finishRun frees those that
// main owns.
#pragma once

#include "qxeccSteps.h"

#include "stdTypes.h"

void prepareRun(const char *argv0);
void finishRun();

// What a step hands to its inputs during the run; each step works on its
// own copy.
struct RunContext {
    uint32_t finalTarget;
    Bool run;
};

// The post-order run from the root: every step's action runs once, after
// the actions of all its inputs, head first.
void runStepGraph(CompilationStep *root);
// listTraverse callback over a step's inputs, data a RunContext*.
void executeStep(Pointer item, Pointer data);

// The steps of prepareRun that tests look at on their own.
// Appends the orsa library words of --lqxe and --lorsa_qxe to deviceLibs.
void addOrsaLibraries();
// The directory of the driver's program file without a trailing "/", found
// from argv[0] or, when argv[0] holds no "/", along PATH; when elfpack,
// weaver and qxe-fatbin are not there and that file is a symbolic link, the
// directory of the file it finally resolves to. A new string.
char *findToolDir(const char *argv0);
// The stage of the mode's final product.
uint32_t chooseFinalTarget();
