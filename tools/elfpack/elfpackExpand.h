// Include expansion: copies a text file and puts the bytes of another file in
// place of the first line that equals a given include line.
#pragma once

#include "stdWriter.h"

// Copies input to out, replacing the first line equal to targetLine (which
// ends in '\n') by the raw bytes of includePath; "-" for either path means
// standard input. Lines are compared and copied by length, so NUL bytes pass
// through. The include file is opened only when the line occurs. Unopenable
// or unreadable files are fatal messages.
void expandIncludeLine(const char *input, const char *includePath, const char *targetLine, wtrWriter *out);
