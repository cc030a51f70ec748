// The command runner and the process spawner.
//
// stdSystem runs one shell command line through the system shell and
// decodes its status; stdRunCommand and its two variants add the echo of
// the command ("#$ " and the command on the echo stream), the dry run and
// the exit on failure. The command text is passed to the shell untouched:
// callers quote file names themselves. A command killed by a signal is
// reported as an error message and sets the thread's error-seen flag.
//
// The shell runs in this process's own process group, as every command a
// shell or a compiler driver runs: a signal sent to the group (a Ctrl-C, the
// SIGKILL of a job) reaches the command too. A program that handles a signal
// sent to it alone passes it on with stdDescendants.
//
// stdSpawn forks and executes a program with optional redirections of its
// standard streams. The child never runs the parent's exit handlers or
// flushes the parent's stdio buffers: it ends with _exit.
//
// Nothing here takes a lock; system and fork act on the whole process.
#pragma once

#include "stdStringBuffer.h"
#include "stdTypes.h"

#include <cstdint>
#include <cstdio>

// Runs command with "/bin/sh -c" and waits for it. 0 when it succeeded; the
// exit code when the shell exited; the whole wait status when a signal ended
// it. With verbose or dryRun a failure also prints "# --error 0x%x --"
// through stdPrintf; with exitOnError a failure ends the process with that
// status. A command longer than the kernel takes as one argument is handed
// to the shell as a script instead. A command with a word longer than that
// is not run: it is reported as an error and fails with 126, what the shell
// returns for a program it cannot run.
int32_t stdSystem(Bool verbose, Bool dryRun, Bool exitOnError, const char *command);

// Echoes command to echo (when given, and only with verbose or dryRun), then
// runs it with stdSystem unless dryRun is set without force. A command that
// is not run yields 0.
int32_t stdRunCommand(FILE *echo, Bool verbose, Bool dryRun, Bool force, Bool exitOnError,
                      const char *command);

// As stdRunCommand, with the command formatted printf-style; it may have any length.
int32_t stdRunCommandF(FILE *echo, Bool verbose, Bool dryRun, Bool force, Bool exitOnError,
                       const char *format, ...) __attribute__((format(printf, 6, 7)));

// As stdRunCommand with the buffer's text; the buffer is consumed.
int32_t stdRunCommandBuffer(FILE *echo, Bool verbose, Bool dryRun, Bool force, Bool exitOnError,
                            stdStringBuffer *buffer);

// Runs argv[0] with the arguments argv (NULL-terminated), searched along
// PATH. in, out and err name files for the standard streams (NULL keeps the
// parent's); out is opened for appending with append; err equal to out
// shares out's stream. Returns the exit code, 128 + the signal number when
// a signal ended the child (reported with reportSignals), or -errno when
// the child could not be started or waited for.
int32_t stdSpawn(char *const argv[], const char *in, const char *out, const char *err, Bool append,
                 Bool reportSignals);
