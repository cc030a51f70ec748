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

void requireCIdentifier(const char *what, const char *text) {
    auto isStart = [](char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    bool valid = isStart(text[0]);
    for (const char *c = text; valid && *c; ++c) valid = isStart(*c) || (*c >= '0' && *c <= '9');
    if (!valid) msgReport(&elfpackMsgNotAnIdentifier, what, text);
}
