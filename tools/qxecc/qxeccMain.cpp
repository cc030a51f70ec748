// qxecc: the compiler driver. It validates its command line, prepares the
// run, builds the step graph of the mode, runs it from its root and cleans
// up.
#include "qxeccConfig.h"
#include "qxeccGraph.h"
#include "qxeccOptions.h"
#include "qxeccRun.h"
#include "qxeccTemp.h"

#include "stdThreads.h"
#include "stdProcess.h"

#include <csignal>
#include <cstdio>

int main(int argc, char **argv) {
    restoreHiddenOptionNames();
    stdProcessInit(argv[0]);
    // A parent that ignored SIGCHLD hands that on, and no wait for a tool
    // would find it.
    signal(SIGCHLD, SIG_DFL);
    handleOwnFileSizeSignals();
    parseCommandLine(argc, argv);
    commandEcho = stderr;
    if (stdThreadSelf()->errorSeen) return -1;
    prepareRun(argv[0]);
    StepGraph graph = buildStepGraph();
    // A plan that would lose a file runs nothing.
    if (!stdThreadSelf()->errorSeen) runStepGraph(graph.root);
    finishRun();
    freeStepGraph(&graph);
    return stdThreadSelf()->errorSeen ? -1 : 0;
}
