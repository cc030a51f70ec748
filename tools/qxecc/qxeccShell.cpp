/*
 * Turns words and paths into shell text and reads words back from it. shellAppendWord alone
 * decides between a bare word and single quotes; shellQuote and shellAppendOptionPath build on it,
 * and shellPathText adds "./" before the quoting. shellSplitWords scans the text once, building
 * the current word in a buffer and pushing finished words in reverse.
 */
#include "qxeccShell.h"

#include "stdList.h"
#include "stdMemSpace.h"
#include "stdText.h"

#include <cstring>

namespace {

Bool isSafeChar(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return True;
    return c != 0 && std::strchr("%+,-./:=@_", c) != Nil;
}

Bool needsQuotes(const char *word) {
    // The empty word is quoted, so it is written as '' and does not vanish from the command line.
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
            // A quote cannot stand inside single quotes, so the quoted run is closed, an escaped
            // quote written and a new run opened: it's becomes 'it'\''s'.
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
    // Option and path are joined before quoting, so "-I" with "my dir" becomes the one word '-Imy
    // dir'.
    char *text = shellPathText(path);
    stdStringBuffer *word = strbufCreate(128);
    strbufAppend(word, option);
    strbufAppend(word, text);
    memspFree(text);
    text = strbufFinish(word);
    shellAppendWord(buffer, text);
    memspFree(text);
}

const char *shellSplitWords(const char *text, stdList *words) {
    stdList reversed = Nil;
    stdStringBuffer *word = Nil;   // the word being read, Nil between words
    const char *fault = Nil;
    for (const char *p = text; *p; ++p) {
        if (*p == ' ' || *p == '\t' || *p == '\n') {
            if (word) listPush(strbufFinish(word), &reversed);
            word = Nil;
            continue;
        }
        // A backslash and line feed outside quotes are dropped without ending or starting a word.
        if (*p == '\\' && p[1] == '\n') {
            ++p;
            continue;
        }
        if (!word) word = strbufCreate(64);
        if (*p == '\\') {
            if (!*++p) fault = "a backslash at its end";
            else strbufAppendChar(word, *p);
        } else if (*p == '\'') {
            while (*++p && *p != '\'') strbufAppendChar(word, *p);
            if (!*p) fault = "an unmatched single quote";
        } else if (*p == '"') {
            for (++p; *p && *p != '"'; ++p) {
                if (*p == '\\' && p[1] == '\n') {
                    ++p;
                    continue;
                }
                // Only these four can be escaped inside double quotes; before any other character
                // the backslash is kept, so "a\b" gives a\b.
                if (*p == '\\' && p[1] && std::strchr("$`\"\\", p[1])) ++p;
                strbufAppendChar(word, *p);
            }
            if (!*p) fault = "an unmatched double quote";
        } else {
            strbufAppendChar(word, *p);
        }
        // Every fault is met at the end of the text.
        if (fault) break;
    }
    if (word) listPush(strbufFinish(word), &reversed);
    if (fault) {
        // On a fault, the words read so far are freed with their strings.
        listDeleteWithItems(reversed, Nil);
        *words = Nil;
        return fault;
    }
    *words = listReverse(reversed);
    return Nil;
}
