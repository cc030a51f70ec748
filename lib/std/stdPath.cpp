#include "stdPath.h"

#include "stdCore.h"
#include "stdHash.h"
#include "stdMemSpace.h"
#include "stdProcess.h"
#include "stdStringBuffer.h"
#include "stdText.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void give(char **out, char *value) {
    if (out) *out = value;
    else memspFree(value);
}

bool exists(const char *path) {
    struct stat st;
    return stat(path, &st) == 0;
}

// Whether the shell could run path: a regular file it may execute.
bool isExecutableFile(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0;
}

Bool rejectUnlessExecutable(const char *path, Pointer) { return !isExecutableFile(path); }

// Appends dir without its trailing "/" and then one "/"; nothing for an empty
// or null dir, and just "/" for a dir made only of "/".
void appendDirectory(stdStringBuffer *buffer, const char *dir) {
    if (!dir || !*dir) return;
    size_t length = strlen(dir);
    while (length > 0 && dir[length - 1] == '/') length--;
    strbufAppendBytes(buffer, dir, length);
    strbufAppendChar(buffer, '/');
}

const char *directoryPart(const char *name, const char **base) {
    const char *slash = strrchr(name, '/');
    *base = slash ? slash + 1 : name;
    return slash;
}

bool isLibraryVersionChar(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.'; }

} // namespace

char *pathCompose(const char *dir, const char *name, const char *ext) {
    stdStringBuffer *buffer = strbufCreate(128);
    appendDirectory(buffer, dir);
    strbufAppend(buffer, name);
    if (ext && *ext) {
        strbufAppendChar(buffer, '.');
        strbufAppend(buffer, ext);
    }
    return strbufFinish(buffer);
}

void pathDecompose(const char *path, char **dir, char **base, char **ext) {
    const char *name;
    const char *slash = directoryPart(path, &name);
    const char *dot = strrchr(name, '.');
    if (dir) *dir = slash ? stdCopyStringN(path, size_t(slash - path)) : nullptr;
    if (base) *base = dot ? stdCopyStringN(name, size_t(dot - name)) : stdCopyString(name);
    if (ext) *ext = dot ? stdCopyString(dot + 1) : nullptr;
}

void pathSplitDirectory(const char *path, char **dir, char **file) {
    const char *name;
    const char *slash = directoryPart(path, &name);
    if (dir) *dir = slash ? stdCopyStringN(path, size_t(slash - path)) : nullptr;
    if (file) *file = stdCopyString(name);
}

// With both a ".so." (or ".dylib.") version and a trailing run of version
// characters before it, as in libfoo2.so.1, the version after ".so." is kept
// and the run is only cut from the name (foo, 1).
void pathDecomposeLibrary(const char *path, char **dir, char **name, char **version) {
    char *directory, *base, *ext;
    pathDecompose(path, &directory, &base, &ext);
    char *found = nullptr;
    char *joined;
    if (!ext || strcmp(ext, "so") == 0 || strcmp(ext, "dylib") == 0) {
        joined = base;
        base = nullptr;
    } else {
        joined = pathCompose(nullptr, base, ext);
        for (const char *marker : {".so.", ".dylib."}) {
            if (char *at = strstr(joined, marker)) {
                found = stdCopyString(at + strlen(marker));
                *at = '\0';
                break;
            }
        }
    }
    size_t length = strlen(joined);
    size_t runStart = length;
    while (runStart > 0 && isLibraryVersionChar(joined[runStart - 1])) runStart--;
    if (runStart < length) {
        const char *run = joined + runStart;
        if (*run == '-' || *run == '.') run++;
        if (!found) found = stdCopyString(run);
        joined[runStart] = '\0';
    }
    const char *stem = stdIsPrefix("lib", joined);
    give(name, stdCopyString(stem ? stem : joined));
    give(dir, directory);
    give(version, found);
    memspFree(joined);
    memspFree(base);
    memspFree(ext);
}

Bool pathIsFile(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

Bool pathIsDirectory(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

Bool pathIsFileOrLink(const char *path) {
    struct stat st;
    return lstat(path, &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode));
}

Bool pathIsAbsolute(const char *path) { return path[0] == '/' || path[0] == '\0'; }

Bool pathSameFile(const char *a, const char *b) {
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

char *pathReadLink(const char *path) { return pathReadLinkAt(AT_FDCWD, path); }

char *pathReadLinkAt(int dir, const char *name) {
    for (size_t size = 128;; size *= 2) {
        char *target = static_cast<char *>(stdMalloc(size));
        ssize_t length = readlinkat(dir, name, target, size);
        int error = errno;
        if (length >= 0 && static_cast<size_t>(length) < size) {
            target[length] = '\0';
            return target;
        }
        memspFree(target);
        errno = error;
        if (length < 0) return nullptr;
    }
}

char *pathLinkTarget(const char *path) {
    char *target = pathReadLink(path);
    if (!target || target[0] == '/') return target;
    char *dir = nullptr;
    pathSplitDirectory(path, &dir, nullptr);
    // An empty directory part is the root's: "/x".
    char *result = pathCompose(dir && !*dir ? "/" : dir, target, nullptr);
    memspFree(dir);
    memspFree(target);
    return result;
}

char *pathNormalise(const char *path) {
    stdStringBuffer *buffer = strbufCreate(128);
    if (path[0] != '/') {
        char *cwd = stdGetCwd();
        if (!cwd) {
            memspFree(strbufFinish(buffer));
            return nullptr;
        }
        strbufAppend(buffer, cwd);
        memspFree(cwd);
        strbufAppendChar(buffer, '/');
    }
    strbufAppend(buffer, path);
    char *joined = strbufFinish(buffer);
    // The result never grows beyond the joined text but through a resolved
    // directory, whose name is held apart until it replaces the prefix.
    char *result = stdCopyString("");
    size_t length = 0;
    for (const char *at = joined; *at;) {
        while (*at == '/') at++;
        const char *end = at;
        while (*end && *end != '/') end++;
        size_t part = size_t(end - at);
        if (part == 0 || (part == 1 && at[0] == '.')) {
            at = end;
            continue;
        }
        if (part == 2 && at[0] == '.' && at[1] == '.') {
            while (length > 0 && result[length - 1] != '/') length--;
            if (length > 0) length--;
            result[length] = '\0';
            at = end;
            continue;
        }
        char *longer = static_cast<char *>(stdMalloc(length + 1 + part + 1));
        memcpy(longer, result, length);
        longer[length] = '/';
        memcpy(longer + length + 1, at, part);
        length += 1 + part;
        longer[length] = '\0';
        memspFree(result);
        result = longer;
        struct stat st;
        if (stat(result, &st) == 0 && S_ISDIR(st.st_mode)) {
            if (char *physical = realpath(result, nullptr)) {
                memspFree(result);
                result = stdCopyString(physical);
                length = strlen(result);
                free(physical);
                // "/" itself: the next part adds its own "/".
                if (length == 1) result[--length] = '\0';
            }
        }
        at = end;
    }
    memspFree(joined);
    if (length == 0) {
        memspFree(result);
        return stdCopyString("/");
    }
    return result;
}

// Without a queue the name is only tried as it is. With one, a name without a
// directory part is looked for only in the queued directories (never in the
// current directory); so is a relative name with a directory part when
// searchRelative is on; any other name is tried as it is. With
// retryBaseName, a name with a directory part that was not found is looked
// for once more by its file name alone.
char *pathLocate(stdQueue dirs, const char *name, Bool searchRelative, Bool retryBaseName,
                 pathRejectFunc reject, Pointer data) {
    if (!dirs) return exists(name) ? stdCopyString(name) : nullptr;
    const char *fileName;
    const char *slash = directoryPart(name, &fileName);
    bool relativeDirectory = slash && slash != name && name[0] != '/';
    char *found = nullptr;
    if (!slash || (relativeDirectory && searchRelative)) {
        for (stdListNode *node = dirs->first; node && !found; node = node->next) {
            char *candidate = pathCompose(static_cast<const char *>(node->item), name, nullptr);
            if (exists(candidate) && (!reject || !reject(candidate, data))) found = candidate;
            else memspFree(candidate);
        }
    } else if (exists(name)) {
        found = stdCopyString(name);
    }
    if (!found && retryBaseName && slash) {
        // The file name as base and extension give it back: an empty
        // extension loses its ".".
        size_t length = strlen(fileName);
        char *retry = stdCopyStringN(fileName, length && fileName[length - 1] == '.' ? length - 1 : length);
        found = pathLocate(dirs, retry, searchRelative, False, reject, data);
        memspFree(retry);
    }
    return found;
}

// Only a regular, executable file counts, as for the shell: a directory or a
// non-executable file of the name earlier in PATH is passed over.
char *pathFindInSearchPath(const char *name) {
    stdQueue dirs = queueSplitString(getenv("PATH"), ':');
    char *found = pathLocate(dirs, name, False, False, rejectUnlessExecutable, nullptr);
    queueDelete(dirs, True);
    // A name tried as it is (one with a "/", or any name without PATH) was
    // not put to the test by pathLocate.
    if (found && !isExecutableFile(found)) {
        memspFree(found);
        found = nullptr;
    }
    return found;
}

// Greedy matching that returns to the last "*" on a mismatch: the same
// answer as trying every split at every "*", in time linear in the product of
// the lengths rather than exponential in the number of stars.
Bool pathMatchWildcard(const char *name, const char *pattern) {
    const char *star = nullptr;
    const char *resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            while (*pattern == '*') pattern++;
            star = pattern;
            resume = name;
        } else if (*pattern && (*pattern == '?' || *pattern == *name)) {
            pattern++;
            name++;
        } else if (star) {
            pattern = star;
            name = ++resume;
        } else {
            return False;
        }
    }
    while (*pattern == '*') pattern++;
    return *pattern == '\0';
}

void pathScanDirectory(const char *dir, const char *pattern, Bool copyNames, Bool fullPaths,
                       pathEntryFunc fn, Pointer data) {
    const char *path = dir ? dir : ".";
    DIR *stream = opendir(path);
    if (!stream) return;
    while (struct dirent *entry = readdir(stream)) {
        if (entry->d_name[0] == '.') continue;
        if (pattern && !pathMatchWildcard(entry->d_name, pattern)) continue;
        if (fullPaths) {
            char *full = pathCompose(path, entry->d_name, nullptr);
            fn(full, data);
            if (!copyNames) memspFree(full);
        } else if (copyNames) {
            fn(stdCopyString(entry->d_name), data);
        } else {
            fn(entry->d_name, data);
        }
    }
    closedir(stream);
}
