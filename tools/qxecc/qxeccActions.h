// The actions of the step kinds: each builds and runs the command of one step
// of the graph, then checks its status. Several kinds share one action and
// look at the step's kind to choose their command.
//
// An action takes a step whose inputs have all been run and never frees the
// step or its inputs.
#pragma once

#include "qxeccSteps.h"

// Device toolchain.
void doPreprocess(CompilationStep *step);
void doInterfaceGeneration(CompilationStep *step);
void doDevStubCompile(CompilationStep *step);
void doDeviceCompile(CompilationStep *step);
void doDeviceJoin(CompilationStep *step);
void doLinkerScriptPreprocess(CompilationStep *step);
void doDeviceLink(CompilationStep *step);

// Host tools, packaging and the processor.
void doNothing(CompilationStep *step);
void doCopyHostObject(CompilationStep *step);
void doRemoveDeviceSection(CompilationStep *step);
// The files the removal of a device section writes besides the object: the
// linker script that discards the section (one for the run) and the object
// without the section, before it replaces the object. New strings.
char *discardScriptPath();
char *sectionlessObjectPath(const char *object);
void doArchiveExtract(CompilationStep *step);
void doFatBinaryExtract(CompilationStep *step);
void doFatBinaryCreate(CompilationStep *step);
void doHostRelink(CompilationStep *step);
void doConcatenate(CompilationStep *step);
void doHostArchive(CompilationStep *step);
void doDeviceArchive(CompilationStep *step);
void doCopyLibHostSource(CompilationStep *step);
void doHostStubCompile(CompilationStep *step);
void doEmitAsStub(CompilationStep *step);
void doIncludeExpansion(CompilationStep *step);
void doExtractDevObj(CompilationStep *step);
void doGenMetaStub(CompilationStep *step);
void doGenLibStubs(CompilationStep *step);
