// The place of a file: an open handle of the directory that holds it and the
// file's name there. A path is looked up anew at every use, so a link along
// it that is re-pointed between two steps sends them to two places; once a
// place is found, every later step on the file goes through its handle
// (fstatat, openat, renameat, unlinkat), and a link re-pointed meanwhile
// changes nothing that those steps do. Those steps follow no link at the
// name (O_NOFOLLOW, AT_SYMLINK_NOFOLLOW) but one on /proc: a link found there
// later was made since, and is walked and judged in turn (placeFindAt).
//
// Finding a place walks the path one name at a time, each opened in the
// handle of the directory before it and judged by what was opened, and
// follows symbolic links as the kernel does: by their text, from the
// directory that holds them, at most 40 in all. The slashes after the last
// name are its own: "d/" is the place of d, as mkdir takes it. Each link is
// judged as a kernel that protects links judges it, whatever this kernel's
// setting: another user's link in a sticky directory open to everyone
// (/tmp), owned neither by this process's user nor by the directory's owner,
// may not be followed for this process; the walk stops there and the place
// is refused. A link on /proc stands for an open file
// and its text need name nothing: one along the way is opened as the kernel
// opens it, and the last one ends the walk (the place is that link, which
// opening the place follows; procLink says so).
//
// The handle is opened with O_PATH and close-on-exec; the name is a fresh
// string of the current memory space. placeRelease gives both back.
#pragma once

#include "stdTypes.h"

#include <sys/stat.h>

struct stdPlace {
    int dir;        // the directory's handle; -1 when the walk did not reach it
    char *name;     // the last name of the path, "." for one ending in "/";
                    // one that is not there keeps the slashes after it
    int error;      // why the directory was not reached (an errno), else 0
    Bool refused;   // stopped at another user's link in a sticky directory
                    // open to everyone: dir and name are that link's
    Bool procLink;  // the name is a link on /proc, which stands for an open
                    // file: the one link at a place that its steps follow
};

// The place of path, relative to the current directory unless absolute.
// With followLast a link at the last name is followed too, as opening the
// path follows it; without, the place is the link itself, as rename, unlink
// and mkdir take it, slashes after its name or not. A last name that is not there is a place all the
// same: the directory was reached.
stdPlace placeFind(const char *path, Bool followLast);
// The same for name in the directory open as dir, which stays open and the
// caller's.
stdPlace placeFindAt(int dir, const char *name, Bool followLast);
// What is at name in the directory open as dir, opened path-only without
// following a link (O_PATH | O_NOFOLLOW, close-on-exec; as a directory
// first, so that an automounted one is mounted), with its fstat in *info:
// the one look that every judgement of the name goes by, so that a link
// made there meanwhile is never taken for what was there. -1 with errno
// when nothing can be opened there (ENOENT: the name is free).
int placeLookAt(int dir, const char *name, struct stat *info);
// Closes the handle and frees the name; the place is left unreached.
void placeRelease(stdPlace *place);
