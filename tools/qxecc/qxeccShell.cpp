#include "qxeccShell.h"

#include "stdMemSpace.h"
#include "stdText.h"

#include <cstring>

namespace {

Bool isSafeChar(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return True;
    return c != 0 && std::strchr("%+,-./:=@_", c) != Nil;
}

Bool needsQuotes(const char *word) {
    if (!*word) return True;
    for (const char *p = word; *p; ++p) {
        if (!isSafeChar(static_cast<unsigned char>(*p))) return True;
    }
    return False;
}

} // namespace

void shellAppendWord(stdStringBuffer *buffer, const char *word) {
    if (!needsQuotes(word)) {
        strbufAppend(buffer, word);
        return;
    }
    strbufAppendChar(buffer, '\'');
    for (const char *p = word; *p; ++p) {
        if (*p == '\'') {
            strbufAppend(buffer, "'\\''");
        } else {
            strbufAppendChar(buffer, *p);
        }
    }
    strbufAppendChar(buffer, '\'');
}

char *shellQuote(const char *word) {
    stdStringBuffer *buffer = strbufCreate(128);
    shellAppendWord(buffer, word);
    return strbufFinish(buffer);
}

char *shellPathText(const char *path) {
    stdStringBuffer *buffer = strbufCreate(128);
    if (path[0] == '-') strbufAppend(buffer, "./");
    strbufAppend(buffer, path);
    return strbufFinish(buffer);
}

void shellAppendPath(stdStringBuffer *buffer, const char *path) {
    shellAppendOptionPath(buffer, "", path);
}

void shellAppendOptionPath(stdStringBuffer *buffer, const char *option, const char *path) {
    char *text = shellPathText(path);
    stdStringBuffer *word = strbufCreate(128);
    strbufAppend(word, option);
    strbufAppend(word, text);
    memspFree(text);
    text = strbufFinish(word);
    shellAppendWord(buffer, text);
    memspFree(text);
}
