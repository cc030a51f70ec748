#include "qxeccRun.h"

#include "qxeccConfig.h"
#include "qxeccProducts.h"
#include "qxeccQuery.h"
#include "qxeccShell.h"
#include "qxeccSteps.h"
#include "qxeccTemp.h"

#include "stdMemSpace.h"
#include "stdText.h"
#include "stdPath.h"
#include "stdProcess.h"
#include "stdStringBuffer.h"

#include <sys/stat.h>

#include <cstdlib>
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

// The programs the driver runs from its own directory.
const char *const peerTools[] = {"elfpack", "weaver", "qxe-fatbin"};

Bool holdsPeerTools(const char *dir) {
    for (const char *tool : peerTools) {
        char *slashed = concatStrings(dir, "/");
        char *path = concatStrings(slashed, tool);
        Bool found = pathIsFile(path);
        memspFree(path);
        memspFree(slashed);
        if (!found) return False;
    }
    return True;
}

// For program, a symbolic link: the first directory along its chain of links
// that holds the peer tools (a link may lead to a directory of links, such as
// the build tree's tool directory), else the directory of the file the chain
// finally resolves to; Nil when program is no link or does not resolve.
char *linkedToolDirectory(const char *program) {
    char *path = pathLinkTarget(program);
    if (!path) return Nil;
    // At most as many links as the system itself follows.
    for (int links = 1; path && links <= 40; ++links) {
        char *dir = directoryOf(path);
        char *physical = dir && holdsPeerTools(dir) ? realpath(dir, Nil) : Nil;
        memspFree(dir);
        if (physical) {
            memspFree(path);
            dir = stdCopyString(physical);
            free(physical);
            return dir;
        }
        char *next = pathLinkTarget(path);
        memspFree(path);
        path = next;
    }
    memspFree(path);
    char *target = realpath(program, Nil);
    if (!target) return Nil;
    char *dir = directoryOf(target);
    free(target);
    return dir;
}

} // namespace

void addOrsaLibraries() {
    if (!linkQxeDeprecated && !linkOrsaQxe) return;
    // The list holds shell words: the directory is quoted here.
    char *directory = concatStrings(installRoot, "opt/halvoren/orsa/tools/qxe_llvm/../");
    stdStringBuffer *word = strbufCreate(128);
    shellAppendOptionPath(word, "-L", directory);
    appendDeviceLib(strbufFinish(word));
    memspFree(directory);
    // One item holding two options: the shell splits it.
    appendDeviceLib(linkQxeDeprecated ? orsaLibrary : orsaLibraries);
}

char *findToolDir(const char *argv0) {
    char *program = strchr(argv0, '/') ? stdCopyString(argv0) : pathFindInSearchPath(argv0);
    // Started under a name PATH does not know: the running program's own file.
    if (!program) program = stdExecutablePath();
    char *dir = program ? directoryOf(program) : Nil;
    if (!dir) dir = stdCopyString(".");
    // The usual install is a link in a bin directory to the program beside
    // its tools: where the tools are not beside the link, they are looked
    // for along the links it leads through.
    if (program && !holdsPeerTools(dir)) {
        if (char *resolved = linkedToolDirectory(program)) {
            memspFree(dir);
            dir = resolved;
        }
    }
    memspFree(program);
    return dir;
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
