/*
 * Defines the processor's message records, each with its kind and a printf-style format whose
 * conversions the caller fills in order. Every record except the first is msgKindFatal, so code
 * placed after a msgReport on one of them runs only when the check passed. That is why callers go
 * on to use values they have just tested, with no early return.
 */
#include "elfpackMessages.h"

// Its kind, msgKindError rather than msgKindFatal, is what lets the run continue after an unknown
// word.
msgMessage elfpackMsgUnknownOption = {msgKindError, False, False, "Unknown option '%s'"};
msgMessage elfpackMsgNoMode = {msgKindFatal, False, False, "No mode enabled"};
msgMessage elfpackMsgMultipleModes = {msgKindFatal, False, False, "Multiple modes enabled"};
msgMessage elfpackMsgNoInputFiles = {msgKindFatal, False, False, "No input files"};
msgMessage elfpackMsgExpectedOneInput = {msgKindFatal, False, False, "Expected one input file"};
msgMessage elfpackMsgEmptyOption = {msgKindFatal, False, False, "'%s' cannot be empty"};
msgMessage elfpackMsgNotSupportedInMode = {msgKindFatal, False, False, "'%s' not supported in this mode"};
msgMessage elfpackMsgNoSuchFile = {msgKindFatal, False, False, "%s: No such file or directory "};
msgMessage elfpackMsgCannotReadFile = {msgKindFatal, False, False, "Cannot read file : '%s'"};
msgMessage elfpackMsgNotQxeObject = {msgKindFatal, False, False, "Not a QXE object file : '%s'"};
msgMessage elfpackMsgNot64BitElf = {msgKindFatal, False, False, "Not a 64-bit ELF file : '%s'"};
msgMessage elfpackMsgCannotOpenOutput = {msgKindFatal, False, False, "Cannot open output file : '%s'"};
msgMessage elfpackMsgInvalidFatBinary = {msgKindFatal, False, False, "Not a valid FatBinary file : '%s'"};
msgMessage elfpackMsgCannotReadVersion = {msgKindFatal, False, False, "Cannot read version info from '%s'"};
msgMessage elfpackMsgSignatureFatbin = {msgKindFatal, False, False,
    "Failed to create a fatbin for signature section"};
msgMessage elfpackMsgProcAttrFatbin = {msgKindFatal, False, False,
    "Failed to create a fatbin for process attributes section"};
msgMessage elfpackMsgRegisterAllNotFound = {msgKindFatal, False, False, "_register_all function not found in '%s'"};
msgMessage elfpackMsgMultipleRegisterAll = {msgKindFatal, False, False,
    "multiple _register_all functions found in '%s'"};
// collectRegisterNames passes the earlier input, the later input and the shared prefix; the text
// appends '_register_all' to the prefix.
msgMessage elfpackMsgSameRegisterAll = {msgKindFatal, False, False, "'%s' and '%s' both define '%s_register_all'"};
msgMessage elfpackMsgLibraryNotFound = {msgKindFatal, False, False, "unable to find library -l%s"};
msgMessage elfpackMsgLibraryWithoutObjects = {msgKindFatal, False, False,
    "'%s': Device library does not contain any object files"};
// Reported by findMetadataMember when no ELF member of the archive has a ".qxe_lib_name" section.
msgMessage elfpackMsgLibraryMetadataNotFound = {msgKindFatal, False, False, "library metadata not found for '%s'"};
// Reported by genMetaStub when every input and library has version 0, which leaves the version
// list empty.
msgMessage elfpackMsgNoExplicitVersion = {msgKindFatal, False, False,
    "Expected atleast one file with an explicit version"};
// The %llu conversions match the unsigned long long casts in collectDevVersions. The first path is
// the conflicting input, and the second is the first input that had a nonzero version.
msgMessage elfpackMsgVersionIncompatible = {msgKindFatal, False, False,
    "'%s' is version incompatible with '%s' to build a library (current version: %llu, required version: %llu)"};

msgMessage elfpackMsgProcAttrTooLarge = {msgKindFatal, False, False,
    "Process attributes file '%s' is larger than the 1024 bytes of a block"};
// %lld requires the caller to pass the size as a long long.
msgMessage elfpackMsgBadSigSectionSize = {msgKindFatal, False, False, "Invalid signature section size %lld"};
msgMessage elfpackMsgNotAnIdentifier = {msgKindFatal, False, False, "%s '%s' is not a C identifier"};
// Reported by the extract-dev-obj mode when two different input files share a stem.
msgMessage elfpackMsgSameExtractionOutput = {msgKindFatal, False, False,
    "'%s' and '%s' would both be extracted to '%s'"};
msgMessage elfpackMsgOutputIsInput = {msgKindFatal, False, False, "Output file '%s' is the same file as input '%s'"};
msgMessage elfpackMsgOutputThroughForeignLink = {msgKindFatal, False, False,
    "Output file '%s' is reached through another user's link in a sticky directory"};
// Reported by scanDeviceLibrary when ".qxe_lib_name" is missing or starts with a NUL.
msgMessage elfpackMsgEmptyLibraryName = {msgKindFatal, False, False,
    "library metadata of '%s' has an empty library name"};
// Reported when the archive walk ends on a member cut short, even if the metadata was already
// found.
msgMessage elfpackMsgMalformedArchive = {msgKindFatal, False, False,
    "Malformed archive file: '%s' ends in the middle of a member"};
