#include "qxeccActions.h"

void doNothing(CompilationStep *) {}
