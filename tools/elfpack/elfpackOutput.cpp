#include "elfpackOutput.h"

#include "elfpackMessages.h"

#include "stdWriter.h"

#include <cerrno>
#include <cstring>

FILE *openOutputFile(const char *path, const char *mode) {
    FILE *file = fopen(path, mode);
    if (!file) msgReport(&elfpackMsgCannotOpenOutput, path);
    return file;
}

void closeOutputFile(FILE *file, const char *path) {
    bool failed = ferror(file) != 0;
    int error = errno;
    if (fclose(file) != 0 && !failed) {
        failed = true;
        error = errno;
    }
    if (failed) msgReport(&wtrMsgCannotWriteOutputFile, path, strerror(error ? error : EIO));
}

namespace {

bool isIdentifierStart(char c) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

void requireIdentifierCharacters(const char *what, const char *text, bool valid) {
    for (const char *c = text; valid && *c; ++c) valid = isIdentifierStart(*c) || (*c >= '0' && *c <= '9');
    if (!valid) msgReport(&elfpackMsgNotAnIdentifier, what, text);
}

} // namespace

void requireCIdentifier(const char *what, const char *text) {
    requireIdentifierCharacters(what, text, isIdentifierStart(text[0]));
}

void requireCIdentifierPart(const char *what, const char *text) {
    requireIdentifierCharacters(what, text, text[0] != '\0');
}
