/*
 * Hands out unique temporary names and tracks standard I/O streams so both can be cleaned up at
 * exit. Each of the two marker kinds, files and directories, is reserved once by reserveMarker,
 * which tempName calls on first use after switching to the native heap; later names are the marker
 * plus "-<counter>". Reserving a marker also registers that kind's exit handler once. The file
 * handler first closes every stream still in openFiles, then, like the directory handler, removes
 * every entry whose name starts with the marker.
 */
#include "stdTempFiles.h"

#include "stdCore.h"
#include "stdHash.h"
#include "stdLibMessages.h"
#include "stdMemSpace.h"
#include "stdPath.h"
#include "stdProcess.h"
#include "stdSet.h"
#include "stdStringBuffer.h"
#include "stdThreads.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Process-wide state, in the native heap.
const char *tempBaseDir;
// Atomic because stdTempFileName may run on several threads; dirCounter is a plain int and relies
// on single-threaded use.
std::atomic<int32_t> fileCounter{0};
int32_t dirCounter;
// FILE pointers opened through stdFopen, created lazily in the native heap and set back to nullptr
// once the exit clean-up has deleted it.
stdSet openFiles;

// Creation failures (other than an existing name) tolerated before giving up.
constexpr int maxCreateFailures = 10;

// Describes how one marker kind differs from the other: how it is created, when its exit handler
// is registered, and whether wildcard characters in the name are rejected.
struct MarkerKind {
    char *name;                     // NULL until made
    bool handlerPending;            // the exit handler is still to be registered
    bool registerBeforeCreating;    // register at the first attempt, not the first success
    void (*exitHandler)(void *);
    bool (*create)(const char *candidate);
    bool refusesWildcards;          // names with wildcard characters are fatal
};

// O_EXCL|O_NOFOLLOW: the marker's name is predictable, so a link planted
// under it must never be followed.
bool createMarkerFile(const char *candidate) {
    int fd = open(candidate, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

bool createMarkerDir(const char *candidate) {
    return mkdir(candidate, 0700) == 0;
}

// The file handler is registered before the first creation attempt, so a marker file that is
// created is already covered by clean-up.
MarkerKind fileMarker = {nullptr, true, true, stdRemoveTempFiles, createMarkerFile, false};
// The directory handler is registered only after a successful mkdir, and names containing wildcard
// characters are refused.
MarkerKind dirMarker = {nullptr, true, false, stdRemoveTempDirs, createMarkerDir, true};

void registerExitHandler(MarkerKind &kind) {
    if (kind.handlerPending) {
        stdAtExit(kind.exitHandler, nullptr);
        kind.handlerPending = false;
    }
}

// Makes the marker of one kind: the first free "tmpxft_<pid>_<n>" under the
// temporary directory. Runs in the native heap.
void reserveMarker(MarkerKind &kind) {
    if (tempBaseDir == nullptr) {
        tempBaseDir = stdGetEnv("TMPDIR");
        if (tempBaseDir == nullptr)
            tempBaseDir = "/tmp";
    }
    int failures = 0;
    // With TMPDIR unset, pid 0x1a2b and n = 3, the candidate is "/tmp/tmpxft_00001a2b_00000003".
    for (uint32_t n = 0;; ++n) {
        stdStringBuffer *buffer = strbufCreate(128);
        strbufPrintf(buffer, "%s/tmpxft_%08x_%08x", tempBaseDir, static_cast<unsigned>(getpid()), n);
        char *candidate = strbufFinish(buffer);

        struct stat info;
        // An existing entry, including a dangling symbolic link, makes lstat succeed, so that n is
        // skipped and the next one is tried.
        if (lstat(candidate, &info) != 0) {
            if (kind.registerBeforeCreating)
                registerExitHandler(kind);
            if (kind.refusesWildcards && strpbrk(candidate, "\"*<>?|") != nullptr)
                msgReport(&stdMsgCannotOpenOutputFile, candidate);
            if (kind.create(candidate)) {
                kind.name = candidate;
                registerExitHandler(kind);
                return;
            }
            // EEXIST means another process took the name between lstat and create; such a race is
            // retried without counting. Any other error counts, and the eleventh one is reported.
            if (errno != EEXIST && ++failures > maxCreateFailures)
                msgReport(&stdMsgCannotOpenOutputFile, candidate);
        }
        // Freed in the native heap, where strbufFinish allocated it.
        memspFree(candidate);
    }
}

char *tempName(MarkerKind &kind, int32_t counter) {
    stdStringBuffer *buffer = strbufCreate(128);
    // The buffer is created before the swap, so the returned name belongs to the caller's space;
    // only the marker is made in the native heap. With marker M and counter 3, the result is
    // "M-3".
    memspMemSpace *caller = stdSwapMemspace(memspNativeMemSpace);
    if (kind.name == nullptr)
        reserveMarker(kind);
    stdSwapMemspace(caller);
    strbufPrintf(buffer, "%s-%d", kind.name, counter);
    return strbufFinish(buffer);
}

void closeTracked(Pointer file, Pointer) {
    fclose(static_cast<FILE *>(file));
}

// Hands every entry of the marker's directory that begins with the marker's
// name to remove.
void removeMarked(const char *marker, pathEntryFunc remove) {
    if (marker == nullptr)
        return;
    char *dir = nullptr;
    char *base = nullptr;
    // The pattern "<base>*" matches the marker itself and every "<base>-<k>" name handed out.
    pathDecompose(marker, &dir, &base, nullptr);
    stdStringBuffer *pattern = strbufCreate(128);
    strbufAppend(pattern, base);
    strbufAppendChar(pattern, '*');
    char *wildcard = strbufFinish(pattern);
    pathScanDirectory(dir, wildcard, False, True, remove, nullptr);
    memspFree(wildcard);
    memspFree(base);
    memspFree(dir);
}

void removeTreeEntry(char *entry, Pointer) {
    stdRemoveTree(entry);
}

void emptyAndRemoveEntry(char *entry, Pointer) {
    stdEmptyAndRemoveDir(entry);
}

// A real directory, not a link to one: removal must stay inside the tree.
bool isRealDirectory(const char *path) {
    struct stat info;
    return lstat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

char *stdTempFileName() {
    // fetch_add returns the value before the increment, so the first file name ends in "-0".
    return tempName(fileMarker, fileCounter.fetch_add(1));
}

char *stdTempDirName() {
    return tempName(dirMarker, dirCounter++);
}

const char *stdTempFileMarker() {
    return fileMarker.name;
}

Bool stdIsTempFileName(const char *name) {
    return fileMarker.name != nullptr && stdIsPrefix(fileMarker.name, name);
}

Bool stdIsTempDirName(const char *name) {
    return dirMarker.name != nullptr && stdIsPrefix(dirMarker.name, name);
}

FILE *stdFopen(const char *path, const char *mode) {
    FILE *file = fopen(path, mode);
    if (file == nullptr)
        return nullptr;
    memspMemSpace *caller = stdSwapMemspace(memspNativeMemSpace);
    if (openFiles == nullptr)
        openFiles = setCreate(stdPointerHash, stdPointerEqual, 32);
    setInsert(openFiles, file);
    stdSwapMemspace(caller);
    return file;
}

int stdFclose(FILE *file) {
    if (openFiles != nullptr)
        setRemove(openFiles, file);
    return fclose(file);
}

void stdRemoveTempFiles(void *) {
    if (openFiles != nullptr) {
        // Closes each stream that is still open before the files are removed, then drops the set;
        // a later stdFopen creates a new one.
        setTraverse(openFiles, closeTracked, nullptr);
        setDelete(openFiles);
        openFiles = nullptr;
    }
    removeMarked(fileMarker.name, removeTreeEntry);
}

void stdRemoveTempDirs(void *) {
    removeMarked(dirMarker.name, emptyAndRemoveEntry);
}

void stdRemoveTree(const char *path) {
    if (isRealDirectory(path)) {
        // Recurses through removeTreeEntry, so the contents are removed before rmdir runs on the
        // now-empty directory.
        pathScanDirectory(path, nullptr, False, True, removeTreeEntry, nullptr);
        rmdir(path);
    } else {
        unlink(path);
    }
}

void stdEmptyAndRemoveDir(const char *path) {
    if (!isRealDirectory(path)) {
        unlink(path);
        return;
    }
    pathScanDirectory(path, "*", False, True,
                      [](char *entry, Pointer) { unlink(entry); }, nullptr);
    rmdir(path);
}
