// The frame every step action shares: a command is built word by word into a
// string buffer, echoed ("#$ " on commandEcho) under --verbose or --dryrun,
// run through the system shell unless dry-running, and a failing status ends
// the driver with that status after the temporary directory is removed.
//
// File names reach the shell only as single shell words (qxeccShell): names
// of safe characters are written unchanged, others single-quoted, and a
// relative path that starts with "-" gets "./" in front. Option words the
// user gave (--devicecc-options, --devicelink-options, --hostcc-options,
// --device-libs) are written as given, so that one option value may hold
// several words.
//
// The list callbacks have the shape of listTraverse callbacks: item first,
// the command's stdStringBuffer second.
#pragma once

#include "qxeccSteps.h"
#include "stdStringBuffer.h"
#include "stdTypes.h"

// An empty command buffer; commandRun consumes it.
stdStringBuffer *commandCreate();

// Echoes and runs the command, consuming the buffer. Returns only when the
// command succeeded or was not run (--dryrun).
void commandRun(stdStringBuffer *command);

// directory + name as one path word (no blank after it).
void appendPath(stdStringBuffer *command, const char *directory, const char *name);
// option + the installation root + relative as one shell word (no blank
// after it), e.g. "-L" and a generation's library directory.
void appendRootPath(stdStringBuffer *command, const char *option, const char *relative);
// text inside a double-quoted region of the command, so that the tool gets
// it exactly: "$", "`", "\"" and "\\" get a backslash, every other byte
// stands as it is.
void appendInDoubleQuotes(stdStringBuffer *command, const char *text);
// option + path as one word of a double-quoted value that the tool splits
// into shell-style words again (the interface generator's
// -devicecc-options): the word's own shell quoting goes into the value.
void appendSplitValuePath(stdStringBuffer *command, const char *option, const char *path);

// The text and " ".
void appendWord(Pointer text, Pointer buffer);
// "-I" and the path as one word, and " ".
void appendIncludeOption(Pointer path, Pointer buffer);
// The same as a word of a value that the tool splits again
// (appendSplitValuePath).
void appendSplitValueIncludeOption(Pointer path, Pointer buffer);
// The step's output as one path word when it has one, then " " in any case.
// A Nil step is the assertion failure "NULL CompilationStep!".
void appendStepOutput(Pointer step, Pointer buffer);

// The path word of T/stem + ".qxe.join.o" (stem from the step's output)
// and " ": the name under which the processor's -extract-dev-obj writes the
// device object of that host object. The application link's extraction step
// keeps these words, already shell text, as its output: the device link
// passes that output on as it is (one word per extracted object).
void appendJoinObjectName(Pointer step, Pointer buffer);
