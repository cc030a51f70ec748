// The driver's temporary directory and what lives in it: names of
// intermediate files, the log of generated names, the removal of old outputs,
// the clean-up at the end or after a failed command, and the signal handlers
// that stop the running tool and empty the directory when the driver is
// interrupted or crashes.
//
// Every string returned here is new, from the current memory space, and
// belongs to the caller. The log owns copies of the names given to it.
#pragma once

#include "stdTypes.h"

// tempDir + "/" + name, followed by suffix when it is not Nil.
char *tempPath(const char *name, const char *suffix);
char *concatStrings(const char *a, const char *b);

// Records a copy of the name of a file this run wrote, for the clean-up
// after a signal in a keep directory. Nil or empty names are an assertion
// failure. Nothing is recorded in a dry run, which writes nothing, nor for a
// product (qxeccProducts), which a signal removes only when incomplete.
void logTempName(const char *name);

// Removes an old output before it is written again: unlink when direct, else
// through an "rm" command that is echoed and dry-run like the steps, its
// status ignored.
void removeOutputFile(const char *path, Bool direct);

// Makes tempDir: the keep directory (created with mode 0700 when missing), or
// a new directory under /tmp. From then on a fatal message or failed
// assertion removes the unfinished products and the new directory on its way
// out. A failure is fatal.
void makeTempDirectory();

// fromSignal False: "rm -r tempDir" (never echoed, run also in a dry run; its
// failure ends the process) and the log is emptied. fromSignal True: only
// async-signal-safe calls: the running tool is stopped, the unfinished
// products are removed, and then everything in the driver's own directory
// and the directory itself; in a keep directory only the logged files.
void cleanupTemporaries(Bool fromSignal);

// A non-zero status removes the unfinished products and the temporary
// directory (unless kept) and ends the process with that status.
void checkCommandStatus(int status);

// Prints "qxecc: " and the signal's text, cleans up as cleanupTemporaries
// from a signal, and ends with status 255.
[[noreturn]] void handleFatalSignal(int signal);

// Installs handleFatalSignal for SIGBUS, SIGSEGV and SIGABRT, and for SIGINT,
// SIGTERM, SIGHUP, SIGQUIT and SIGPIPE a handler that cleans up in the same
// way and then ends the driver by that signal, and for SIGTSTP one that
// stops the running tool with the driver; a signal ignored when the driver
// started stays ignored.
void installSignalHandlers();
