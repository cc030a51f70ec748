// The library's word splitter, and the deep-delete operations for maps whose
// values are themselves containers.
//
// stdTokenize cuts a text into tokens at separator characters; double-quoted
// strings, [ ] groups (nesting to any depth) and, with escapes, backslash
// escapes keep separators inside a token; blanks and tabs are trimmed from
// both ends of every token. Tokens are cut in place out of a private copy of
// the text that is never freed: every token stays valid for the rest of the
// process, and the callback may keep it (it may also write into it). An
// unclosed quote or bracket, or a trailing backslash with escapes on, is a
// fatal message (stdLibMessages.h); the process ends with status 1.
#pragma once

#include "stdMap.h"
#include "stdTypes.h"

typedef void (*stdTokenFunc)(char *token, Pointer data);

void stdTokenize(const char *text, const char *separators, Bool allowEmpty, Bool escapes,
                 stdTokenFunc fn, Pointer data, Bool keepQuotes, Bool keepBrackets);

// Each deletes every value of the map (not the keys) with the named
// operation, then deletes the map (mapDelete...) or empties it and keeps it
// (mapClear...).
void mapDeleteWithMaps(stdMap map);
void mapDeleteWithSets(stdMap map);
void mapDeleteWithBitSets(stdMap map);
void mapDeleteWithMapsOfMaps(stdMap map);
void mapClearWithSets(stdMap map);
void mapClearWithBitSets(stdMap map);
void mapClearWithMaps(stdMap map);
void mapClearWithMapsOfMaps(stdMap map);
