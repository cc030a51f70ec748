#include "qxeccActions.h"

#include "stdAssert.h"

// The command builders of these kinds are not part of the driver yet, and no
// graph reaches them: running one is a broken invariant.
#define QXECC_ACTION_NOT_BUILT(name) \
    void name(CompilationStep *) { stdFAIL("%s is not available", #name); }

QXECC_ACTION_NOT_BUILT(doCopyHostObject)
QXECC_ACTION_NOT_BUILT(doRemoveDeviceSection)
QXECC_ACTION_NOT_BUILT(doArchiveExtract)
QXECC_ACTION_NOT_BUILT(doFatBinaryExtract)
QXECC_ACTION_NOT_BUILT(doFatBinaryCreate)
QXECC_ACTION_NOT_BUILT(doHostRelink)
QXECC_ACTION_NOT_BUILT(doConcatenate)
QXECC_ACTION_NOT_BUILT(doHostArchive)
QXECC_ACTION_NOT_BUILT(doDeviceArchive)
QXECC_ACTION_NOT_BUILT(doCopyLibHostSource)
QXECC_ACTION_NOT_BUILT(doHostStubCompile)
QXECC_ACTION_NOT_BUILT(doEmitAsStub)
QXECC_ACTION_NOT_BUILT(doIncludeExpansion)
QXECC_ACTION_NOT_BUILT(doExtractDevObj)
QXECC_ACTION_NOT_BUILT(doGenMetaStub)
QXECC_ACTION_NOT_BUILT(doGenLibStubs)
