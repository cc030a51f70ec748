// File names: composing a path from directory, name and extension and taking
// one apart, library names, questions to the file system (file, directory,
// same file), finding a file in a queue of directories or along PATH,
// wildcard matching and directory scanning. "/" is the only directory
// separator and "." the only extension separator.
//
// Every string result is a fresh block of the calling thread's current memory
// space that the caller frees with memspFree; no operation changes its input
// strings. Outputs passed as null pointers are not computed. Nothing here
// reports a message: a missing file is a False or null result.
#pragma once

#include "stdQueue.h"
#include "stdTypes.h"

// name must not be null; an empty or null dir or ext is left out.
char *pathCompose(const char *dir, const char *name, const char *ext);
// dir is null when the path has no "/"; ext null when the name has no "."
// (empty for a name ending in ".").
void pathDecompose(const char *path, char **dir, char **base, char **ext);
void pathSplitDirectory(const char *path, char **dir, char **file);
void pathDecomposeLibrary(const char *path, char **dir, char **name, char **version);

// stat follows symbolic links throughout.
Bool pathIsFile(const char *path);
Bool pathIsDirectory(const char *path);
Bool pathIsAbsolute(const char *path);
Bool pathSameFile(const char *a, const char *b);
// A regular file, or a symbolic link whatever it leads to (the link itself
// is asked, with lstat): what may be removed to make room for a new file.
Bool pathIsFileOrLink(const char *path);
// The target of the symbolic link at path, as the link holds it; null when
// path is no link or cannot be read.
char *pathReadLink(const char *path);
// The same for the link name in the directory open as dir (or AT_FDCWD), or
// with an empty name for the link open as dir itself (O_PATH | O_NOFOLLOW);
// null with errno set when there is none.
char *pathReadLinkAt(int dir, const char *name);
// The same taken against the link's own directory when it is relative, so
// that it names the file the link leads to from where the caller stands.
char *pathLinkTarget(const char *path);
// The absolute form of path (a relative one is taken against the current
// directory) with "." and ".." and repeated "/" collapsed and every existing
// directory along it written as the directory it finally resolves to, so
// that two spellings of one file's path give one text. What lies below the
// deepest existing directory, and a final name that is no directory, stay as
// written. Null when the current directory cannot be found.
char *pathNormalise(const char *path);

typedef Bool (*pathRejectFunc)(const char *path, Pointer data);

// Finds name in the queued directories (or tries it as it is); see the
// module's source for the exact rules. Null when nothing was found.
char *pathLocate(stdQueue dirs, const char *name, Bool searchRelative, Bool retryBaseName,
                 pathRejectFunc reject, Pointer data);
// Finds a program the way the shell does: a bare name in the directories of
// PATH (empty entries ignored, never the current directory), any other name
// (or any name when PATH is unset) as it is; only a regular, executable file
// counts. Null when there is none.
char *pathFindInSearchPath(const char *name);

// "?" matches one character, "*" any run of characters.
Bool pathMatchWildcard(const char *name, const char *pattern);

typedef void (*pathEntryFunc)(char *entry, Pointer data);
// fn(entry, data) for every entry of dir (null: ".") not starting with "."
// and matching pattern (when given). With fullPaths the entry is dir/name.
// With copyNames fn owns a fresh copy; otherwise the entry is valid only
// during the call.
void pathScanDirectory(const char *dir, const char *pattern, Bool copyNames, Bool fullPaths,
                       pathEntryFunc fn, Pointer data);
