// Reading the target a device ELF image was built for from its attribute
// section: ".qxe.attributes" (vendor subsection "zorvek", tag 2 Tag_QXE_ID
// holding the target id) or, in older images, ".riscv.attributes" (the
// RISC-V architecture string of tag 5, mapped through the catalogue).
//
// Every reader answers TARGET_ID_INVALID (0xffff) when it cannot tell, and
// reports nothing. A recorded id below 65536 is returned even when the
// catalogue has no row for it; the callers decide. Nothing is handed to the
// caller to free.
#pragma once

#include "targetCatalogue.h"

#include "stdTypes.h"

#include "llvm/Support/ELFAttrParserCompact.h"

#include <stdint.h>
#include <stdio.h>

// The parser of the "zorvek" subsection. It records the value of tag 2 and
// leaves every other tag to the base parser's rules, so that a malformed
// attribute ends the parse instead of being skipped for ever.
class ZorvekAttributeParser : public llvm::ELFCompactAttrParser {
public:
    ZorvekAttributeParser();
    ~ZorvekAttributeParser() override;

private:
    llvm::Error handler(uint64_t tag, bool &handled) override;
    llvm::Error qxeId(unsigned tag);

    struct DisplayRoutine {
        unsigned attribute;
        llvm::Error (ZorvekAttributeParser::*routine)(unsigned);
    };
    static const DisplayRoutine displayRoutines[];
};

// The tag names of the "zorvek" subsection: {2, "Tag_QXE_ID"}.
const llvm::TagNameMap &getZorvekAttributeTags();

// The target of the ELF image at offset in f: from ".qxe.attributes" when
// the image has it (whatever it says), else from ".riscv.attributes"; 0xffff
// when the image is not ELF or has neither section.
TargetId elfGetTargetId(FILE *f, uint64_t offset);

TargetId getTargetIdFromZorvekAttributes(const unsigned char *data, uint64_t size, Bool littleEndian);
TargetId getTargetIdFromRiscvAttributes(const unsigned char *data, uint64_t size, Bool littleEndian);
