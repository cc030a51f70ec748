// The step graph of each mode, looked at directly: kinds, stages, outputs,
// targets and the order of every step's inputs; the post-order run over it;
// and, through the driver, the plans that would write one file twice.
#include "qxeccConfig.h"
#include "qxeccGraph.h"
#include "qxeccRun.h"

#include "stdList.h"
#include "stdMemSpace.h"
#include "stdSet.h"
#include "stdThreads.h"

#include "driverFixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Tests the step graph that buildStepGraph makes from the driver's global settings, and the run
// over it. Each step is shown as a "kind:output" string, so a test can check kinds, outputs, the
// order of inputs and, by pointer, which steps are shared. ModeGraph sets the globals for one
// mode, builds the graph and, when it goes, frees the graph and resets every global it set, so
// tests do not leak state into each other. The run tests give each step an action that only
// records it, then call runStepGraph. The last two tests go through DriverFixture with --dryrun
// and check the message and exit status for refused plans. kindTags is indexed by step->kind, so
// it needs one entry, in order, for every kind value.
const char *const kindTags[] = {"?",  "I",  "P",  "W",  "DS", "D",  "J",  "F",  "S",  "E",  "H",
                                "L",  "AX", "X",  "DL", "FB", "ES", "MS", "MO", "EE", "C",  "R",
                                "CS", "HR", "HA", "G",  "CL", "LH", "LD", "DA", "FX", "FA"};

// "kind:output", the output "-" when there is none.
std::string tag(const CompilationStep *step) {
    // The output pointer is printed as it stands, so two steps whose outputs have the same text
    // get equal tags; the tests compare step pointers when they must tell shared steps from
    // equal-looking ones.
    return std::string(kindTags[step->kind]) + ":" + (step->output ? step->output : "-");
}

// Keeps the list order of the inputs, so comparing these vectors checks order as well as contents;
// a step with no inputs gives an empty vector.
std::vector<std::string> inputsOf(const CompilationStep *step) {
    std::vector<std::string> tags;
    for (stdListNode *node = step->inputs; node; node = node->next) tags.push_back(tag(static_cast<CompilationStep *>(node->item)));
    return tags;
}

// The index counts from 0, in the same order that inputsOf shows.
CompilationStep *input(const CompilationStep *step, size_t index) {
    return static_cast<CompilationStep *>(listItemAt(step->inputs, index));
}

// Target ids, passed by address because the targets list holds pointers. The tests give mv8 before
// sg3 and still expect sg3's per-target steps first, so the graph is expected to order targets by
// these values, not by the order they are given in.
uint32_t sg3 = 2, mv8 = 3, mv9 = 4;

// The configuration of one mode (flags: blank-separated words among c, raw,
// hostless, gen-libs, src-output, asm), built into a graph; everything is
// put back when the object goes, the flags of the messages that building
// the graph reported (a product in no directory) among it.
class ModeGraph {
public:
    // Flags are matched as whole words. For example, "c raw" becomes " c raw ", which contains " c
    // " and " raw ", while "src-output" has no " c ", so it does not set compileOnly. "hostless"
    // also sets raw. finalTarget is then picked from the flags: a raw object for "c raw", a QXE
    // object for "c", a library for "gen-libs" and an application otherwise.
    ModeGraph(const std::string &flags, const std::string &output, std::vector<uint32_t *> ids,
              const std::vector<std::string> &words)
        : output_(output), words_(words), warningSeen_(stdThreadSelf()->warningSeen),
          errorSeen_(stdThreadSelf()->errorSeen) {
        std::string padded = " " + flags + " ";
        auto has = [&](const char *flag) { return padded.find(std::string(" ") + flag + " ") != std::string::npos; };
        compileOnly = has("c");
        raw = has("raw") || has("hostless");
        hostless = has("hostless");
        genLibs = has("gen-libs");
        srcOutput = has("src-output");
        asmSourceMode = has("asm");
        // outputFile points into the member string, so it stays valid while the object lives; an
        // empty output means no output file.
        outputFile = output_.empty() ? nullptr : &output_[0];
        appName = const_cast<char *>("__qxe_a_out");
        tempDir = const_cast<char *>("T");
        finalTarget = compileOnly ? (raw ? NativeObjectTarget : QXEObjectTarget) : genLibs ? LibraryTarget : ApplicationTarget;
        // listConcat adds each id at the end, so targets keeps the order of ids as given.
        for (uint32_t *id : ids) targets = listConcat(targets, listCons(id, nullptr));
        // The words are members, so the char pointers in inputFiles stay valid until the
        // destructor deletes the list.
        for (std::string &word : words_) listPush(&word[0], &inputFiles);
        // buildStepGraph takes no arguments and works from the globals, so it must come after
        // every one of them is set.
        graph_ = buildStepGraph();
    }
    ~ModeGraph() {
        // The graph is freed before the lists that fed it are deleted.
        freeStepGraph(&graph_);
        listDelete(targets);
        listDelete(inputFiles);
        // The next ModeGraph extends these heads with listConcat and listPush, so they must be
        // null again, not left pointing at deleted nodes.
        targets = inputFiles = nullptr;
        compileOnly = raw = hostless = genLibs = srcOutput = asmSourceMode = False;
        outputFile = appName = tempDir = nullptr;
        finalTarget = 0;
        // Building the graph can report messages, so the flags saved at construction are put back
        // and a later test does not see this one's warnings or errors.
        stdThreadSelf()->warningSeen = warningSeen_;
        stdThreadSelf()->errorSeen = errorSeen_;
    }
    // The root and every step reached from it belong to this object and go when it is destroyed.
    CompilationStep *root() const { return graph_.root; }

private:
    std::string output_;
    std::vector<std::string> words_;
    Bool warningSeen_;
    Bool errorSeen_;
    StepGraph graph_ = {};
};

TEST(QxeccGraph, CompileMakesOneChainPerSourceAndTarget) {
    // Two sources and two targets in compile-only mode: the root takes one host object per source,
    // in command-line order, and each source gets one chain per target.
    ModeGraph graph("c", "", {&mv8, &sg3}, {"a.c", "b.c"});
    CompilationStep *root = graph.root();
    EXPECT_EQ(tag(root), "I:-");
    EXPECT_FALSE(root->done);
    EXPECT_EQ(root->compilationTarget, QXEObjectTarget);
    EXPECT_EQ(inputsOf(root), (std::vector<std::string>{"H:a.qxe.o", "H:b.qxe.o"}));

    // The host step of a.c; its second input is the interface generator of the smallest id, sg3.
    CompilationStep *host = input(root, 0);
    EXPECT_EQ(host->compilationTarget, CSourceTarget);
    EXPECT_EQ(inputsOf(host), (std::vector<std::string>{"S:T/a.stub.inc", "W:a"}));
    // The interface generator of the smallest target id serves the host side.
    EXPECT_EQ(input(host, 1)->targetId, sg3);
    // The fat step is reached through the stub step, and its join inputs follow the id order, sg3
    // before mv8.
    CompilationStep *fat = input(input(host, 0), 0);
    EXPECT_EQ(inputsOf(fat), (std::vector<std::string>{"J:T/a.sg3.qxe.join.o", "J:T/a.mv8.qxe.join.o"}));

    struct Chain {
        size_t index;
        uint32_t id;
        std::string name;
    } chains[] = {{0, sg3, "a.sg3"}, {1, mv8, "a.mv8"}};
    CompilationStep *source = nullptr;
    for (const Chain &c : chains) {
        std::string T = "T/" + c.name;
        CompilationStep *join = input(fat, c.index);
        EXPECT_EQ(join->compilationTarget, DeviceObjectTarget);
        EXPECT_EQ(inputsOf(join), (std::vector<std::string>{"D:" + T + ".o", "DS:" + T + ".qxe.device.o"}));
        CompilationStep *compile = input(join, 0);
        CompilationStep *devStub = input(join, 1);
        EXPECT_EQ(inputsOf(compile), (std::vector<std::string>{"P:" + T + ".i"}));
        EXPECT_EQ(inputsOf(devStub), (std::vector<std::string>{"W:a"}));
        CompilationStep *interfaceGen = input(devStub, 0);
        // The interface generator's second input is the compile step's preprocess step itself, not
        // a copy, so one preprocess step feeds both.
        EXPECT_EQ(input(interfaceGen, 1), input(compile, 0));
        EXPECT_EQ(inputsOf(interfaceGen), (std::vector<std::string>{"I:a.c", "P:" + T + ".i"}));
        EXPECT_EQ(inputsOf(input(compile, 0)), (std::vector<std::string>{"I:a.c"}));
        for (CompilationStep *step : {join, compile, devStub, interfaceGen, input(compile, 0)}) {
            EXPECT_EQ(step->targetId, c.id) << tag(step);
        }
        // One input step per source, created visited.
        if (source) {
            EXPECT_EQ(input(interfaceGen, 0), source);
        }
        source = input(interfaceGen, 0);
        EXPECT_TRUE(source->done);
    }
}

// An archive of two members in a fresh directory that the test works in.
class ArchiveDir {
public:
    // The archive is made by a shell that changes directory on its own; the test process then
    // moves into the directory so that the relative word "lib.a" finds it.
    ArchiveDir() {
        std::string d = qxecctest::shellWord(dir_.path());
        EXPECT_EQ(qxetest::runCommand("cd " + d + " && echo 1 > m1.o && echo 2 > m2.o && ar cr lib.a m1.o m2.o").status, 0);
        // The old directory is saved so the destructor can return to it; getcwd returns null if
        // the path does not fit in old_.
        EXPECT_NE(getcwd(old_, sizeof old_), nullptr);
        EXPECT_EQ(chdir(dir_.path().c_str()), 0);
    }
    // The destructor body runs before dir_ is destroyed, so the process has left the directory
    // before the directory is removed.
    ~ArchiveDir() { EXPECT_EQ(chdir(old_), 0); }
    const std::string &path() const { return dir_.path(); }

private:
    qxetest::TempDir dir_;
    char old_[4096];
};

TEST(QxeccGraph, ApplicationLinkTakesTheEntriesInCommandLineOrder) {
    ArchiveDir archive;
    // A link of a source, an archive and an object: the entries keep their command-line order, and
    // the archive's members take its place.
    ModeGraph graph("", "app", {&mv8, &sg3}, {"a.c", "lib.a", "b.o"});
    CompilationStep *root = graph.root();
    EXPECT_EQ(tag(root), "HA:app");
    EXPECT_EQ(root->compilationTarget, NativeObjectTarget);
    CompilationStep *relink = input(root, 0);
    EXPECT_EQ(inputsOf(relink), (std::vector<std::string>{"MO:T/__qxe_a_out.meta.o", "R:T/a.qxe.o", "R:T/m1.o", "R:T/m2.o",
                                                           "R:T/b.qxe.host.o"}));
    // Only the user's object is copied before its device section goes; the
    // removal works on the very string of its input.
    for (size_t i = 1; i <= 4; ++i) EXPECT_EQ(input(relink, i)->output, input(input(relink, i), 0)->output);
    EXPECT_EQ(inputsOf(input(relink, 4)), (std::vector<std::string>{"C:T/b.qxe.host.o"}));
    EXPECT_EQ(inputsOf(input(input(relink, 4), 0)), (std::vector<std::string>{"I:b.o"}));
    // Only the b.o input step is flagged as an object input; the member steps below are not.
    EXPECT_TRUE(input(input(input(relink, 4), 0), 0)->isObjectInput);

    // The same four entries, in the same order, feed both the meta source and the device
    // extraction: a.c through its host object, the members as steps on their temporary copies, and
    // b.o as given.
    const std::vector<std::string> entries = {"H:T/a.qxe.o", "I:T/m1.o", "I:T/m2.o", "I:b.o"};
    CompilationStep *metaObject = input(relink, 0);
    EXPECT_EQ(inputsOf(metaObject), (std::vector<std::string>{"ES:T/device_exec.stub.inc", "MS:T/__qxe_a_out.meta.c"}));
    EXPECT_EQ(inputsOf(input(metaObject, 1)), entries);
    CompilationStep *fatBinary = input(input(metaObject, 0), 0);
    EXPECT_EQ(inputsOf(fatBinary), (std::vector<std::string>{"DL:T/device_exec.sg3", "DL:T/device_exec.mv8"}));
    CompilationStep *script = input(input(fatBinary, 0), 0);
    CompilationStep *extract = input(input(fatBinary, 0), 1);
    // Both per-target links share one script step and one extraction step, so those run once
    // however many targets there are.
    for (size_t i = 0; i < 2; ++i) {
        CompilationStep *link = input(fatBinary, i);
        EXPECT_EQ(link->targetId, i == 0 ? sg3 : mv8);
        EXPECT_EQ(input(link, 0), script);
        EXPECT_EQ(input(link, 1), extract);
    }
    EXPECT_EQ(tag(script), "L:T/qxe_linker.qxe.ld");
    // The script carries mv8, the first id in the targets list here, even though sg3's link comes
    // first.
    EXPECT_EQ(script->targetId, mv8);
    EXPECT_EQ(inputsOf(extract), entries);

    // Members lead to one extraction of the archive by its absolute name.
    CompilationStep *m1 = input(extract, 1);
    CompilationStep *m2 = input(extract, 2);
    EXPECT_FALSE(m1->done);
    EXPECT_FALSE(m1->isObjectInput);
    EXPECT_EQ(m1->compilationTarget, QXEObjectTarget);
    // Both members come from one extraction step, named by the absolute path of the current
    // directory that ArchiveDir set.
    EXPECT_EQ(input(m1, 0), input(m2, 0));
    EXPECT_EQ(inputsOf(m1), (std::vector<std::string>{"AX:" + archive.path() + "/lib.a"}));
    EXPECT_EQ(inputsOf(input(m1, 0)), (std::vector<std::string>{"I:lib.a"}));
    EXPECT_TRUE(input(input(m1, 0), 0)->done);
}

TEST(QxeccGraph, LibraryTails) {
    ArchiveDir archive;
    {
        // The output "out/b" gives the library name "b" for the stub generator and the per-library
        // objects, while the two archives take the full path with the _device.a and _host.a
        // endings.
        ModeGraph graph("gen-libs", "out/b", {&mv8, &sg3}, {"a.c", "lib.a"});
        CompilationStep *root = graph.root();
        EXPECT_EQ(tag(root), "I:-");
        EXPECT_EQ(inputsOf(root), (std::vector<std::string>{"FA:out/b_device.a", "HA:out/b_host.a"}));
        CompilationStep *hostArchive = input(root, 1);
        EXPECT_EQ(inputsOf(hostArchive),
                  (std::vector<std::string>{"R:T/a.qxe.o", "R:T/m1.o", "R:T/m2.o", "LH:T/b.lib.host.o"}));
        // The stub generator is reached through the host library object, the last input of the
        // host archive.
        CompilationStep *genStubs = input(input(hostArchive, 3), 0);
        EXPECT_EQ(tag(genStubs), "G:b");
        EXPECT_EQ(inputsOf(genStubs), (std::vector<std::string>{"H:T/a.qxe.o", "I:T/m1.o", "I:T/m2.o"}));
        CompilationStep *fatArchive = input(root, 0);
        EXPECT_EQ(inputsOf(fatArchive), (std::vector<std::string>{"DA:T/b_device.sg3.a", "DA:T/b_device.mv8.a"}));
        for (size_t t = 0; t < 2; ++t) {
            CompilationStep *archiveStep = input(fatArchive, t);
            std::string s = t == 0 ? "sg3" : "mv8";
            EXPECT_EQ(archiveStep->targetId, t == 0 ? sg3 : mv8);
            EXPECT_EQ(inputsOf(archiveStep), (std::vector<std::string>{"FX:T/a." + s + ".o", "FX:T/m1." + s + ".o",
                                                                       "FX:T/m2." + s + ".o", "LD:T/b.lib.device.o"}));
            EXPECT_EQ(input(archiveStep, 3)->targetId, archiveStep->targetId);
            // Each target's device library object comes from the same stub generator step as the
            // host side.
            EXPECT_EQ(input(input(archiveStep, 3), 0), genStubs);
            EXPECT_EQ(inputsOf(input(archiveStep, 0)), (std::vector<std::string>{"X:T/a.qxe.join.o"}));
            EXPECT_EQ(input(archiveStep, 0)->targetId, archiveStep->targetId);
        }
        // One extraction per entry, whatever the number of targets.
        EXPECT_EQ(input(input(input(fatArchive, 0), 1), 0), input(input(input(fatArchive, 1), 1), 0));
    }
    {
        // With src-output, the last host archive input has no output; it takes the stub generator
        // first and then the expanded sources, last word first.
        ModeGraph graph("gen-libs src-output", "b", {&sg3}, {"a.c", "c.c"});
        CompilationStep *hostArchive = input(graph.root(), 1);
        EXPECT_EQ(inputsOf(hostArchive), (std::vector<std::string>{"R:T/a.qxe.o", "R:T/c.qxe.o", "CL:-"}));
        CompilationStep *copy = input(hostArchive, 2);
        EXPECT_EQ(inputsOf(copy), (std::vector<std::string>{"G:b", "E:c.qxe.c", "E:a.qxe.c"}));
        CompilationStep *expand = input(copy, 2);
        EXPECT_EQ(expand->compilationTarget, QXEObjectTarget);
        EXPECT_EQ(inputsOf(expand), (std::vector<std::string>{"S:T/a.stub.inc", "W:a"}));
        EXPECT_EQ(input(input(hostArchive, 0), 0)->compilationTarget, QXEObjectTarget);
    }
    {
        // In hostless mode the root is the device archive itself, named exactly as given, and
        // archive members go in as the extracted files, with no per-target step between.
        ModeGraph graph("gen-libs hostless", "d.a", {&sg3}, {"a.c", "lib.a"});
        EXPECT_EQ(tag(graph.root()), "DA:d.a");
        EXPECT_EQ(graph.root()->targetId, sg3);
        EXPECT_EQ(inputsOf(graph.root()), (std::vector<std::string>{"D:T/a.o", "I:T/m1.o", "I:T/m2.o"}));
    }
}

TEST(QxeccGraph, SourceOutputLinkConcatenatesTheExpandedSourcesLastFirst) {
    ModeGraph graph("src-output", "app.c", {&sg3}, {"a.c", "b.c"});
    CompilationStep *root = graph.root();
    // The expanded sources are concatenated last word first, while the meta source takes the host
    // objects in command-line order.
    EXPECT_EQ(inputsOf(root), (std::vector<std::string>{"ES:T/device_exec.stub.inc", "CS:T/__qxe_a_out.app.c"}));
    EXPECT_EQ(inputsOf(input(root, 1)), (std::vector<std::string>{"E:T/b.qxe.c", "E:T/a.qxe.c", "MS:T/__qxe_a_out.meta.c"}));
    EXPECT_EQ(inputsOf(input(input(root, 1), 2)), (std::vector<std::string>{"H:T/a.qxe.o", "H:T/b.qxe.o"}));
}

// Each case gives the options, the output, the words, the expected root tag, the root's inputs,
// and the inputs of the root's first input.
TEST(QxeccGraph, RawAndHostlessChains) {
    struct Case {
        std::string options;
        std::string output;
        std::vector<std::string> words;
        std::string root;
        std::vector<std::string> rootInputs;
        std::vector<std::string> firstInputInputs;
    } cases[] = {
        {"c raw", "", {"a.c", "b.c"}, "I:-", {"D:a.o", "D:b.o"}, {"P:T/a.i"}},
        {"c raw", "x.o", {"a.c"}, "I:-", {"D:x.o"}, {"P:T/a.i"}},
        {"c hostless", "", {"a.c"}, "I:-", {"D:a.o"}, {"W:", "P:T/a.i"}},
        {"c asm", "", {"x.S"}, "I:-", {"D:x.S.o"}, {"I:x.S"}},
        {"raw", "app", {"a.c", "u.o"}, "DL:app", {"L:T/qxe_linker.qxe.ld", "D:T/a.o", "I:u.o"}, {}},
        {"hostless", "app", {"a.c"}, "DL:app", {"L:T/qxe_linker.qxe.ld", "D:T/a.o"}, {}},
    };
    for (const Case &c : cases) {
        ModeGraph graph(c.options, c.output, {&mv9}, c.words);
        EXPECT_EQ(tag(graph.root()), c.root) << c.options;
        EXPECT_EQ(inputsOf(graph.root()), c.rootInputs) << c.options;
        EXPECT_EQ(inputsOf(input(graph.root(), 0)), c.firstInputInputs) << c.options;
        // For a device link the linker script comes first, so the compile step is the second
        // input; otherwise it is the first.
        CompilationStep *compile = input(graph.root(), graph.root()->kind == DeviceLinkStep ? 1 : 0);
        EXPECT_EQ(compile->targetId, mv9) << c.options;
        EXPECT_EQ(compile->compilationTarget, c.options.find("asm") != std::string::npos ? ASMSourceTarget : PreprocessedSourceTarget)
            << c.options;
    }
}

// The run, with every action replaced by one that notes the step.
std::vector<std::string> ranSteps;

void noteStep(CompilationStep *step) {
    // Every input has run, or was there from the start.
    for (stdListNode *node = step->inputs; node; node = node->next) {
        EXPECT_TRUE(static_cast<CompilationStep *>(node->item)->done) << tag(step);
    }
    ranSteps.push_back(tag(step));
}

void replaceActions(CompilationStep *step, stdSet seen) {
    // Steps are shared, for example one extraction that several links read, so the set stops a
    // shared step and everything under it from being walked again for each parent.
    if (setContains(seen, step)) return;
    setInsert(seen, step);
    step->action = noteStep;
    for (stdListNode *node = step->inputs; node; node = node->next) replaceActions(static_cast<CompilationStep *>(node->item), seen);
}

std::vector<std::string> runNoting(CompilationStep *root) {
    // The set is used only for this walk and is deleted before the run starts.
    stdSet seen = setCreate(stdPointerHash, stdPointerEqual, 50);
    replaceActions(root, seen);
    setDelete(seen);
    ranSteps.clear();
    runStepGraph(root);
    return ranSteps;
}

TEST(QxeccGraph, RunIsPostOrderAndRunsEachStepOnce) {
    ArchiveDir archive;
    // Raw link of a source, an archive and an object, with one target.
    ModeGraph graph("raw", "app", {&sg3}, {"a.c", "lib.a", "u.o"});
    // Input steps created done, lib.a and u.o, never appear; the extracted members run after the
    // extraction and before the link, and the script runs before everything else because it is the
    // link's first input.
    EXPECT_EQ(runNoting(graph.root()),
              (std::vector<std::string>{"L:T/qxe_linker.qxe.ld", "P:T/a.i", "D:T/a.o", "AX:" + archive.path() + "/lib.a",
                                        "I:T/m1.o", "I:T/m2.o", "DL:app"}));
    EXPECT_TRUE(graph.root()->done);
    // A finished graph runs nothing again.
    EXPECT_EQ(runNoting(graph.root()), std::vector<std::string>{});
}

TEST(QxeccGraph, StepsAboveTheFinalTargetRunOnlyForARunningConsumer) {
    // root(a) <- high(b) <- low(c), and root(a) <- high2(d).
    auto make = [](uint32_t stage, const char *name) {
        // The stage given here is what the run compares with finalTarget; the kind is the same for
        // all four steps, so the tags differ only by output.
        CompilationStep *step = newCompilationStep(stage, InputStep);
        step->output = const_cast<char *>(name);
        return step;
    };
    struct Case {
        uint32_t rootStage;
        std::vector<std::string> ran;
    } cases[] = {
        // The root runs, so everything under it does.
        {QXEObjectTarget, {"I:c", "I:b", "I:d", "I:a"}},
        // Above the final target: only what lies at or below it.
        {ApplicationTarget, {"I:c"}},
    };
    for (const Case &c : cases) {
        CompilationStep *root = make(c.rootStage, "a");
        CompilationStep *high = make(ApplicationTarget, "b");
        CompilationStep *low = make(CSourceTarget, "c");
        CompilationStep *high2 = make(LibraryTarget, "d");
        listPush(low, &high->inputs);
        listPush(high2, &root->inputs);
        // high2 is pushed before high, yet the expected order runs b before d, so the test relies
        // on the later push coming first in the list.
        listPush(high, &root->inputs);
        // In the first case the root is at this stage, so it runs and takes everything below it
        // along, whatever their stages. In the second case the root, high and high2 are above it
        // and do not run; only low, at a lower stage, does.
        finalTarget = QXEObjectTarget;
        EXPECT_EQ(runNoting(root), c.ran) << c.rootStage;
        for (CompilationStep *step : {root, high, low, high2}) {
            // Every step ends up done, including those that did not run in the second case.
            EXPECT_TRUE(step->done);
            listDelete(step->inputs);
            step->output = nullptr;
            memspFree(step);
        }
    }
    // Puts the global back for later tests.
    finalTarget = 0;
}

// Plans that would write one file twice, or put an archive member outside
// the temporary directory, stop before any command runs. The words are taken
// last first, so the later word is named first.
TEST(QxeccGraph, FilesWrittenTwiceAreRefused) {
    // Each plan is refused before any command runs, with exit status 255 and the message shown.
    qxecctest::DriverFixture fixture;
    // p/x.c and q/x.c share the base name x. other.a holds an m1.o, twice.a holds m1.o two times
    // because "ar q" appends, odd.a and gen.a hold members named like files the plan writes
    // itself, and sublink is a second name for sub.
    ASSERT_EQ(qxetest::runCommand("cd " + qxecctest::shellWord(fixture.dir()) +
                                  " && mkdir p q && cp a.c p/x.c && cp a.c q/x.c && cp a.c x.c"
                                  " && cp x.o m1.o && cp x.o hostStubs.o && cp x.o a.qxe.o && ar cr other.a m1.o"
                                  " && ar cr odd.a hostStubs.o && ar cr gen.a a.qxe.o && ar q twice.a m1.o m1.o"
                                  " && rm m1.o hostStubs.o a.qxe.o && ln -s sub sublink")
                  .status,
              0);
    // A member called "..", which "ar t" lists as it is.
    const std::string data = "hello\n";
    // resize pads with spaces to the width, or cuts longer text, so each header field is exactly
    // as wide as the ar format needs.
    auto field = [](std::string text, size_t width) {
        text.resize(width, ' ');
        return text;
    };
    // The header fields are 16+12+6+6+8+10 bytes plus the two-byte end marker, 60 in all; the
    // names end in '/', and the 6-byte body is even, so no padding byte follows it.
    auto member = [&](const std::string &name) {
        return field(name, 16) + field("0", 12) + field("0", 6) + field("0", 6) + field("644", 8) +
               field(std::to_string(data.size()), 10) + "`\n" + data;
    };
    // After the archive signature come a member whose name is ".." and one named "ok.o".
    qxetest::writeFile(fixture.file("evil.a"), "!<arch>\n" + member("../") + member("ok.o/"));
    auto E = [](const std::string &text) { return "qxecc error   : " + text + "\n"; };
    struct Case {
        std::string words;
        std::string err;
    } cases[] = {
        {"-c p/x.c q/x.c", E("Input files 'p/x.c' and 'q/x.c' would both use the identifier 'x'")},
        {"-c --raw p/x.c q/x.c",
         "qxecc warning : Unused command line option '--hostcc'\n" + E("'p/x.c' and 'q/x.c' would both write the intermediate file 'x.i'")},
        {"-o app lib.a other.a", E("'lib.a' and 'other.a' would both write the intermediate file 'm1.o'")},
        {"-o app twice.a", E("'twice.a' and 'twice.a' would both write the intermediate file 'm1.o'")},
        {"-o app a.c odd.a", E("'odd.a' and 'app' would both write the intermediate file 'hostStubs.o'")},
        {"-o app a.c gen.a", E("'a.c' and 'gen.a' would both write the intermediate file 'a.qxe.o'")},
        {"-o app x.c x.o", E("'x.c' and 'x.o' would both write the intermediate file 'x.qxe.join.o'")},
        {"--gen-libs --src-output -o sub/b a.c b.c", E("'b.c' and 'sub/b' would both write 'b.qxe.c'")},
        // Two spellings of one file are one file.
        {"--keep -o hostStubs.o a.c", E("'hostStubs.o' and 'hostStubs.o' would both write 'hostStubs.o'")},
        {"--keep-dir=sub/ -o sub/hostStubs.o a.c",
         E("'sub/hostStubs.o' and 'sub/hostStubs.o' would both write 'sub/hostStubs.o'")},
        {"--keep-dir=sublink -o sub/hostStubs.o a.c",
         E("'sub/hostStubs.o' and 'sub/hostStubs.o' would both write 'sub/hostStubs.o'")},
        {"-o app a.c evil.a", E("Failed to extract member names from 'evil.a'")},
        // No library name to make the library's files from.
        {"--gen-libs -o sub/ a.c", E("Option '--output-file': the library name after the last '/' of 'sub/' is missing")},
    };
    for (const Case &c : cases) {
        // --dryrun stops the driver from running any command; the temporary directory in the
        // messages is normalised before they are compared.
        qxetest::ChildResult result = fixture.run("--dryrun --orsa-root=root --mcpu=zv-qxe-sg3 --hostcc=gcc " + c.words);
        EXPECT_EQ(qxecctest::normaliseTempDir(result.err), c.err) << c.words;
        EXPECT_EQ(result.status, 255) << c.words;
    }
}

// No run writes over one of its own inputs, however the plan names the
// file: products, intermediates, extracted members and files changed in
// place are compared with the inputs by device and inode before any command.
TEST(QxeccGraph, PlansThatWouldWriteOverAnInputAreRefused) {
    // Every plan here would write a file that is also one of its inputs, and is refused as fatal
    // with exit status 1.
    qxecctest::DriverFixture fixture;
    // lib_host.a and link.a are what the two gen-libs plans would write as the host archive,
    // link.a by way of a symlink; the other files take names that the plans give to intermediates.
    ASSERT_EQ(qxetest::runCommand("cd " + qxecctest::shellWord(fixture.dir()) +
                                  " && cp lib.a lib_host.a && cp a.c foo.qxe.c && cp x.o hostStubs.o"
                                  " && cp x.o qxe_discard.ld && cp x.o a.qxe.o.tmp"
                                  " && echo attributes > m1.o && mkdir out && cp lib.a out/mylib_host.a"
                                  " && ln -s out/mylib_host.a link.a")
                  .status,
              0);
    auto F = [](const std::string &text) { return "qxecc fatal   : " + text + "\n"; };
    struct Case {
        std::string words;
        std::string err;
    } cases[] = {
        {"--gen-libs -o ./lib a.c lib_host.a", F("Input file 'lib_host.a' is same as the output file")},
        {"--gen-libs -o out/mylib a.c link.a", F("Input file 'link.a' is same as the output file")},
        {"--gen-libs --src-output -o ./foo foo.qxe.c", F("Input file 'foo.qxe.c' is same as the output file")},
        {"--keep -o app.a a.c hostStubs.o", F("Input file 'hostStubs.o' is same as the intermediate file './hostStubs.o'")},
        {"--keep -o app.a a.c sub/../hostStubs.o",
         F("Input file 'sub/../hostStubs.o' is same as the intermediate file './hostStubs.o'")},
        // The removal of the device section writes its linker script, and
        // each object without the section before it replaces the object.
        {"--keep -o app.a a.c qxe_discard.ld", F("Input file 'qxe_discard.ld' is same as the intermediate file './qxe_discard.ld'")},
        {"--keep --gen-libs -o lib a.c a.qxe.o.tmp", F("Input file 'a.qxe.o.tmp' is same as the intermediate file './a.qxe.o.tmp'")},
        // "ar x" in the keep directory would write the member over the blob.
        {"--keep --qxe-proc-attr=m1.o -o app.a lib.a", F("Input file 'm1.o' is same as the intermediate file './m1.o'")},
    };
    // These messages are compared as they are, since the expected paths are relative, and
    // intermediates kept with --keep are named under "./".
    for (const Case &c : cases) {
        qxetest::ChildResult result = fixture.run("--dryrun --orsa-root=root --mcpu=zv-qxe-sg3 --hostcc=gcc " + c.words);
        EXPECT_EQ(result.err, c.err) << c.words;
        EXPECT_EQ(result.status, 1) << c.words;
    }
}

} // namespace
