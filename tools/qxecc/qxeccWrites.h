// The files a run's plan writes, checked while the graph is built, before
// any command runs. Every file a step writes is claimed: products,
// intermediates, the members that "ar x" extracts, the files a tool writes
// beside its named output and the files changed in place. A file is known by
// its normalised path (pathNormalise), so "d/x", "d//x", "./d/x" and a path
// through a link to d are one file.
//
// A file claimed twice is the error "'%s' and '%s' would both write '%s'",
// once for each word; writesEnd then refuses a plan that would write over an
// existing input of the run (an input word or the process-attributes file),
// compared by device and inode, so that every spelling and every link of it
// counts: fatal, as "Input file '%s' is same as the output file" for a
// product, else naming the intermediate file.
//
// The module copies the paths it is given; the words must stay valid until
// writesEnd, which forgets everything.
#pragma once

#include "stdTypes.h"

// Starts a plan: no file claimed.
void writesBegin();
// Claims the file at path for word, the input word or option value whose
// steps write it.
void writesClaim(const char *path, const char *word);
// Checks the claimed files against the inputs and forgets them.
void writesEnd();
