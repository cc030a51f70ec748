// Options files, inside the option library: the words of a file are parsed
// into the table exactly as command-line words, so a file may name further
// options files, at most 15 open one inside the other. The words stay
// allocated for the life of the process, since values point into them. A
// file that cannot be opened or read, or one nested too deep, is fatal.
#pragma once

#include "stdCmdOpt.h"

void cmdoptReadOptionsFile(const char *fileName, cmdoptTable table);
