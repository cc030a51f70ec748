// The actions of the steps that do not run the device compiler: the host
// compiler, cp, mv, cat, ar, the device archiver, the fat-binary tool and the
// processor elfpack. Every file name goes through the path words of
// qxeccShell, so names made of safe characters appear exactly as they are
// and any other name reaches its tool as one word, never as an option.
#include "qxeccActions.h"
#include "qxeccCommandFrame.h"
#include "qxeccConfig.h"
#include "qxeccMessages.h"
#include "qxeccShell.h"
#include "qxeccTemp.h"
#include "qxeccToolchain.h"

#include "arArchive.h"
#include "elfUtils.h"
#include "stdAssert.h"
#include "stdHash.h"
#include "stdList.h"
#include "stdMemSpace.h"
#include "stdPath.h"
#include "stdStringBuffer.h"
#include "targetCatalogue.h"
#include "targetFileNames.h"

#include <cinttypes>

namespace {

const char *const hostArchiver = "ar";
const char *const archiveFlags = "cr";
// The fat-binary tool and the processor live beside the driver.
const char *const fatBinaryToolPath = "/qxe-fatbin";
const char *const processorPath = "/elfpack";
// A relocatable link with this script drops the device section and keeps
// everything else.
const char *const discardScript = "SECTIONS { /DISCARD/ : { *(.qxe_obj) } }";
const char *const hostSourceSuffix = ".qxe.host.c";
const char *const libHostSourceSuffix = ".lib.host.c";

CompilationStep *firstInput(const CompilationStep *step) {
    return static_cast<CompilationStep *>(step->inputs->item);
}

// tempPath(output, suffix) and a blank, for each step.
void appendTempSources(stdStringBuffer *buffer, stdList steps, const char *suffix) {
    for (stdListNode *node = steps; node; node = node->next) {
        char *path = tempPath(static_cast<CompilationStep *>(node->item)->output, suffix);
        shellAppendPath(buffer, path);
        strbufAppend(buffer, " ");
        memspFree(path);
    }
}

// -D<macro>="\"<file name of path>\"" and a blank: after the shell it
// defines the macro as a C string literal naming the stub that the compiled
// source includes. An include line takes the name between its quotes as it
// is, without escapes, so the name itself is not changed.
void appendStubFileDefine(stdStringBuffer *buffer, const char *macro, const char *path) {
    char *file = Nil;
    pathSplitDirectory(path, Nil, &file);
    strbufPrintf(buffer, "-D%s=\"\\\"", macro);
    appendInDoubleQuotes(buffer, file);
    strbufAppend(buffer, "\\\"\" ");
    memspFree(file);
}

// The host compiler's words (a wrapper and its options may come first), each
// as one shell word; option processing made sure the value splits.
void appendHostCompiler(stdStringBuffer *buffer) {
    stdList words = Nil;
    const char *fault = shellSplitWords(hostCompiler, &words);
    stdASSERT(!fault && words, "Host compiler without words");
    for (stdListNode *node = words; node; node = node->next) {
        if (node != words) strbufAppend(buffer, " ");
        shellAppendWord(buffer, static_cast<const char *>(node->item));
    }
    listDeleteWithItems(words, Nil);
}

// Whether a word of the value, split as the shell splits it, starts with
// prefix. A value that does not split fails in the shell anyway.
Bool holdsWordStartingWith(const char *value, const char *prefix) {
    stdList words = Nil;
    Bool found = False;
    if (!shellSplitWords(value, &words)) {
        for (stdListNode *node = words; node && !found; node = node->next) {
            found = stdIsPrefix(prefix, static_cast<const char *>(node->item)) != Nil;
        }
    }
    listDeleteWithItems(words, Nil);
    return found;
}

// Whether a word of the host compiler (whose words may hold options) or,
// withOptions, of --hostcc-options starts with prefix.
Bool hostWordStartsWith(const char *prefix, Bool withOptions) {
    Bool found = holdsWordStartingWith(hostCompiler, prefix);
    for (stdListNode *node = withOptions ? hostccOptions : Nil; node && !found; node = node->next) {
        found = holdsWordStartingWith(static_cast<const char *>(node->item), prefix);
    }
    return found;
}

// The stubs must be object code whose sections hold what was generated: an
// object of link-time optimisation holds intermediate code and no device
// section, and an address sanitizer pads the stub's data with red zones and
// refers to it from data of its own, which the removal of the device section
// cannot leave behind; clang also puts the sanitizer's runtime into a
// relocatable link. A build whose host words ask for either compiles and
// links the stubs without it; the words come after the user's, so they win.
void appendPlainCodeOptions(stdStringBuffer *command, Bool withOptions) {
    if (hostWordStartsWith("-flto", withOptions)) strbufAppend(command, "-fno-lto ");
    if (hostWordStartsWith("-fsanitize=", withOptions)) strbufAppend(command, "-fno-sanitize=all ");
}

// The host compiler's relocatable link, up to its inputs.
void appendRelocatableLink(stdStringBuffer *command) {
    appendHostCompiler(command);
    strbufAppend(command, " -r -nostdlib ");
    if (verbose) strbufAppend(command, "-v ");
    appendPlainCodeOptions(command, False);
}

void copyFile(const char *source, const char *destination) {
    stdStringBuffer *command = commandCreate();
    strbufAppend(command, "cp ");
    if (verbose) strbufAppend(command, "-v ");
    shellAppendPath(command, source);
    strbufAppend(command, " ");
    shellAppendPath(command, destination);
    commandRun(command);
}

// List callback: one "--arch-member=" word naming the step's target and
// output, then a blank.
void appendArchMember(Pointer item, Pointer data) {
    auto *step = static_cast<CompilationStep *>(item);
    auto *buffer = static_cast<stdStringBuffer *>(data);
    stdASSERT(step, "NULL CompilationStep!");
    if (step->output) {
        stdStringBuffer *option = strbufCreate(64);
        strbufPrintf(option, "--arch-member=%s,", getTargetName(static_cast<TargetId>(step->targetId)));
        char *text = strbufFinish(option);
        shellAppendOptionPath(buffer, text, step->output);
        memspFree(text);
    }
    strbufAppend(buffer, " ");
}

stdStringBuffer *buildArchiveCommand(stdList inputs, const char *output, Bool isDeviceLibrary) {
    stdStringBuffer *command = commandCreate();
    if (shared) {
        stdASSERT(!isDeviceLibrary, "Cannot build a shared library for device");
        appendHostCompiler(command);
        strbufAppend(command, " -shared ");
        if (verbose) strbufAppend(command, "-v ");
        strbufAppend(command, "-o");
        strbufAppend(command, " ");
    } else {
        if (isDeviceLibrary) {
            appendPath(command, installRoot, "opt/halvoren/orsa/tools/qxe-ar");
        } else {
            strbufAppend(command, hostArchiver);
        }
        strbufAppend(command, " ");
        strbufAppend(command, archiveFlags);
        if (verbose) strbufAppend(command, "v ");
        strbufAppend(command, " ");
    }
    shellAppendPath(command, output);
    strbufAppend(command, " ");
    listTraverse(inputs, appendStepOutput, command);
    return command;
}

// Whether the file is not what the processor extracts a device object from,
// a 64-bit ELF file with a ".qxe_obj" section that holds something. A file
// that cannot be read is left to the processor to report.
Bool lacksDeviceObject(const char *path) {
    FILE *file = fopen(path, "rb");
    if (!file) return False;
    Elf64_Ehdr header;
    elfReadHeader(&header, file, 0);
    Bool holds = False;
    if (elfIsElfFile(file) && header.e_ident[EI_CLASS] == ELFCLASS64) {
        ElfSectionData section = elfReadSection(file, 0, ".qxe_obj");
        holds = section.image != Nil;
        memspFree(section.image);
    }
    fclose(file);
    return !holds;
}

// The processor would report an archive member without device code by its
// name in the temporary directory, which is gone once the run has ended:
// the driver reports it first, as the archive and member the user gave.
void requireDeviceObjectInMember(Pointer item, Pointer) {
    const CompilationStep *member = static_cast<const CompilationStep *>(item);
    if (member->kind != InputStep || member->isObjectInput || !member->inputs) return;
    const CompilationStep *extract = firstInput(member);
    if (extract->kind != ArchiveExtractStep || !lacksDeviceObject(member->output)) return;
    char *name = Nil;
    pathSplitDirectory(member->output, Nil, &name);
    char *shown = arMemberDisplayName(firstInput(extract)->output, name, Nil);
    msgReport(&qxeccMsgMemberNotQxeObject, shown);
}

void makeArchive(CompilationStep *step, Bool isDeviceLibrary) {
    // The archiver adds to an existing archive; old members must not survive.
    // Only a file or link goes: what else may be there is written in place.
    if (pathIsFileOrLink(step->output)) removeOutputFile(step->output, False);
    commandRun(buildArchiveCommand(step->inputs, step->output, isDeviceLibrary));
}

void appendOutputOption(stdStringBuffer *buffer, const char *output) {
    strbufAppend(buffer, "-o ");
    shellAppendPath(buffer, output);
}

// Ends the command with "-o" and the step's output and runs it.
void runWritingOutput(stdStringBuffer *command, CompilationStep *step) {
    appendOutputOption(command, step->output);
    commandRun(command);
}

// A command of a tool beside the driver: its path, then the words.
stdStringBuffer *driverToolCommand(const char *toolPath, const char *words) {
    stdStringBuffer *command = commandCreate();
    appendPath(command, toolDir, toolPath);
    strbufAppend(command, words);
    return command;
}

} // namespace

void doCopyHostObject(CompilationStep *step) {
    copyFile(firstInput(step)->output, step->output);
}

char *discardScriptPath() { return tempPath("qxe_discard", ".ld"); }

char *sectionlessObjectPath(const char *object) { return concatStrings(object, ".tmp"); }

// objcopy refuses to remove a section that other sections refer to, as the
// debug entries of the embedded device array do; a linker resolves such
// references into a section its script discards, as for any discarded
// section. The link cannot write over its own input, so the object it writes
// then replaces the input under the input's name, which an archive of the
// objects keeps as the member's name. The command writes the script itself,
// so that it does its whole job wherever it is run from a transcript.
void doRemoveDeviceSection(CompilationStep *step) {
    char *script = discardScriptPath();
    char *linked = sectionlessObjectPath(step->output);
    stdStringBuffer *command = commandCreate();
    strbufAppend(command, "printf '%s\\n' ");
    shellAppendWord(command, discardScript);
    strbufAppend(command, " > ");
    shellAppendPath(command, script);
    strbufAppend(command, " && ");
    appendRelocatableLink(command);
    strbufAppend(command, "-T ");
    shellAppendPath(command, script);
    strbufAppend(command, " ");
    listTraverse(step->inputs, appendStepOutput, command);
    appendOutputOption(command, linked);
    strbufAppend(command, " && mv ");
    shellAppendPath(command, linked);
    strbufAppend(command, " ");
    shellAppendPath(command, step->output);
    commandRun(command);
    memspFree(linked);
    memspFree(script);
}

void doArchiveExtract(CompilationStep *step) {
    stdStringBuffer *command = commandCreate();
    strbufAppend(command, "cd ");
    shellAppendPath(command, tempDir);
    strbufAppend(command, " && ar x ");
    shellAppendPath(command, step->output);
    commandRun(command);
}

void doFatBinaryExtract(CompilationStep *step) {
    stdASSERT(listSize(step->inputs) == 1, "Cannot extract from multiple fat binaries");
    stdStringBuffer *command = driverToolCommand(fatBinaryToolPath, " --extract ");
    strbufAppend(command, "--mcpu=");
    strbufAppend(command, getTargetName(static_cast<TargetId>(step->targetId)));
    strbufAppend(command, " ");
    listTraverse(step->inputs, appendStepOutput, command);
    runWritingOutput(command, step);
}

void doFatBinaryCreate(CompilationStep *step) {
    stdStringBuffer *command = driverToolCommand(fatBinaryToolPath, " --create ");
    listTraverse(step->inputs, appendArchMember, command);
    runWritingOutput(command, step);
}

void doHostRelink(CompilationStep *step) {
    stdStringBuffer *command = commandCreate();
    appendRelocatableLink(command);
    listTraverse(step->inputs, appendStepOutput, command);
    runWritingOutput(command, step);
}

void doConcatenate(CompilationStep *step) {
    stdStringBuffer *command = commandCreate();
    // No "-v" under --verbose: for cat it means showing non-printing
    // characters, which would rewrite every such byte of the sources.
    strbufAppend(command, "cat ");
    listTraverse(step->inputs, appendStepOutput, command);
    strbufAppend(command, "> ");
    shellAppendPath(command, step->output);
    commandRun(command);
}

void doHostArchive(CompilationStep *step) {
    if (srcOutput) return;
    makeArchive(step, False);
}

void doDeviceArchive(CompilationStep *step) { makeArchive(step, True); }

void doCopyLibHostSource(CompilationStep *step) {
    const char *library = firstInput(step)->output;
    char *source = tempPath(library, libHostSourceSuffix);
    char *copy = concatStrings(library, ".qxe.c");
    copyFile(source, copy);
    memspFree(copy);
    memspFree(source);
}

void doHostStubCompile(CompilationStep *step) {
    stdStringBuffer *command = commandCreate();
    appendHostCompiler(command);
    strbufAppend(command, " ");
    listTraverse(hostccOptions, appendWord, command);
    appendPlainCodeOptions(command, True);
    strbufAppend(command, "-Wno-attributes -Wno-pedantic ");
    listTraverse(includePaths, appendIncludeOption, command);
    appendRootPath(command, "-I", "opt/halvoren/tavlin/include");
    strbufAppend(command, " ");
    if (verbose) strbufAppend(command, "-v ");
    if (shared) strbufAppend(command, "-fPIC ");
    switch (step->kind) {
    case MetaCompileStep:
        strbufAppend(command, "-Wno-implicit-function-declaration ");
        strbufAppend(command, "-I ");
        shellAppendPath(command, tempDir);
        strbufAppend(command, " ");
        appendStubFileDefine(command, "__QXE_EXEC_STUB_FILE__", firstInput(step)->output);
        listTraverse(step->inputs->next, appendStepOutput, command);
        break;
    case LibHostCompileStep:
        strbufAppend(command, "-Wno-implicit-function-declaration ");
        appendTempSources(command, step->inputs, libHostSourceSuffix);
        break;
    case HostStubCompileStep:
        strbufAppend(command, "-Wno-unused-parameter ");
        strbufAppend(command, "-Wno-return-type ");
        strbufAppend(command, "-I ");
        shellAppendPath(command, tempDir);
        strbufAppend(command, " ");
        appendStubFileDefine(command, "__QXE_OBJ_STUB_FILE__", firstInput(step)->output);
        appendTempSources(command, step->inputs->next, hostSourceSuffix);
        break;
    default:
        stdFAIL("Unexpected step kind at doHostStubCompile()");
    }
    strbufAppend(command, "-c ");
    runWritingOutput(command, step);
}

void doEmitAsStub(CompilationStep *step) {
    stdStringBuffer *command = driverToolCommand(processorPath, " -emit-as-stub -array-prefix ");
    Bool application = step->kind == ExecStubStep;
    if (application) {
        shellAppendWord(command, appName);
        // Every value is passed whole, however many digits it has.
        if (sigSectionSize != 0) strbufPrintf(command, " --sig-section-size %" PRId64, sigSectionSize);
    } else {
        char *stem = getFileStem(step->output);
        char *prefix = makeIdentifier(stem);
        shellAppendWord(command, prefix);
        strbufAppend(command, " -embed-as-obj");
        memspFree(prefix);
        memspFree(stem);
    }
    strbufAppend(command, " ");
    listTraverse(step->inputs, appendStepOutput, command);
    if (application && procAttrFile) {
        strbufAppend(command, "--qxe-proc-attr ");
        shellAppendPath(command, procAttrFile);
        strbufAppend(command, " ");
    }
    runWritingOutput(command, step);
}

void doIncludeExpansion(CompilationStep *step) {
    stdStringBuffer *command = driverToolCommand(processorPath, " -expand-inc ");
    switch (step->kind) {
    case ObjectStubExpandStep:
        strbufAppend(command, "__QXE_OBJ_STUB_FILE__ ");
        strbufAppend(command, "-inc-file ");
        shellAppendPath(command, firstInput(step)->output);
        strbufAppend(command, " ");
        appendTempSources(command, step->inputs->next, hostSourceSuffix);
        break;
    case ExecStubExpandStep:
        strbufAppend(command, "__QXE_EXEC_STUB_FILE__ ");
        strbufAppend(command, "-inc-file ");
        shellAppendPath(command, firstInput(step)->output);
        strbufAppend(command, " ");
        listTraverse(step->inputs->next, appendStepOutput, command);
        break;
    default:
        stdFAIL("Unexpected step kind at doIncludeExpansion");
    }
    appendOutputOption(command, step->output);
    commandRun(command);
}

void doExtractDevObj(CompilationStep *step) {
    // A dry run has extracted no member to look at.
    if (!dryRun) listTraverse(step->inputs, requireDeviceObjectInMember, Nil);
    stdStringBuffer *command = driverToolCommand(processorPath, " -extract-dev-obj ");
    listTraverse(step->inputs, appendStepOutput, command);
    shellAppendOptionPath(command, "-out-dir=", tempDir);
    if (!step->output) {
        // The device link reads this text as its list of device objects; the
        // names are already shell words.
        stdStringBuffer *names = strbufCreate(128);
        listTraverse(step->inputs, appendJoinObjectName, names);
        step->output = strbufFinish(names);
    }
    commandRun(command);
}

void doGenMetaStub(CompilationStep *step) {
    const TargetCpu *reference = targetToolchainOf(2);
    stdStringBuffer *command = driverToolCommand(processorPath, " -gen-meta-stub -qxe-app-name ");
    shellAppendWord(command, appName);
    strbufAppend(command, " ");
    listTraverse(deviceLibs, appendWord, command);
    strbufAppend(command, " ");
    appendRootPath(command, "-L", reference->libDir);
    strbufPrintf(command, " %s ", reference->metaLib);
    listTraverse(step->inputs, appendStepOutput, command);
    runWritingOutput(command, step);
}

void doGenLibStubs(CompilationStep *step) {
    stdStringBuffer *command = driverToolCommand(processorPath, " -gen-lib-stubs ");
    listTraverse(step->inputs, appendStepOutput, command);
    strbufAppend(command, " ");
    shellAppendOptionPath(command, "-out-dir=", tempDir);
    strbufAppend(command, " -lib-name ");
    shellAppendWord(command, step->output);
    commandRun(command);
}
