#include "stdTokenizer.h"

#include "stdCore.h"
#include "stdBitSet.h"
#include "stdLibMessages.h"
#include "stdSet.h"
#include "stdText.h"

#include <cstring>

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Cuts the token starting at *cursor out of the working copy, compacting it in
// place, and moves the cursor past it; Nil at the end of the text. Groups are
// tracked with a bracket depth and a quote flag rather than by recursion:
// brackets nest, quotes may stand inside brackets and nothing nests inside
// quotes, so the two describe every state and no input can exhaust the stack.
char *nextToken(char **cursor, const char *separators, Bool escapes, Bool keepQuotes, Bool keepBrackets) {
    char *read = *cursor;
    if (*read == '\0') return nullptr;
    char *write = read;
    char *start = read;
    const bool writeQuotes = escapes || keepQuotes;
    uint64_t depth = 0;
    bool inQuotes = false;
    for (;;) {
        char c = *read;
        if (c == '\0') {
            if (inQuotes) msgReport(&stdMsgStrayQuote);
            if (depth) msgReport(&stdMsgStrayBracket);
            break;
        }
        if (!inQuotes && depth == 0 && strchr(separators, c)) {
            read++;
            break;
        }
        if (escapes && c == '\\') {
            if (read[1] == '\0') {
                // Fatal; should the record be suppressed, the text just ends.
                msgReport(&stdMsgStrayBackslash);
                read++;
                break;
            }
            *write++ = read[1];
            read += 2;
            continue;
        }
        read++;
        if (inQuotes) {
            if (c == '"') {
                inQuotes = false;
                if (writeQuotes) *write++ = c;
            } else {
                *write++ = c;
            }
        } else if (c == '"') {
            inQuotes = true;
            if (writeQuotes) *write++ = c;
        } else if (c == '[') {
            depth++;
            if (keepBrackets) *write++ = c;
        } else if (c == ']' && depth) {
            depth--;
            if (keepBrackets) *write++ = c;
        } else {
            *write++ = c;
        }
    }
    *cursor = read;
    *write = '\0';
    while (isBlank(*start)) start++;
    while (write > start && isBlank(write[-1])) *--write = '\0';
    return start;
}

void deleteMapValue(Pointer value, Pointer) { mapDelete(static_cast<stdMap>(value)); }
void deleteSetValue(Pointer value, Pointer) { setDelete(static_cast<stdSet>(value)); }
void deleteBitSetValue(Pointer value, Pointer) { bitsetDelete(static_cast<stdBitSet>(value)); }
void deleteMapOfMapsValue(Pointer value, Pointer) { mapDeleteWithMaps(static_cast<stdMap>(value)); }

void deleteValues(stdMap map, stdEltFunc deleteValue, bool keepMap) {
    mapTraverseValues(map, deleteValue, nullptr);
    if (keepMap) mapClear(map);
    else mapDelete(map);
}

} // namespace

void stdTokenize(const char *text, const char *separators, Bool allowEmpty, Bool escapes,
                 stdTokenFunc fn, Pointer data, Bool keepQuotes, Bool keepBrackets) {
    if (!text) return;
    // The working copy is never freed: callers keep the tokens.
    char *cursor = stdCopyString(text);
    stdKeepForever(cursor);
    while (char *token = nextToken(&cursor, separators, escapes, keepQuotes, keepBrackets)) {
        if (allowEmpty || *token) fn(token, data);
    }
}

void mapDeleteWithMaps(stdMap map) { deleteValues(map, deleteMapValue, false); }
void mapDeleteWithSets(stdMap map) { deleteValues(map, deleteSetValue, false); }
void mapDeleteWithBitSets(stdMap map) { deleteValues(map, deleteBitSetValue, false); }
void mapDeleteWithMapsOfMaps(stdMap map) { deleteValues(map, deleteMapOfMapsValue, false); }
void mapClearWithSets(stdMap map) { deleteValues(map, deleteSetValue, true); }
void mapClearWithBitSets(stdMap map) { deleteValues(map, deleteBitSetValue, true); }
void mapClearWithMaps(stdMap map) { deleteValues(map, deleteMapValue, true); }
void mapClearWithMapsOfMaps(stdMap map) { deleteValues(map, deleteMapOfMapsValue, true); }
