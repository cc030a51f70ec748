#include "qxeccActions.h"

// The input steps: their files are there before the run, or, for archive
// members, once the archive's extraction step has run.
void doNothing(CompilationStep *) {}
