// The driver's temporary directory and what lives in it: names of
// intermediate files, the removal of old outputs, the clean-up at the end or
// after a failed command, and the signal handlers that stop the running tool
// and empty the directory when the driver is interrupted or crashes.
//
// Every string returned here is new, from the current memory space, and
// belongs to the caller.
#pragma once

#include "stdTypes.h"

// tempDir + "/" + name, followed by suffix when it is not Nil.
char *tempPath(const char *name, const char *suffix);
char *concatStrings(const char *a, const char *b);

// Removes an old output before it is written again: unlink when direct, else
// through an "rm" command that is echoed and dry-run like the steps, its
// status ignored.
void removeOutputFile(const char *path, Bool direct);

// Makes tempDir: the keep directory (created with mode 0700 when missing),
// once no other run keeps its files there (a dry run writes none and does
// not wait; a run that waits says so first), or a new directory under /tmp,
// which a signal finds to remove as soon as it exists. A keep directory
// reached through another user's link in a sticky directory open to
// everyone is fatal before anything is made; so is one that belongs to
// another user (but root) or that everyone may write, before any tool
// writes there. From then on a fatal message or failed assertion removes
// the unfinished products and the new directory on its way out. A failure
// is fatal.
void makeTempDirectory();

// fromSignal False: "rm -r tempDir" (never echoed, run also in a dry run);
// when it fails the driver removes the directory itself, and only when that
// fails too does the process end with rm's status. fromSignal True: only
// async-signal-safe calls: the running tool is stopped, the unfinished
// products are removed, and then everything in the driver's own directory
// and the directory itself; nothing in a keep directory.
void cleanupTemporaries(Bool fromSignal);

// A non-zero status removes the unfinished products and the temporary
// directory (unless kept) and ends the process with that status.
void checkCommandStatus(int status);

// Prints "qxecc: " and the signal's text, cleans up as cleanupTemporaries
// from a signal, and ends with status 255.
[[noreturn]] void handleFatalSignal(int signal);

// Lets a write of the driver's own over the file-size limit fail, as on a
// full disk, instead of ending the driver by SIGXFSZ; from the start, so
// that --help and the messages of the command line fail that way too.
void handleOwnFileSizeSignals();

// Installs handleFatalSignal for SIGBUS, SIGSEGV and SIGABRT; for every
// other signal that would end the driver, a handler that cleans up in the
// same way and then ends the driver by that signal, except that a SIGXFSZ
// of the driver's own write over the file-size limit is ignored (the write
// fails); and for SIGTSTP one that stops the running tool with the driver. A
// signal ignored when the driver started stays ignored. From then on the
// driver adopts the orphans of its tools, so that it can stop them all.
void installSignalHandlers();
