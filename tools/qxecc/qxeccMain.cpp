// qxecc: the compiler driver. It validates its command line, prepares the
// run and cleans up; building and running the step graph comes between the
// two.
#include "qxeccConfig.h"
#include "qxeccOptions.h"
#include "qxeccRun.h"

#include "stdThreads.h"
#include "stdProcess.h"

#include <cstdio>

int main(int argc, char **argv) {
    restoreHiddenOptionNames();
    stdProcessInit(argv[0]);
    parseCommandLine(argc, argv);
    commandEcho = stderr;
    if (stdThreadSelf()->errorSeen) return -1;
    prepareRun(argv[0]);
    finishRun();
    return stdThreadSelf()->errorSeen ? -1 : 0;
}
