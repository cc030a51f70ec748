// The files a run's plan writes, checked while the graph is built, before
// any command runs. Every file a step writes is claimed: products,
// intermediates, the members that "ar x" extracts, the files a tool writes
// beside its named output and the files changed in place. A file is known by
// its normalised path (pathNormalise), so "d/x", "d//x", "./d/x" and a path
// through a link to d are one file.
//
// A file claimed twice is the error "'%s' and '%s' would both write '%s'"
// (input words in command-line order; a file of the temporary directory is
// "the intermediate file" named as it is there), once for each word; writesEnd then refuses a plan that would write over an
// existing input of the run (an input word or the process-attributes file),
// compared by device and inode, so that every spelling and every link of it
// counts: fatal, as "Input file '%s' is same as the output file" for a
// product, else naming the intermediate file.
//
// A final product is also checked against what is at its path already: a
// directory (or a path ending in "/") is never an output, and where the
// step's command puts a new file in the product's place (the archivers,
// after "rm", and the fat-binary tool), only a regular file or a symbolic
// link may be there. Anything else, such as a named pipe or a device, is
// left to the commands that write into it in place (compilers, linkers, cp
// and elfpack). A name that is, or whose links end at, a link on /proc
// stands for a file that some process has open (/dev/stdout), not for a
// place: only a command that never removes or replaces its output (elfpack,
// cp) may have it; compilers, linkers and archivers may not. Each refusal
// is the error "Output file '%s' is a %s, not a regular file". A real run
// (not a dry run, which writes nothing) also refuses a product whose
// directory is not there, with the error "Output file '%s': there is no
// directory '%s'", and one reached through another user's link in a sticky
// directory open to everyone, which no tool is to write through whatever
// the kernel's protection of such links.
//
// The module copies the paths it is given; the words must stay valid until
// writesEnd, which forgets everything.
#pragma once

#include "qxeccSteps.h"

#include "stdTypes.h"

// Starts a plan: no file claimed.
void writesBegin();
// Claims the file at path for word, the input word or option value whose
// steps write it.
void writesClaim(const char *path, const char *word);
// Checks what is at path, the product of step, before the step replaces it
// or writes into it.
void writesCheckProduct(const CompilationStep *step, const char *path);
// Checks the claimed files against the inputs and forgets them.
void writesEnd();
