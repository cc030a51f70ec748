#include "qxeccRun.h"

#include "qxeccConfig.h"
#include "qxeccProducts.h"
#include "qxeccQuery.h"
#include "qxeccSteps.h"
#include "qxeccTemp.h"

#include "stdMemSpace.h"
#include "stdText.h"
#include "stdPath.h"
#include "stdProcess.h"

#include <cstring>

namespace {

char orsaLibrary[] = "-lorsa_qxe_dev";
char orsaLibraries[] = "-lorsa_qxe_dev -lorsa_qxe_dev_comm";

void appendDeviceLib(char *word) {
    deviceLibs = listConcat(deviceLibs, listCons(word, Nil));
}

char *directoryOf(const char *path) {
    char *dir = Nil;
    pathSplitDirectory(path, &dir, Nil);
    if (!dir) return Nil;
    size_t length = strlen(dir);
    while (length > 0 && dir[length - 1] == '/') dir[--length] = 0;
    return dir;
}

} // namespace

void addOrsaLibraries() {
    if (!linkQxeDeprecated && !linkOrsaQxe) return;
    char *root = concatStrings("-L", installRoot);
    appendDeviceLib(concatStrings(root, "opt/halvoren/orsa/tools/qxe_llvm/../"));
    memspFree(root);
    // One item holding two options: the shell splits it.
    appendDeviceLib(linkQxeDeprecated ? orsaLibrary : orsaLibraries);
}

char *findToolDir(const char *argv0) {
    if (strchr(argv0, '/')) return directoryOf(argv0);
    char *program = pathFindInSearchPath(argv0);
    // Started under a name PATH does not know: the running program's own file.
    if (!program) program = stdExecutablePath();
    char *dir = program ? directoryOf(program) : Nil;
    memspFree(program);
    return dir ? dir : stdCopyString(".");
}

uint32_t chooseFinalTarget() {
    if (compileOnly) return raw ? NativeObjectTarget : QXEObjectTarget;
    return genLibs ? LibraryTarget : ApplicationTarget;
}

void prepareRun(const char *argv0) {
    installSignalHandlers();
    resourceDir = queryResourceDir();
    addOrsaLibraries();
    toolDir = findToolDir(argv0);
    makeTempDirectory();
    finalTarget = chooseFinalTarget();
}

void executeStep(Pointer item, Pointer data) {
    CompilationStep *step = static_cast<CompilationStep *>(item);
    if (!step || step->done) return;
    RunContext context = *static_cast<RunContext *>(data);
    if (step->compilationTarget <= context.finalTarget) context.run = True;
    listTraverse(step->inputs, executeStep, &context);
    if (context.run) {
        productStepBegins(step);
        step->action(step);
        productStepEnds(step);
    }
    step->done = True;
}

void runStepGraph(CompilationStep *root) {
    // The root is run like any step; its own stage decides whether it runs.
    RunContext context = {finalTarget, False};
    executeStep(root, &context);
}

void finishRun() {
    if (!keepDir) {
        cleanupTemporaries(False);
        // The signal handler reads tempDir: it never sees the freed string.
        char *dir = tempDir;
        tempDir = Nil;
        memspFree(dir);
    }
    memspFree(installRoot);
    installRoot = Nil;
    memspFree(toolDir);
    toolDir = Nil;
}
