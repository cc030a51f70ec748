// The processor's own message records. Every one is fatal (status 1) except
// elfpackMsgUnknownOption, an error after which the mode still runs and the
// exit status becomes 255.
#pragma once

#include "stdMessages.h"

extern msgMessage elfpackMsgUnknownOption;              // word
extern msgMessage elfpackMsgNoMode;
extern msgMessage elfpackMsgMultipleModes;
extern msgMessage elfpackMsgNoInputFiles;
extern msgMessage elfpackMsgExpectedOneInput;
extern msgMessage elfpackMsgEmptyOption;                // -option
extern msgMessage elfpackMsgNotSupportedInMode;         // -option
extern msgMessage elfpackMsgNoSuchFile;                 // path
extern msgMessage elfpackMsgCannotReadFile;             // path
extern msgMessage elfpackMsgNotQxeObject;               // path
extern msgMessage elfpackMsgNot64BitElf;                // path
extern msgMessage elfpackMsgCannotOpenOutput;           // path
extern msgMessage elfpackMsgInvalidFatBinary;           // path
extern msgMessage elfpackMsgCannotReadVersion;          // path
extern msgMessage elfpackMsgSignatureFatbin;
extern msgMessage elfpackMsgProcAttrFatbin;
extern msgMessage elfpackMsgRegisterAllNotFound;        // path
extern msgMessage elfpackMsgMultipleRegisterAll;        // path
extern msgMessage elfpackMsgSameRegisterAll;            // path, later path, registration prefix
extern msgMessage elfpackMsgLibraryNotFound;            // -l name
extern msgMessage elfpackMsgLibraryWithoutObjects;      // library path
extern msgMessage elfpackMsgLibraryMetadataNotFound;    // library path
extern msgMessage elfpackMsgNoExplicitVersion;
extern msgMessage elfpackMsgVersionIncompatible;        // path, path, version, version

// Refusals of input that would otherwise corrupt memory, generated C or an
// input file.
extern msgMessage elfpackMsgProcAttrTooLarge;           // path
extern msgMessage elfpackMsgBadSigSectionSize;          // value
extern msgMessage elfpackMsgNotAnIdentifier;            // what, text
extern msgMessage elfpackMsgSameExtractionOutput;       // earlier input, later input, output
extern msgMessage elfpackMsgOutputIsInput;              // output, input
extern msgMessage elfpackMsgOutputThroughForeignLink;   // output
extern msgMessage elfpackMsgEmptyLibraryName;           // library path
extern msgMessage elfpackMsgMalformedArchive;           // library path
