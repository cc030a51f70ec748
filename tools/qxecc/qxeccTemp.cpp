#include "qxeccTemp.h"

#include "qxeccConfig.h"
#include "qxeccMessages.h"
#include "qxeccProducts.h"
#include "qxeccShell.h"
#include "qxeccSteps.h"

#include "stdDescendants.h"
#include "stdExit.h"
#include "stdMemSpace.h"
#include "stdPlace.h"
#include "stdRunner.h"
#include "stdSignals.h"
#include "stdStringBuffer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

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

// Set once "rm -r" of the directory has been started, so that no way out of
// the driver tries it a second time.
Bool removalStarted = False;

// Runs "rm -r tempDir", silently and also in a dry run. When rm cannot run
// or fails (no process left to run it, no rm along PATH), the directory is
// removed here; rm's status, or 0 once the directory is gone.
int removeTempDirectory() {
    removalStarted = True;
    stdStringBuffer *command = strbufCreate(128);
    strbufAppend(command, "rm -r ");
    shellAppendPath(command, tempDir);
    int status = stdRunCommandBuffer(commandEcho, False, False, False, False, command);
    if (status == 0) return 0;
    removeDirectoryTree(tempDir);
    return access(tempDir, F_OK) == 0 ? status : 0;
}

// Exit hook once the run has a directory: a fatal message or failed
// assertion ends the driver through here and must leave neither a directory
// of its own nor an unfinished product behind.
void endRunAtExit(int status) {
    productsRemoveUnfinished();
    if (!keepDir && !removalStarted && tempDir) removeTempDirectory();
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

const int fatalSignals[] = {SIGBUS, SIGSEGV, SIGABRT};

// What the running tool gets: SIGINT and SIGHUP as they came, SIGTERM for
// every other signal, which concerns the driver alone (SIGPIPE, SIGXFSZ, a
// crash) or would have the tool dump core or do something else (SIGUSR1).
int signalForTool(int signal) {
    return signal == SIGINT || signal == SIGHUP ? signal : SIGTERM;
}

// A termination signal: the run stops and cleans up, then the driver ends
// by the same signal, so that its caller (a shell, make) sees the
// interruption. A SIGXFSZ that the kernel sends for the driver's own write
// over the file-size limit is let pass: the write fails, and the driver
// takes the path of any failed write.
void handleTerminationSignal(int signal, siginfo_t *info, void *) {
    if (signal == SIGXFSZ && info && info->si_code == SI_USER && info->si_pid == getpid()) return;
    stdStopDescendants(signalForTool(signal));
    cleanupTemporaries(True);
    stdEndBySignal(signal);
}

// SIGTSTP: from a terminal it stops the tool, which runs in the driver's
// process group, directly; sent to the driver alone it must stop the tool
// too. Either way the tool is continued with the driver.
void handleStopSignal(int signal) {
    int savedErrno = errno;
    stdSignalDescendants(SIGSTOP);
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
    stdSignalDescendants(SIGCONT);
    errno = savedErrno;
}

// The keep directory, made first and then judged, so that what another
// user puts at its name at any moment is judged like any other link: made
// with mode 0700 where its name is, as mkdir makes a name (a link there,
// whatever slashes follow it, is not made through), unless something is
// there; then what is there is walked afresh. Refused when reached through
// another user's link in a sticky directory open to everyone (every tool of
// the run writes there); the directory at the end of the name's links is
// the one used.
stdPlace findKeepDirectory() {
    stdPlace named = placeFind(keepDir, False);
    if (named.refused) msgReport(&qxeccMsgKeepDirThroughForeignLink, keepDir);
    if (named.dir < 0) msgReport(&qxeccMsgCannotCreateDirectory, keepDir, strerror(named.error));
    // Runs started together (make -j) race to make it: one that another
    // made meanwhile is there all the same.
    int error = mkdirat(named.dir, named.name, 0700) == 0 ? 0 : errno;
    if (error != 0 && error != EEXIST) msgReport(&qxeccMsgCannotCreateDirectory, keepDir, strerror(error));
    stdPlace place = placeFindAt(named.dir, named.name, True);
    placeRelease(&named);
    if (place.refused) msgReport(&qxeccMsgKeepDirThroughForeignLink, keepDir);
    return place;
}

// Opens the directory at place, the name's link followed only where it
// stands for an open file (on /proc): for reading where it may be, which
// its lock needs, else path-only. Anything but a directory there is fatal.
int openKeepDirectory(const stdPlace &place) {
    int follow = place.procLink ? 0 : O_NOFOLLOW;
    int dir = -1;
    if (place.dir >= 0) {
        dir = openat(place.dir, place.name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | follow);
        if (dir < 0) dir = openat(place.dir, place.name, O_PATH | O_DIRECTORY | O_CLOEXEC | follow);
    }
    if (dir < 0) msgReport(&qxeccMsgCannotCreateDirectory, keepDir, strerror(EEXIST));
    return dir;
}

// The tools write the intermediate files into the keep directory by name,
// replacing what is there: a directory that another user may change under
// them (its owner, unless that is root, or everyone) could have them write
// wherever that user's links lead.
void requireOwnKeepDirectory(int dir) {
    struct stat info;
    if (fstat(dir, &info) != 0) msgReport(&qxeccMsgCannotCreateDirectory, keepDir, strerror(errno));
    if (info.st_uid != geteuid() && info.st_uid != 0) msgReport(&qxeccMsgKeepDirOfAnotherUser, keepDir);
    if (info.st_mode & S_IWOTH) msgReport(&qxeccMsgKeepDirOpenToEveryone, keepDir);
}

// Runs that keep their files in one directory (make -j with --keep) write
// the same names there: one at a time, each takes the directory, open as
// dir, for the rest of its life. The lock goes with the process, however it
// ends; the tools do not inherit it. A directory that could not be opened
// for reading is kept unlocked.
void waitForKeepDirectory(int dir) {
    if (flock(dir, LOCK_EX | LOCK_NB) == 0) return;
    // A run held up by a stopped one, or nested in a tool of the run that
    // holds the directory, would otherwise seem to hang.
    if (errno == EWOULDBLOCK) msgReport(&qxeccMsgWaitingForKeepDirectory, keepDir);
    while (flock(dir, LOCK_EX) != 0 && errno == EINTR) {
    }
}

// The action of every handler: no handler interrupts another, and a call
// that a handler interrupts and then returns to (SIGTSTP, a SIGXFSZ let
// pass) goes on.
struct sigaction handlerAction() {
    struct sigaction action = {};
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return action;
}

struct sigaction terminationAction() {
    struct sigaction action = handlerAction();
    action.sa_flags |= SA_SIGINFO;
    action.sa_sigaction = handleTerminationSignal;
    return action;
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
        stdPlace place = findKeepDirectory();
        int dir = openKeepDirectory(place);
        placeRelease(&place);
        requireOwnKeepDirectory(dir);
        tempDir = keepDir;
        // The lock is held, and its handle kept, until the process ends.
        if (!dryRun) {
            waitForKeepDirectory(dir);
        } else {
            close(dir);
        }
    } else {
        char *name = concatStrings("/tmp/", "qxecc_XXXXXX");
        // A signal waits until the directory has its name in tempDir, where
        // the handler finds it to remove.
        sigset_t all, previous;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &previous);
        Bool made = mkdtemp(name) != Nil;
        int error = errno;
        if (made) tempDir = name;
        sigprocmask(SIG_SETMASK, &previous, Nil);
        if (!made) msgReport(&qxeccMsgCannotCreateTempDirectory, "/tmp", strerror(error));
    }
    stdSetExitHooks(Nil, endRunAtExit);
}

void cleanupTemporaries(Bool fromSignal) {
    if (fromSignal) {
        stdStopDescendants(SIGTERM);
        productsRemoveUnfinished();
        // The user asked for the files of a keep directory, most of all
        // those of an interrupted build.
        if (!keepDir && tempDir) removeDirectoryTree(tempDir);
        return;
    }
    if (!tempDir) return;
    int status = removeTempDirectory();
    if (status != 0) stdExit(status);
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

void handleOwnFileSizeSignals() {
    stdHandleUnlessIgnored(SIGXFSZ, terminationAction());
}

void installSignalHandlers() {
    stdAdoptOrphans();
    struct sigaction action = handlerAction();
    action.sa_handler = handleFatalSignal;
    for (int signal : fatalSignals) sigaction(signal, &action, Nil);
    action.sa_handler = handleStopSignal;
    stdHandleUnlessIgnored(SIGTSTP, action);
    sigset_t ending = stdEndingSignals();
    for (int signal : fatalSignals) sigdelset(&ending, signal);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (sigismember(&ending, signal) == 1) stdHandleUnlessIgnored(signal, terminationAction());
    }
}
