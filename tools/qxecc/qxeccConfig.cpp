/*
 * Defines the driver's configuration variables with their starting values: every Bool starts False
 * except linkAlCpDynamic, which starts True, so a device link without either dynamic switch takes
 * tavlin-al statically and tavlin-al-cp dynamically, and writes no -static.
 */
#include "qxeccConfig.h"

#include <cstring>

Bool dryRun = False;
Bool verbose = False;
char *outputFile = Nil;
char *hostCompiler = Nil;
stdList hostccOptions = Nil;
stdList deviceccOptions = Nil;
stdList devicelinkOptions = Nil;
stdList includePaths = Nil;
char *keepDir = Nil;
Bool srcOutput = False;
Bool compileOnly = False;
char *mcpuText = Nil;
char *appName = Nil;
char *installRoot = Nil;
Bool genLibs = False;
stdList deviceLibs = Nil;
Bool linkQxeDeprecated = False;
Bool linkOrsaQxe = False;
Bool raw = False;
Bool hostless = False;
Bool shared = False;
Bool flto = False;
char *procAttrFile = Nil;
Bool softFloat = False;
int64_t sigSectionSize = 0;
Bool linkAlDynamic = False;
Bool linkAlCpDynamic = True;
int32_t threadExistenceMode = 0;
Bool hiddenOptionA = False;
Bool hiddenOptionB = False;
Bool asmSourceMode = False;

char *deviceCompiler = Nil;
stdList targets = Nil;
stdList inputFiles = Nil;
uint64_t archiveInputCount = 0;

// Expects outputFile to be set; "out/foo" gives "foo", and "foo" gives "foo" itself, pointing into
// outputFile without a copy.
const char *libBaseName() {
    const char *slash = strrchr(outputFile, '/');
    return slash ? slash + 1 : outputFile;
}

FILE *commandEcho = Nil;
char *resourceDir = Nil;
char *toolDir = Nil;
char *tempDir = Nil;
uint32_t finalTarget = 0;
