// Output files of the modes: opening them with the processor's fatal
// message, and closing them so that a write that failed (a full disk) is a
// fatal message instead of a cut-off file and a successful exit.
//
// The caller owns the stream between the two calls and writes to it with
// the C library; closeOutput always closes it.
#pragma once

#include <stdio.h>

// fopen(path, mode); a failure is the fatal "Cannot open output file : '%s'".
FILE *openOutput(const char *path, const char *mode);

// Flushes and closes out; any write error on it is the fatal
// "Cannot write output file : '%s'" with path.
void closeOutput(FILE *out, const char *path);
