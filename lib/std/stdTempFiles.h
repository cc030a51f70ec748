// Unique temporary names and tracked files.
//
// Temporary names live under TMPDIR (or "/tmp") and are reserved by a
// marker file or directory of the form "tmpxft_<pid>_<n>", made at the first
// request; every name handed out is the marker followed by "-<k>". The names
// are not created: the caller makes files or directories with them. At
// process exit everything whose name begins with the marker is removed, the
// marker included. Removal deletes links, never what they point to.
//
// Returned names are fresh blocks of the caller's current memory space,
// freed with memspFree. The marker names belong to the library.
// stdTempFileName may be called from several threads at once; the first
// call of each kind, stdTempDirName and the file tracking must be made
// before other threads start.
#pragma once

#include "stdTypes.h"

#include <cstdio>

char *stdTempFileName();
char *stdTempDirName();
// NULL before the first stdTempFileName.
const char *stdTempFileMarker();
// False before a marker of that kind exists.
Bool stdIsTempFileName(const char *name);
Bool stdIsTempDirName(const char *name);

// fopen and fclose that keep the set of open streams, which the exit
// clean-up of the temporary files closes.
FILE *stdFopen(const char *path, const char *mode);
int stdFclose(FILE *file);

// The exit handlers and the removal helpers they use. stdRemoveTree deletes
// a directory with everything in it (names beginning with "." excepted);
// stdEmptyAndRemoveDir deletes the entries of one directory, not descending,
// and then the directory. A symbolic link is removed as a link.
void stdRemoveTempFiles(void *unused);
void stdRemoveTempDirs(void *unused);
void stdRemoveTree(const char *path);
void stdEmptyAndRemoveDir(const char *path);
