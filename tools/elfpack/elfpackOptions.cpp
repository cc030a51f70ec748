/*
 * Turns the command line into the processor's configuration, picks one mode and runs it.
 * elfpackRun defines the option table, parses it, answers help and version, and copies each
 * option's value into the configuration globals. checkOptions then checks those values against
 * each other and sets processorMode. Each input is checked and noted as a file the outputs must
 * not overwrite. Only then does the chosen mode run, and its pending outputs are committed
 * afterwards.
 */
#include "elfpackOptions.h"

#include "elfpackConfig.h"
#include "elfpackMessages.h"
#include "elfpackModes.h"
#include "elfpackOutput.h"

#include "elfUtils.h"
#include "stdAssert.h"
#include "stdCmdOpt.h"
#include "stdCmdOptHelp.h"
#include "stdCmdOptValue.h"
#include "stdExit.h"
#include "stdPath.h"
#include "stdProcess.h"
#include "stdThreads.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char *buildStamp = "Wed_Jun_17_19:43:40_UTC_2026";

// The table stays reachable for the rest of the run; the values point into it.
cmdoptTable optionTable = Nil;

// Each flag uses its long name as its short name too. The single-letter "L" and "l" options
// collect every occurrence into a list. The hidden "sig-section-size" is read as an int64 and
// defaults to "65536".
void defineOptions(cmdoptTable table) {
    constexpr uint32_t noFlags = 0;
    auto flag = [table](const char *name, const char *help) {
        cmdoptDefineOption(table, name, name, cmdoptBool, cmdoptNoValue, noFlags, Nil, Nil, Nil, Nil, Nil, help);
    };
    auto word = [table](const char *name, const char *shortName, const char *help) {
        cmdoptDefineOption(table, name, shortName, cmdoptString, cmdoptSingleValue, noFlags, Nil, Nil, Nil, Nil, Nil,
            help);
    };
    flag("emit-as-stub", "Emit a given file as an array inside a stub");
    flag("extract-dev-obj", "Extract device objects from input QXE objects");
    flag("gen-meta-stub", "Generate meta stub from input QXE objects");
    flag("gen-lib-stubs", "Generate stubs for building libraries");
    word("lib-name", "lib-name", "Specify library name for stub generation");
    word("qxe-app-name", "qxe-app-name", "Specify name of the QXE application");
    word("qxe-proc-attr", "pa", "Specify the QXE process attributes blob file.");
    word("output-file", "o", "Specify name and location of the output file for generated stub");
    word("array-prefix", "array-prefix", "Specify a prefix for the array name during stub generation");
    flag("embed-as-obj", "Embed as a QXE object instead of an executable");
    word("expand-inc", "expand-inc", "Expand the given include line macro to the given include file.");
    word("inc-file", "inc-file", "The include file to expand the given include line.");
    word("dev-exec", "dev-exec", "Specify path of the device executable during meta stub generation");
    word("out-dir", "out-dir", "Specify output directory for extracted device object(s)");
    cmdoptDefineOption(table, "L", "L", cmdoptString, cmdoptListValue, cmdoptSingleLetter, Nil, Nil, Nil, Nil, Nil,
        "Specify search paths for device archives");
    cmdoptDefineOption(table, "l", "l", cmdoptString, cmdoptListValue, cmdoptSingleLetter, Nil, Nil, Nil, Nil,
        "<path>", "Specify device archive name for meta stub generation");
    cmdoptDefineOption(table, "sig-section-size", "sig-section-size", cmdoptInt64, cmdoptSingleValue, cmdoptHidden,
        Nil, Nil, "65536", Nil, Nil, "");
    cmdoptDefineToolOptions(table);
}

// Both answers end the process with status 0 before the configuration is read or checked, so they
// need no mode and no input file.
void answerHelpAndVersion(cmdoptTable table) {
    if (cmdoptIsOptionSet(table, "help")) {
        printf("\nUsage  : %s", msgGetToolName());
        cmdoptPrintHelp(table, False, False);
        printf("\n");
        stdExit(0);
    }
    if (cmdoptIsOptionSet(table, "version")) {
        printf("%s: Zorvek (R) %s\n", msgGetToolName(), "");
        printf("QXE device-object processor\n");
        printf("Built on %s\n", buildStamp);
        stdExit(0);
    }
}

// The value is copied as a Bool, so the target must be a Bool.
void readFlag(const char *name, Bool *flag) {
    cmdoptGetOptionValue(optionTable, name, flag, sizeof(Bool));
}

// Strings and lists are both copied as one pointer-sized value, so the target must be a
// pointer-sized variable.
void readWord(const char *name, Pointer word) {
    cmdoptGetOptionValue(optionTable, name, word, sizeof(Pointer));
}

void readConfiguration() {
    readWord(cmdoptUnknownName, &unknownWords);
    readWord(cmdoptPositionalName, &inputFiles);
    readFlag("emit-as-stub", &emitAsStubFlag);
    readFlag("extract-dev-obj", &extractDevObjFlag);
    readFlag("gen-meta-stub", &genMetaStubFlag);
    readWord("lib-name", &libName);
    readFlag("gen-lib-stubs", &genLibStubsFlag);
    readWord("expand-inc", &expandIncMacro);
    readWord("inc-file", &incFile);
    readWord("array-prefix", &arrayPrefix);
    readFlag("embed-as-obj", &embedAsObj);
    readWord("qxe-app-name", &qxeAppName);
    readWord("qxe-proc-attr", &qxeProcAttr);
    readWord("output-file", &outputFile);
    readWord("out-dir", &outDir);
    readWord("l", &libraryNames);
    readWord("L", &libraryPaths);
    cmdoptGetOptionValue(optionTable, "sig-section-size", &sigSectionSize, sizeof sigSectionSize);
}

// The listTraverse callback for unknown words; its second argument is unused.
void reportUnrecognisedOption(Pointer word, Pointer) {
    msgReport(&elfpackMsgUnknownOption, static_cast<const char *>(word));
}

// Reports only when the option is needed and its value is still Nil.
void requireOption(Bool needed, const void *value, const char *dashName) {
    if (needed && !value) msgReport(&elfpackMsgEmptyOption, dashName);
}

// Unknown words are reported in every mode except gen-meta-stub. The mode count adds the four Bool
// flags and whether -expand-inc was given. For example, -emit-as-stub together with -expand-inc
// gives 2, which is reported as multiple modes. When the checks pass, exactly one mode is
// selected: the chain takes the first flag that is set, and ExpandIncMode is left as the last
// case.
void checkOptions() {
    if (!genMetaStubFlag) listTraverse(unknownWords, reportUnrecognisedOption, Nil);
    int modes = emitAsStubFlag + extractDevObjFlag + genMetaStubFlag + genLibStubsFlag + (expandIncMacro != Nil);
    if (modes == 0) msgReport(&elfpackMsgNoMode);
    if (modes > 1) msgReport(&elfpackMsgMultipleModes);
    uint64_t inputs = listSize(inputFiles);
    if (inputs == 0) msgReport(&elfpackMsgNoInputFiles);
    if ((emitAsStubFlag || expandIncMacro) && inputs != 1) msgReport(&elfpackMsgExpectedOneInput);
    if (expandIncMacro) {
        requireOption(True, outputFile, "-output-file");
        requireOption(True, incFile, "-inc-file");
    }
    requireOption(emitAsStubFlag, arrayPrefix, "-array-prefix");
    requireOption(genMetaStubFlag, qxeAppName, "-qxe-app-name");
    requireOption(extractDevObjFlag || genLibStubsFlag, outDir, "-out-dir");
    requireOption(genMetaStubFlag || emitAsStubFlag, outputFile, "-output-file");
    requireOption(genLibStubsFlag, libName, "-lib-name");
    if (embedAsObj && !emitAsStubFlag) msgReport(&elfpackMsgNotSupportedInMode, "-embed-as-obj");
    processorMode = emitAsStubFlag ? EmitAsStubMode
                  : extractDevObjFlag ? ExtractDevObjMode
                  : genMetaStubFlag ? GenMetaStubMode
                  : genLibStubsFlag ? GenLibStubsMode
                  : ExpandIncMode;
}

// Every input is noted here, so no output can later be the same file as it. The ELF header check,
// which needs the ELF magic and 64-bit class, is skipped when processorMode has no bit outside
// ExpandIncMode.
void checkInputFile(Pointer item, Pointer) {
    const char *path = static_cast<const char *>(item);
    if (!pathIsFile(path)) msgReport(&elfpackMsgNoSuchFile, path);
    FILE *file = fopen(path, "rb");
    if (!file) msgReport(&elfpackMsgCannotReadFile, path);
    if (processorMode & ~ExpandIncMode) {
        Elf64_Ehdr header;
        elfReadHeader(&header, file, 0);
        if (memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) msgReport(&elfpackMsgNotQxeObject, path);
        if (header.e_ident[EI_CLASS] != ELFCLASS64) msgReport(&elfpackMsgNot64BitElf, path);
    }
    fclose(file);
    noteInputFile(path);
}

// stdFAIL is reached only when processorMode holds a value outside the five cases.
void runMode() {
    switch (processorMode) {
    case EmitAsStubMode: emitAsStub(); return;
    case ExtractDevObjMode: extractDevObj(); return;
    case GenMetaStubMode: genMetaStub(); return;
    case GenLibStubsMode: genLibStubs(); return;
    case ExpandIncMode: expandInc(); return;
    }
    stdFAIL("unexpected mode");
}

} // namespace

// The signal handlers are installed first, so that any temporary output file is removed if a
// signal ends the run.
int elfpackRun(int argc, char **argv) {
    stdProcessInit(argv[0]);
    handleEndingSignals();
    optionTable = cmdoptCreate(True);
    msgSetToolNameFromPath(argv[0]);
    defineOptions(optionTable);
    cmdoptParse(optionTable, argc, argv);
    char *toolNameOption = Nil;
    // The -tool-name option is read right after parsing, so help, version and every later message
    // use that name.
    readWord("tool-name", &toolNameOption);
    if (toolNameOption) msgSetToolNameFromPath(toolNameOption);
    answerHelpAndVersion(optionTable);
    readConfiguration();
    checkOptions();
    listTraverse(inputFiles, checkInputFile, Nil);
    // The include file and the process-attribute blob are read too, so they are noted as inputs
    // before any output is opened.
    if (processorMode == ExpandIncMode) noteInputFile(incFile);
    if (processorMode == EmitAsStubMode && qxeProcAttr) noteInputFile(qxeProcAttr);
    runMode();
    // The temporary outputs are renamed into place only after the mode has written and closed all
    // of them.
    commitOutputFiles();
    // Returns -1 when an error was reported without ending the process.
    return stdThreadSelf()->errorSeen ? -1 : 0;
}
