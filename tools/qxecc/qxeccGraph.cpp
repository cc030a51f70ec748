#include "qxeccGraph.h"

#include "qxeccActions.h"
#include "qxeccConfig.h"
#include "qxeccMessages.h"
#include "qxeccProducts.h"
#include "qxeccQuery.h"
#include "qxeccTemp.h"
#include "qxeccWrites.h"

#include "elfUtils.h"
#include "targetAttributes.h"
#include "targetCatalogue.h"
#include "targetFileNames.h"

#include "stdAssert.h"
#include "stdHash.h"
#include "stdMemSpace.h"
#include "stdPath.h"
#include "stdProcess.h"
#include "stdText.h"

#include <cstdio>
#include <cstring>

namespace {

// What the builder keeps while it walks the input words.
struct GraphBuilder {
    CompilationStep **entrySteps;
    const char **entryWords;   // the input word each entry comes from
    uint64_t entryCount;
    uint64_t entryRoom;
    stdList expandedSources;   // ObjectStubExpandSteps, first word first
    CompilationStep *stubGenStep;

    const char *word;          // the word whose steps are being made
    ProductGroup *library;     // the products of --gen-libs, which belong together
};

GraphBuilder builder;

uint32_t firstTarget() {
    stdASSERT(targets, "Empty targets: Unreachable");
    return *static_cast<uint32_t *>(targets->item);
}

// Two steps writing one file would silently lose one of them, and no step
// may write over an input of the run (qxeccWrites).
void claimFile(const char *path) { writesClaim(path, builder.word); }

// A file a tool writes beside its named output.
void claimExtraFile(char *path) {
    claimFile(path);
    memspFree(path);
}

CompilationStep *makeStep(uint32_t stage, uint32_t kind, char *output) {
    CompilationStep *step = newCompilationStep(stage, kind);
    step->output = output;
    return step;
}

// Makes a step whose output is a file of its own.
CompilationStep *makeWritingStep(uint32_t stage, uint32_t kind, char *output) {
    CompilationStep *step = makeStep(stage, kind, output);
    claimFile(output);
    return step;
}

// The file at path is a final product of the step, alone or in the
// library's group; what is there already must suit the step (qxeccWrites).
void addProductAt(const CompilationStep *step, const char *path) {
    writesCheckProduct(step, path);
    productAdd(step, path, builder.library ? builder.library : productNewGroup());
}

void addProduct(const CompilationStep *step) { addProductAt(step, step->output); }

void addInput(CompilationStep *step, CompilationStep *input) {
    listPush(input, &step->inputs);
}

// Adds the entries so that they end up in command-line order.
void addEntries(CompilationStep *step) {
    for (uint64_t i = 0; i < builder.entryCount; ++i) addInput(step, builder.entrySteps[i]);
}

// Pushes the expanded sources, so that they end up last word first.
void addExpandedSources(CompilationStep *step) {
    for (stdListNode *node = builder.expandedSources; node; node = node->next) {
        addInput(step, static_cast<CompilationStep *>(node->item));
    }
}

// Room for count more entries.
void reserveEntries(uint64_t count) {
    uint64_t room = builder.entryRoom;
    while (room - builder.entryCount < count) room *= 2;
    if (room == builder.entryRoom) return;
    builder.entrySteps = static_cast<CompilationStep **>(memspRealloc(builder.entrySteps, room * sizeof(CompilationStep *)));
    builder.entryWords = static_cast<const char **>(memspRealloc(builder.entryWords, room * sizeof(const char *)));
    if (!builder.entrySteps || !builder.entryWords) msgOutOfMemory();
    builder.entryRoom = room;
}

void setEntry(uint64_t index, CompilationStep *step) {
    builder.entrySteps[index] = step;
    builder.entryWords[index] = builder.word;
}

void addEntry(CompilationStep *step) {
    reserveEntries(1);
    setEntry(builder.entryCount++, step);
}

CompilationStep *makeInputStep(uint32_t stage, const char *word) {
    CompilationStep *step = makeStep(stage, InputStep, stdCopyString(word));
    step->done = True;
    return step;
}

// A name in the temporary directory made of a base, a target's short name
// and a suffix: x.sg3 + ".i" and the like.
char *targetTempPath(const char *base, uint32_t targetId, const char *suffix) {
    char *dotted = concatStrings(".", getTargetShortName(static_cast<TargetId>(targetId)));
    char *name = concatStrings(base, dotted);
    char *path = tempPath(name, suffix);
    memspFree(name);
    memspFree(dotted);
    return path;
}

// A member name must name a file of the temporary directory itself, or "ar x"
// and the steps after it would disagree on where it lies.
Bool isPlainMemberName(const char *name) {
    return *name && strchr(name, '/') == Nil && strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

void addArchive(const char *word) {
    uint64_t count = 0;
    char **members = listArchiveMembers(word, &count);
    if (count == 0) return;
    CompilationStep *input = makeInputStep(ArchiveTarget, word);
    char *cwd = pathIsAbsolute(word) ? Nil : stdGetCwd();
    CompilationStep *extract = makeStep(ArchiveTarget, ArchiveExtractStep, cwd ? pathCompose(cwd, word, Nil) : stdCopyString(word));
    memspFree(cwd);
    addInput(extract, input);
    // Members go into the entry array last first, so that consumers, which
    // push the entries, list them in "ar t" order.
    reserveEntries(count);
    Bool plain = True;
    for (uint64_t i = 0; i < count; ++i) {
        plain = plain && isPlainMemberName(members[i]);
        // Logged once the extraction has written it (doNothing).
        CompilationStep *member = makeWritingStep(QXEObjectTarget, InputStep, tempPath(members[i], Nil));
        addInput(member, extract);
        setEntry(builder.entryCount + count - 1 - i, member);
        memspFree(members[i]);
    }
    builder.entryCount += count;
    memspFree(members);
    if (!plain) msgReport(&qxeccMsgCannotListArchive, word);
}

// The device object of raw mode and of assembly sources: the product of -c,
// else an intermediate.
char *nativeObjectName(const char *name) {
    if (!compileOnly) return tempPath(name, ".o");
    return outputFile ? stdCopyString(outputFile) : concatStrings(name, ".o");
}

void addSource(const char *word, uint32_t stage) {
    CompilationStep *input = makeInputStep(stage, word);
    char *stem = getFileStem(word);
    builder.stubGenStep = Nil;
    if (raw || asmSourceMode) {
        CompilationStep *object = buildTargetChain(input, firstTarget(), stem, stage, &builder.stubGenStep);
        if (compileOnly) addProduct(object);
        addEntry(object);
        memspFree(stem);
        return;
    }
    CompilationStep *fat = makeWritingStep(stage, FatObjectStep, tempPath(stem, ".fatobj.o"));
    CompilationStep *stub = makeWritingStep(stage, ObjectStubStep, tempPath(stem, ".stub.inc"));
    addInput(stub, fat);
    for (stdListNode *node = targets; node; node = node->next) {
        uint32_t id = *static_cast<uint32_t *>(node->item);
        char *dotted = concatStrings(".", getTargetShortName(static_cast<TargetId>(id)));
        char *name = concatStrings(stem, dotted);
        addInput(fat, buildTargetChain(input, id, name, stage, &builder.stubGenStep));
        memspFree(name);
        memspFree(dotted);
    }
    // The interface generator writes these for every target of the source,
    // one run after the other; the steps that read them follow each run.
    claimExtraFile(tempPath(stem, ".qxe.host.c"));
    claimExtraFile(tempPath(stem, ".qxe.device.c"));

    uint32_t hostStage = stage;
    if (srcOutput) {
        char *expandedName;
        if (compileOnly) {
            expandedName = outputFile ? stdCopyString(outputFile) : concatStrings(stem, ".qxe.c");
        } else {
            expandedName = genLibs ? concatStrings(stem, ".qxe.c") : tempPath(stem, ".qxe.c");
        }
        CompilationStep *expand = makeWritingStep(QXEObjectTarget, ObjectStubExpandStep, expandedName);
        if (compileOnly || genLibs) addProduct(expand);
        if (!compileOnly) stdASSERT(builder.stubGenStep, "NULL stubGenStep");
        addInput(expand, builder.stubGenStep);
        addInput(expand, stub);
        if (compileOnly) {
            addEntry(expand);
            memspFree(stem);
            return;
        }
        listPush(expand, &builder.expandedSources);
        hostStage = QXEObjectTarget;
    }
    char *hostName;
    if (compileOnly) {
        hostName = outputFile ? stdCopyString(outputFile) : concatStrings(stem, ".qxe.o");
    } else {
        hostName = tempPath(stem, ".qxe.o");
    }
    CompilationStep *host = makeWritingStep(hostStage, HostStubCompileStep, hostName);
    if (compileOnly) addProduct(host);
    addInput(host, builder.stubGenStep);
    addInput(host, stub);
    addEntry(host);
    memspFree(stem);
}

void addInputWord(Pointer item, Pointer) {
    const char *word = static_cast<const char *>(item);
    stdASSERT(word, "Invalid input file name");
    builder.word = word;
    uint32_t stage = inputTargetOf(word);
    switch (stage) {
    case ArchiveTarget:
        addArchive(word);
        break;
    case QXEObjectTarget: {
        CompilationStep *object = makeInputStep(QXEObjectTarget, word);
        object->isObjectInput = True;
        addEntry(object);
        break;
    }
    case CSourceTarget:
    case ASMSourceTarget:
        addSource(word, stage);
        break;
    default:
        stdFAIL("unreachable");
    }
}

CompilationStep *linkerScriptStep(uint32_t stage) {
    CompilationStep *script = makeWritingStep(stage, LinkerScriptStep, tempPath("qxe_linker", ".qxe.ld"));
    script->targetId = firstTarget();
    return script;
}

// Steps of the tails that belong to one entry claim their files for the
// entry's word.
void setEntryWord(uint64_t index) {
    builder.word = builder.entryWords[index];
}

char *entryStemPath(uint64_t index, const char *suffix) {
    char *stem = getFileStem(builder.entrySteps[index]->output);
    char *path = tempPath(stem, suffix);
    memspFree(stem);
    return path;
}

// The host object of an entry without its device section: a user's object
// is copied first, since it is not ours to change.
CompilationStep *removeDeviceSectionStep(uint64_t index) {
    setEntryWord(index);
    CompilationStep *from = builder.entrySteps[index];
    if (from->isObjectInput) {
        CompilationStep *copy = makeWritingStep(LibraryTarget, CopyHostObjectStep, entryStemPath(index, ".qxe.host.o"));
        addInput(copy, from);
        from = copy;
    }
    CompilationStep *strip = makeStep(LibraryTarget, RemoveDeviceSectionStep, from->output);
    claimExtraFile(sectionlessObjectPath(from->output));
    addInput(strip, from);
    return strip;
}

// Pushes the R steps of the entries, so that they end up in entry order.
void addRemoveDeviceSectionSteps(CompilationStep *step) {
    // Every removal writes the same script.
    builder.word = outputFile;
    claimExtraFile(discardScriptPath());
    for (uint64_t i = 0; i < builder.entryCount; ++i) addInput(step, removeDeviceSectionStep(i));
}

CompilationStep *compileOnlyTail() {
    CompilationStep *root = makeStep(finalTarget, InputStep, Nil);
    addEntries(root);
    return root;
}

CompilationStep *rawLinkTail() {
    builder.word = outputFile;
    CompilationStep *script = linkerScriptStep(NativeExecutableTarget);
    CompilationStep *root = makeWritingStep(NativeExecutableTarget, DeviceLinkStep, stdCopyString(outputFile));
    root->targetId = firstTarget();
    addProduct(root);
    addEntries(root);
    addInput(root, script);
    return root;
}

CompilationStep *applicationLinkTail() {
    CompilationStep *extract = makeStep(LibraryTarget, ExtractDevObjStep, Nil);
    addEntries(extract);
    // The processor writes one device object per entry, named by its stem.
    for (uint64_t i = 0; i < builder.entryCount; ++i) {
        setEntryWord(i);
        claimExtraFile(entryStemPath(i, ".qxe.join.o"));
    }
    builder.word = outputFile;
    CompilationStep *script = linkerScriptStep(LibraryTarget);
    CompilationStep *fatBinary = makeWritingStep(LibraryTarget, FatBinaryStep, tempPath("device_exec", ".fatbin"));
    for (stdListNode *node = targets; node; node = node->next) {
        uint32_t id = *static_cast<uint32_t *>(node->item);
        CompilationStep *link = makeWritingStep(LibraryTarget, DeviceLinkStep, targetTempPath("device_exec", id, Nil));
        link->targetId = id;
        addInput(link, extract);
        addInput(link, script);
        addInput(fatBinary, link);
    }
    CompilationStep *execStub = makeWritingStep(LibraryTarget, ExecStubStep, tempPath("device_exec", ".stub.inc"));
    addInput(execStub, fatBinary);
    CompilationStep *metaStub = makeWritingStep(LibraryTarget, MetaStubStep, tempPath(appName, ".meta.c"));
    addEntries(metaStub);

    if (srcOutput) {
        CompilationStep *concat = makeWritingStep(LibraryTarget, ConcatSourcesStep, tempPath(appName, ".app.c"));
        addInput(concat, metaStub);
        addExpandedSources(concat);
        CompilationStep *root = makeWritingStep(LibraryTarget, ExecStubExpandStep, stdCopyString(outputFile));
        addProduct(root);
        addInput(root, concat);
        addInput(root, execStub);
        return root;
    }
    CompilationStep *metaObject = makeWritingStep(LibraryTarget, MetaCompileStep, tempPath(appName, ".meta.o"));
    addInput(metaObject, metaStub);
    addInput(metaObject, execStub);
    CompilationStep *relink = makeWritingStep(LibraryTarget, HostRelinkStep, tempPath("hostStubs", ".o"));
    addRemoveDeviceSectionSteps(relink);
    addInput(relink, metaObject);
    builder.word = outputFile;
    CompilationStep *root = makeWritingStep(NativeObjectTarget, HostArchiveStep, stdCopyString(outputFile));
    addProduct(root);
    addInput(root, relink);
    return root;
}

CompilationStep *hostlessLibraryTail() {
    builder.word = outputFile;
    CompilationStep *root = makeWritingStep(LibraryTarget, DeviceArchiveStep, stdCopyString(outputFile));
    root->targetId = firstTarget();
    addProduct(root);
    addEntries(root);
    return root;
}

// What a --gen-libs entry puts into the device archive of each target: the
// member of its fat binary, or, for a user object holding one plain device
// image, the image itself when it suits the single target.
Bool isPlainDeviceImage(const char *file) {
    FILE *f = fopen(file, "rb");
    if (!f) msgReport(&qxeccMsgCannotReadFile, file);
    Bool plain = elfIsElfFile(f) && !elfHasFatBinarySection(f);
    if (plain) {
        if (listSize(targets) > 1) msgReport(&qxeccMsgCannotBuildFatLibrary, file);
        Elf64_Shdr section;
        Bool found = False;
        elfFindSection(&section, f, 0, ".qxe_obj", &found);
        if (!found) msgReport(&qxeccMsgNoDeviceCode, file);
        TargetId target = static_cast<TargetId>(firstTarget());
        TargetId imageTarget = elfGetTargetId(f, section.sh_offset);
        if (!isTargetCompatible(target, imageTarget)) {
            msgReport(&qxeccMsgInvalidInputForTarget, getTargetName(target), file, getTargetName(imageTarget));
        }
    }
    fclose(f);
    return plain;
}

CompilationStep *libraryTail() {
    const char *base = libBaseName();
    builder.word = outputFile;
    CompilationStep *root = makeStep(LibraryTarget, InputStep, Nil);
    CompilationStep *genStubs = makeStep(LibraryTarget, GenLibStubsStep, stdCopyString(base));
    addEntries(genStubs);
    claimExtraFile(tempPath(base, ".lib.host.c"));
    claimExtraFile(tempPath(base, ".lib.device.c"));
    CompilationStep *hostArchive = makeStep(LibraryTarget, HostArchiveStep, concatStrings(outputFile, "_host.a"));
    if (srcOutput) {
        // The host source takes the host archive's place: that is not
        // written.
        CompilationStep *copy = makeStep(LibraryTarget, CopyLibHostSourceStep, Nil);
        char *copyName = concatStrings(base, ".qxe.c");
        addProductAt(copy, copyName);
        claimExtraFile(copyName);
        addExpandedSources(copy);
        addInput(copy, genStubs);
        addInput(hostArchive, copy);
    } else {
        claimFile(hostArchive->output);
        addProduct(hostArchive);
        CompilationStep *compile = makeWritingStep(LibraryTarget, LibHostCompileStep, tempPath(base, ".lib.host.o"));
        addInput(compile, genStubs);
        addInput(hostArchive, compile);
    }
    addRemoveDeviceSectionSteps(hostArchive);

    builder.word = outputFile;
    CompilationStep *fatArchive = makeWritingStep(LibraryTarget, FatArchiveStep, concatStrings(outputFile, "_device.a"));
    addProduct(fatArchive);
    uint64_t count = builder.entryCount;
    CompilationStep **extracts = static_cast<CompilationStep **>(allocOrFail((count ? count : 1) * sizeof(CompilationStep *)));
    Bool *plainImages = static_cast<Bool *>(allocOrFail(count ? count : 1));
    for (uint64_t i = 0; i < count; ++i) {
        setEntryWord(i);
        CompilationStep *entry = builder.entrySteps[i];
        extracts[i] = makeWritingStep(LibraryTarget, ExtractDevObjStep, entryStemPath(i, ".qxe.join.o"));
        addInput(extracts[i], entry);
        plainImages[i] = entry->isObjectInput && isPlainDeviceImage(entry->output);
        if (plainImages[i]) extracts[i]->targetId = firstTarget();
    }
    char *archiveBase = concatStrings(base, "_device");
    char *libDeviceObject = tempPath(base, ".lib.device.o");
    claimFile(libDeviceObject);
    for (stdListNode *node = targets; node; node = node->next) {
        uint32_t id = *static_cast<uint32_t *>(node->item);
        builder.word = outputFile;
        CompilationStep *archive = makeWritingStep(LibraryTarget, DeviceArchiveStep, targetTempPath(archiveBase, id, ".a"));
        archive->targetId = id;
        // Every target's stub object is compiled to the same name; each is
        // archived before the next is compiled.
        CompilationStep *libDevice = makeStep(LibraryTarget, LibDeviceCompileStep, stdCopyString(libDeviceObject));
        libDevice->targetId = id;
        addInput(libDevice, genStubs);
        addInput(archive, libDevice);
        for (uint64_t i = 0; i < count; ++i) {
            if (plainImages[i]) {
                addInput(archive, extracts[i]);
                continue;
            }
            setEntryWord(i);
            char *stem = getFileStem(builder.entrySteps[i]->output);
            char *memberName = targetTempPath(stem, id, ".o");
            memspFree(stem);
            // A source's member takes the name of its own device object,
            // which its join step has read long before.
            Bool fromSource = builder.entrySteps[i]->kind == HostStubCompileStep;
            CompilationStep *member = fromSource ? makeStep(LibraryTarget, FatExtractStep, memberName)
                                                 : makeWritingStep(LibraryTarget, FatExtractStep, memberName);
            member->targetId = id;
            addInput(member, extracts[i]);
            addInput(archive, member);
        }
        addInput(fatArchive, archive);
    }
    memspFree(libDeviceObject);
    memspFree(archiveBase);
    memspFree(plainImages);
    memspFree(extracts);
    addInput(root, hostArchive);
    addInput(root, fatArchive);
    return root;
}

CompilationStep *modeTail() {
    if (compileOnly) return compileOnlyTail();
    if (genLibs) return hostless ? hostlessLibraryTail() : libraryTail();
    if (raw) return rawLinkTail();
    return applicationLinkTail();
}

} // namespace

CompilationStep *buildTargetChain(CompilationStep *input, uint32_t targetId, const char *name, uint32_t stage,
                                  CompilationStep **stubGenStep) {
    CompilationStep *preprocess = Nil;
    CompilationStep *compile = Nil;
    CompilationStep *interfaceGen = Nil;
    CompilationStep *last = Nil;
    for (uint32_t at = stage; at <= ArchiveTarget; at = nextTarget(at)) {
        switch (at) {
        case CSourceTarget:
            preprocess = makeWritingStep(at, PreprocessStep, tempPath(name, ".i"));
            addInput(preprocess, input);
            preprocess->targetId = targetId;
            break;
        case ASMSourceTarget:
            compile = makeWritingStep(at, DeviceCompileStep, nativeObjectName(name));
            addInput(compile, input);
            last = compile;
            break;
        case PreprocessedSourceTarget:
            compile = makeWritingStep(at, DeviceCompileStep, raw ? nativeObjectName(name) : tempPath(name, ".o"));
            addInput(compile, preprocess);
            last = compile;
            if (raw && !hostless) break;
            interfaceGen = makeStep(at, InterfaceGenStep, raw ? stdCopyString("") : stripTargetSuffix(name));
            interfaceGen->targetId = targetId;
            addInput(interfaceGen, preprocess);
            addInput(interfaceGen, input);
            // The semantic check of hostless mode comes before the compile.
            if (raw) addInput(compile, interfaceGen);
            break;
        case DeviceObjectTarget: {
            stdASSERT(!raw, "Unreachable");
            CompilationStep *devStub = makeWritingStep(at, DevStubCompileStep, tempPath(name, ".qxe.device.o"));
            devStub->targetId = targetId;
            addInput(devStub, interfaceGen);
            last = makeWritingStep(at, DeviceJoinStep, tempPath(name, ".qxe.join.o"));
            last->targetId = targetId;
            addInput(last, devStub);
            addInput(last, compile);
            *stubGenStep = interfaceGen;
            break;
        }
        default:
            stdFAIL("Should not ask");
        }
        if (compile) compile->targetId = targetId;
    }
    return last;
}

StepGraph buildStepGraph() {
    builder = GraphBuilder();
    builder.entryRoom = listSize(inputFiles) ? listSize(inputFiles) : 1;
    builder.entrySteps = static_cast<CompilationStep **>(allocOrFail(builder.entryRoom * sizeof(CompilationStep *)));
    builder.entryWords = static_cast<const char **>(allocOrFail(builder.entryRoom * sizeof(const char *)));
    writesBegin();
    if (genLibs) builder.library = productNewGroup();
    listTraverse(inputFiles, addInputWord, Nil);
    CompilationStep *root = modeTail();
    writesEnd();

    listDelete(builder.expandedSources);
    memspFree(builder.entryWords);
    StepGraph graph = {root, builder.entrySteps, builder.entryCount};
    builder = GraphBuilder();
    return graph;
}

void collectStepAllocations(CompilationStep *step, stdSet set) {
    if (setContains(set, step)) return;
    setInsert(set, step);
    if (step->output) setInsert(set, step->output);
    for (stdListNode *node = step->inputs; node; node = node->next) {
        collectStepAllocations(static_cast<CompilationStep *>(node->item), set);
    }
    // Nothing walks the graph after this, and the leak checker would count
    // the nodes once their step is gone.
    listDelete(step->inputs);
    step->inputs = Nil;
}

void freeStepAllocation(Pointer item, Pointer) {
    memspFree(item);
}

void freeStepGraph(StepGraph *graph) {
    productsForget();
    memspFree(graph->entrySteps);
    graph->entrySteps = Nil;
    graph->entryCount = 0;
    if (!graph->root) return;
    stdSet allocations = setCreate(stdPointerHash, stdPointerEqual, 50);
    collectStepAllocations(graph->root, allocations);
    setTraverse(allocations, freeStepAllocation, Nil);
    setDelete(allocations);
    graph->root = Nil;
}
