#include "elfpackOutput.h"

#include "stdCore.h"
#include "stdList.h"
#include "stdMemSpace.h"
#include "stdPath.h"
#include "stdSignals.h"
#include "stdStringBuffer.h"
#include "stdText.h"
#include "stdWriter.h"
#include "targetFileNames.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An output written to a temporary file until the commit.
struct PendingOutput {
    char *path;             // as given, for messages
    char *target;           // the file it replaces: path, or where its links lead
    char *temporary;
    FILE *file;             // Nil once closed
    PendingOutput *next;
};

stdList inputsRead = Nil;
PendingOutput *pendingFirst = Nil;
PendingOutput **pendingEnd = &pendingFirst;

// Async-signal-safe: it only walks the list and unlinks.
void removeTemporaryFiles(Pointer) {
    for (PendingOutput *output = pendingFirst; output; output = output->next) unlink(output->temporary);
}

// Holds the ending signals off while the list of pending outputs changes, so
// that the handler finds it whole, and every temporary file on it.
class EndingSignalsHeld {
public:
    EndingSignalsHeld() {
        sigset_t set = stdEndingSignals();
        sigprocmask(SIG_BLOCK, &set, &previous_);
    }
    ~EndingSignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, Nil); }
    EndingSignalsHeld(const EndingSignalsHeld &) = delete;
    EndingSignalsHeld &operator=(const EndingSignalsHeld &) = delete;

private:
    sigset_t previous_;
};

// The temporary files go, then the process ends by the signal it got, as
// its caller (a shell, make) expects.
void endBySignal(int signal) {
    removeTemporaryFiles(Nil);
    stdEndBySignal(signal);
}

void refuseInput(const char *output) {
    struct stat info;
    // Writing to anything but a regular file cannot change an input.
    if (stat(output, &info) != 0 || !S_ISREG(info.st_mode)) return;
    for (stdListNode *node = listFirst(inputsRead); node; node = listNext(node)) {
        const char *input = static_cast<const char *>(listItem(node));
        if (pathSameFile(output, strcmp(input, "-") == 0 ? "/dev/stdin" : input))
            msgReport(&elfpackMsgOutputIsInput, output, input);
    }
}

mode_t currentUmask() {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// Gives the new file fd the owner and group of the file it replaces, where
// the system lets it (a user who may not give files away keeps it as their
// own), and returns the mode it is to have: the replaced file's, whose
// set-user-ID and set-group-ID bits stay only with the owner and group they
// were set for. A run as root over another user's program must not leave it
// running as root. The owner goes first, as a chown clears those bits.
mode_t keptMode(int fd, const struct stat *replaced) {
    mode_t mode = replaced->st_mode & 07777;
    if (fchown(fd, replaced->st_uid, replaced->st_gid) == 0) return mode;
    struct stat made;
    if (fstat(fd, &made) != 0) return mode & ~(S_ISUID | S_ISGID);
    if (made.st_uid != replaced->st_uid) mode &= ~S_ISUID;
    if (made.st_gid != replaced->st_gid) mode &= ~S_ISGID;
    return mode;
}

// What an output's name leads to.
enum OutputKind { outputAbsent, outputRegular, outputOther };

// The file that opening path would write: path itself, or the end of its
// chain of symbolic links (*target, a new string, with lstat of it in
// *info). A chain that ends in a free name leads to that name; one that
// cannot be followed to a file of its own counts as other.
OutputKind resolveOutput(const char *path, char **target, struct stat *info) {
    *target = pathLinkChainEnd(path);
    if (lstat(*target, info) != 0) return errno == ENOENT ? outputAbsent : outputOther;
    return S_ISREG(info->st_mode) ? outputRegular : outputOther;
}

// A new file ".<name>.XXXXXX" beside target, the file that path leads to,
// with the mode the output would have: that of the file it replaces (see
// keptMode), or what the umask leaves of 0666. Nil when no file can be made
// there.
FILE *openTemporary(const char *path, const char *target, const struct stat *replaced, msgMessage *cannotOpen) {
    char *dir = Nil;
    char *name = Nil;
    pathSplitDirectory(target, &dir, &name);
    // The temporary name, with its two dots and six letters, is cut to fit
    // the system's limit for a name.
    size_t kept = std::min(strlen(name), static_cast<size_t>(NAME_MAX) - strlen("..XXXXXX"));
    stdStringBuffer *buffer = strbufCreate(128);
    if (dir) strbufPrintf(buffer, "%s/", dir);
    strbufPrintf(buffer, ".%.*s.XXXXXX", static_cast<int>(kept), name);
    char *temporary = strbufFinish(buffer);
    memspFree(dir);
    memspFree(name);

    auto *output = static_cast<PendingOutput *>(stdMalloc(sizeof(PendingOutput)));
    *output = {stdCopyString(path), stdCopyString(target), temporary, Nil, Nil};
    int fd = -1;
    {
        EndingSignalsHeld held;
        fd = mkstemp(temporary);
        if (fd >= 0) {
            *pendingEnd = output;
            pendingEnd = &output->next;
        }
    }
    if (fd < 0) {
        memspFree(output->path);
        memspFree(output->target);
        memspFree(output);
        memspFree(temporary);
        return Nil;
    }
    static bool cleanupRegistered = false;
    if (!cleanupRegistered) stdAtExit(removeTemporaryFiles, Nil);
    cleanupRegistered = true;

    fchmod(fd, replaced ? keptMode(fd, replaced) : 0666 & ~currentUmask());
    output->file = fdopen(fd, "w");
    if (!output->file) msgReport(cannotOpen, path);
    return output->file;
}

} // namespace

void noteInputFile(const char *path) { listPush(const_cast<char *>(path), &inputsRead); }

FILE *openOutputFile(const char *path, msgMessage *cannotOpen) {
    refuseInput(path);
    char *target = Nil;
    struct stat info;
    OutputKind kind = resolveOutput(path, &target, &info);
    FILE *file = Nil;
    if (kind != outputOther) file = openTemporary(path, target, kind == outputRegular ? &info : Nil, cannotOpen);
    memspFree(target);
    if (file) return file;
    // Anything but a regular file or a free name, and a file beside which no
    // other can be made (in a directory the user may not write), is written
    // in place.
    file = fopen(path, "w");
    if (!file) msgReport(cannotOpen, path);
    return file;
}

void closeOutputFile(FILE *file, const char *path) {
    for (PendingOutput *output = pendingFirst; output; output = output->next)
        if (output->file == file) output->file = Nil;
    bool failed = ferror(file) != 0;
    int error = errno;
    if ((file == stdout ? fflush(file) : fclose(file)) != 0 && !failed) {
        failed = true;
        error = errno;
    }
    if (!failed) return;
    // Reported here, once: the check of standard output at exit is not to
    // report the same failure again.
    if (file == stdout) clearerr(stdout);
    msgReport(&wtrMsgCannotWriteOutputFile, path, strerror(error ? error : EIO));
}

void handleEndingSignals() {
    struct sigaction action = {};
    action.sa_handler = endBySignal;
    action.sa_mask = stdEndingSignals();
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGXFSZ && sigismember(&action.sa_mask, signal) == 1) stdHandleUnlessIgnored(signal, action);
    }
    // A write over the file-size limit fails like any failed write.
    signal(SIGXFSZ, SIG_IGN);
}

void commitOutputFiles() {
    EndingSignalsHeld held;
    while (PendingOutput *output = pendingFirst) {
        if (rename(output->temporary, output->target) != 0)
            msgReport(&wtrMsgCannotWriteOutputFile, output->path, strerror(errno));
        pendingFirst = output->next;
        memspFree(output->path);
        memspFree(output->target);
        memspFree(output->temporary);
        memspFree(output);
    }
    pendingEnd = &pendingFirst;
}

void requireCIdentifier(const char *what, const char *text) {
    if (!isCIdentifier(text)) msgReport(&elfpackMsgNotAnIdentifier, what, text);
}

void requireCIdentifierPart(const char *what, const char *text) {
    if (!isCIdentifierPart(text)) msgReport(&elfpackMsgNotAnIdentifier, what, text);
}
