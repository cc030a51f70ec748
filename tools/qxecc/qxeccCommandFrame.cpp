/*
 * Builds shell command lines in string buffers and runs them. A caller gets a buffer from
 * commandCreate, adds words through the append helpers, which quote paths for the shell, and
 * passes it to commandRun, which runs it under the global echo, verbose and dry-run settings and
 * checks its exit status. The helpers taking two Pointers receive an item and the buffer, and each
 * adds one word followed by a blank.
 */
#include "qxeccCommandFrame.h"

#include "qxeccConfig.h"
#include "qxeccShell.h"
#include "qxeccTemp.h"
#include "stdAssert.h"
#include "stdMemSpace.h"
#include "stdRunner.h"
#include "targetFileNames.h"

#include <cstring>

stdStringBuffer *commandCreate() { return strbufCreate(128); }

void commandRun(stdStringBuffer *command) {
    checkCommandStatus(stdRunCommandBuffer(commandEcho, verbose, dryRun, False, False, command));
}

void appendPath(stdStringBuffer *command, const char *directory, const char *name) {
    char *path = concatStrings(directory, name);
    shellAppendPath(command, path);
    memspFree(path);
}

void appendRootPath(stdStringBuffer *command, const char *option, const char *relative) {
    char *path = concatStrings(installRoot, relative);
    shellAppendOptionPath(command, option, path);
    memspFree(path);
}

// Escapes only what keeps a special meaning inside shell double quotes; the quotes themselves are
// the caller's. For example, a"b becomes a\"b.
void appendInDoubleQuotes(stdStringBuffer *command, const char *text) {
    for (const char *c = text; *c; ++c) {
        if (std::strchr("$`\"\\", *c)) strbufAppendChar(command, '\\');
        strbufAppendChar(command, *c);
    }
}

// The option and path are first quoted as one shell word, then escaped, so the whole word can sit
// inside a double-quoted string the caller writes around it.
void appendSplitValuePath(stdStringBuffer *command, const char *option, const char *path) {
    stdStringBuffer *word = strbufCreate(128);
    shellAppendOptionPath(word, option, path);
    char *text = strbufFinish(word);
    appendInDoubleQuotes(command, text);
    memspFree(text);
}

void appendWord(Pointer text, Pointer buffer) {
    stdStringBuffer *command = static_cast<stdStringBuffer *>(buffer);
    strbufAppend(command, static_cast<const char *>(text));
    strbufAppendChar(command, ' ');
}

void appendIncludeOption(Pointer path, Pointer buffer) {
    stdStringBuffer *command = static_cast<stdStringBuffer *>(buffer);
    shellAppendOptionPath(command, "-I", static_cast<const char *>(path));
    strbufAppendChar(command, ' ');
}

void appendSplitValueIncludeOption(Pointer path, Pointer buffer) {
    stdStringBuffer *command = static_cast<stdStringBuffer *>(buffer);
    appendSplitValuePath(command, "-I", static_cast<const char *>(path));
    strbufAppendChar(command, ' ');
}

void appendStepOutput(Pointer step, Pointer buffer) {
    stdASSERT(step != Nil, "NULL CompilationStep!");
    stdStringBuffer *command = static_cast<stdStringBuffer *>(buffer);
    const char *output = static_cast<CompilationStep *>(step)->output;
    // The hostless semantic-only interface step has the empty output: it
    // adds the lone blank, not an empty quoted word.
    if (output != Nil && *output) shellAppendPath(command, output);
    // The blank is added even when the output is empty or Nil.
    strbufAppendChar(command, ' ');
}

// Names a temporary path built from the stem of the step's output and ".qxe.join.o", not the
// output itself.
void appendJoinObjectName(Pointer step, Pointer buffer) {
    stdASSERT(step != Nil, "NULL CompilationStep!");
    stdStringBuffer *command = static_cast<stdStringBuffer *>(buffer);
    char *stem = getFileStem(static_cast<CompilationStep *>(step)->output);
    char *name = tempPath(stem, ".qxe.join.o");
    shellAppendPath(command, name);
    strbufAppendChar(command, ' ');
    memspFree(name);
    memspFree(stem);
}
