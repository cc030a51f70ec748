/*
 * Defines the processor's option variables with their defaults: strings and lists Nil, flags
 * False, a 65536-byte signature section size, and emit-as-stub as the mode.
 */
#include "elfpackConfig.h"

#include "stdCore.h"

stdList inputFiles = Nil;
stdList unknownWords = Nil;
Bool emitAsStubFlag = False;
Bool extractDevObjFlag = False;
Bool genMetaStubFlag = False;
Bool genLibStubsFlag = False;
Bool embedAsObj = False;
char *libName = Nil;
char *expandIncMacro = Nil;
char *incFile = Nil;
char *arrayPrefix = Nil;
char *qxeAppName = Nil;
char *qxeProcAttr = Nil;
char *outputFile = Nil;
char *outDir = Nil;
stdList libraryNames = Nil;
stdList libraryPaths = Nil;
int64_t sigSectionSize = 65536;
ProcessorMode processorMode = EmitAsStubMode;

Pointer allocOrFail(uint64_t size) { return stdMalloc(size); }
