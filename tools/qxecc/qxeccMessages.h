// The driver's own message records. Each is reported with msgReport and the
// arguments its text asks for; fatal records end the process with status 1,
// errors mark the run as failed (exit status 255) and let it go on.
#pragma once

#include "stdMessages.h"

// Preparing the run.
extern msgMessage qxeccMsgCannotCreateDirectory;       // directory, error text
extern msgMessage qxeccMsgCannotCreateTempDirectory;   // directory, error text
extern msgMessage qxeccMsgKeepDirThroughForeignLink;   // directory
extern msgMessage qxeccMsgKeepDirOfAnotherUser;        // directory
extern msgMessage qxeccMsgKeepDirOpenToEveryone;       // directory
extern msgMessage qxeccMsgWaitingForKeepDirectory;     // directory

// Tool queries.
extern msgMessage qxeccMsgUnexpectedError;
extern msgMessage qxeccMsgCannotListArchive;           // archive
extern msgMessage qxeccMsgMemberNameWithLineFeed;      // archive

// Building the step graph.
extern msgMessage qxeccMsgCannotBuildFatLibrary;       // file
extern msgMessage qxeccMsgInvalidInputForTarget;       // target, file, file's target
extern msgMessage qxeccMsgNoDeviceCode;                // file
extern msgMessage qxeccMsgMemberNotQxeObject;          // archive:member
extern msgMessage qxeccMsgOutputWrittenTwice;          // word, word, file
extern msgMessage qxeccMsgIntermediateWrittenTwice;    // word, word, name in the temporary directory
extern msgMessage qxeccMsgOutputNotRegularFile;        // file, kind of file
extern msgMessage qxeccMsgOutputDirectoryMissing;      // file, its directory
extern msgMessage qxeccMsgOutputThroughForeignLink;    // file

// Options and inputs.
extern msgMessage qxeccMsgArchiveWithoutMembers;       // archive
extern msgMessage qxeccMsgDeviceLibraryInput;          // archive
extern msgMessage qxeccMsgInputUnusedInRawMode;        // input
extern msgMessage qxeccMsgOverridingOption;            // earlier, later option
extern msgMessage qxeccMsgUnusedOption;                // option
extern msgMessage qxeccMsgLinkingInputUnused;          // input
extern msgMessage qxeccMsgInvalidProcAttrFile;         // file
extern msgMessage qxeccMsgInvalidSourceOutputInput;    // input
extern msgMessage qxeccMsgUnknownInput;                // input
extern msgMessage qxeccMsgOptionOnlyWith;              // option, required option
extern msgMessage qxeccMsgEmptyOption;                 // option
extern msgMessage qxeccMsgMultipleFiles;               // option, option
extern msgMessage qxeccMsgNoValue;                     // option
extern msgMessage qxeccMsgMultipleTargets;             // option
extern msgMessage qxeccMsgIncompatibleOptions;         // option, option
extern msgMessage qxeccMsgNoSuchFile;                  // input
extern msgMessage qxeccMsgUnknownOption;               // word as typed
extern msgMessage qxeccMsgHostlessTargets;
extern msgMessage qxeccMsgUnknownTarget;               // target name
extern msgMessage qxeccMsgCannotReadFile;              // file
extern msgMessage qxeccMsgInputIsOutput;               // input
extern msgMessage qxeccMsgInputIsIntermediate;         // input, intermediate file
extern msgMessage qxeccMsgNoInputFiles;
extern msgMessage qxeccMsgInputNameNotIdentifier;      // input, name made from it
extern msgMessage qxeccMsgSharedIdentifier;            // input, later input, identifier
extern msgMessage qxeccMsgOptionNameNotIdentifier;     // option, name made from it
extern msgMessage qxeccMsgPathNotListValue;            // option, path
extern msgMessage qxeccMsgUnsplittableValue;           // option, what is wrong, value
extern msgMessage qxeccMsgLibraryNameMissing;          // option, value
