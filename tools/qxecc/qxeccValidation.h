// The validation of the driver's configuration: the input filter, the target
// list and the rules that check the options against each other, applied in a
// fixed order. A warning lets the run go on; an error lets the remaining
// rules run and marks the run as failed; a fatal message ends the process.
//
// On return inputFiles, targets, keepDir, installRoot, deviceCompiler and
// procAttrFile are set. installRoot and deviceCompiler are new strings;
// keepDir and procAttrFile may be. The target ids are new 4-byte blocks.
#pragma once

#include "stdCmdOpt.h"
#include "stdList.h"

// What option reading hands to the rules besides the configuration.
struct OptionWords {
    stdList unknown;        // unknown words, as typed
    stdList positional;     // input words, in command-line order
    Bool keep;
    char *keepDir;          // the --keep-dir value
    char *orsaRoot;         // the --orsa-root value
    char *asmOptionText;    // "--" + the assembly-mode option's name
};

void validateOptions(cmdoptTable table, const OptionWords *words);

// listTraverse callbacks over the words.
void checkInput(Pointer word, Pointer data);
void checkInputIsNotOutput(Pointer input, Pointer data);
void reportUnrecognisedOption(Pointer word, Pointer data);

// The distinct --mcpu targets, largest id first; Nil without --mcpu. An
// unknown name is fatal.
stdList parseTargetList();
// stdTokenize callback: adds the id of one target name to the set in data.
void addTargetByName(char *name, Pointer set);
// listSort order: whether target id *a is greater than *b.
Bool isTargetIdGreater(Pointer a, Pointer b);
