// Writing the processor's output files: opening and closing them with the
// processor's messages, and the check that keeps generated C well formed.
#pragma once

#include <cstdio>

// fopen(path, mode); failure is the fatal "Cannot open output file : '%s'".
FILE *openOutputFile(const char *path, const char *mode);

// Closes an output file; a failed write or close (a full disk) is the fatal
// "Could not write output file '%s': %s" instead of a cut-off file passing
// for a complete one.
void closeOutputFile(FILE *file, const char *path);

// Names that go into generated C as identifiers must be identifiers: any
// other text is fatal, naming what it is (what) and the text. A part, such as
// the prefix in "_qxecc_%s_dev_bin", may also start with a digit.
void requireCIdentifier(const char *what, const char *text);
void requireCIdentifierPart(const char *what, const char *text);
