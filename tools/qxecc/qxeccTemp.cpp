#include "qxeccTemp.h"

#include "qxeccConfig.h"
#include "qxeccMessages.h"
#include "qxeccProducts.h"
#include "qxeccShell.h"
#include "qxeccSteps.h"

#include "stdAssert.h"
#include "stdExit.h"
#include "stdList.h"
#include "stdMemSpace.h"
#include "stdText.h"
#include "stdPath.h"
#include "stdRunner.h"
#include "stdStringBuffer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

// Newest first; read by the signal handler, so only ever changed by pushing
// a fully built node or by the normal clean-up.
stdList tempNameLog = Nil;

// Set once "rm -r" of the directory has been started, so that no way out of
// the driver tries it a second time.
Bool removalStarted = False;

// Runs "rm -r tempDir", silently and also in a dry run.
void removeTempDirectory(Bool exitOnError) {
    removalStarted = True;
    stdStringBuffer *command = strbufCreate(128);
    strbufAppend(command, "rm -r ");
    shellAppendWord(command, tempDir);
    stdRunCommandBuffer(commandEcho, False, False, False, exitOnError, command);
}

// Exit hook once the run has a directory: a fatal message or failed
// assertion ends the driver through here and must leave neither a directory
// of its own nor an unfinished product behind.
void endRunAtExit(int status) {
    productsRemoveUnfinished();
    if (!keepDir && !removalStarted && tempDir) removeTempDirectory(False);
    exit(status);
}

void writeText(const char *text) {
    size_t length = strlen(text);
    while (length > 0) {
        ssize_t written = write(2, text, length);
        if (written <= 0) return;
        text += written;
        length -= static_cast<size_t>(written);
    }
}

const char *signalText(int signal) {
    switch (signal) {
    case SIGBUS: return "Bus error";
    case SIGSEGV: return "Segmentation fault";
    case SIGABRT: return "Aborted";
    default: return "Internal error";
    }
}

} // namespace

char *concatStrings(const char *a, const char *b) {
    size_t lengthA = strlen(a);
    size_t lengthB = strlen(b);
    char *result = static_cast<char *>(allocOrFail(lengthA + lengthB + 1));
    memcpy(result, a, lengthA);
    memcpy(result + lengthA, b, lengthB + 1);
    return result;
}

char *tempPath(const char *name, const char *suffix) {
    stdStringBuffer *path = strbufCreate(128);
    strbufAppend(path, tempDir);
    strbufAppend(path, "/");
    strbufAppend(path, name);
    if (suffix) strbufAppend(path, suffix);
    return strbufFinish(path);
}

void logTempName(const char *name) {
    stdASSERT(name && *name, "Assert in logTempName");
    // A product is no temporary file.
    if (productStepRunning()) return;
    listPush(stdCopyString(name), &tempNameLog);
}

void removeOutputFile(const char *path, Bool direct) {
    if (direct) {
        unlink(path);
        return;
    }
    char *word = shellQuote(path);
    stdRunCommandF(commandEcho, verbose, dryRun, False, False, "rm %s", word);
    memspFree(word);
}

void makeTempDirectory() {
    if (keepDir) {
        if (!pathIsDirectory(keepDir) && mkdir(keepDir, 0700) != 0) {
            msgReport(&qxeccMsgCannotCreateDirectory, keepDir, strerror(errno));
        }
        tempDir = keepDir;
    } else {
        char *name = concatStrings("/tmp/", "qxecc_XXXXXX");
        if (!mkdtemp(name)) msgReport(&qxeccMsgCannotCreateTempDirectory, "/tmp", strerror(errno));
        tempDir = name;
    }
    stdSetExitHooks(Nil, endRunAtExit);
}

void cleanupTemporaries(Bool fromSignal) {
    if (fromSignal) {
        productsRemoveUnfinished();
        if (keepDir) return;
        for (stdListNode *node = tempNameLog; node; node = node->next) {
            unlink(static_cast<const char *>(node->item));
        }
        if (tempDir) rmdir(tempDir);
        return;
    }
    if (tempDir) removeTempDirectory(True);
    stdList names = tempNameLog;
    tempNameLog = Nil;
    listDeleteWithItems(names, Nil);
}

void checkCommandStatus(int status) {
    if (status == 0) return;
    productsRemoveUnfinished();
    if (!keepDir) cleanupTemporaries(False);
    stdExit(status);
}

void handleFatalSignal(int signal) {
    writeText("qxecc: ");
    writeText(signalText(signal));
    writeText("\n");
    cleanupTemporaries(True);
    _exit(-1);
}

void installSignalHandlers() {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = handleFatalSignal;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGBUS);
    sigaddset(&action.sa_mask, SIGSEGV);
    sigaddset(&action.sa_mask, SIGABRT);
    action.sa_flags = 0;
    sigaction(SIGBUS, &action, Nil);
    sigaction(SIGSEGV, &action, Nil);
    sigaction(SIGABRT, &action, Nil);
}
