// The driver's configuration: process-wide variables that option processing
// fills and that main, the step graph and the actions read.
//
// Strings and lists taken from options point into the option table and the
// command line and are never freed. keepDir, installRoot, deviceCompiler,
// procAttrFile, resourceDir, toolDir and tempDir may be strings of their own,
// which main frees or keeps as it says. Only option processing and main write
// these variables.
#pragma once

#include "stdList.h"
#include "stdTypes.h"

#include <cstdio>

// From the options.
extern Bool dryRun;
extern Bool verbose;
extern char *outputFile;
extern char *hostCompiler;
extern stdList hostccOptions;
extern stdList deviceccOptions;
extern stdList devicelinkOptions;
extern stdList includePaths;
extern char *keepDir;
extern Bool srcOutput;
extern Bool compileOnly;
extern char *mcpuText;
extern char *appName;
extern char *installRoot;
extern Bool genLibs;
extern stdList deviceLibs;
extern Bool linkQxeDeprecated;
extern Bool linkOrsaQxe;
extern Bool raw;
extern Bool hostless;
extern Bool shared;
extern Bool flto;
extern char *procAttrFile;
extern Bool softFloat;
extern int64_t sigSectionSize;
extern Bool linkAlDynamic;
extern Bool linkAlCpDynamic;
extern int32_t threadExistenceMode;
extern Bool hiddenOptionA;
extern Bool hiddenOptionB;
extern Bool asmSourceMode;

// Derived by option processing.
extern char *deviceCompiler;
extern stdList targets;          // pointers to uint32_t ids, descending
extern stdList inputFiles;       // accepted inputs, last word first
extern uint64_t archiveInputCount;

// The library name of --gen-libs, from which every name of the library is
// made: the part of outputFile after its last "/" (all of it without one).
const char *libBaseName();

// Set by main while it prepares the run.
extern FILE *commandEcho;
extern char *resourceDir;
extern char *toolDir;
extern char *tempDir;
extern uint32_t finalTarget;
