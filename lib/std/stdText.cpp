/*
 * Text helpers that either copy into fresh memory from stdMalloc, rewrite the caller's buffer in
 * place, or format into one static buffer that every call overwrites.
 */
#include "stdText.h"

#include "stdCore.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

bool isStrippedSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

char formatBuffer[10000];

} // namespace

char *stdCopyStringN(const char *text, uint64_t length) {
    auto *copy = static_cast<char *>(stdMalloc(length + 1));
    // Copies exactly length bytes even if a NUL occurs earlier; the added NUL terminates the copy.
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

char *stdCopyString(const char *text) { return stdCopyStringN(text, std::strlen(text)); }

char *stdStripWhitespace(char *text) {
    while (isStrippedSpace(*text)) text++;
    char *end = text + std::strlen(text);
    while (end > text && isStrippedSpace(end[-1])) *--end = 0;
    return text;
}

Bool stdSkipComment(const char **cursor) {
    const char *p = *cursor;
    if (p[0] == '/' && p[1] == '/') {
        const char *newline = std::strchr(p, '\n');
        *cursor = newline ? newline + 1 : p + std::strlen(p);
        return True;
    }
    if (p[0] == '/' && p[1] == '*') {
        // The search starts at the opening slash, so "/*/" is a whole comment.
        while (*p && !(p[0] == '*' && p[1] == '/')) p++;
        *cursor = *p ? p + 2 : p;
        return True;
    }
    return False;
}

uint64_t stdToIdentifier(const char *source, char *destination) {
    uint64_t n = 0;
    for (; source[n]; n++) {
        char c = source[n];
        if (c == ' ' || c == '-' || c == '.') c = '_';
        else if (c == '#' || c == '*' || c == '@') c = '$';
        destination[n] = c;
    }
    destination[n] = 0;
    return n;
}

char *stdFormat(const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // vsnprintf always NUL-terminates, so text longer than the buffer is cut to 9999 characters.
    std::vsnprintf(formatBuffer, sizeof formatBuffer, format, arguments);
    va_end(arguments);
    return formatBuffer;
}
