#include "qxeccActions.h"

#include "qxeccTemp.h"

// Command-line inputs are done before the run and the roots of -c and
// --gen-libs have no output: the input steps that run with one are the
// archive members, after their extraction step wrote them. Only now are
// they files of this run, which a clean-up may remove.
void doNothing(CompilationStep *step) {
    if (step->output) logTempName(step->output);
}
