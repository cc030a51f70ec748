/*
 * Defines the driver's diagnostics, each record pairing a kind (fatal, error, warning or info)
 * with a printf-style text whose %s fields are filled, in order, by the arguments passed to
 * msgReport. The kind decides how a report bears on the run: main returns before preparing the run
 * once parsing has seen an error, and runs no step graph when building it has seen one. Both flags
 * are False in every record here.
 */
#include "qxeccMessages.h"

// Two fields: the directory, then a second text that completes the sentence after the colon.
msgMessage qxeccMsgCannotCreateDirectory = {msgKindFatal, False, False, "Cannot create directory '%s': %s"};
msgMessage qxeccMsgCannotCreateTempDirectory = {msgKindFatal, False, False, "Cannot create temporary directory in '%s': %s"};
// These keep-directory checks are all fatal, so a directory failing any of them ends the run
// rather than being used.
msgMessage qxeccMsgKeepDirThroughForeignLink = {msgKindFatal, False, False,
    "Keep directory '%s' is reached through another user's link in a sticky directory"};
msgMessage qxeccMsgKeepDirOfAnotherUser = {msgKindFatal, False, False, "Keep directory '%s' belongs to another user"};
msgMessage qxeccMsgKeepDirOpenToEveryone = {msgKindFatal, False, False, "Keep directory '%s' may be written by every user"};
// Info only: the driver reports that it waits and goes on once the other run's hold on the
// directory is gone.
msgMessage qxeccMsgWaitingForKeepDirectory = {msgKindInfo, False, False,
    "waiting for another run that keeps its files in '%s'"};

msgMessage qxeccMsgUnexpectedError = {msgKindFatal, False, False, "Unexpected error"};
msgMessage qxeccMsgCannotListArchive = {msgKindError, False, False, "Failed to extract member names from '%s'"};
msgMessage qxeccMsgMemberNameWithLineFeed = {msgKindError, False, False, "Archive '%s' has a member whose name holds a line feed"};

msgMessage qxeccMsgCannotBuildFatLibrary = {msgKindFatal, False, False, "Cannot build a fat-library from input file : '%s'"};
msgMessage qxeccMsgInvalidInputForTarget = {msgKindFatal, False, False,
    "Invalid input for the compilation target : '%s'. %s is built for %s"};
msgMessage qxeccMsgNoDeviceCode = {msgKindFatal, False, False, "Input file has no device code : '%s'"};
// Raised by requireDeviceObjectInMember with the archive and member as the user named them, since
// the temporary path the processor would print is removed when the run ends.
msgMessage qxeccMsgMemberNotQxeObject = {msgKindFatal, False, False, "Not a QXE object file : '%s'"};
// Three fields: the two input words whose steps clash, then the file; being an error, it stops
// main from running the graph.
msgMessage qxeccMsgOutputWrittenTwice = {msgKindError, False, False, "'%s' and '%s' would both write '%s'"};
// Same clash as the line above, for a file the run creates for itself rather than a product the
// user asked for.
msgMessage qxeccMsgIntermediateWrittenTwice = {msgKindError, False, False,
    "'%s' and '%s' would both write the intermediate file '%s'"};
// The second field is a noun phrase naming the kind of file found, read after "is a".
msgMessage qxeccMsgOutputNotRegularFile = {msgKindError, False, False, "Output file '%s' is a %s, not a regular file"};
msgMessage qxeccMsgOutputDirectoryMissing = {msgKindError, False, False, "Output file '%s': there is no directory '%s'"};
msgMessage qxeccMsgOutputThroughForeignLink = {msgKindError, False, False,
    "Output file '%s' is reached through another user's link in a sticky directory"};

// Only a warning: an empty archive adds no entry steps but the build goes on.
msgMessage qxeccMsgArchiveWithoutMembers = {msgKindWarning, False, False, "'%s' archive contains no members"};
msgMessage qxeccMsgDeviceLibraryInput = {msgKindError, False, False,
    "'%s' is a device library; link it through '--device-libs' (-L<directory> -l<name> for lib<name>.a)"};
msgMessage qxeccMsgInputUnusedInRawMode = {msgKindWarning, False, False, "'%s' Input unused in raw mode"};
msgMessage qxeccMsgOverridingOption = {msgKindWarning, False, False, "overriding '%s' with '%s'"};
msgMessage qxeccMsgUnusedOption = {msgKindWarning, False, False, "Unused command line option '%s'"};
msgMessage qxeccMsgLinkingInputUnused = {msgKindWarning, False, False, "%s: Linking input unused"};
// The text states the size rule itself, non-zero and at most 1KiB, so any change to that limit
// must change this wording too.
msgMessage qxeccMsgInvalidProcAttrFile = {msgKindError, False, False,
    "Invalid QXE process attributes file: '%s'. Size should be non-zero, with maximum allowed size of 1KiB"};
msgMessage qxeccMsgInvalidSourceOutputInput = {msgKindError, False, False, "Invalid input for generating source output: '%s'"};
msgMessage qxeccMsgUnknownInput = {msgKindError, False, False, "Don't know what to do with input: '%s'"};
msgMessage qxeccMsgOptionOnlyWith = {msgKindError, False, False, "'%s' option is supported only with '%s'"};
msgMessage qxeccMsgEmptyOption = {msgKindError, False, False, "'%s' cannot be empty"};
msgMessage qxeccMsgMultipleFiles = {msgKindError, False, False, "Cannot use '%s' and '%s' with multiple files"};
msgMessage qxeccMsgNoValue = {msgKindError, False, False, "No value specified for option '%s'"};
msgMessage qxeccMsgMultipleTargets = {msgKindError, False, False, "'%s' option cannot be used with multiple targets"};
msgMessage qxeccMsgIncompatibleOptions = {msgKindError, False, False, "Incompatible options '%s' and '%s'"};
msgMessage qxeccMsgNoSuchFile = {msgKindError, False, False, "%s: No such file or directory "};
msgMessage qxeccMsgUnknownOption = {msgKindError, False, False, "Unknown option '%s'"};
// The two supported targets are spelled out in the text rather than filled in from a field.
msgMessage qxeccMsgHostlessTargets = {msgKindFatal, False, False, "Hostless mode only supports zv-qxe-sg3 and zv-qxe-mv8 targets"};
msgMessage qxeccMsgUnknownTarget = {msgKindFatal, False, False, "Unknown target '%s'"};
msgMessage qxeccMsgCannotReadFile = {msgKindFatal, False, False, "Cannot read file : '%s'"};
msgMessage qxeccMsgInputIsOutput = {msgKindFatal, False, False, "Input file '%s' is same as the output file"};
msgMessage qxeccMsgInputIsIntermediate = {msgKindFatal, False, False, "Input file '%s' is same as the intermediate file '%s'"};
msgMessage qxeccMsgNoInputFiles = {msgKindFatal, False, False, "No input files"};
msgMessage qxeccMsgInputNameNotIdentifier = {msgKindError, False, False, "Input file '%s': the name '%s' is not a C identifier"};
msgMessage qxeccMsgSharedIdentifier = {msgKindError, False, False,
    "Input files '%s' and '%s' would both use the identifier '%s'"};
msgMessage qxeccMsgOptionNameNotIdentifier = {msgKindError, False, False, "Option '%s': the name '%s' is not a C identifier"};
msgMessage qxeccMsgPathNotListValue = {msgKindError, False, False, "Option '%s': elfpack's -L cannot take the path '%s'"};
// Three fields: the option, then what is wrong with its value as read after "has", then the value
// itself.
msgMessage qxeccMsgUnsplittableValue = {msgKindError, False, False, "Option '%s': the value has %s: %s"};
msgMessage qxeccMsgLibraryNameMissing = {msgKindError, False, False,
    "Option '%s': the library name after the last '/' of '%s' is missing"};
