// Names the driver and the processor both derive from device file names, so
// that the two programs agree on them: the stem of a file name, a C
// identifier made from a name, and a name without its target short-name
// suffix.
//
// Every result is a new string of the calling thread's current memory space
// that the caller frees with memspFree; the arguments are not changed and
// may not be NULL.
#pragma once

// The file name without its directory and without the first of the
// suffixes ".stub.inc", ".qxe.o", ".c" and ".o" that it ends with.
char *getFileStem(const char *path);
// text with every "-", "." and ":" made "_".
char *makeIdentifier(const char *text);
// The base name when the extension of name is a target short name ("x.sg3"
// and "dir/x.sg3" give "x"); otherwise a copy of name.
char *stripTargetSuffix(const char *name);
// memspFree unless pointer is NULL.
void freeIfNotNil(void *pointer);
