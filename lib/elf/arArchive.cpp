/*
 * Parses ar archives in two ways. arNextMember steps through an archive already in memory one
 * header at a time, keeping positions as offsets checked with elfRangeFits. arListMembers reads an
 * archive from a file through an elfSource: it skips a leading symbol table, loads the long-name
 * table, and collects each member's name, data position and size into a doubling array. cutName
 * trims names at their first '/', and longName resolves "/digits" names through the table;
 * arMemberDisplayName uses both to build "archive:member" strings. readFileToMemory accepts only
 * regular files and reads them whole, optionally adding a trailing zero.
 */
#include "arArchive.h"

#include "elfSource.h"
#include "stdCore.h"
#include "stdLibMessages.h"
#include "stdMemSpace.h"
#include "stdText.h"

#include <string.h>
#include <sys/stat.h>

static msgMessage arMsgCannotReadFile = {msgKindFatal, False, False, "Could not read file '%s'"};
static msgMessage arMsgNoLongNames = {msgKindFatal, False, False,
    "Malformed archive file: extended file name section should be present, but was not found."};
static msgMessage arMsgText = {msgKindFatal, False, False, "%s"};

static const char archiveMagic[] = "!<arch>\n";
static const char thinMagic[] = "!<thin>\n";
constexpr uint64_t magicSize = 8;
constexpr uint64_t headerSize = 60;
constexpr uint64_t nameFieldSize = 16;
constexpr uint64_t sizeFieldOffset = 48;
constexpr uint64_t sizeFieldWidth = 10;

Bool arIsArchive(const uint8_t *bytes) {
    // Both tests compare eight bytes, so the caller must supply at least eight.
    return memcmp(bytes, archiveMagic, magicSize) == 0 || arIsThinArchive(bytes) ? True : False;
}

Bool arIsThinArchive(const uint8_t *bytes) { return memcmp(bytes, thinMagic, magicSize) == 0 ? True : False; }

static bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// The decimal number at the start of a field of width characters, read up
// to the first non-digit; ten digits cannot overflow.
static uint64_t decimalField(const uint8_t *field, uint64_t width) {
    uint64_t value = 0;
    // Reading stops at the first non-digit, so a space-padded field "1234      " yields 1234, and
    // an all-space field yields 0.
    for (uint64_t i = 0; i < width && isDigit(field[i]); i++) {
        value = value * 10 + (field[i] - '0');
    }
    return value;
}

static uint64_t memberSize(const uint8_t *header) { return decimalField(header + sizeFieldOffset, sizeFieldWidth); }

// Symbol table ("/ ", "/SYM64/") and long-name table ("//") are the names
// that start with '/' and go on with no digit; "/123" is a long name.
static arMemberKind headerKind(const uint8_t *header) {
    // A name such as "foo.o/" does not start with '/' and is an ordinary member; "/26" is an
    // ordinary member too, whose name lives in the long-name table.
    if (header[0] != '/' || isDigit(header[1])) {
        return arKindMember;
    }
    return header[1] == '/' ? arKindLongNames : arKindSymbolTable;
}

static bool isLongNameReference(const uint8_t *header) { return header[0] == '/' && isDigit(header[1]); }

// Data is padded to an even offset: a 13-byte member is followed by one pad byte, so the next
// header starts 14 bytes after its data.
static uint64_t roundUpEven(uint64_t size) { return size + (size & 1); }

arMember arNextMember(const uint8_t *archive, uint64_t archiveSize, const uint8_t *previousData, int64_t previousSize,
    const uint8_t **header, arMemberKind *kind) {
    const arMember end = {NULL, 0};
    *kind = arKindMember;
    // Positions are kept as offsets so that a bad size never forms a pointer
    // outside the archive.
    uint64_t at = magicSize;
    if (previousData) {
        // When the previous member does not lie inside the archive, the walk ends with kind
        // arKindMember rather than arKindCutShort, because no new header was examined.
        if (previousData < archive || previousSize < 0 ||
            !elfRangeFits(archiveSize, (uint64_t)(previousData - archive), (uint64_t)previousSize)) {
            return end;
        }
        // Example: previous data at offset 68 with size 13 puts the next header at 68 + 14 = 82.
        at = (uint64_t)(previousData - archive) + roundUpEven((uint64_t)previousSize);
    }
    // Reaching or passing the end exactly is a whole archive, so kind stays arKindMember.
    if (at >= archiveSize) {
        return end;
    }
    if (!elfRangeFits(archiveSize, at, headerSize)) {
        *kind = arKindCutShort;
        return end;
    }
    const uint8_t *memberHeader = archive + at;
    uint64_t dataStart = at + headerSize;
    arMemberKind memberKind = headerKind(memberHeader);
    // In a thin archive an ordinary member's size field is ignored and 0 is used, while its symbol
    // and long-name tables keep their stored sizes and data.
    bool thin = archiveSize >= magicSize && arIsThinArchive(archive);
    uint64_t size = memberKind == arKindMember && thin ? 0 : memberSize(memberHeader);
    // The header fit, so dataStart is at most archiveSize and this subtraction cannot wrap.
    if (size > archiveSize - dataStart) {
        *kind = arKindCutShort;
        return end;
    }
    if (header) {
        *header = memberHeader;
    }
    *kind = memberKind;
    arMember member = {archive + dataStart, size};
    return member;
}

// The name of length bytes at name, cut at its first '/'; a new string.
static char *cutName(const uint8_t *name, uint64_t length) {
    // Example: "foo.o/" padded to 16 bytes gives "foo.o". A name with no '/' keeps all length
    // bytes, including trailing spaces.
    const void *slash = memchr(name, '/', length);
    if (slash) {
        length = (uint64_t)((const uint8_t *)slash - name);
    }
    return stdCopyStringN((const char *)name, length);
}

// The long name at the offset written after the '/' of header, within a
// table of tableSize bytes; NULL when the offset lies outside the table.
static char *longName(const uint8_t *header, const uint8_t *table, uint64_t tableSize) {
    // The digits after '/' are read from the remaining 15 characters of the name field. The search
    // for '/' in cutName is bounded by tableSize - offset, so it never reads past the table.
    uint64_t offset = decimalField(header + 1, nameFieldSize - 1);
    return offset < tableSize ? cutName(table + offset, tableSize - offset) : NULL;
}

static void freeEntries(arMemberEntry *entries, uint64_t count) {
    for (uint64_t i = 0; i < count; i++) {
        memspFree(entries[i].name);
    }
    memspFree(entries);
}

arMemberEntry *arListMembers(FILE *file, uint64_t offset, uint64_t *count) {
    *count = 0;
    elfSource src = elfSourceFromFile(file);
    uint8_t magic[magicSize];
    uint8_t header[headerSize];
    // Only "!<arch>\n" is accepted here, so a thin archive returns NULL.
    if (!elfSourceRead(&src, offset, magic, magicSize) || memcmp(magic, archiveMagic, magicSize) != 0) {
        return NULL;
    }
    uint64_t at = offset + magicSize;
    if (!elfSourceRead(&src, at, header, headerSize)) {
        return NULL;
    }
    // At most one symbol table is skipped, and only as the first member. The long-name table is
    // recognized only immediately after it, or as the first member when there is no symbol table.
    if (headerKind(header) == arKindSymbolTable) {
        uint64_t size = memberSize(header);
        if (!elfRangeFits(src.size, at + headerSize, size)) {
            return NULL;
        }
        at += headerSize + roundUpEven(size);
        if (!elfSourceRead(&src, at, header, headerSize)) {
            return NULL;
        }
    }
    uint8_t *table = NULL;
    uint64_t tableSize = 0;
    if (headerKind(header) == arKindLongNames) {
        tableSize = memberSize(header);
        if (!elfRangeFits(src.size, at + headerSize, tableSize)) {
            return NULL;
        }
        // An empty table still counts as present; its every offset is outside.
        table = (uint8_t *)stdMalloc(tableSize ? tableSize : 1);
        if (!elfSourceRead(&src, at + headerSize, table, tableSize)) {
            memspFree(table);
            return NULL;
        }
        at += headerSize + roundUpEven(tableSize);
    }

    arMemberEntry *entries = NULL;
    uint64_t capacity = 0;
    uint64_t n = 0;
    bool sound = true;
    // The loop ends normally at the first header that cannot be read whole. sound turns false only
    // for member data running past the end, or for a long name outside the table.
    while (sound && elfSourceRead(&src, at, header, headerSize)) {
        uint64_t dataStart = at + headerSize;
        uint64_t size = memberSize(header);
        char *name = NULL;
        if (!elfRangeFits(src.size, dataStart, size)) {
            sound = false;
        } else if (!isLongNameReference(header)) {
            name = cutName(header, nameFieldSize);
        } else if (!table) {
            msgReport(&arMsgNoLongNames);
        } else {
            name = longName(header, table, tableSize);
            sound = name != NULL;
        }
        if (sound) {
            if (n == capacity) {
                // Capacity grows as 8, 16, 32 and so on, so appending stays cheap on average.
                capacity = capacity ? 2 * capacity : 8;
                entries = (arMemberEntry *)(entries ? stdRealloc(entries, capacity * sizeof *entries)
                                                    : stdMalloc(capacity * sizeof *entries));
            }
            entries[n].name = name;
            entries[n].position = dataStart;
            entries[n].size = size;
            n++;
            // The next header follows the padded data, as in arNextMember.
            at = dataStart + roundUpEven(size);
        }
    }
    memspFree(table);
    // A listing that fails partway frees the names gathered so far, so callers never see a partial
    // result. An archive holding only tables also yields NULL.
    if (!sound || n == 0) {
        freeEntries(entries, n);
        return NULL;
    }
    *count = n;
    return entries;
}

char *arMemberDisplayName(const char *archiveName, const char *memberName, const uint8_t *longNameHeader) {
    char *member;
    // memberName is the raw name field of a header; "/digits" marks a long-name reference.
    if (isLongNameReference((const uint8_t *)memberName)) {
        if (!longNameHeader) {
            msgReport(&arMsgText, "longnames header not found");
        }
        // The table's data starts right after its 60-byte header, and its length comes from that
        // header's size field.
        member = longName((const uint8_t *)memberName, longNameHeader + headerSize, memberSize(longNameHeader));
        if (!member) {
            msgReport(&arMsgText, "long name outside the longnames table");
        }
    } else {
        member = cutName((const uint8_t *)memberName, strlen(memberName));
    }
    size_t archiveLength = strlen(archiveName);
    size_t memberLength = strlen(member);
    // One extra byte is for ':' and one for the NUL, which the memcpy of memberLength + 1 bytes
    // carries over. For example, "lib.a" and "x.o" need 5 + 1 + 3 + 1 = 10 bytes and give
    // "lib.a:x.o".
    char *display = (char *)stdMalloc(archiveLength + 1 + memberLength + 1);
    memcpy(display, archiveName, archiveLength);
    display[archiveLength] = ':';
    memcpy(display + archiveLength + 1, member, memberLength + 1);
    memspFree(member);
    return display;
}

arFileBytes readFileToMemory(const char *path, Bool addNul) {
    FILE *f = fopen(path, "rb");
    if (!f) {
        msgReport(&stdMsgCannotOpenInputFile, path);
    }
    // Only a regular file has a size to read; a directory would report a
    // bogus one.
    struct stat info;
    if (fstat(fileno(f), &info) != 0 || !S_ISREG(info.st_mode)) {
        msgReport(&arMsgCannotReadFile, path);
    }
    arFileBytes result = {NULL, 0};
    // With addNul, one spare byte is allocated past the data; the zero written below fills it and
    // is counted in size.
    result.bytes = (uint8_t *)elfSourceReadWholeFile(f, addNul ? 1 : 0, &result.size);
    if (!result.bytes) {
        msgReport(&arMsgCannotReadFile, path);
    }
    fclose(f);
    if (addNul) {
        result.bytes[result.size++] = 0;
    }
    return result;
}
