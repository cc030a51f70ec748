// Writing file names into shell command lines. Every command of the driver
// runs through the system shell, so a name holding blanks or shell
// metacharacters (from the user, or from an archive's member list) must reach
// the tool as one word, never as shell syntax. A name made only of safe
// characters (letters, digits and "%+,-./:=@_") is written unchanged, so
// ordinary command lines stay byte for byte what they were; any other name is
// written in single quotes, each quote inside it as '\''.
#pragma once

#include "stdStringBuffer.h"

// Appends word to buffer as exactly one shell word.
void shellAppendWord(stdStringBuffer *buffer, const char *word);

// The word as one shell word: a new string of the current memory space.
char *shellQuote(const char *word);
