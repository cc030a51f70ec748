#include "qxeccValidation.h"

#include "qxeccConfig.h"
#include "qxeccMessages.h"
#include "qxeccQuery.h"
#include "qxeccShell.h"
#include "qxeccSteps.h"
#include "qxeccTemp.h"

#include "elfUtils.h"
#include "stdCmdOptValue.h"
#include "stdHash.h"
#include "stdMap.h"
#include "stdMemSpace.h"
#include "stdText.h"
#include "stdPath.h"
#include "stdSet.h"
#include "stdTokenizer.h"
#include "targetCatalogue.h"
#include "targetFileNames.h"

#include <cstdio>
#include <cstring>

namespace {

const char *const defaultAppName = "__qxe_a_out";
const uint64_t maxProcAttrSize = 1024;
// The only targets a hostless build supports: zv-qxe-sg3 and zv-qxe-mv8.
const uint32_t hostlessTargetSg3 = 2;
const uint32_t hostlessTargetMv8 = 3;
char currentDirectory[] = ".";

void reportIncompatible(Bool conflict, const char *first, const char *second) {
    if (conflict) msgReport(&qxeccMsgIncompatibleOptions, first, second);
}

void reportUnused(Bool unused, const char *option) {
    if (unused) msgReport(&qxeccMsgUnusedOption, option);
}

void checkRequiredText(const char *value, const char *option) {
    if (!value) {
        msgReport(&qxeccMsgNoValue, option);
    } else if (!*value) {
        msgReport(&qxeccMsgEmptyOption, option);
    }
}

// The host compiler is given as shell words (a wrapper and its options may
// come first), so the value must split into at least one word.
void checkHostCompiler() {
    checkRequiredText(hostCompiler, "--hostcc");
    if (!hostCompiler || !*hostCompiler) return;
    stdList words = Nil;
    if (const char *fault = shellSplitWords(hostCompiler, &words)) {
        msgReport(&qxeccMsgUnsplittableValue, "--hostcc", fault, hostCompiler);
    } else if (!words) {
        msgReport(&qxeccMsgEmptyOption, "--hostcc");
    }
    listDeleteWithItems(words, Nil);
}

// --keep and --keep-dir: the one given last wins.
void chooseKeepDirectory(cmdoptTable table, const OptionWords *words) {
    Bool keepDirGiven = cmdoptIsOptionSet(table, "keep-dir");
    Bool keepWins = words->keep;
    if (words->keep && keepDirGiven) {
        keepWins = cmdoptGetOptionIndex(table, "keep") > cmdoptGetOptionIndex(table, "keep-dir");
        if (keepWins) {
            msgReport(&qxeccMsgOverridingOption, "keep-dir", "keep");
        } else {
            msgReport(&qxeccMsgOverridingOption, "keep", "keep-dir");
        }
    }
    if (keepWins) {
        keepDir = currentDirectory;
    } else if (keepDirGiven) {
        keepDir = words->keepDir;
        if (!*keepDir) msgReport(&qxeccMsgEmptyOption, "--keep-dir");
    }
}

void chooseInstallRoot(const char *orsaRoot) {
    if (orsaRoot && !*orsaRoot) msgReport(&qxeccMsgEmptyOption, "--orsa-root");
    if (!orsaRoot || !*orsaRoot) {
        installRoot = stdCopyString("/");
    } else {
        Bool endsInSlash = orsaRoot[strlen(orsaRoot) - 1] == '/';
        installRoot = concatStrings(orsaRoot, endsInSlash ? "" : "/");
    }
    deviceCompiler = concatStrings(installRoot, "opt/halvoren/orsa/tools/qxe-clang");
}

// Only the size is checked here; the blob is read by the processor.
void checkProcAttrFile(const char *path) {
    FILE *file = fopen(path, "rb");
    if (!file) msgReport(&qxeccMsgCannotReadFile, path);
    long size = -1;
    if (fseek(file, 0, SEEK_END) == 0) size = ftell(file);
    if (size < 0) {
        fclose(file);
        msgReport(&qxeccMsgCannotReadFile, path);
    }
    if (size == 0 || static_cast<uint64_t>(size) > maxProcAttrSize) msgReport(&qxeccMsgInvalidProcAttrFile, path);
    fclose(file);
}

void chooseProcAttrFile() {
    if (procAttrFile) {
        reportIncompatible(genLibs, "--qxe-proc-attr", "--gen-libs");
        reportIncompatible(compileOnly, "--qxe-proc-attr", "-c");
        reportIncompatible(raw, "--qxe-proc-attr", "--raw");
        reportIncompatible(hostless, "--qxe-proc-attr", "--hostless");
    } else if (!hostless && !genLibs && !compileOnly && !raw) {
        procAttrFile = concatStrings(installRoot, "opt/halvoren/tavlin/lib/qxe-default-process-attributes.bin");
    } else {
        return;
    }
    checkProcAttrFile(procAttrFile);
}

// The names that the processor puts into generated C must pass its rule
// (targetFileNames); the driver asks it here, so that such a name stops the
// run before any command rather than after every device compile.
// makeIdentifier is applied where the processor applies it: to a source's
// stem (the object stub's array prefix) and to the library name, not to the
// application name.
//
// The identifier of a source also names its registration function (and its
// files in the temporary directory): two sources of one identifier would
// define it twice. data maps each identifier to the first word that made it.
void checkSourceName(Pointer item, Pointer data) {
    const char *word = static_cast<const char *>(item);
    if (inputTargetOf(word) != CSourceTarget) return;
    char *stem = getFileStem(word);
    char *prefix = makeIdentifier(stem);
    stdMap firstWords = static_cast<stdMap>(data);
    if (!isCIdentifierPart(prefix)) {
        msgReport(&qxeccMsgInputNameNotIdentifier, word, stem);
    } else if (const char *first = static_cast<const char *>(mapLookup(firstWords, prefix))) {
        msgReport(&qxeccMsgSharedIdentifier, first, word, prefix);
    } else {
        mapDefine(firstWords, prefix, const_cast<char *>(word));
        prefix = Nil;   // the map's key now
    }
    memspFree(prefix);
    memspFree(stem);
}

void freeKey(Pointer key, Pointer) { memspFree(key); }

// elfpack takes the library directory of the meta stub through its list
// option -L, whose values the option library splits at ",", groups by '"'
// and "[ ]" and trims of blanks and tabs: a root that would change there
// reaches it as another path.
Bool survivesListValue(const char *path) {
    return strpbrk(path, "\",[]") == Nil && path[0] != ' ' && path[0] != '\t';
}

// What the processor will be given by name: the C names above and the
// installation root's library directory.
void checkNamesForProcessor() {
    // Raw, hostless and assembly builds make no stubs.
    if (raw || hostless || asmSourceMode) return;
    // In command-line order: inputFiles holds the words last first.
    stdList words = listReverse(listCopy(inputFiles));
    stdMap firstWords = mapCreate(stdStringHash, stdStringEqual, 16);
    listTraverse(words, checkSourceName, firstWords);
    mapTraverseKeys(firstWords, freeKey, Nil);
    mapDelete(firstWords);
    listDelete(words);
    Bool applicationLink = !compileOnly && !genLibs;
    if (applicationLink && appName && !isCIdentifier(appName)) {
        msgReport(&qxeccMsgOptionNameNotIdentifier, "--app-name", appName);
    }
    if (applicationLink && !survivesListValue(installRoot)) {
        char *directory = concatStrings(installRoot, "opt/halvoren/tavlin/lib/sg3");
        msgReport(&qxeccMsgPathNotListValue, "--orsa-root", directory);
        memspFree(directory);
    }
    if (genLibs && outputFile && *outputFile) {
        // Every name of the library is made from it.
        const char *base = libBaseName();
        char *library = makeIdentifier(base);
        if (!*base) {
            msgReport(&qxeccMsgLibraryNameMissing, "--output-file", outputFile);
        } else if (!isCIdentifierPart(library)) {
            msgReport(&qxeccMsgOptionNameNotIdentifier, "--output-file", base);
        }
        memspFree(library);
    }
}

// A device library of --gen-libs is a fat-binary container of per-target
// archives, which the host archiver cannot list.
Bool isDeviceLibrary(const char *path) {
    FILE *file = fopen(path, "rb");
    if (!file) return False;
    Bool container = elfIsFatBinary(file);
    fclose(file);
    return container;
}

void checkTargets(const char *asmOptionText) {
    targets = parseTargetList();
    uint64_t count = listSize(targets);
    // A list made only of commas names no target, and every mode needs one.
    if (mcpuText && *mcpuText && count == 0) msgReport(&qxeccMsgEmptyOption, "--mcpu");
    if (count > 1 && raw) msgReport(&qxeccMsgMultipleTargets, "-raw");
    if (count > 1 && hostless) msgReport(&qxeccMsgMultipleTargets, "-hostless");
    if (hostless && count == 1) {
        uint32_t id = *static_cast<uint32_t *>(targets->item);
        if (id != hostlessTargetSg3 && id != hostlessTargetMv8) msgReport(&qxeccMsgHostlessTargets);
    }
    if (count > 1 && asmSourceMode) msgReport(&qxeccMsgMultipleTargets, asmOptionText);
}

} // namespace

void checkInput(Pointer item, Pointer) {
    const char *word = static_cast<const char *>(item);
    if (!pathIsFile(word)) {
        msgReport(&qxeccMsgNoSuchFile, word);
        return;
    }
    uint32_t target = inputTargetOf(word);
    if (compileOnly) {
        if (target == CSourceTarget && asmSourceMode) msgReport(&qxeccMsgUnknownInput, word);
        if (target != CSourceTarget && target != ASMSourceTarget) {
            msgReport(&qxeccMsgLinkingInputUnused, word);
            return;
        }
    } else if (!(srcOutput && target == CSourceTarget)) {
        if (srcOutput) msgReport(&qxeccMsgInvalidSourceOutputInput, word);
        if (target == ArchiveTarget) {
            if (raw) {
                msgReport(&qxeccMsgInputUnusedInRawMode, word);
                return;
            }
            if (isDeviceLibrary(word)) {
                msgReport(&qxeccMsgDeviceLibraryInput, word);
                return;
            }
            uint64_t count = 0;
            char **members = listArchiveMembers(word, &count);
            for (uint64_t i = 0; i < count; ++i) memspFree(members[i]);
            memspFree(members);
            if (count == 0) {
                msgReport(&qxeccMsgArchiveWithoutMembers, word);
                return;
            }
            ++archiveInputCount;
        }
    }
    listPush(item, &inputFiles);
}

void checkInputIsNotOutput(Pointer input, Pointer) {
    if (pathSameFile(static_cast<const char *>(input), outputFile)) msgReport(&qxeccMsgInputIsOutput, input);
}

void reportUnrecognisedOption(Pointer word, Pointer) {
    msgReport(&qxeccMsgUnknownOption, word);
}

void addTargetByName(char *name, Pointer set) {
    uint32_t id = getTargetIdByName(name);
    // The generic target has no device toolchain: it is refused like a name
    // the catalogue does not know.
    if (id == 0xffff || id == 0) msgReport(&qxeccMsgUnknownTarget, name);
    stdSet ids = static_cast<stdSet>(set);
    if (setContains(ids, &id)) return;
    uint32_t *block = static_cast<uint32_t *>(allocOrFail(sizeof id));
    *block = id;
    setInsert(ids, block);
}

Bool isTargetIdGreater(Pointer a, Pointer b) {
    return *static_cast<uint32_t *>(a) > *static_cast<uint32_t *>(b);
}

stdList parseTargetList() {
    if (!mcpuText) return Nil;
    stdSet ids = setCreate(stdIntRefHash, stdIntRefEqual, 50);
    stdTokenize(mcpuText, ",", False, False, addTargetByName, ids, False, False);
    stdList list = setToList(ids);
    setDelete(ids);
    listSort(&list, isTargetIdGreater);
    return list;
}

void validateOptions(cmdoptTable table, const OptionWords *words) {
    const char *asmOption = words->asmOptionText;
    if (asmSourceMode && !compileOnly) msgReport(&qxeccMsgOptionOnlyWith, asmOption, "-c");
    listTraverse(words->positional, checkInput, Nil);
    if (!inputFiles) msgReport(&qxeccMsgNoInputFiles);
    if (outputFile) listTraverse(inputFiles, checkInputIsNotOutput, Nil);
    listTraverse(words->unknown, reportUnrecognisedOption, Nil);
    if (!raw && !hostless && !asmSourceMode) checkHostCompiler();
    checkRequiredText(mcpuText, "--mcpu");
    if (!compileOnly && !outputFile) msgReport(&qxeccMsgNoValue, "--output-file");
    if (outputFile && !*outputFile) msgReport(&qxeccMsgEmptyOption, "--output-file");
    chooseKeepDirectory(table, words);
    chooseInstallRoot(words->orsaRoot);

    reportIncompatible(dryRun && verbose, "--dryrun", "--verbose");
    reportIncompatible(raw && asmSourceMode, "--raw", asmOption);
    reportIncompatible(genLibs && shared, "--gen-libs", "--shared");
    reportIncompatible(genLibs && compileOnly, "--gen-libs", "-c");
    reportIncompatible(genLibs && raw, "--gen-libs", "--raw");
    reportIncompatible(hostless && raw, "--hostless", "--raw");
    reportIncompatible(hostless && shared, "--hostless", "--shared");

    Bool appNameChanged = appName && strcmp(appName, defaultAppName) != 0;
    reportUnused(raw && hostccOptions, "--hostcc-options");
    reportUnused(hostless && hostccOptions, "--hostcc-options");
    reportUnused(hostless && appNameChanged, "--app-name");
    reportUnused(raw && hostCompiler, "--hostcc");
    reportUnused(hostless && hostCompiler, "--hostcc");
    reportUnused(asmSourceMode && hostccOptions, "--hostcc-options");
    reportUnused(asmSourceMode && hostCompiler, "--hostcc");

    if (compileOnly && outputFile && listSize(inputFiles) > 1) msgReport(&qxeccMsgMultipleFiles, "-c", "-o");
    reportIncompatible(srcOutput && raw, "-raw", "-src-output");
    reportIncompatible(srcOutput && shared, "-shared", "-src-output");
    reportIncompatible(srcOutput && hostless, "-hostless", "-src-output");
    checkNamesForProcessor();

    checkTargets(asmOption);
    chooseProcAttrFile();
    // The native-binary path of the graph serves the hostless build.
    if (hostless) raw = True;
}
