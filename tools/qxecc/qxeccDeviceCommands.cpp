#include "qxeccActions.h"

#include "stdAssert.h"

// The command builders of these kinds are not part of the driver yet, and no
// graph reaches them: running one is a broken invariant.
#define QXECC_ACTION_NOT_BUILT(name) \
    void name(CompilationStep *) { stdFAIL("%s is not available", #name); }

QXECC_ACTION_NOT_BUILT(doPreprocess)
QXECC_ACTION_NOT_BUILT(doInterfaceGeneration)
QXECC_ACTION_NOT_BUILT(doDevStubCompile)
QXECC_ACTION_NOT_BUILT(doDeviceCompile)
QXECC_ACTION_NOT_BUILT(doDeviceJoin)
QXECC_ACTION_NOT_BUILT(doLinkerScriptPreprocess)
QXECC_ACTION_NOT_BUILT(doDeviceLink)
