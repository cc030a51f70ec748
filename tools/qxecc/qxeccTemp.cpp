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

#include <dirent.h>
#include <fcntl.h>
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
    shellAppendPath(command, tempDir);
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

// Removes everything inside the directory open as dir, hidden files and
// subdirectories included; a tool may have put anything there. Only
// async-signal-safe calls and a fixed buffer: a signal handler runs this.
// Entries are read again after each pass that removed some, since removing
// while reading may skip entries.
void emptyDirectory(int dir, int depth) {
    alignas(struct dirent64) char entries[4096];
    for (Bool removed = True; removed;) {
        removed = False;
        lseek(dir, 0, SEEK_SET);
        ssize_t size;
        while ((size = getdents64(dir, entries, sizeof entries)) > 0) {
            for (ssize_t at = 0; at < size;) {
                const struct dirent64 *entry = reinterpret_cast<const struct dirent64 *>(entries + at);
                at += entry->d_reclen;
                const char *name = entry->d_name;
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
                if (unlinkat(dir, name, 0) == 0) {
                    removed = True;
                    continue;
                }
                // Trees deeper than any tool makes are left; so is the stack.
                if (errno != EISDIR || depth == 16) continue;
                int sub = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub >= 0) {
                    emptyDirectory(sub, depth + 1);
                    close(sub);
                }
                if (unlinkat(dir, name, AT_REMOVEDIR) == 0) removed = True;
            }
        }
    }
}

void removeDirectoryTree(const char *path) {
    int dir = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir >= 0) {
        emptyDirectory(dir, 0);
        close(dir);
    }
    rmdir(path);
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

const int fatalSignals[] = {SIGBUS, SIGSEGV, SIGABRT};
const int terminationSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE: the run stops and cleans up,
// then the driver ends by the same signal, so that its caller (a shell,
// make) sees the interruption.
void handleTerminationSignal(int signal) {
    // The tool gets what a user would have sent it, except SIGQUIT, which
    // would have it dump core, and SIGPIPE, which concerns only the driver.
    stdStopRunningCommand(signal == SIGQUIT || signal == SIGPIPE ? SIGTERM : signal);
    cleanupTemporaries(True);
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, Nil);
    // Pending until unblocked: this handler blocks it.
    raise(signal);
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, signal);
    sigprocmask(SIG_UNBLOCK, &own, Nil);
    _exit(128 + signal);
}

// SIGTSTP (Ctrl-Z): the tool runs in a session of its own, where the
// terminal's stop does not reach it, so it is stopped with the driver and
// continued with it.
void handleStopSignal(int signal) {
    int savedErrno = errno;
    stdSignalRunningCommand(SIGSTOP);
    struct sigaction stop = {}, own;
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(signal, &stop, &own);
    // Pending while this handler blocks it; the driver stops once it is
    // unblocked, and goes on from here when it is continued.
    raise(signal);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, signal);
    sigprocmask(SIG_UNBLOCK, &blocked, Nil);
    sigprocmask(SIG_BLOCK, &blocked, Nil);
    sigaction(signal, &own, Nil);
    stdSignalRunningCommand(SIGCONT);
    errno = savedErrno;
}

// A signal ignored when the driver started (nohup, a background job) stays
// ignored.
void installUnlessIgnored(int signal, const struct sigaction &action) {
    struct sigaction previous;
    if (sigaction(signal, Nil, &previous) == 0 && previous.sa_handler == SIG_IGN) return;
    sigaction(signal, &action, Nil);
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
    // A dry run writes nothing, and a product is no temporary file.
    if (dryRun || productStepRunning()) return;
    listPush(stdCopyString(name), &tempNameLog);
}

void removeOutputFile(const char *path, Bool direct) {
    if (direct) {
        unlink(path);
        return;
    }
    stdStringBuffer *command = strbufCreate(128);
    strbufAppend(command, "rm ");
    shellAppendPath(command, path);
    stdRunCommandBuffer(commandEcho, verbose, dryRun, False, False, command);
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
        stdStopRunningCommand(SIGTERM);
        productsRemoveUnfinished();
        if (keepDir) {
            for (stdListNode *node = tempNameLog; node; node = node->next) {
                unlink(static_cast<const char *>(node->item));
            }
        } else if (tempDir) {
            removeDirectoryTree(tempDir);
        }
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
    // No handler interrupts another.
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    for (int signal : fatalSignals) sigaddset(&action.sa_mask, signal);
    for (int signal : terminationSignals) sigaddset(&action.sa_mask, signal);
    action.sa_flags = 0;
    action.sa_handler = handleFatalSignal;
    for (int signal : fatalSignals) sigaction(signal, &action, Nil);
    action.sa_handler = handleTerminationSignal;
    for (int signal : terminationSignals) installUnlessIgnored(signal, action);
    action.sa_handler = handleStopSignal;
    installUnlessIgnored(SIGTSTP, action);
}
