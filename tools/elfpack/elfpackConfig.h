// The processor's configuration: the mode that main chooses and the option
// values that the mode operations read.
//
// main writes these once, after parsing and before any mode runs; the modes
// only read them. Strings and lists point into the option table and the
// command line and are never freed; an option that was not given leaves its
// variable Nil, False or the empty list.
#pragma once

#include "stdList.h"
#include "stdTypes.h"

enum ProcessorMode : int32_t {
    EmitAsStubMode = 0,
    ExtractDevObjMode = 1,
    GenMetaStubMode = 2,
    GenLibStubsMode = 3,
    ExpandIncMode = 4,
};

extern stdList inputFiles;        // positional words, command-line order
extern stdList unknownWords;      // words that named no option
extern Bool emitAsStubFlag;
extern Bool extractDevObjFlag;
extern Bool genMetaStubFlag;
extern Bool genLibStubsFlag;
extern Bool embedAsObj;
extern char *libName;
extern char *expandIncMacro;
extern char *incFile;
extern char *arrayPrefix;
extern char *qxeAppName;
extern char *qxeProcAttr;
extern char *outputFile;
extern char *outDir;
extern stdList libraryNames;      // -l, command-line order
extern stdList libraryPaths;      // -L, command-line order
extern int64_t sigSectionSize;
extern ProcessorMode processorMode;

// The program's name for stdMalloc: the current memory space; exhaustion is
// the fatal "Memory allocation failure".
Pointer allocOrFail(uint64_t size);
