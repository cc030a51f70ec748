/*
 * Derives names from device file paths. It gives stems with a known suffix removed, C identifiers
 * made from text, checks on identifier text, and names with a trailing target short name removed.
 * The short names come from the target catalogue.
 */
#include "targetFileNames.h"

#include "targetCatalogue.h"

#include "stdCore.h"
#include "stdMemSpace.h"
#include "stdPath.h"
#include "stdText.h"

#include <stdlib.h>
#include <string.h>

char *getFileStem(const char *path) {
    const char *slash = strrchr(path, '/');
    const char *name = slash ? slash + 1 : path;
    size_t length = strlen(name);
    // Order matters and only the first match is removed: "k.qxe.o" loses ".qxe.o" and gives "k",
    // where ".o" alone would leave "k.qxe".
    for (const char *suffix : {".stub.inc", ".qxe.o", ".c", ".o"}) {
        size_t suffixLength = strlen(suffix);
        if (length >= suffixLength && memcmp(name + length - suffixLength, suffix, suffixLength) == 0) {
            length -= suffixLength;
            break;
        }
    }
    return stdCopyStringN(name, length);
}

char *makeIdentifier(const char *text) {
    char *identifier = stdCopyStringN(text, strlen(text));
    for (char *c = identifier; *c; c++) {
        if (*c == '-' || *c == '.' || *c == ':') {
            *c = '_';
        }
    }
    return identifier;
}

namespace {

bool isIdentifierStart(char c) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isIdentifierRest(const char *text) {
    for (const char *c = text; *c; ++c) {
        if (!isIdentifierStart(*c) && !(*c >= '0' && *c <= '9')) return false;
    }
    return true;
}

} // namespace

// Empty text fails, since its terminating NUL is not a start character.
Bool isCIdentifier(const char *text) {
    return isIdentifierStart(text[0]) && isIdentifierRest(text) ? True : False;
}

Bool isCIdentifierPart(const char *text) {
    return text[0] != '\0' && isIdentifierRest(text) ? True : False;
}

char *stripTargetSuffix(const char *name) {
    uint32_t count;
    const char **shortNames = getTargetShortNames(&count);
    if (!shortNames) {
        return stdCopyStringN(name, strlen(name));
    }
    char *base = NULL;
    char *extension = NULL;
    pathDecompose(name, NULL, &base, &extension);
    bool isTarget = false;
    // Skipped when extension is NULL. For "dir/x.sg3" the extension "sg3" matches a short name, so
    // base "x" is returned.
    for (uint32_t i = 0; extension && i < count && !isTarget; i++) {
        isTarget = strcmp(extension, shortNames[i]) == 0;
    }
    // The array came from malloc and goes back with free, while base and extension go with
    // memspFree.
    free(shortNames);
    memspFree(extension);
    if (isTarget) {
        return base;
    }
    memspFree(base);
    return stdCopyStringN(name, strlen(name));
}

void freeIfNotNil(void *pointer) {
    if (pointer) {
        memspFree(pointer);
    }
}
