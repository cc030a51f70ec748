// The device toolchain actions: their exact command lines under a dry run
// for the configurations that change them, file names that are not plain
// shell words, real runs against the stand-in tools, and broken invariants.
#include "qxeccActions.h"
#include "qxeccCommandFrame.h"
#include "qxeccConfig.h"
#include "qxeccOptions.h"
#include "qxeccToolchain.h"

#include "stdText.h"
#include "targetFileNames.h"

#include "testSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Wraps stdCopyString so that a std::string built in a test can go into the driver's char *
// globals and step outputs.
char *text(const std::string &value) {
    return stdCopyString(value.c_str());
}

// Builds a library-target step of the given kind; targetId 0 is used for steps that are never run
// and only feed another step.
CompilationStep *makeStep(uint32_t kind, uint32_t targetId, const char *output,
                          std::initializer_list<CompilationStep *> inputs = {}) {
    CompilationStep *step = newCompilationStep(LibraryTarget, kind);
    step->targetId = targetId;
    // A null output stays null. Any other output, even the empty string used by the hostless
    // interface generator, is passed through text.
    step->output = output ? text(output) : nullptr;
    std::vector<CompilationStep *> order(inputs);
    // Pushes the inputs from last to first. With a push at the head, {a, b} ends as the list a
    // then b, in the order written.
    for (auto it = order.rbegin(); it != order.rend(); ++it) listPush(*it, &step->inputs);
    return step;
}

stdList words(std::initializer_list<const char *> items) {
    stdList list = nullptr;
    std::vector<const char *> order(items);
    // The list holds the given C strings as char *, so every literal passed in must outlive the
    // list.
    for (auto it = order.rbegin(); it != order.rend(); ++it) listPush(const_cast<char *>(*it), &list);
    return list;
}

// The configuration of a plain dry run: root /sdk/, driver directory D,
// temporary directory T, resource directory RES.
void configureDryRun() {
    restoreHiddenOptionNames();
    // Commands are echoed to stderr, which the tests compare, so stdout must stay empty (see the
    // result.out check).
    commandEcho = stderr;
    dryRun = True;
    installRoot = text("/sdk/");
    deviceCompiler = text("/sdk/opt/halvoren/orsa/tools/qxe-clang");
    toolDir = text("D");
    tempDir = text("T");
    resourceDir = text("RES");
}

// Every device step of source x.c for one target, in the order of a build:
// the linker script, preprocessing, the interface generator, the device
// compile, the stub compile, the join, a library's device stub and the
// application's device link of the extracted objects. Hostless builds make
// no stubs and link the command line's objects.
void runDeviceChain(uint32_t targetId, const char *shortName) {
    // For shortName "sg3" the chain is "T/x.sg3", giving "T/x.sg3.i", "T/x.sg3.o",
    // "T/x.sg3.qxe.device.o" and "T/x.sg3.qxe.join.o".
    std::string chain = std::string("T/x.") + shortName;
    CompilationStep *source = makeStep(InputStep, 0, "x.c");
    CompilationStep *script = makeStep(LinkerScriptStep, targetId, "T/qxe_linker.qxe.ld");
    CompilationStep *preprocessed = makeStep(PreprocessStep, targetId, (chain + ".i").c_str(), {source});
    std::string executable = std::string("T/device_exec.") + shortName;
    if (hostless) {
        // Hostless: the generator has an empty output, the device compile also reads the generator
        // step, and the link takes y.o straight from an input step.
        CompilationStep *weaver = makeStep(InterfaceGenStep, targetId, "", {source, preprocessed});
        CompilationStep *device = makeStep(DeviceCompileStep, targetId, (chain + ".o").c_str(), {weaver, preprocessed});
        CompilationStep *link = makeStep(DeviceLinkStep, targetId, executable.c_str(),
                                         {script, makeStep(InputStep, 0, "y.o")});
        for (CompilationStep *step : {script, preprocessed, weaver, device, link}) step->action(step);
        return;
    }
    CompilationStep *weaver = makeStep(InterfaceGenStep, targetId, "x", {source, preprocessed});
    CompilationStep *device = makeStep(DeviceCompileStep, targetId, (chain + ".o").c_str(), {preprocessed});
    CompilationStep *stub = makeStep(DevStubCompileStep, targetId, (chain + ".qxe.device.o").c_str(), {weaver});
    CompilationStep *join = makeStep(DeviceJoinStep, targetId, (chain + ".qxe.join.o").c_str(), {device, stub});
    // libStubs and extract are never run. Only their outputs reach the steps that name them as
    // inputs.
    CompilationStep *libStubs = makeStep(GenLibStubsStep, 0, "b");
    CompilationStep *libDevice = makeStep(LibDeviceCompileStep, targetId, "T/b.lib.device.o", {libStubs});
    // One output string holding two space-separated join objects with a trailing space, standing
    // for what extraction yields for the link.
    CompilationStep *extract = makeStep(ExtractDevObjStep, 0, "T/x.qxe.join.o T/y.qxe.join.o ", {source});
    CompilationStep *link = makeStep(DeviceLinkStep, targetId, executable.c_str(), {script, extract});
    // source, libStubs and extract are absent from this list. Only steps with a tool command run,
    // in build order.
    for (CompilationStep *step : {script, preprocessed, weaver, device, stub, join, libDevice, link}) {
        step->action(step);
    }
}

// Fields left out take target 2 and the file-name part "sg3", so most configurations differ only
// in the switches that set changes.
struct Configuration {
    const char *name;
    std::function<void()> set;
    uint32_t targetId = 2;
    const char *shortName = "sg3";
};

TEST(QxeccDeviceCommands, DryRunTranscripts) {
    const Configuration configurations[] = {
        {"defaults", [] {}},
        {"verbose", [] { verbose = True; }},
        {"flto", [] { flto = True; }},
        {"hostless", [] { hostless = raw = True; deviceLibs = words({"-lmine"}); }},
        {"lqxe", [] { linkQxeDeprecated = True; deviceLibs = words({"-lorsa_qxe_dev"}); }},
        {"lorsa_qxe", [] { linkOrsaQxe = True; deviceLibs = words({"-lorsa_qxe_dev -lorsa_qxe_dev_comm"}); }},
        {"mv7 links from the sg3 directory", [] {}, 1, "mv7"},
        {"sg4", [] {}, 6, "sg4"},
        {"user words", [] {
             deviceccOptions = words({"-O2", "-DN=1"});
             includePaths = words({"inc", "/abs inc"});
             devicelinkOptions = words({"-Wl,--gc-sections"});
         }},
        {"first hidden switch, thread warnings, soft float", [] {
             hiddenOptionA = True;
             threadExistenceMode = 1;
             softFloat = True;
         }},
        {"second hidden switch, thread errors", [] {
             hiddenOptionB = True;
             threadExistenceMode = 2;
         }},
    };
    std::string transcript;
    for (const Configuration &c : configurations) {
        // configureDryRun resets none of verbose, flto, hostless or the other switches. Each
        // configuration gets its own runInChild so that they do not carry over to the next.
        qxetest::ChildResult result = qxetest::runInChild([&] {
            configureDryRun();
            c.set();
            runDeviceChain(c.targetId, c.shortName);
        });
        EXPECT_EQ(result.status, 0) << c.name << "\n" << result.err;
        EXPECT_EQ(result.out, "") << c.name;
        // Each configuration's stderr goes under a "== name" header. The whole transcript must
        // equal the golden file, so any change in a command line shows up there.
        transcript += "== " + std::string(c.name) + "\n" + result.err;
    }
    EXPECT_TRUE(qxetest::matchesGolden("qxecc/device-commands.txt", transcript));
}

TEST(QxeccDeviceCommands, RuntimeLibraryPairFollowsBothLinkModes) {
    // For each of the two libraries, a dynamic link mode gives -l<name>, and a static one gives
    // -l:lib<name>.a, unless both are static. That case gives plain -l names and a -static word
    // instead.
    struct Case {
        Bool alDynamic;
        Bool alCpDynamic;
        const char *fragment;
    } cases[] = {
        {False, True, "-Wl,--start-group -ltavlin-dev -l:libtavlin-al.a -ltavlin-al-cp -Wl,--end-group "},
        {True, False, "-Wl,--start-group -ltavlin-dev -ltavlin-al -l:libtavlin-al-cp.a -Wl,--end-group "},
        {True, True, "-Wl,--start-group -ltavlin-dev -ltavlin-al -ltavlin-al-cp -Wl,--end-group "},
        {False, False, "-Wl,--start-group -ltavlin-dev -ltavlin-al -ltavlin-al-cp -Wl,--end-group "},
    };
    for (const Case &c : cases) {
        qxetest::ChildResult result = qxetest::runInChild([&] {
            configureDryRun();
            linkAlDynamic = c.alDynamic;
            linkAlCpDynamic = c.alCpDynamic;
            CompilationStep *script = makeStep(LinkerScriptStep, 2, "T/qxe_linker.qxe.ld");
            CompilationStep *object = makeStep(InputStep, 0, "x.o");
            CompilationStep *link = makeStep(DeviceLinkStep, 2, "app", {script, object});
            link->action(link);
        });
        std::string head = "#$ /sdk/opt/halvoren/orsa/tools/qxe-clang -fPIE -z nognustack -z norelro "
                           "-Wl,--no-rosegment -mcpu=zv-qxe-sg3 ";
        // Only the all-static case (False, False) puts "-static " before the object list.
        if (!c.alDynamic && !c.alCpDynamic) head += "-static ";
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, head + "x.o -T T/qxe_linker.qxe.ld -L/sdk/opt/halvoren/tavlin/lib/sg3 " +
                                  c.fragment + "-ltavlin-libc -o app\n")
            << c.alDynamic << c.alCpDynamic;
    }
}

// Names that are not plain shell words: a source with a blank, one that
// would run a command inside double quotes, and a temporary directory and
// root with a blank. Each reaches the tool as one word.
TEST(QxeccDeviceCommands, FileNamesAreSingleShellWords) {
    qxetest::ChildResult result = qxetest::runInChild([&] {
        configureDryRun();
        // A blank in the root, the compiler path and the temporary directory forces the quoting
        // that the expectations below spell out.
        installRoot = text("/my sdk/");
        deviceCompiler = text("/my sdk/opt/halvoren/orsa/tools/qxe-clang");
        tempDir = text("T d");
        // The second name runs touch if any shell expands it. The expected echo shows it quoted as
        // a single word.
        for (const char *name : {"a b.c", "$(touch PWNED).c"}) {
            CompilationStep *source = makeStep(InputStep, 0, name);
            CompilationStep *preprocessed = makeStep(PreprocessStep, 2, "T d/x.i", {source});
            CompilationStep *weaver = makeStep(InterfaceGenStep, 2, "x", {source, preprocessed});
            // Only preprocessing and the generator run. Both names write "T d/x.i", so the two
            // pairs of lines differ only in the source name.
            preprocessed->action(preprocessed);
            weaver->action(weaver);
        }
    });
    const std::string compiler = "#$ '/my sdk/opt/halvoren/orsa/tools/qxe-clang' --target=riscv64 -Wno-attributes "
                                 "-ffreestanding -mcmodel=medany -mcpu=zv-qxe-sg3 -isystem '/my sdk/opt/halvoren/"
                                 "tavlin/include' -E ";
    // Inside the double-quoted -devicecc-options value, a name with a blank is closed and reopened
    // in single quotes, e.g. "/my sdk/" appears as \"'/my sdk/'\".
    const std::string weaver = "#$ D/weaver 'T d/x.i' -devicecc-options=\"--target=riscv64 -Wno-attributes "
                               "-ffreestanding -mcmodel=medany -mcpu=zv-qxe-sg3 -isystem \"'/my sdk/'\"opt/halvoren/"
                               "tavlin/include -isystem RES/include -Wno-unused-command-line-argument -Wno-pedantic "
                               "\" -output-path=\"\"'T d'\"/\" -source-file \"";
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, compiler + "\"\"'a b.c'\"\" -o 'T d/x.i'\n" +
                              weaver + "\"'a b.c'\"\" --\n" +
                              compiler + "\"\"'$(touch PWNED).c'\"\" -o 'T d/x.i'\n" +
                              weaver + "\"'$(touch PWNED).c'\"\" --\n");
}

// Each case must end its child with status 1 and print the given message on stderr.
TEST(QxeccDeviceCommands, BrokenInvariantsAreAssertions) {
    struct Case {
        const char *message;
        std::function<void()> body;
    } cases[] = {
        {"Unknown CPU ID", [] { targetToolchainOf(0); }},
        {"Unknown CPU ID", [] { targetToolchainOf(7); }},
        {"NULL CompilationStep!", [] {
             stdStringBuffer *buffer = commandCreate();
             appendStepOutput(nullptr, buffer);
         }},
        {"Unexpected step kind at doDevStubCompile()", [] {
             configureDryRun();
             // doDevStubCompile is given a step whose kind is DeviceCompileStep, which it refuses.
             doDevStubCompile(makeStep(DeviceCompileStep, 2, "T/x.o"));
         }},
    };
    for (const Case &c : cases) {
        qxetest::ChildResult result = qxetest::runInChild(c.body);
        EXPECT_EQ(result.status, 1) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
}

// Every device command of one source, run for real with the stand-in tools
// in a directory whose name holds a blank: both sources build, and the
// command in the second one's name never runs.
TEST(QxeccDeviceCommands, RealRunWithTheStandInTools) {
    const std::string root = std::string(QXE_BINARY_DIR) + "/orsa-root/";
    const std::string compiler = root + "opt/halvoren/orsa/tools/qxe-clang";
    qxetest::ChildResult resource = qxetest::runCommand("'" + compiler + "' -print-resource-dir");
    ASSERT_EQ(resource.status, 0) << resource.err;
    for (const char *name : {"a b.c", "$(touch PWNED).c"}) {
        // A fresh scratch directory per name keeps the PWNED check below from seeing the other
        // name's run.
        qxetest::TempDir scratch;
        const std::string temp = scratch.file("T d");
        qxetest::writeFile(scratch.file(name), "int twice(int x) { return 2 * x; }\n");
        qxetest::ChildResult result = qxetest::runInChild([&] {
            // Relative source names such as "a b.c" resolve against scratch, where the source was
            // written.
            ASSERT_EQ(chdir(scratch.path().c_str()), 0);
            ASSERT_EQ(mkdir(temp.c_str(), 0700), 0);
            commandEcho = stderr;
            installRoot = text(root);
            deviceCompiler = text(compiler);
            toolDir = text(std::string(QXE_BINARY_DIR) + "/toolbin");
            resourceDir = text(resource.out.substr(0, resource.out.find('\n')));
            tempDir = text(temp);
            CompilationStep *source = makeStep(InputStep, 0, name);
            char *stem = getFileStem(name);
            std::string chain = temp + "/" + stem + ".sg3";
            CompilationStep *script = makeStep(LinkerScriptStep, 2, (temp + "/qxe_linker.qxe.ld").c_str());
            CompilationStep *preprocessed = makeStep(PreprocessStep, 2, (chain + ".i").c_str(), {source});
            CompilationStep *weaver = makeStep(InterfaceGenStep, 2, stem, {source, preprocessed});
            CompilationStep *device = makeStep(DeviceCompileStep, 2, (chain + ".o").c_str(), {preprocessed});
            CompilationStep *stub = makeStep(DevStubCompileStep, 2, (chain + ".qxe.device.o").c_str(), {weaver});
            CompilationStep *join = makeStep(DeviceJoinStep, 2, (chain + ".qxe.join.o").c_str(), {device, stub});
            CompilationStep *link = makeStep(DeviceLinkStep, 2, (temp + "/device_exec.sg3").c_str(), {script, join});
            // The chain runs for real here with no dry run. Each step's output must exist before
            // the next step reads it.
            for (CompilationStep *step : {script, preprocessed, weaver, device, stub, join, link}) step->action(step);
        });
        // No PWNED file in scratch shows that the command inside the second name was never
        // executed.
        EXPECT_NE(qxetest::runCommand("test -e '" + scratch.file("PWNED") + "'").status, 0) << name;
        EXPECT_EQ(result.status, 0) << name << "\n" << result.err;
        // test -s requires the linked device executable to exist and be non-empty.
        EXPECT_EQ(qxetest::runCommand("test -s '" + temp + "/device_exec.sg3'").status, 0) << name;
    }
}

} // namespace
