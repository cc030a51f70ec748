#include "elfpackOutput.h"

#include "elfpackReplace.h"

#include "stdCore.h"
#include "stdList.h"
#include "stdMemSpace.h"
#include "stdPlace.h"
#include "stdSignals.h"
#include "stdStringBuffer.h"
#include "stdText.h"
#include "stdWriter.h"
#include "targetFileNames.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An output written to a temporary file until the commit.
struct PendingOutput {
    char *path;             // as given, for messages
    int dir;                // the directory it is written in
    Bool ownsDir;           // whether dir is closed with this output; others share it
    char *name;             // the file it replaces there
    char *temporary;        // the temporary file's name there
    FILE *file;             // Nil once closed
    PendingOutput *next;
};

stdList inputsRead = Nil;
PendingOutput *pendingFirst = Nil;
PendingOutput **pendingEnd = &pendingFirst;

// Async-signal-safe: it only walks the list and unlinks.
void removeTemporaryFiles(Pointer) {
    for (PendingOutput *output = pendingFirst; output; output = output->next) unlinkat(output->dir, output->temporary, 0);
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

bool sameFile(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// At most this many looks at an output's name that each find a link made
// there since the walk before: another user who keeps making links there
// makes the run fail rather than hang.
constexpr int maxLooks = 8;

// What is at an output's place, looked at once without following a link.
struct Sight {
    int fd;             // open path-only; -1 when nothing could be opened
    bool absent;        // the name is free
    struct stat info;   // fd's
};

Sight lookAt(const stdPlace &place) {
    Sight sight = {-1, false, {}};
    sight.fd = placeLookAt(place.dir, place.name, &sight.info);
    sight.absent = sight.fd < 0 && errno == ENOENT;
    return sight;
}

// Whether the output at place names a directory: one is there, or the name
// keeps the slashes after it ("out/", also where a link's text ends in "/"),
// or is "." for a path that ends in "/". Nothing is made beside such a name.
bool namesDirectory(const stdPlace &place, const Sight &sight) {
    return strchr(place.name, '/') || strcmp(place.name, ".") == 0 || (sight.fd >= 0 && S_ISDIR(sight.info.st_mode));
}

void refuseInput(const char *output, const stdPlace &place, const Sight &sight) {
    if (sight.fd < 0) return;
    struct stat written = sight.info;
    // A link on /proc, which the walk judged, stands for the file it is
    // open on.
    if (place.procLink && fstatat(place.dir, place.name, &written, 0) != 0) return;
    // Writing to anything but a regular file cannot change an input.
    if (!S_ISREG(written.st_mode)) return;
    for (stdListNode *node = listFirst(inputsRead); node; node = listNext(node)) {
        const char *input = static_cast<const char *>(listItem(node));
        struct stat read;
        bool found = strcmp(input, "-") == 0 ? fstat(0, &read) == 0 : stat(input, &read) == 0;
        if (found && sameFile(read, written)) msgReport(&elfpackMsgOutputIsInput, output, input);
    }
}

// A directory that an earlier pending output is written in too, so that
// the outputs of one directory hold one handle of it: that output's
// handle, else dir.
const PendingOutput *sharingDirectory(int dir) {
    struct stat wanted, held;
    if (fstat(dir, &wanted) != 0) return Nil;
    for (const PendingOutput *output = pendingFirst; output; output = output->next) {
        if (output->ownsDir && fstat(output->dir, &held) == 0 && sameFile(held, wanted)) return output;
    }
    return Nil;
}

// The output path to be written at place through a new file beside what is
// there: nothing, or the regular file replaced, open path-only as old. Once
// the file is made the place is the pending output's; Nil, with the place
// left as it was, when no file can be made there.
FILE *openTemporary(const char *path, stdPlace *place, int old, const struct stat *replaced, msgMessage *cannotOpen) {
    auto *output = static_cast<PendingOutput *>(stdMalloc(sizeof(PendingOutput)));
    *output = {stdCopyString(path), place->dir, True, place->name, Nil, Nil, Nil};
    if (const PendingOutput *sharing = sharingDirectory(place->dir)) {
        output->dir = sharing->dir;
        output->ownsDir = False;
    }
    int fd = -1;
    {
        EndingSignalsHeld held;
        fd = replacementCreate(output->dir, output->name, replaced != Nil, &output->temporary);
        if (fd >= 0) {
            *pendingEnd = output;
            pendingEnd = &output->next;
        }
    }
    if (fd < 0) {
        memspFree(output->path);
        memspFree(output);
        return Nil;
    }
    if (!output->ownsDir) close(place->dir);
    *place = {-1, Nil, 0, False, False};
    static bool cleanupRegistered = false;
    if (!cleanupRegistered) stdAtExit(removeTemporaryFiles, Nil);
    cleanupRegistered = true;

    if (replaced && !replacementKeep(fd, output->dir, output->name, old, *replaced)) {
        msgReport(&wtrMsgCannotWriteOutputFile, path, strerror(errno));
    }
    output->file = fdopen(fd, "w");
    if (!output->file) msgReport(cannotOpen, path);
    return output->file;
}

// Opens the output at place for writing into what is there, which sight
// saw: a link on /proc is followed, as it stands for an open file
// (/dev/stdout); anything else must still be what was seen, else -1 with
// *changed set, so that the name is looked at again. -1 with errno when it
// cannot be opened.
int openInPlace(const stdPlace &place, const Sight &sight, bool *changed) {
    *changed = false;
    if (place.procLink) return openat(place.dir, place.name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (sight.fd < 0) {
        int fd = openat(place.dir, place.name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        *changed = fd < 0 && errno == EEXIST;
        return fd;
    }
    int fd = openat(place.dir, place.name, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *changed = errno == ELOOP || errno == ENOENT;
        return -1;
    }
    struct stat opened;
    if (fstat(fd, &opened) != 0 || !sameFile(opened, sight.info)) {
        close(fd);
        *changed = true;
        return -1;
    }
    // What O_TRUNC would do, once the file is known to be the one seen.
    if (S_ISREG(opened.st_mode) && ftruncate(fd, 0) != 0) {
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

} // namespace

void noteInputFile(const char *path) { listPush(const_cast<char *>(path), &inputsRead); }

FILE *openOutputFile(const char *path, msgMessage *cannotOpen) {
    stdPlace place = placeFind(path, True);
    FILE *file = Nil;
    for (int look = 0; !file && look < maxLooks; ++look) {
        if (place.refused) msgReport(&elfpackMsgOutputThroughForeignLink, path);
        if (place.dir < 0) break;
        Sight sight = lookAt(place);
        if (sight.fd >= 0 && S_ISLNK(sight.info.st_mode) && !place.procLink) {
            // A link made at the name since the walk judged it: it is walked
            // and judged in turn, never written through.
            close(sight.fd);
            stdPlace again = placeFindAt(place.dir, place.name, True);
            placeRelease(&place);
            place = again;
            continue;
        }
        if (namesDirectory(place, sight)) {
            if (sight.fd >= 0) close(sight.fd);
            break;
        }
        refuseInput(path, place, sight);
        // A free name or a regular file is replaced whole; anything else is
        // written in place, and so is a file beside which no other can be
        // made (in a directory the user may not write).
        bool regular = sight.fd >= 0 && S_ISREG(sight.info.st_mode);
        if (sight.absent || regular) {
            file = openTemporary(path, &place, sight.fd, regular ? &sight.info : Nil, cannotOpen);
        }
        bool changed = false;
        if (!file) {
            int fd = openInPlace(place, sight, &changed);
            if (fd >= 0 && !(file = fdopen(fd, "w"))) close(fd);
        }
        if (sight.fd >= 0) close(sight.fd);
        if (!changed) break;
    }
    placeRelease(&place);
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
    PendingOutput *committed = Nil;
    while (PendingOutput *output = pendingFirst) {
        if (renameat(output->dir, output->temporary, output->dir, output->name) != 0)
            msgReport(&wtrMsgCannotWriteOutputFile, output->path, strerror(errno));
        pendingFirst = output->next;
        output->next = committed;
        committed = output;
    }
    pendingEnd = &pendingFirst;
    // Only now: outputs share the handles of their directories.
    while (PendingOutput *output = committed) {
        committed = output->next;
        if (output->ownsDir) close(output->dir);
        memspFree(output->path);
        memspFree(output->name);
        memspFree(output->temporary);
        memspFree(output);
    }
}

void requireCIdentifier(const char *what, const char *text) {
    if (!isCIdentifier(text)) msgReport(&elfpackMsgNotAnIdentifier, what, text);
}

void requireCIdentifierPart(const char *what, const char *text) {
    if (!isCIdentifierPart(text)) msgReport(&elfpackMsgNotAnIdentifier, what, text);
}
