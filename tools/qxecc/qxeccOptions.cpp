/*
 * Builds the driver's option table, parses argv into it, and copies each option's value into the
 * configuration globals and a local OptionWords, which then go through validation.
 * restoreHiddenOptionNames must run before parseCommandLine: the table gets five hidden switches
 * whose names are kept only as the scrambled table below, and hiddenOptionName asserts that they
 * have been restored. parseCommandLine drives the order: define the options, parse, apply
 * --tool-name, answer --help or --version and exit, read the values, then validate. The table is
 * kept in optionTable, so every pointer value read from it stays valid.
 */
#include "qxeccOptions.h"

#include "qxeccConfig.h"
#include "qxeccTemp.h"
#include "qxeccValidation.h"

#include "stdAssert.h"
#include "stdCmdOptHelp.h"
#include "stdCmdOptValue.h"
#include "stdExit.h"
#include "stdMemSpace.h"
#include "stdPath.h"

#include <cstdio>
#include <cstring>

#ifndef QXECC_BUILD_STAMP
// The text --version prints after "Built on" when the build supplies no stamp.
#define QXECC_BUILD_STAMP "unknown"
#endif

namespace {

// Each name XOR hiddenKey, padded with hiddenKey (which restores to NUL).
constexpr unsigned char hiddenKey = 0x5a;
// Each row of the table below holds one name, padded out to hiddenNameRoom bytes.
constexpr uint32_t hiddenOptionCount = 5;
constexpr size_t hiddenNameRoom = 16;
const unsigned char scrambledHiddenNames[hiddenOptionCount][hiddenNameRoom] = {
    {0x2b, 0x22, 0x3f, 0x77, 0x33, 0x34, 0x2e, 0x28, 0x33, 0x34, 0x29, 0x33, 0x39, 0x29, 0x5a, 0x5a},
    {0x2b, 0x22, 0x3f, 0x77, 0x38, 0x2f, 0x33, 0x36, 0x2e, 0x33, 0x34, 0x29, 0x5a, 0x5a, 0x5a, 0x5a},
    {0x2b, 0x22, 0x3f, 0x77, 0x33, 0x34, 0x2e, 0x28, 0x33, 0x34, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a},
    {0x2b, 0x22, 0x3f, 0x77, 0x38, 0x2f, 0x33, 0x36, 0x2e, 0x33, 0x34, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a},
    {0x2b, 0x22, 0x3f, 0x77, 0x3b, 0x29, 0x37, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a},
};
// Has static storage, so it is all zero until restoreHiddenOptionNames runs; hiddenOptionName
// treats a zero first byte as not yet restored.
char hiddenNames[hiddenOptionCount][hiddenNameRoom];

// The table stays reachable for the rest of the run; the values point into it.
cmdoptTable optionTable = Nil;

// Groups only shape the --help listing. Options given cmdoptHidden or cmdoptDeprecated are still
// parsed and read like the others.
void defineOptions(cmdoptTable table) {
    constexpr uint32_t noFlags = 0;
    cmdoptStartGroup(table, 0,
        "Options for specifying the compilation phase.Each listed option results in a different output file type.");
    cmdoptDefineOption(table, "compile", "c", cmdoptBool, cmdoptNoValue, noFlags, Nil, Nil, Nil, Nil, Nil,
        "Compile only mode.\nCompile each .c input file into a QXE object file.");
    cmdoptDefineOption(table, "gen-libs", "gen-libs", cmdoptBool, cmdoptNoValue, noFlags, Nil, Nil, Nil, Nil, Nil,
        "Generate QXE device library and corresponding host stub archive");
    cmdoptDefineOption(table, "shared", "shared", cmdoptBool, cmdoptNoValue, noFlags, Nil, Nil, Nil, Nil, Nil,
        "Generate QXE-Program as a shared library");
    cmdoptDefineOption(table, "raw", "raw", cmdoptBool, cmdoptNoValue, noFlags, Nil, Nil, Nil, Nil, Nil,
        "Generate a native QXE binary");
    cmdoptDefineOption(table, "hostless", "hostless", cmdoptBool, cmdoptNoValue, cmdoptHidden, Nil, Nil, Nil, Nil,
        Nil, "Generate a hostless/native QXE binary");
    cmdoptDefineOption(table, "qxe-proc-attr", "pa", cmdoptString, cmdoptSingleValue, noFlags, Nil, Nil, Nil, Nil,
        "<file>",
        "Adds the QXE process attributes blob file to the QXE application. If not specified, a default QXE "
        "process attributes blob is used.\n Maximum allowed size of the blob is 1KiB.\n");

    cmdoptStartGroup(table, 0, "Options which influence QXE code generation.");
    cmdoptDefineOption(table, "mcpu", "mcpu", cmdoptString, cmdoptSingleValue, noFlags, Nil, Nil, Nil, Nil,
        "<target>", "Select the target QXE hardware\n");

    cmdoptStartGroup(table, 0, "Options which influence linking.");
    cmdoptDefineOption(table, "link-tavlin-al", "link-al", cmdoptString, cmdoptSingleValue, noFlags,
        "static,dynamic", Nil, "static", Nil, "<mode>", "Link statically or dynamically with tavlin-al library\n");
    cmdoptDefineOption(table, "link-tavlin-al-cp", "link-al-cp", cmdoptString, cmdoptSingleValue, noFlags,
        "static,dynamic", Nil, "dynamic", Nil, "<mode>",
        "Link statically or dynamically with tavlin-al-cp library\n");

    cmdoptStartGroup(table, 0, "File and path specifications.");
    cmdoptDefineOption(table, "app-name", "app-name", cmdoptString, cmdoptSingleValue, noFlags, Nil, Nil,
        "__qxe_a_out", Nil, "<name>", "Specify a name for QXE application");
    cmdoptDefineOption(table, "common-include-path", "I", cmdoptString, cmdoptListValue, cmdoptSingleLetter, Nil,
        Nil, Nil, Nil, "<path>", "Specify include search paths common to host and device code compilation");
    cmdoptDefineOption(table, "device-libs", "device-libs", cmdoptString, cmdoptListValue, noFlags, Nil, Nil, Nil,
        Nil, "[-L<path>] [-l<libname>]",
        "Specify device libraries to be used during linking stage along with their paths");
    cmdoptDefineOption(table, "orsa-root", "orsa-root", cmdoptString, cmdoptSingleValue, noFlags, Nil, Nil, Nil,
        Nil, "<directory>", "Specify the orsa installation root directory");
    cmdoptDefineOption(table, "hostcc", "hostcc", cmdoptString, cmdoptSingleValue, noFlags, Nil, Nil, Nil, Nil,
        "<path>", "Specify the host compiler executable");
    cmdoptDefineOption(table, "lorsa_qxe", "lorsa_qxe", cmdoptBool, cmdoptNoValue, noFlags, Nil, Nil, Nil, Nil, Nil,
        "Link with ORSA-QXE libraries");
    // Kept in its own flag, linkQxeDeprecated, apart from linkOrsaQxe. The two are not merged
    // here.
    cmdoptDefineOption(table, "lqxe", "lqxe", cmdoptBool, cmdoptNoValue, cmdoptDeprecated, Nil, Nil, Nil, Nil, Nil,
        "Link with ORSA-QXE libraries");
    cmdoptDefineOption(table, "output-file", "o", cmdoptString, cmdoptSingleValue, noFlags, Nil, Nil, Nil, Nil,
        "<file>",
        "Specify name and location of the output file.\n"
        "Compile-only mode: Name of the output QXE object file. If not specified, .qxe.o is generated for each "
        ".c file.\n"
        "Compiler-and-link/link-only mode: Name of the output archive.\n"
        "Gen-libs mode: Output path and library name. Output files <name>_device.a and <name>_host.a are "
        "generated in output path.\n"
        "This option is mandatory for all modes except in compile-only mode.");

    cmdoptStartGroup(table, 0, "Optimization options.");
    cmdoptDefineOption(table, "flto", "flto", cmdoptBool, cmdoptNoValue, noFlags, Nil, Nil, Nil, Nil, Nil,
        "Enable link time optimizations for device code.\n"
        "Must be specified during compile-time along with the required optimization levels in "
        "devicecc-options.");

    cmdoptStartGroup(table, 0, "Options for specifying phase-specific settings.");
    cmdoptDefineOption(table, "devicecc-options", "devicecc-options", cmdoptString, cmdoptListValue, noFlags, Nil,
        Nil, Nil, Nil, "<options>", "Specify the list of options to pass to the device compiler");
    cmdoptDefineOption(table, "devicelink-options", "devicelink-options", cmdoptString, cmdoptListValue, noFlags,
        Nil, Nil, Nil, Nil, "<options>", "Specify the list of options to pass during device linking stage");
    cmdoptDefineOption(table, "hostcc-options", "hostcc-options", cmdoptString, cmdoptListValue, noFlags, Nil, Nil,
        Nil, Nil, "<options>", "Specify the list of options to pass to the host compiler");

    cmdoptStartGroup(table, 0, "Miscellaneous options.");
    cmdoptDefineOption(table, "dryrun", "dryrun", cmdoptBool, cmdoptNoValue, noFlags, Nil, Nil, Nil, Nil, Nil,
        "Do not execute the compilation commands generated by qxecc. Instead, list them.");
    cmdoptDefineOption(table, "keep", "keep", cmdoptBool, cmdoptNoValue, noFlags, Nil, Nil, Nil, Nil, Nil,
        "Keep all intermediate files that are generated during internal compilation steps in current "
        "directory.");
    cmdoptDefineOption(table, "keep-dir", "keep-dir", cmdoptString, cmdoptSingleValue, noFlags, Nil, Nil, Nil, Nil,
        "<directory>",
        "Keep all intermediate files that are generated during internal compilation steps in the given "
        "directory.");
    cmdoptDefineOption(table, "verbose", "v", cmdoptBool, cmdoptNoValue, noFlags, Nil, Nil, Nil, Nil, Nil,
        "List the compilation commands generated by this compiler driver while also executing every command "
        "in verbose mode.");
    cmdoptDefineOption(table, "strict-qxe-thread-existence", "strict-qxe-thread-existence", cmdoptString,
        cmdoptSingleValue, noFlags, "warn,error", Nil, Nil, Nil, Nil,
        "Reporting mode for QXE thread registration failures.");
    cmdoptDefineOption(table, "src-output", "src-output", cmdoptBool, cmdoptNoValue, noFlags, Nil, Nil, Nil, Nil,
        Nil, "Generate output as source code.");

    cmdoptStartGroup(table, 0, "Generic tool options.");
    cmdoptDefineOption(table, "enable-soft-float", "enable-soft-float", cmdoptBool, cmdoptNoValue, cmdoptHidden,
        Nil, Nil, Nil, Nil, Nil, "Enable soft-float support. This may impact performance");
    // The only 64-bit integer option, so readConfiguration reads it with the variable's own size
    // rather than through readFlag or readWord.
    cmdoptDefineOption(table, "sig-section-size", "sig-section-size", cmdoptInt64, cmdoptSingleValue, cmdoptHidden,
        Nil, Nil, "0", Nil, Nil, "");
    // Numbers run from 1 because hiddenOptionName is 1-based. The same restored text serves as
    // both long and short name, with empty help. If the names were not restored first, the assert
    // in hiddenOptionName stops the run here.
    for (uint32_t number = 1; number <= hiddenOptionCount; ++number) {
        const char *name = hiddenOptionName(number);
        cmdoptDefineOption(table, name, name, cmdoptBool, cmdoptNoValue, cmdoptHidden, Nil, Nil, Nil, Nil, Nil, "");
    }
    // The "help", "version" and "tool-name" options read later are not defined above; they must
    // come from this call.
    cmdoptDefineToolOptions(table);
}

// Runs before readConfiguration and validateOptions, so --help and --version succeed with exit
// status 0 even when other options are invalid. When both are given, help is printed and version
// is not.
void answerHelpAndVersion(cmdoptTable table) {
    if (cmdoptIsOptionSet(table, "help")) {
        printf("\nUsage  : ");
        printf("%s [options] file...", msgGetToolName());
        cmdoptPrintHelp(table, False, False);
        printf("\n");
        stdExit(0);
    }
    if (cmdoptIsOptionSet(table, "version")) {
        printf("%s: Zorvek (R) %s\n", msgGetToolName(), "");
        printf("QXE compiler driver\n");
        printf("Built on %s\n", QXECC_BUILD_STAMP);
        printf("qxecc version 2.3.0.10\n");
        stdExit(0);
    }
}

// The size tells the option library how many bytes to write, here one Bool.
void readFlag(cmdoptTable table, const char *name, Bool *flag) {
    cmdoptGetOptionValue(table, name, flag, sizeof(Bool));
}

// word must point at a pointer-sized slot, such as a char* variable. The string stored there
// points into the table and is not copied.
void readWord(cmdoptTable table, const char *name, Pointer word) {
    cmdoptGetOptionValue(table, name, word, sizeof(Pointer));
}

// Only the exact text "dynamic" yields True; an unset mode (still Nil) or any other value yields
// False.
Bool isDynamic(cmdoptTable table, const char *name) {
    char *mode = Nil;
    readWord(table, name, &mode);
    return mode && strcmp(mode, "dynamic") == 0;
}

// Configuration globals are filled directly. Values needed only by validation (unknown and
// positional words, keep, keep-dir, orsa-root) go into words.
void readConfiguration(cmdoptTable table, OptionWords *words) {
    readWord(table, cmdoptUnknownName, &words->unknown);
    readWord(table, cmdoptPositionalName, &words->positional);
    readFlag(table, "dryrun", &dryRun);
    readFlag(table, "verbose", &verbose);
    readWord(table, "output-file", &outputFile);
    readWord(table, "hostcc", &hostCompiler);
    readWord(table, "hostcc-options", &hostccOptions);
    readWord(table, "devicecc-options", &deviceccOptions);
    readWord(table, "devicelink-options", &devicelinkOptions);
    readWord(table, "common-include-path", &includePaths);
    readFlag(table, "keep", &words->keep);
    readWord(table, "keep-dir", &words->keepDir);
    readFlag(table, "src-output", &srcOutput);
    readFlag(table, "compile", &compileOnly);
    readWord(table, "mcpu", &mcpuText);
    readWord(table, "app-name", &appName);
    readWord(table, "orsa-root", &words->orsaRoot);
    readFlag(table, "gen-libs", &genLibs);
    readWord(table, "device-libs", &deviceLibs);
    readFlag(table, "lqxe", &linkQxeDeprecated);
    readFlag(table, "lorsa_qxe", &linkOrsaQxe);
    readFlag(table, "raw", &raw);
    readFlag(table, "hostless", &hostless);
    readFlag(table, "shared", &shared);
    readFlag(table, "flto", &flto);
    readWord(table, "qxe-proc-attr", &procAttrFile);
    readFlag(table, "enable-soft-float", &softFloat);
    cmdoptGetOptionValue(table, "sig-section-size", &sigSectionSize, sizeof sigSectionSize);
    linkAlDynamic = isDynamic(table, "link-tavlin-al");
    linkAlCpDynamic = isDynamic(table, "link-tavlin-al-cp");
    char *threadMode = Nil;
    readWord(table, "strict-qxe-thread-existence", &threadMode);
    // Maps the text to a number: unset gives 0, "warn" gives 1, and any other value gives 2. For
    // example, "error" fails the "warn" comparison and gives 2.
    threadExistenceMode = !threadMode ? 0 : strcmp(threadMode, "warn") == 0 ? 1 : 2;
    // Hidden options 1 and 3 name one switch, as do 2 and 4. The second name is read only while
    // the first left the flag False, so the flag ends up as the OR of both names.
    readFlag(table, hiddenOptionName(1), &hiddenOptionA);
    readFlag(table, hiddenOptionName(2), &hiddenOptionB);
    if (!hiddenOptionB) readFlag(table, hiddenOptionName(4), &hiddenOptionB);
    if (!hiddenOptionA) readFlag(table, hiddenOptionName(3), &hiddenOptionA);
    readFlag(table, hiddenOptionName(5), &asmSourceMode);
}

} // namespace

// XORs all hiddenNameRoom bytes of each row, padding included, so each name comes back
// NUL-terminated. It reads from the constant table, so calling it again gives the same names.
void restoreHiddenOptionNames() {
    for (uint32_t i = 0; i < hiddenOptionCount; ++i) {
        for (size_t j = 0; j < hiddenNameRoom; ++j) {
            hiddenNames[i][j] = static_cast<char>(scrambledHiddenNames[i][j] ^ hiddenKey);
        }
    }
}

const char *hiddenOptionName(uint32_t number) {
    // The last check fails until restoreHiddenOptionNames has run. The returned pointer is into
    // static storage and stays valid for the whole process.
    stdASSERT(number >= 1 && number <= hiddenOptionCount && hiddenNames[0][0], "No such hidden option");
    return hiddenNames[number - 1];
}

// The tool name is taken from argv[0] before options are defined and parsed, so messages reported
// during parsing carry it. --tool-name replaces it only afterwards.
cmdoptTable parseCommandLine(int argc, char **argv) {
    optionTable = cmdoptCreate(True);
    msgSetToolNameFromPath(argv[0]);
    defineOptions(optionTable);
    cmdoptParse(optionTable, argc, argv);
    char *toolNameOption = Nil;
    readWord(optionTable, "tool-name", &toolNameOption);
    if (toolNameOption) msgSetToolNameFromPath(toolNameOption);
    answerHelpAndVersion(optionTable);

    // Value-initialised, so any field readConfiguration does not write stays zero or Nil.
    OptionWords words = OptionWords();
    readConfiguration(optionTable, &words);
    // Builds the hidden assembly option's name as typed on the command line, "--" plus its
    // restored name, for validateOptions. The string is freed right after, so validation must not
    // keep the pointer.
    words.asmOptionText = concatStrings("--", hiddenOptionName(5));
    validateOptions(optionTable, &words);
    memspFree(words.asmOptionText);
    // Returned even when validation reported errors; those only set the error-seen flag, and fatal
    // ones have already ended the process.
    return optionTable;
}
