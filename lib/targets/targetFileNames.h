// Names the driver and the processor both derive from device file names, so
// that the two programs agree on them: the stem of a file name, a C
// identifier made from a name, the rule that such a name must pass to go into
// generated C, and a name without its target short-name suffix.
//
// Every result is a new string of the calling thread's current memory space
// that the caller frees with memspFree; the arguments are not changed and
// may not be NULL.
#pragma once

#include "stdTypes.h"

// The file name without its directory and without the first of the
// suffixes ".stub.inc", ".qxe.o", ".c" and ".o" that it ends with.
char *getFileStem(const char *path);
// text with every "-", "." and ":" made "_".
char *makeIdentifier(const char *text);
// Whether text is a C identifier: a letter or "_", then letters, digits and
// "_". A part of one, which generated C puts after a prefix (the array prefix
// in "_qxecc_%s_dev_bin"), may also start with a digit. Neither is empty.
Bool isCIdentifier(const char *text);
Bool isCIdentifierPart(const char *text);
// The base name when the extension of name is a target short name ("x.sg3"
// and "dir/x.sg3" give "x"); otherwise a copy of name.
char *stripTargetSuffix(const char *name);
// memspFree unless pointer is NULL.
void freeIfNotNil(void *pointer);
