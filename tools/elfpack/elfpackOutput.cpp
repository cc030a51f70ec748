#include "elfpackOutput.h"

#include "stdCore.h"
#include "stdList.h"
#include "stdMemSpace.h"
#include "stdPath.h"
#include "stdStringBuffer.h"
#include "stdText.h"
#include "stdWriter.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An output written to a temporary file until the commit.
struct PendingOutput {
    char *path;
    char *temporary;
    FILE *file;             // Nil once closed
    PendingOutput *next;
};

stdList inputsRead = Nil;
PendingOutput *pendingFirst = Nil;
PendingOutput **pendingEnd = &pendingFirst;

void removeTemporaryFiles(Pointer) {
    for (PendingOutput *output = pendingFirst; output; output = output->next) unlink(output->temporary);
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

// A new file ".<name>.XXXXXX" beside path, with the mode the output would
// have: that of the file it replaces, or what the umask leaves of 0666.
FILE *openTemporary(const char *path, const struct stat *replaced, msgMessage *cannotOpen) {
    char *dir = Nil;
    char *name = Nil;
    pathSplitDirectory(path, &dir, &name);
    stdStringBuffer *buffer = strbufCreate(128);
    if (dir) strbufPrintf(buffer, "%s/", dir);
    strbufPrintf(buffer, ".%s.XXXXXX", name);
    char *temporary = strbufFinish(buffer);
    memspFree(dir);
    memspFree(name);

    int fd = mkstemp(temporary);
    if (fd < 0) msgReport(cannotOpen, path);
    auto *output = static_cast<PendingOutput *>(stdMalloc(sizeof(PendingOutput)));
    *output = {stdCopyString(path), temporary, Nil, Nil};
    static bool cleanupRegistered = false;
    if (!cleanupRegistered) stdAtExit(removeTemporaryFiles, Nil);
    cleanupRegistered = true;
    *pendingEnd = output;
    pendingEnd = &output->next;

    fchmod(fd, replaced ? replaced->st_mode & 07777 : 0666 & ~currentUmask());
    output->file = fdopen(fd, "w");
    if (!output->file) msgReport(cannotOpen, path);
    return output->file;
}

} // namespace

void noteInputFile(const char *path) { listPush(const_cast<char *>(path), &inputsRead); }

FILE *openOutputFile(const char *path, msgMessage *cannotOpen) {
    refuseInput(path);
    struct stat info;
    if (lstat(path, &info) != 0) {
        if (errno == ENOENT) return openTemporary(path, Nil, cannotOpen);
    } else if (S_ISREG(info.st_mode)) {
        return openTemporary(path, &info, cannotOpen);
    }
    FILE *file = fopen(path, "w");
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
    if (failed) msgReport(&wtrMsgCannotWriteOutputFile, path, strerror(error ? error : EIO));
}

void commitOutputFiles() {
    while (PendingOutput *output = pendingFirst) {
        if (rename(output->temporary, output->path) != 0)
            msgReport(&wtrMsgCannotWriteOutputFile, output->path, strerror(errno));
        pendingFirst = output->next;
        memspFree(output->path);
        memspFree(output->temporary);
        memspFree(output);
    }
    pendingEnd = &pendingFirst;
}

namespace {

bool isIdentifierStart(char c) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

void requireIdentifierCharacters(const char *what, const char *text, bool valid) {
    for (const char *c = text; valid && *c; ++c) valid = isIdentifierStart(*c) || (*c >= '0' && *c <= '9');
    if (!valid) msgReport(&elfpackMsgNotAnIdentifier, what, text);
}

} // namespace

void requireCIdentifier(const char *what, const char *text) {
    requireIdentifierCharacters(what, text, isIdentifierStart(text[0]));
}

void requireCIdentifierPart(const char *what, const char *text) {
    requireIdentifierCharacters(what, text, text[0] != '\0');
}
