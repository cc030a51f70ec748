// The actions that run the device compiler, llvm-link and the interface
// generator. Every literal below is part of the tools' command lines, blanks
// included: several tools and the transcripts of --dryrun rely on the exact
// text, double blanks where an appended output adds its own.
#include "qxeccActions.h"
#include "qxeccCommandFrame.h"
#include "qxeccConfig.h"
#include "qxeccOptions.h"
#include "qxeccShell.h"
#include "qxeccTemp.h"
#include "qxeccToolchain.h"

#include "stdAssert.h"
#include "stdMemSpace.h"
#include "targetFileNames.h"

namespace {

// Since addInput pushes each input onto the front of the list, the first input is the one the
// graph added last: the source word for interface generation, the linker script for a device link.
// Nil when the step has no inputs.
CompilationStep *firstInput(const CompilationStep *step) {
    return step->inputs ? static_cast<CompilationStep *>(listItem(listFirst(step->inputs))) : Nil;
}

// The tail of the same list from the second node on, so nothing is copied or freed; Nil when the
// step has no inputs.
stdList inputsAfterFirst(const CompilationStep *step) {
    return step->inputs ? listNext(listFirst(step->inputs)) : Nil;
}

// The device compiler and the target's words up to and including
// "-mcpu=<name> ".
void appendCompilerAndCpu(stdStringBuffer *command, const TargetCpu *cpu, const char *flags) {
    shellAppendPath(command, deviceCompiler);
    strbufAppend(command, " ");
    // The flags text is appended directly before "-mcpu=", so a non-empty flags text has to end in
    // a blank, or its last word fuses with "-mcpu=".
    strbufAppend(command, flags);
    strbufAppend(command, "-mcpu=");
    strbufAppend(command, cpu->cpuName);
    strbufAppend(command, " ");
}

// The opening words of every device compile and preprocessing: the target's
// flags, its "-mcpu=", the hostless word where the command takes it, and the
// user's --devicecc-options.
stdStringBuffer *startDeviceCompile(const CompilationStep *step, Bool takesHostless) {
    // takesHostless is True for the preprocess and the device compile, False for the stub
    // compiles, which never get "-zv-qxe-hostless".
    const TargetCpu *cpu = targetToolchainOf(step->targetId);
    stdStringBuffer *command = commandCreate();
    appendCompilerAndCpu(command, cpu, cpu->compileFlags);
    if (takesHostless && hostless) strbufAppend(command, "-zv-qxe-hostless ");
    // Each --devicecc-options value is written unquoted with a trailing blank, so one value may
    // add several words.
    listTraverse(deviceccOptions, appendWord, command);
    return command;
}

// "-isystem <R>opt/halvoren/orsa/include " when an orsa library is linked.
void appendOrsaInclude(stdStringBuffer *command) {
    // Either orsa linkage option adds the include; with neither, nothing is written.
    if (!linkQxeDeprecated && !linkOrsaQxe) return;
    strbufAppend(command, "-isystem ");
    appendPath(command, installRoot, "opt/halvoren/orsa/include");
    strbufAppend(command, " ");
}

// Every device command ends with "-o" and the step's output.
void runToOutput(stdStringBuffer *command, const CompilationStep *step) {
    // commandRun consumes the buffer, so no caller may touch it afterwards; control comes back
    // only when the tool succeeded or under --dryrun.
    strbufAppend(command, "-o ");
    shellAppendPath(command, step->output);
    commandRun(command);
}

// installRoot + relative as a word of the interface generator's split value.
void appendSplitValueRootPath(stdStringBuffer *command, const char *relative) {
    // Builds the path in a temporary string because appendSplitValuePath takes one path, then
    // frees it; the empty option makes the word the path alone.
    char *path = concatStrings(installRoot, relative);
    appendSplitValuePath(command, "", path);
    memspFree(path);
}

// The device link's objects: the application link's extraction step holds
// the names it will write as shell words already (appendJoinObjectName);
// every other input is one file name.
void appendLinkInput(Pointer item, Pointer buffer) {
    // Such an output holds several blank-separated words already in shell quoting, so it is copied
    // verbatim: appendStepOutput would turn it into one quoted word. A Nil item, an extraction
    // step without output and any other step go to appendStepOutput, which asserts on Nil and
    // writes only the blank when there is no output.
    CompilationStep *input = static_cast<CompilationStep *>(item);
    if (input != Nil && input->kind == ExtractDevObjStep && input->output != Nil) {
        stdStringBuffer *command = static_cast<stdStringBuffer *>(buffer);
        strbufAppend(command, input->output);
        strbufAppend(command, " ");
        return;
    }
    appendStepOutput(item, buffer);
}

} // namespace

void doPreprocess(CompilationStep *step) {
    stdStringBuffer *command = startDeviceCompile(step, True);
    listTraverse(includePaths, appendIncludeOption, command);
    strbufAppend(command, "-isystem ");
    appendPath(command, installRoot, "opt/halvoren/tavlin/include");
    strbufAppend(command, " ");
    appendOrsaInclude(command);
    if (verbose) strbufAppend(command, "-v ");
    if (hiddenOptionA || hiddenOptionB) strbufAppend(command, " -mxintrins ");
    strbufAppend(command, "-E ");
    CompilationStep *source = firstInput(step);
    // The source goes in double quotes through appendInDoubleQuotes rather than as a shell word: a
    // name a$b.c is written as "a\$b.c". With no first input, or none with an output, no source
    // word is written.
    if (source != Nil && source->output != Nil) {
        strbufAppend(command, "\"");
        appendInDoubleQuotes(command, source->output);
        strbufAppend(command, "\" ");
    }
    runToOutput(command, step);
}

void doInterfaceGeneration(CompilationStep *step) {
    // source is the original source input, added after the preprocess step; the words after the
    // program name are the remaining inputs' outputs, that is the preprocessed file.
    const TargetCpu *cpu = targetToolchainOf(step->targetId);
    CompilationStep *source = firstInput(step);
    stdASSERT(source != Nil && source->output != Nil, "NULL CompilationStep!");
    stdStringBuffer *command = commandCreate();
    appendPath(command, toolDir, "/weaver");
    strbufAppend(command, " ");
    listTraverse(inputsAfterFirst(step), appendStepOutput, command);

    // Everything from here to the closing quote is one double-quoted value carrying the same
    // options a device compile of this target gets.
    strbufAppend(command, "-devicecc-options=\"");
    strbufAppend(command, cpu->compileFlags);
    strbufAppend(command, "-mcpu=");
    strbufAppend(command, cpu->cpuName);
    strbufAppend(command, " ");
    // The generator splits this value into words as the shell would: each
    // path goes in as a quoted word of its own.
    listTraverse(deviceccOptions, appendWord, command);
    listTraverse(includePaths, appendSplitValueIncludeOption, command);
    strbufAppend(command, "-isystem ");
    appendSplitValueRootPath(command, "opt/halvoren/tavlin/include");
    strbufAppend(command, " ");
    if (linkQxeDeprecated || linkOrsaQxe) {
        strbufAppend(command, "-isystem ");
        appendSplitValueRootPath(command, "opt/halvoren/orsa/include");
        strbufAppend(command, " ");
    }
    // The resource directory's include directory, built in a temporary string and freed once
    // written.
    char *resourceInclude = concatStrings(resourceDir, "/include");
    strbufAppend(command, "-isystem ");
    appendSplitValuePath(command, "", resourceInclude);
    strbufAppend(command, " ");
    memspFree(resourceInclude);
    strbufAppend(command, "-Wno-unused-command-line-argument -Wno-pedantic ");
    if (hostless) strbufAppend(command, "-zv-qxe-hostless ");
    if (hiddenOptionA || hiddenOptionB) strbufAppend(command, " -mxintrins ");
    strbufAppend(command, "\"");

    // Hostless runs get -semantic-only and no output path; otherwise the output path is the
    // temporary directory with "/" added inside the quotes, e.g. "/tmp/q" gives
    // -output-path="/tmp/q/".
    if (hostless) {
        strbufAppend(command, " -semantic-only ");
    } else {
        strbufAppend(command, " -output-path=\"");
        appendInDoubleQuotes(command, tempDir);
        strbufAppend(command, "/\"");
    }
    strbufAppend(command, " -source-file \"");
    appendInDoubleQuotes(command, source->output);
    strbufAppend(command, "\"");
    // Mode 1 gives "warn", any other nonzero mode "error"; 0 adds nothing.
    if (threadExistenceMode != 0) {
        strbufAppend(command, " -report-qxe-thread-existence=");
        strbufAppend(command, threadExistenceMode == 1 ? "warn" : "error");
    }
    if (verbose) strbufAppend(command, " -verbose");
    if (softFloat) strbufAppend(command, " -enable-soft-float");
    // The hidden options' names come from hiddenOptionName, each written as " -" followed by the
    // name.
    if (hiddenOptionA) {
        strbufAppend(command, " -");
        strbufAppend(command, hiddenOptionName(1));
    }
    if (hiddenOptionB) {
        strbufAppend(command, " -");
        strbufAppend(command, hiddenOptionName(2));
    }
    strbufAppend(command, " --");
    commandRun(command);
}

void doDevStubCompile(CompilationStep *step) {
    const char *suffix = Nil;
    stdStringBuffer *command = startDeviceCompile(step, False);
    strbufAppend(command, "-Wno-pedantic ");
    // Serves two kinds: a source's device stub, which gets the user's includes, the tavlin include
    // and -flto, and the library's device stub, which gets none of these.
    if (step->kind == DevStubCompileStep) {
        strbufAppend(command, "-Wno-unused-parameter -Wno-unused-command-line-argument ");
        listTraverse(includePaths, appendIncludeOption, command);
        strbufAppend(command, "-isystem ");
        appendPath(command, installRoot, "opt/halvoren/tavlin/include");
        strbufAppend(command, " ");
        if (flto) strbufAppend(command, "-flto ");
        suffix = ".qxe.device.c";
    } else if (step->kind == LibDeviceCompileStep) {
        suffix = ".lib.device.c";
    } else {
        stdFAIL("Unexpected step kind at doDevStubCompile()");
    }
    if (verbose) strbufAppend(command, "-v ");
    strbufAppend(command, "-c ");
    // Each input's output is a stem, so the file compiled is tempPath(stem, suffix): an interface
    // generation output x gives the x.qxe.device.c the graph claimed for that source, and the
    // library stub step's output base gives base.lib.device.c.
    for (stdListNode *node = listFirst(step->inputs); node; node = listNext(node)) {
        const CompilationStep *input = static_cast<const CompilationStep *>(listItem(node));
        stdASSERT(input != Nil, "NULL CompilationStep!");
        char *name = tempPath(input->output, suffix);
        shellAppendPath(command, name);
        strbufAppend(command, " ");
        memspFree(name);
    }
    runToOutput(command, step);
}

void doDeviceCompile(CompilationStep *step) {
    stdStringBuffer *command = startDeviceCompile(step, True);
    strbufAppend(command, "-Wno-unused-command-line-argument -Wno-gnu-line-marker ");
    if (verbose) strbufAppend(command, "-v ");
    if (hiddenOptionA || hiddenOptionB) strbufAppend(command, "-mxintrins ");
    if (flto) strbufAppend(command, "-flto ");
    strbufAppend(command, "-c ");
    // Inputs are written in list order, each as a path word followed by a blank.
    listTraverse(step->inputs, appendStepOutput, command);
    runToOutput(command, step);
}

void doDeviceJoin(CompilationStep *step) {
    stdStringBuffer *command = commandCreate();
    // With -flto the objects are bitcode and the installation's llvm-link merges them with no cpu
    // word; otherwise the device compiler makes one relocatable object with -r and no standard
    // libraries.
    if (flto) {
        appendPath(command, installRoot, "opt/halvoren/orsa/tools/qxe_llvm/bin/llvm-link");
        strbufAppend(command, " ");
    } else {
        shellAppendPath(command, deviceCompiler);
        strbufAppend(command, " -r -nostdlib -mcpu=");
        strbufAppend(command, targetToolchainOf(step->targetId)->cpuName);
        strbufAppend(command, " ");
    }
    if (verbose) strbufAppend(command, "-v ");
    // The compiled object comes first and the stub object second, since the graph adds the stub
    // before the compile and each add goes to the front.
    listTraverse(step->inputs, appendStepOutput, command);
    runToOutput(command, step);
}

void doLinkerScriptPreprocess(CompilationStep *step) {
    const TargetCpu *cpu = targetToolchainOf(step->targetId);
    stdStringBuffer *command = commandCreate();
    shellAppendPath(command, deviceCompiler);
    strbufAppend(command, " ");
    if (verbose) strbufAppend(command, "-v ");
    // The script sees __QXE_HOSTED__ only outside hostless mode; -x c preprocesses it as C, and -P
    // leaves out line markers.
    if (!hostless) strbufAppend(command, "-D__QXE_HOSTED__ ");
    strbufAppend(command, "-x c -E -P ");
    // cpu->linkerScript is relative to the installation root; the graph gives the script step the
    // first target, so one script serves every target's link.
    appendPath(command, installRoot, cpu->linkerScript);
    strbufAppend(command, " ");
    runToOutput(command, step);
}

void doDeviceLink(CompilationStep *step) {
    const TargetCpu *cpu = targetToolchainOf(step->targetId);
    CompilationStep *script = firstInput(step);
    stdASSERT(script != Nil, "NULL CompilationStep!");
    stdStringBuffer *command = commandCreate();
    appendCompilerAndCpu(command, cpu, cpu->linkFlags);
    // -static only when neither library is dynamic; with the defaults (linkAlCpDynamic True) it is
    // not written.
    if (!linkAlDynamic && !linkAlCpDynamic) strbufAppend(command, "-static ");
    // Objects come first, then the script, the user's link options and the device libraries, so
    // the libraries resolve what the objects leave undefined.
    listTraverse(inputsAfterFirst(step), appendLinkInput, command);
    strbufAppend(command, "-T ");
    shellAppendPath(command, script->output);
    strbufAppend(command, " ");
    if (hostless) strbufAppend(command, "-Wl,--entry=__qxe_init ");
    listTraverse(devicelinkOptions, appendWord, command);
    if (deviceLibs) {
        if (hostless) {
            listTraverse(deviceLibs, appendWord, command);
        } else {
            strbufAppend(command, "-Wl,-whole-archive ");
            listTraverse(deviceLibs, appendWord, command);
            strbufAppend(command, "-Wl,-no-whole-archive ");
        }
    }
    appendRootPath(command, "-L", cpu->libDir);
    // The group lets the target library and the tavlin libraries resolve one another in any order;
    // cpu->linkLib is written as given.
    strbufAppend(command, " -Wl,--start-group ");
    strbufAppend(command, cpu->linkLib);
    // Equal flags use plain -l for both libraries; otherwise the static one is named by its exact
    // archive file through -l:. With the defaults (False, True) this writes " -l:libtavlin-al.a
    // -ltavlin-al-cp ".
    if (linkAlDynamic == linkAlCpDynamic) {
        strbufAppend(command, " -ltavlin-al -ltavlin-al-cp ");
    } else if (linkAlCpDynamic) {
        strbufAppend(command, " -l:libtavlin-al.a -ltavlin-al-cp ");
    } else {
        strbufAppend(command, " -ltavlin-al -l:libtavlin-al-cp.a ");
    }
    strbufAppend(command, "-Wl,--end-group -ltavlin-libc ");
    if (verbose) strbufAppend(command, "-v ");
    runToOutput(command, step);
}
