// Looking into ELF64 little-endian files: the file header, the section
// header table, sections found by name, whole files, symbol names, and the
// magic tests for ELF files and fat-binary containers.
//
// Several operations take an image offset: the file position where an ELF
// image starts (0 for a plain file, the start of a ".qxe_obj" section's
// contents for a device image inside a host object). Section offsets of that
// image are relative to it.
//
// Headers are trusted only as far as they fit the file: a table, a name or a
// section that lies outside the file or its table reads as absent (found
// False, {NULL, 0}, no names), and so does every section of an image that
// is not ELF. Only the two table readers assert that the image is ELF. Every returned block belongs to the caller and
// is freed with memspFree. A NULL file is a programming error (assertion).
// Each operation moves the file position unless it says otherwise, so one
// FILE may not be shared between threads.
#pragma once

#include "stdTypes.h"

#include <elf.h>
#include <stdint.h>
#include <stdio.h>

struct ElfSectionData {
    unsigned char *image; // NULL when nothing was read
    uint64_t size;
};

// The bytes from absolute position start to end inclusive; {NULL, 0} when
// they are not all in the file.
ElfSectionData elfReadFileRange(FILE *f, uint64_t start, uint64_t end);

// Tests the first bytes of the file (position 0) for the ELF magic or the
// fat-binary magic "ZVQXEFBF"; the file position is left where it was.
Bool elfIsElfFile(FILE *f);
Bool elfIsFatBinary(FILE *f);

// The 64 bytes at offset as they are; bytes past the end of the file read
// as 0. The caller tests the magic.
void elfReadHeader(Elf64_Ehdr *out, FILE *f, uint64_t offset);

// The section header table of the image at offset, *count entries; NULL and
// a count of 0 when the table is empty or does not fit the file. The image
// must be ELF (assertion "not an ELF file").
Elf64_Shdr *elfReadSectionHeaders(FILE *f, uint64_t offset, uint64_t *count);

// A copy of the section-name table of a plain ELF file (image offset 0),
// given the file's section headers, with a NUL appended; NULL when the table
// is absent or does not fit the file.
char *elfReadSectionNames(FILE *f, const Elf64_Shdr *headers);

// Finds the first section called name in the image at offset. When found,
// *out is its header (sh_offset relative to the image); otherwise *out is
// section 0's header, or zeros when the image has no usable table.
void elfFindSection(Elf64_Shdr *out, FILE *f, uint64_t offset, const char *name, Bool *found);

// True when f is an ELF file whose ".qxe_obj" section starts with the
// fat-binary magic; the file position is left where it was.
Bool elfHasFatBinarySection(FILE *f);

// The name of every symbol of the last symbol table of a plain ELF file, in
// table order and including the null symbol's empty name; a name that does
// not lie wholly in the string table reads as empty. NULL and a count of 0
// when the file has no usable symbol table. The caller frees every string
// and the array.
char **elfReadSymbolNames(FILE *f, uint64_t *count);

// The whole file, read once (elfSourceReadWholeFile): {NULL, 0} when it
// cannot be read or changes while it is read; an empty file gives a block
// of size 0.
ElfSectionData elfReadFile(FILE *f);

// The contents of the section called name of the image at offset; {NULL, 0}
// when it is absent, empty or does not fit the file.
ElfSectionData elfReadSection(FILE *f, uint64_t offset, const char *name);

// An image held in memory, the size bytes at image (a member of a container
// or of an archive): the same lookups, reading nothing outside those bytes.
ElfSectionData elfReadSectionInMemory(const void *image, uint64_t size, const char *name);
// Whether the image has a section called name, empty or not.
Bool elfHasSectionInMemory(const void *image, uint64_t size, const char *name);
// The fat-binary magic test of the bytes.
Bool elfIsFatBinaryInMemory(const void *bytes, uint64_t size);
// True when the bytes start with the ELF magic and the header, the section
// header table or the contents of a section that takes room in the file run
// past their end: an image cut short by the record that holds it.
Bool elfImageOverruns(const void *image, uint64_t size);
