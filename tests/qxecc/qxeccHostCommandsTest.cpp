// The commands of the host, packaging and processor steps: their exact text
// under --dryrun for the settings that change them, the broken invariants,
// and real runs of the host tools on the files the commands name.
#include "qxeccActions.h"
#include "qxeccConfig.h"
#include "qxeccSteps.h"
#include "qxeccTemp.h"

#include "stdList.h"
#include "stdText.h"

#include "testSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <unistd.h>

namespace {

// Passes the text's c_str() to stdCopyString and returns its result, so callers can hand in a
// temporary std::string whose buffer ends with the call.
char *copyOf(const std::string &text) { return stdCopyString(text.c_str()); }

// A step of the given kind and output (Nil when output is null) whose inputs
// are in list order: the first one given is the head of its inputs.
CompilationStep *makeStep(uint32_t kind, const char *output, uint32_t targetId = 0,
                          std::initializer_list<CompilationStep *> inputs = {}) {
    // Every step made here has the target NativeObjectTarget; only the kind, output, target id and
    // inputs differ between cases.
    CompilationStep *step = newCompilationStep(NativeObjectTarget, kind);
    step->output = output ? copyOf(output) : Nil;
    step->targetId = targetId;
    // The initializer list is walked from its end, so the last input is pushed first and the first
    // input is pushed last. For {a, b}, b is pushed, then a, and the list reads a, b.
    for (auto input = inputs.end(); input != inputs.begin();) listPush(*--input, &step->inputs);
    return step;
}

// An input step has no target id and no inputs of its own; it only carries a file name for another
// step to read.
CompilationStep *file(const char *name) { return makeStep(InputStep, name); }

// The settings of a plain dry run with short fixed names for the
// directories: T the temporary directory, D the driver's, R/ the root.
void dryRunSettings() {
    // Echoed commands go to standard error, which runInChild returns as result.err; that text is
    // what the transcripts and the "#$ " checks read.
    commandEcho = stderr;
    // With a dry run the commands are only printed, so the files the cases name need not exist;
    // DryRunCommandText also requires standard output to stay empty.
    dryRun = True;
    // The short fixed names keep the printed commands independent of where the scratch directory
    // really is, so the golden text stays the same from machine to machine.
    tempDir = copyOf("T");
    toolDir = copyOf("D");
    installRoot = copyOf("R/");
    hostCompiler = copyOf("gcc");
    appName = copyOf("__qxe_a_out");
}

// Uses the same backward walk as makeStep, so the list holds the words in the order given. The
// const_cast only fits the list's char * type: the words are string literals, and nothing may
// write through them.
void pushWords(stdList *list, std::initializer_list<const char *> words) {
    for (auto word = words.end(); word != words.begin();) listPush(const_cast<char *>(*--word), list);
}

// The name is the transcript heading in DryRunCommandText. In BrokenInvariantsAreAssertionFailures
// it is also the exact message expected on standard error.
struct Case {
    const char *name;
    void (*run)();
};

// Cases set globals such as verbose, shared and srcOutput without resetting them. Each case runs
// in its own child, so a setting never reaches the next case.
const Case dryRunCases[] = {
    {"copy host object", [] { doCopyHostObject(makeStep(CopyHostObjectStep, "T/x.o", 0, {file("x.o")})); }},
    {"copy host object, verbose",
     [] {
         verbose = True;
         doCopyHostObject(makeStep(CopyHostObjectStep, "T/x.o", 0, {file("x.o")}));
     }},
    {"remove device section", [] { doRemoveDeviceSection(makeStep(RemoveDeviceSectionStep, "T/x.qxe.o", 0, {file("T/x.qxe.o")})); }},
    {"remove device section, verbose",
     [] {
         verbose = True;
         doRemoveDeviceSection(makeStep(RemoveDeviceSectionStep, "T/x.qxe.o", 0, {file("T/x.qxe.o")}));
     }},
    {"archive extract", [] { doArchiveExtract(makeStep(ArchiveExtractStep, "/work/lib.a", 0, {file("lib.a")})); }},
    {"fat binary extract",
     [] { doFatBinaryExtract(makeStep(FatExtractStep, "T/m1.sg4.o", 6, {file("T/m1.o")})); }},
    {"fat binary create, members by target",
     [] {
         doFatBinaryCreate(makeStep(FatObjectStep, "T/x.fatobj.o", 0,
                                    {makeStep(DeviceJoinStep, "T/x.sg3.qxe.join.o", 2),
                                     makeStep(DeviceJoinStep, "T/x.mv8.qxe.join.o", 3)}));
     }},
    {"host relink",
     [] { doHostRelink(makeStep(HostRelinkStep, "T/hostStubs.o", 0, {file("T/meta.o"), file("T/x.qxe.o")})); }},
    {"host relink, verbose",
     [] {
         verbose = True;
         doHostRelink(makeStep(HostRelinkStep, "T/hostStubs.o", 0, {file("T/meta.o"), file("T/x.qxe.o")}));
     }},
    {"concatenate",
     [] { doConcatenate(makeStep(ConcatSourcesStep, "T/app.c", 0, {file("b.qxe.c"), file("a.qxe.c")})); }},
    // cat gets no "-v": for cat it would rewrite bytes of the sources.
    {"concatenate, verbose",
     [] {
         verbose = True;
         doConcatenate(makeStep(ConcatSourcesStep, "T/app.c", 0, {file("b.qxe.c"), file("a.qxe.c")}));
     }},
    {"host archive", [] { doHostArchive(makeStep(HostArchiveStep, "app", 0, {file("T/hostStubs.o")})); }},
    {"host archive, verbose",
     [] {
         verbose = True;
         doHostArchive(makeStep(HostArchiveStep, "app", 0, {file("T/hostStubs.o")}));
     }},
    {"host archive, shared",
     [] {
         shared = True;
         doHostArchive(makeStep(HostArchiveStep, "app.so", 0, {file("T/hostStubs.o")}));
     }},
    {"host archive, shared and verbose",
     [] {
         shared = verbose = True;
         doHostArchive(makeStep(HostArchiveStep, "app.so", 0, {file("T/hostStubs.o")}));
     }},
    {"host archive, source output (nothing)",
     [] {
         srcOutput = True;
         doHostArchive(makeStep(HostArchiveStep, "app", 0, {file("T/hostStubs.o")}));
     }},
    {"host archive over an existing file",
     [] {
         // The child has already moved into the scratch directory, so this relative file is
         // written there. The case then shows the commands printed for an output that already
         // exists.
         qxetest::writeFile("old app", "old");
         doHostArchive(makeStep(HostArchiveStep, "old app", 0, {file("T/hostStubs.o")}));
     }},
    {"device archive",
     [] { doDeviceArchive(makeStep(DeviceArchiveStep, "T/b.sg3.a", 2, {file("T/b.sg3.o"), file("T/m.sg3.o")})); }},
    {"device archive, verbose",
     [] {
         verbose = True;
         doDeviceArchive(makeStep(DeviceArchiveStep, "T/b.sg3.a", 2, {file("T/b.sg3.o")}));
     }},
    {"copy library host source", [] { doCopyLibHostSource(makeStep(CopyLibHostSourceStep, Nil, 0, {file("libfoo")})); }},
    {"object host stub compile",
     [] {
         doHostStubCompile(makeStep(HostStubCompileStep, "T/x.qxe.o", 0, {file("T/x.stub.inc"), file("x")}));
     }},
    {"object host stub compile, options, verbose, shared",
     [] {
         verbose = shared = True;
         pushWords(&hostccOptions, {"-O2", "-DA=1"});
         pushWords(&includePaths, {"inc", "/opt/inc"});
         doHostStubCompile(makeStep(HostStubCompileStep, "T/x.qxe.o", 0, {file("T/x.stub.inc"), file("x")}));
     }},
    {"meta stub compile",
     [] {
         doHostStubCompile(makeStep(MetaCompileStep, "T/__qxe_a_out.meta.o", 0,
                                    {file("T/device_exec.stub.inc"), file("T/__qxe_a_out.meta.c")}));
     }},
    {"meta stub compile, shared",
     [] {
         shared = True;
         doHostStubCompile(makeStep(MetaCompileStep, "T/__qxe_a_out.meta.o", 0,
                                    {file("T/device_exec.stub.inc"), file("T/__qxe_a_out.meta.c")}));
     }},
    {"library host stub compile",
     [] { doHostStubCompile(makeStep(LibHostCompileStep, "T/libfoo.lib.host.o", 0, {file("libfoo")})); }},
    {"object stub",
     [] { doEmitAsStub(makeStep(ObjectStubStep, "T/my-file.stub.inc", 0, {file("T/my-file.fatobj.o")})); }},
    {"application stub",
     [] {
         procAttrFile = copyOf("R/opt/halvoren/tavlin/lib/qxe-default-process-attributes.bin");
         doEmitAsStub(makeStep(ExecStubStep, "T/device_exec.stub.inc", 0, {file("T/device_exec.fatbin")}));
     }},
    {"application stub, signature section, no attribute file",
     [] {
         sigSectionSize = 4096;
         doEmitAsStub(makeStep(ExecStubStep, "T/device_exec.stub.inc", 0, {file("T/device_exec.fatbin")}));
     }},
    {"application stub, signature section of 20 characters",
     [] {
         // The case name counts the printed value: INT64_MIN in decimal is "-9223372036854775808",
         // a minus sign and 19 digits, 20 characters in all.
         sigSectionSize = INT64_MIN;
         doEmitAsStub(makeStep(ExecStubStep, "T/device_exec.stub.inc", 0, {file("T/device_exec.fatbin")}));
     }},
    {"object stub expansion",
     [] {
         doIncludeExpansion(makeStep(ObjectStubExpandStep, "x.qxe.c", 0, {file("T/x.stub.inc"), file("x")}));
     }},
    {"application stub expansion",
     [] {
         doIncludeExpansion(makeStep(ExecStubExpandStep, "app.qxe.c", 0,
                                     {file("T/device_exec.stub.inc"), file("T/app.c")}));
     }},
    {"device object extraction, application link",
     [] {
         // The step starts with no output; doExtractDevObj chooses one, and the fprintf copies
         // that choice into the transcript so the golden file records it.
         CompilationStep *step = makeStep(ExtractDevObjStep, Nil, 0, {file("T/x.qxe.o"), file("T/m1.o")});
         doExtractDevObj(step);
         fprintf(stderr, "output: [%s]\n", step->output);
     }},
    {"meta stub, no device libraries",
     [] {
         doGenMetaStub(makeStep(MetaStubStep, "T/__qxe_a_out.meta.c", 0, {file("T/x.qxe.o"), file("T/m1.o")}));
     }},
    {"meta stub, device libraries",
     [] {
         pushWords(&deviceLibs, {"-Ld", "-lfoo_device"});
         doGenMetaStub(makeStep(MetaStubStep, "T/__qxe_a_out.meta.c", 0, {file("T/x.qxe.o")}));
     }},
    {"library stubs", [] { doGenLibStubs(makeStep(GenLibStubsStep, "libfoo", 0, {file("T/x.qxe.o"), file("m1.o")})); }},
    // Names the shell would split or run stay single words.
    {"names with shell characters",
     [] {
         // A blank, a "$(...)", an apostrophe, a semicolon and backticks each appear in one of the
         // names below. The golden text shows how each one is printed as a single word.
         tempDir = copyOf("T d");
         toolDir = copyOf("my tools");
         doHostStubCompile(makeStep(HostStubCompileStep, "T d/x.qxe.o", 0, {file("T d/$(x).stub.inc"), file("x")}));
         doDeviceArchive(makeStep(DeviceArchiveStep, "it's.a", 2, {file("a b.o")}));
         doFatBinaryCreate(makeStep(FatObjectStep, "T d/x.fatobj.o", 0, {makeStep(DeviceJoinStep, "T d/x;y.o", 2)}));
         doArchiveExtract(makeStep(ArchiveExtractStep, "/w/lib `x`.a", 0, {file("lib `x`.a")}));
         CompilationStep *extract = makeStep(ExtractDevObjStep, Nil, 0, {file("T d/a b.qxe.o")});
         doExtractDevObj(extract);
         fprintf(stderr, "output: [%s]\n", extract->output);
     }},
};

// The transcript joins each case's standard error under an "== name" heading and is compared whole
// to the golden file. Adding, renaming or reordering a case therefore changes the expected file
// too.
TEST(QxeccHostCommands, DryRunCommandText) {
    qxetest::TempDir scratch;
    std::string transcript;
    for (const Case &c : dryRunCases) {
        qxetest::ChildResult result = qxetest::runInChild([&] {
            // The chdir comes before dryRunSettings and the case, so relative files a case writes
            // land in the scratch directory.
            ASSERT_EQ(chdir(scratch.path().c_str()), 0);
            dryRunSettings();
            c.run();
        });
        // A nonzero status shows the case's standard error next to its name, which is where an
        // assertion message would appear.
        EXPECT_EQ(result.status, 0) << c.name << "\n" << result.err;
        EXPECT_EQ(result.out, "") << c.name;
        transcript += std::string("== ") + c.name + "\n" + result.err;
    }
    EXPECT_TRUE(qxetest::matchesGolden("qxecc/host-commands.txt", transcript));
}

// Each broken invariant must end the child with status 1 and print the case name as a whole line.
// No "#$ " echo may appear, so the check must fire before any command is printed.
TEST(QxeccHostCommands, BrokenInvariantsAreAssertionFailures) {
    const Case cases[] = {
        {"NULL CompilationStep!",
         [] { doFatBinaryCreate(makeStep(FatObjectStep, "T/x.fatobj.o", 0, {Nil})); }},
        {"Cannot extract from multiple fat binaries",
         [] { doFatBinaryExtract(makeStep(FatExtractStep, "T/m.sg3.o", 2, {file("a.a"), file("b.a")})); }},
        {"Cannot build a shared library for device",
         [] {
             shared = True;
             doDeviceArchive(makeStep(DeviceArchiveStep, "T/b.sg3.a", 2, {file("T/b.sg3.o")}));
         }},
        {"Unexpected step kind at doHostStubCompile()",
         [] { doHostStubCompile(makeStep(ObjectStubStep, "T/x.o", 0, {file("T/x.stub.inc")})); }},
        {"Unexpected step kind at doIncludeExpansion",
         [] { doIncludeExpansion(makeStep(ObjectStubStep, "T/x.c", 0, {file("T/x.stub.inc")})); }},
    };
    for (const Case &c : cases) {
        qxetest::ChildResult result = qxetest::runInChild([&] {
            dryRunSettings();
            c.run();
        });
        EXPECT_EQ(result.status, 1) << c.name;
        EXPECT_NE(result.err.find(std::string(c.name) + "\n"), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("#$ "), std::string::npos) << "nothing runs: " << result.err;
    }
}

// Real runs in a directory whose name the shell would split.
class HostToolRun : public ::testing::Test {
protected:
    // The blank in "T d" makes any unquoted use of the directory split into two shell words, so
    // every real run below would fail on it.
    void SetUp() override {
        dir_ = scratch_.file("T d");
        ASSERT_EQ(qxetest::runCommand("mkdir '" + dir_ + "'").status, 0);
    }

    // Runs the body in a child inside dir_, with the tools really run.
    qxetest::ChildResult run(const std::function<void()> &body) {
        // Unlike the dry runs, dryRun is not set here, so the steps really start the host tools
        // inside dir_.
        return qxetest::runInChild([&] {
            ASSERT_EQ(chdir(dir_.c_str()), 0);
            commandEcho = stderr;
            tempDir = copyOf(dir_);
            keepDir = tempDir;
            hostCompiler = copyOf("gcc");
            body();
        });
    }

    // Runs in the parent, not the child, after a cd into dir_. The directory is single-quoted
    // because of its blank.
    qxetest::ChildResult sh(const std::string &command) { return qxetest::runCommand("cd '" + dir_ + "' && " + command); }

    qxetest::TempDir scratch_;
    std::string dir_;
};

TEST_F(HostToolRun, CopyLosesTheDeviceSectionWhileTheUserObjectKeepsIt) {
    ASSERT_EQ(sh("echo 'int f(void) { return 1; }' > f.c && gcc -c f.c -o 'user obj.o' && "
                 "printf device > blob && objcopy --add-section .qxe_obj=blob 'user obj.o' && "
                 "cp 'user obj.o' original.o").status, 0);
    qxetest::ChildResult result = run([] {
        CompilationStep *copy = makeStep(CopyHostObjectStep, "copy $(x).o", 0, {file("user obj.o")});
        doCopyHostObject(copy);
        // The second step reads the copy and writes back to the same path, so the section is
        // removed from the copy in place.
        CompilationStep *stripped = makeStep(RemoveDeviceSectionStep, Nil, 0, {copy});
        stripped->output = copy->output;
        doRemoveDeviceSection(stripped);
    });
    ASSERT_EQ(result.status, 0) << result.err;
    // cmp against the copy made before the run shows the user's object is unchanged byte for byte.
    // The readelf check below shows it still holds the section.
    EXPECT_EQ(sh("cmp 'user obj.o' original.o").status, 0);
    EXPECT_NE(sh("readelf -S 'user obj.o'").out.find(".qxe_obj"), std::string::npos);
    qxetest::ChildResult sections = sh("readelf -S 'copy $(x).o'");
    EXPECT_EQ(sections.status, 0);
    EXPECT_EQ(sections.out.find(".qxe_obj"), std::string::npos) << sections.out;
    // ".text" must still be present, so the copy was only stripped of one section and is still a
    // usable object.
    EXPECT_NE(sections.out.find(".text"), std::string::npos);
}

TEST_F(HostToolRun, ArchiveReplacesAnOldArchive) {
    // The member's name holds "$(touch PWNED)". If the name reached the shell as syntax, a file
    // PWNED would appear, and the last check would fail.
    ASSERT_EQ(sh("echo 'int f(void) { return 1; }' > f.c && gcc -c f.c -o 'new;$(touch PWNED).o' && "
                 "gcc -c f.c -o stale.o && ar cr 'my app' stale.o").status, 0);
    qxetest::ChildResult result = run([] {
        verbose = True;
        doHostArchive(makeStep(HostArchiveStep, "my app", 0, {file("new;$(touch PWNED).o")}));
    });
    ASSERT_EQ(result.status, 0) << result.err;
    // rfind with position 0 checks that the transcript begins with these two lines. The old
    // archive is removed before ar runs, and the ar line must match exactly, down to its double
    // and trailing blanks.
    EXPECT_EQ(result.err.rfind("#$ rm 'my app'\n#$ ar crv  'my app' 'new;$(touch PWNED).o' \n", 0), 0u) << result.err;
    // Only the new member is listed. Because "my app" was removed first, ar could not add to
    // stale.o's archive.
    EXPECT_EQ(sh("ar t 'my app'").out, "new;$(touch PWNED).o\n");
    EXPECT_NE(sh("test -e PWNED").status, 0);
}

TEST_F(HostToolRun, StubCompileFindsTheStubNamedByTheDefine) {
    // The stub's name needs quoting; the define must still name it as one C
    // string that the include line finds in the temporary directory.
    ASSERT_EQ(sh("echo 'int stub(void) { return 2; }' > \"my \\$(touch PWNED) it's\".stub.inc && "
                 "printf '#include __QXE_OBJ_STUB_FILE__\\nint g(void) { return stub(); }\\n' > x.qxe.host.c").status, 0);
    qxetest::ChildResult result = run([] {
        // A root that does not exist means nothing under it can supply the stub. Only the file
        // name passed through the define can lead the include to it.
        installRoot = copyOf("/nonexistent/");
        doHostStubCompile(makeStep(HostStubCompileStep, "x.qxe.o", 0,
                                   {file((std::string(tempDir) + "/my $(touch PWNED) it's.stub.inc").c_str()), file("x")}));
    });
    ASSERT_EQ(result.status, 0) << result.err;
    // A defined text symbol named stub shows that the include line found the stub and compiled it
    // into the object.
    EXPECT_NE(sh("nm x.qxe.o").out.find(" T stub\n"), std::string::npos);
    EXPECT_NE(sh("test -e PWNED").status, 0);
}

TEST_F(HostToolRun, FatBinaryRoundTripThroughTheStandInTool) {
    ASSERT_EQ(sh("echo 'int f(void) { return 1; }' > f.c && gcc -c f.c -o 'sg3 member.o' && "
                 "gcc -O2 -c f.c -o 'mv8 member.o'").status, 0);
    qxetest::ChildResult result = run([] {
        // toolDir points at the toolbin directory of the build, so the fat-binary tool the steps
        // start comes from there.
        toolDir = copyOf(QXE_BINARY_DIR "/toolbin");
        CompilationStep *container = makeStep(FatObjectStep, "x.fatobj.o", 0,
                                              {makeStep(DeviceJoinStep, "sg3 member.o", 2),
                                               makeStep(DeviceJoinStep, "mv8 member.o", 3)});
        doFatBinaryCreate(container);
        // The extract step reads the container step itself and asks for target id 3, the id the
        // "mv8 member.o" join step was given.
        doFatBinaryExtract(makeStep(FatExtractStep, "mv8 again.o", 3, {container}));
    });
    ASSERT_EQ(result.status, 0) << result.err;
    // The extracted member must equal the one that went in, byte for byte.
    EXPECT_EQ(sh("cmp 'mv8 member.o' 'mv8 again.o'").status, 0);
}

TEST_F(HostToolRun, ProcessorExpandsTheStubIntoTheHostSource) {
    ASSERT_EQ(sh("printf 'int stub;\\n' > 'my x.stub.inc' && "
                 "printf 'int a;\\n#include __QXE_OBJ_STUB_FILE__\\nint b;\\n' > 'my x.qxe.host.c'").status, 0);
    qxetest::ChildResult result = run([] {
        toolDir = copyOf(QXE_BINARY_DIR "/toolbin");
        doIncludeExpansion(makeStep(ObjectStubExpandStep, "my x.qxe.c", 0, {file("my x.stub.inc"), file("my x")}));
    });
    ASSERT_EQ(result.status, 0) << result.err;
    // The include line is replaced by the stub's text, and the lines around it keep their order.
    EXPECT_EQ(qxetest::readFile(dir_ + "/my x.qxe.c"), "int a;\nint stub;\nint b;\n");
}

} // namespace
