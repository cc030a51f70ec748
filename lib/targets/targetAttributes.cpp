/*
 * Finds the target id that a device ELF image was built for. elfGetTargetId looks for the vendor
 * attribute section first and tries the RISC-V one only when the vendor section is absent. Each
 * section's bytes go to a reader that runs a fresh LLVM attribute parser and pulls out one value.
 * The vendor parser sends tag 2 through displayRoutines to qxeId, which records the value. The
 * RISC-V reader maps the architecture string through the catalogue.
 */
#include "targetAttributes.h"

#include "elfUtils.h"
#include "stdMemSpace.h"

#include "llvm/Support/RISCVAttributeParser.h"
#include "llvm/Support/RISCVAttributes.h"

#include <string>

// The one vendor tag number, shared by the tag-name map, the dispatch table and the lookup after
// parsing. Changing it in only one place would leave the value unrecorded or not found.
static const unsigned tagQxeId = 2;

static const llvm::TagNameItem zorvekTags[] = {{tagQxeId, "Tag_QXE_ID"}};
static const llvm::TagNameMap zorvekTagMap(zorvekTags);

const llvm::TagNameMap &getZorvekAttributeTags() { return zorvekTagMap; }

const ZorvekAttributeParser::DisplayRoutine ZorvekAttributeParser::displayRoutines[] = {
    {tagQxeId, &ZorvekAttributeParser::qxeId},
};

// The base compares the subsection's vendor name lower-cased with this one.
ZorvekAttributeParser::ZorvekAttributeParser() : ELFCompactAttrParser(getZorvekAttributeTags(), "zorvek") {}

ZorvekAttributeParser::~ZorvekAttributeParser() = default;

// The base parser calls this for each tag it reads. Leaving handled false hands the tag back to
// the base's generic handling, and a routine's error is returned unchanged.
llvm::Error ZorvekAttributeParser::handler(uint64_t tag, bool &handled) {
    handled = false;
    for (const DisplayRoutine &display : displayRoutines) {
        if (display.attribute == tag) {
            if (llvm::Error e = (this->*display.routine)((unsigned)tag)) {
                return e;
            }
            handled = true;
            break;
        }
    }
    return llvm::Error::success();
}

llvm::Error ZorvekAttributeParser::qxeId(unsigned tag) {
    // Every value below 65536 is allowed; the names matter only for printing.
    std::vector<const char *> names = getTargetNameTable();
    return parseStringAttribute("QXE_ID", tag, names);
}

static llvm::endianness byteOrder(Bool littleEndian) {
    return littleEndian ? llvm::endianness::little : llvm::endianness::big;
}

TargetId getTargetIdFromZorvekAttributes(const unsigned char *data, uint64_t size, Bool littleEndian) {
    if (!data) {
        return TARGET_ID_INVALID;
    }
    ZorvekAttributeParser parser;
    // A malformed section gives TARGET_ID_INVALID instead of a reported failure. consumeError
    // marks the Error as handled, which LLVM requires of every Error.
    if (llvm::Error e = parser.parse(llvm::ArrayRef<uint8_t>(data, size), byteOrder(littleEndian))) {
        llvm::consumeError(std::move(e));
        return TARGET_ID_INVALID;
    }
    // Empty when the section parsed but held no tag 2. The value is narrowed to the signed 32-bit
    // TargetId.
    std::optional<unsigned> id = parser.getAttributeValue(tagQxeId);
    return id ? (TargetId)*id : TARGET_ID_INVALID;
}

TargetId getTargetIdFromRiscvAttributes(const unsigned char *data, uint64_t size, Bool littleEndian) {
    if (!data) {
        return TARGET_ID_INVALID;
    }
    llvm::RISCVAttributeParser parser;
    if (llvm::Error e = parser.parse(llvm::ArrayRef<uint8_t>(data, size), byteOrder(littleEndian))) {
        llvm::consumeError(std::move(e));
        return TARGET_ID_INVALID;
    }
    std::optional<llvm::StringRef> arch = parser.getAttributeString(llvm::RISCVAttrs::ARCH);
    // An empty architecture string counts the same as a missing one.
    if (!arch || arch->empty()) {
        return TARGET_ID_INVALID;
    }
    // str() makes a NUL-terminated copy because a StringRef need not end in NUL; the temporary
    // lives until the call returns.
    return getTargetIdFromArch(arch->str().c_str());
}

typedef TargetId (*AttributeReader)(const unsigned char *data, uint64_t size, Bool littleEndian);

// Reads the target from the named section when the image has it.
static bool readFromSection(FILE *f, uint64_t offset, const char *name, AttributeReader reader, TargetId *id) {
    Elf64_Shdr header;
    Bool found;
    elfFindSection(&header, f, offset, name, &found);
    if (!found) {
        return false;
    }
    ElfSectionData section = elfReadSection(f, offset, name);
    *id = reader(section.image, section.size, True);
    // Freed right after the reader, because both readers build their parser locally and return
    // only an id.
    memspFree(section.image);
    // True whenever the section exists, even when the reader gave TARGET_ID_INVALID, so
    // elfGetTargetId then does not try the RISC-V section.
    return true;
}

TargetId elfGetTargetId(FILE *f, uint64_t offset) {
    TargetId id = TARGET_ID_INVALID;
    // With neither section present, both calls return false and id stays TARGET_ID_INVALID.
    if (!readFromSection(f, offset, ".qxe.attributes", getTargetIdFromZorvekAttributes, &id)) {
        readFromSection(f, offset, ".riscv.attributes", getTargetIdFromRiscvAttributes, &id);
    }
    return id;
}
