// Small text operations and a formatter into one shared static buffer.
#pragma once

#include "stdTypes.h"

// A new string of the current memory space holding the first length bytes
// of text and a NUL; the caller frees it with memspFree.
char *stdCopyStringN(const char *text, uint64_t length);
// A new string of the current memory space holding a copy of text.
char *stdCopyString(const char *text);

// Skips leading blanks, tabs, line feeds and carriage returns and overwrites
// trailing ones with NUL; returns the first kept character.
char *stdStripWhitespace(char *text);
// Moves *cursor past a // or /* */ comment starting there; False, cursor
// unchanged, when none starts there.
Bool stdSkipComment(const char **cursor);
// Copies source to destination (room for strlen(source) + 1) with ' ', '-',
// '.' made '_' and '#', '*', '@' made '$'; returns the length.
uint64_t stdToIdentifier(const char *source, char *destination);

// Formats into a 10000-byte buffer shared by all callers and threads; the
// next call overwrites it. Longer texts are cut at the buffer's end.
char *stdFormat(const char *format, ...) __attribute__((format(printf, 1, 2)));
