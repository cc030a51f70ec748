// Device stubs: a fat-binary container written as a C byte array, either
// embedded in a host object's ".qxe_obj" section or as the application stub
// with its signature container, process-attribute container and the
// per-target table __qxecc_elf_attrs that the meta stub reads.
//
// The generated text is the interface with the driver's compiles and the
// runtime headers: every literal is written exactly as it stands here.
#pragma once

#include <cstdint>
#include <cstdio>

// The runtime headers, undefining TAVLIN_VER_USED first so that several
// stubs can share one translation unit.
void emitVersionPreamble(FILE *out);

// "{\n", the bytes as 0x%02x twelve to a tab-indented line, "\n};\n".
// size must be at least 1.
void emitByteArray(FILE *out, const uint8_t *bytes, uint64_t size);

// "TAVLIN_HW_MODEL_" and the target's upper-case short name; "..._RV64" for
// an id the catalogue lacks. The caller frees it with memspFree.
char *getHwModelMacro(uint32_t targetId);
