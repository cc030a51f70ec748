// The driver's run around the step graph: preparing it once the options are
// valid (signal handlers, the resource directory, the orsa libraries, the
// driver's own directory, the temporary directory, the final target) and
// cleaning up at the end.
//
// The strings these set (resourceDir, toolDir, tempDir and the added
// deviceLibs words) belong to the configuration; finishRun frees those that
// main owns.
#pragma once

#include "stdTypes.h"

void prepareRun(const char *argv0);
void finishRun();

// The steps of prepareRun that tests look at on their own.
// Appends the orsa library words of --lqxe and --lorsa_qxe to deviceLibs.
void addOrsaLibraries();
// The directory of the driver's program file without a trailing "/", found
// from argv[0] or, when argv[0] holds no "/", along PATH. A new string.
char *findToolDir(const char *argv0);
// The stage of the mode's final product.
uint32_t chooseFinalTarget();
