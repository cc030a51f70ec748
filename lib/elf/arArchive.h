// Reading ar archives: a walk over an archive held in memory, a listing of
// the members of an archive inside a file, whole-file reading, the two magic
// tests and member display names. elfpack reads device libraries and fat
// binaries with it; the driver reads member names that "ar t" cannot show
// and names members in its messages as elfpack does.
//
// Archive layout as read: the global magic "!<arch>\n" (or "!<thin>\n",
// whose members' data is not stored), then members, each a 60-byte header
// (name field at 0, decimal size field of ten characters at 48) followed by
// its data; the next header starts at the next even offset. A name "/"
// followed by digits is a long name, at that offset in the "//" table; "/"
// followed by anything else that is no digit is the symbol table.
//
// Headers are trusted only as far as they fit: a member whose header or data
// runs past the end of the archive ends a walk as cut short and makes a
// listing fail.
// Strings and arrays returned belong to the caller (memspFree); member
// pointers of a walk point into the caller's archive bytes.
#pragma once

#include "stdTypes.h"

#include <stdint.h>
#include <stdio.h>

typedef int32_t arMemberKind;
enum : arMemberKind {
    arKindMember = 0,         // an ordinary member
    arKindSymbolTable = 1,
    arKindLongNames = 2,      // the "//" long-name table
    arKindCutShort = 3,       // at the end of a walk: the archive ends inside
                              // a member's header or data
};

// One member of an arListMembers listing.
struct arMemberEntry {
    char *name;               // up to the first '/'
    uint64_t position;        // absolute file position of the member's data
    uint64_t size;
};

// One member of a walk; data NULL and size 0 at the end.
struct arMember {
    const uint8_t *data;
    uint64_t size;
};

// Bytes of a whole file.
struct arFileBytes {
    uint8_t *bytes;
    uint64_t size;
};

// The first eight bytes are "!<arch>\n" or "!<thin>\n" / are "!<thin>\n".
Bool arIsArchive(const uint8_t *bytes);
Bool arIsThinArchive(const uint8_t *bytes);

// The member after the one whose data and size are given, or the first one
// when previousData is NULL; *header (when header is not NULL) receives its
// 60-byte header and *kind its kind. Ordinary members of a thin archive have
// size 0. The global magic is not tested. At the end *kind tells a whole
// archive (arKindMember) from one cut short (arKindCutShort).
arMember arNextMember(const uint8_t *archive, uint64_t archiveSize, const uint8_t *previousData,
                      int64_t previousSize, const uint8_t **header, arMemberKind *kind);

// The members of the "!<arch>\n" archive at offset in file, symbol and
// long-name tables left out, with *count set; NULL and 0 for a file that is
// unreadable, not such an archive, has no member or runs short. A long name
// without a long-name table is fatal.
arMemberEntry *arListMembers(FILE *file, uint64_t offset, uint64_t *count);

// archiveName ":" memberName up to its first '/'. A memberName "/" followed
// by digits is first replaced by the long name at that offset in the table
// whose 60-byte header is longNameHeader (fatal when it is NULL).
char *arMemberDisplayName(const char *archiveName, const char *memberName, const uint8_t *longNameHeader);

// The whole file, read once (elfSourceReadWholeFile); with addNul one 0
// byte follows the data and is counted in size. A file that cannot be
// opened or read, or that changes while it is read, is fatal.
arFileBytes readFileToMemory(const char *path, Bool addNul);
