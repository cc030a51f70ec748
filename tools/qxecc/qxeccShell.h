// Writing file names into shell command lines. Every command of the driver
// runs through the system shell, so a name holding blanks or shell
// metacharacters (from the user, or from an archive's member list) must reach
// the tool as one word, never as shell syntax. A name made only of safe
// characters (letters, digits and "%+,-./:=@_") is written unchanged, so
// ordinary command lines stay byte for byte what they were; any other name is
// written in single quotes, each quote inside it as '\''.
//
// A path is also kept from being read as an option: a relative path that
// starts with "-" is written with "./" in front.
#pragma once

#include "stdStringBuffer.h"

// Appends word to buffer as exactly one shell word.
void shellAppendWord(stdStringBuffer *buffer, const char *word);

// The word as one shell word: a new string of the current memory space.
char *shellQuote(const char *word);

// The path as commands name it: "./" in front of a relative path that starts
// with "-", else a copy. A new string.
char *shellPathText(const char *path);

// Appends the path (as shellPathText names it) as one shell word; with an
// option, the option and the path together as one word ("-I" and a
// directory).
void shellAppendPath(stdStringBuffer *buffer, const char *path);
void shellAppendOptionPath(stdStringBuffer *buffer, const char *option, const char *path);
