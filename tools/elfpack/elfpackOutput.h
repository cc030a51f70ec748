// Writing the processor's output files, in every mode: opening, closing and
// putting them in place with the processor's messages, and the check that
// keeps generated C well formed.
//
// An output never overwrites an input: every file the run reads is noted
// before the outputs are opened, and an output that is the same file as one
// of them (same device and inode) is fatal before it is opened.
//
// An output is found once, as a place (stdPlace): the handle of the
// directory its name leads to, through any links along it and at its end,
// and its name there; every later step goes through that handle, so that a
// link re-pointed during the run changes nothing the run does, and follows
// no link at the name but one on /proc: a link made there after the walk
// is walked and judged in turn, never written through. An output that names
// a directory (one is there, or its name ends in "/", also through a link)
// cannot be opened, and nothing is made beside it. An output reached
// through another user's link in a sticky directory open to everyone is
// fatal before anything is opened, whatever the kernel would do with the
// link.
//
// A regular output file (or a name that is free) is written whole or not at
// all: the bytes go to a temporary file beside it, and only once every
// output of the run is written and closed does commitOutputFiles rename them
// over their names. A fatal message before then removes the temporary files
// at exit, leaving what was at the outputs untouched. A file replaced so
// passes on what elfpackReplace keeps of it; the links to it stay as they
// are; a new output is made as any new file is, taking the umask or the
// directory's default access control list. Anything else at an output's
// place, such as a named pipe or a link on /proc (/dev/stdout leads to
// one), is written in place, and so is a file beside which no temporary
// file can be made.
//
// A signal that ends the process removes the temporary files too, and the
// process still ends by it; SIGXFSZ is ignored, so that a write over the
// file-size limit fails like one on a full disk.
#pragma once

#include "elfpackMessages.h"

#include <cstdio>

// A file the run reads; "-" is standard input. The path must stay valid
// while outputs are opened.
void noteInputFile(const char *path);

// An output open for writing; failure is the fatal cannotOpen with path.
FILE *openOutputFile(const char *path, msgMessage *cannotOpen = &elfpackMsgCannotOpenOutput);

// Closes an output (standard output is only flushed); a failed write or
// close (a full disk) is the fatal "Could not write output file '%s': %s"
// instead of a cut-off file passing for a complete one.
void closeOutputFile(FILE *file, const char *path);

// Sets up the handling of signals described above; a signal that was
// ignored when the process started stays ignored.
void handleEndingSignals();

// Puts every closed output in place, in the order they were opened.
void commitOutputFiles();

// Names that go into generated C as identifiers must pass isCIdentifier, or
// isCIdentifierPart for a part such as the prefix in "_qxecc_%s_dev_bin"
// (targetFileNames, the rule the driver checks too): any other text is
// fatal, naming what it is (what) and the text.
void requireCIdentifier(const char *what, const char *text);
void requireCIdentifierPart(const char *what, const char *text);
