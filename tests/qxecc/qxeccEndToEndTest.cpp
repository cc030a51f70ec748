// Real builds with the stand-in installation: applications, objects compiled
// with -c, device libraries and shared libraries that the sample host
// program links and runs; a failing tool; and the checks of --gen-libs on
// user objects that carry one plain device image.
#include "driverFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {


// The host runtime: the archive in lib/host, the shared library in
// lib/host/shared.
const std::string staticRuntime = "root/opt/halvoren/tavlin/lib/host";
const std::string sharedRuntime = "root/opt/halvoren/tavlin/lib/host/shared";
const std::string defaultBlob = "root/opt/halvoren/tavlin/lib/qxe-default-process-attributes.bin";

// The link modes: the driver runs that make the products, what the host
// program links with them, and the file whose debug information maps the
// registration code to the host stub's lines ("" where the host program
// compiles the generated source itself).
struct LinkMode {
    const char *name;
    std::vector<std::string> builds;
    std::string products;
    std::string runtime;
    std::string debugFile;
};

const LinkMode linkModes[] = {
    {"archive", {"-o libsample.a vecadd.c reduce.c"}, "libsample.a", staticRuntime, "sample"},
    {"shared", {"--shared -o libsample.so vecadd.c reduce.c"}, "-L. -lsample", sharedRuntime, "libsample.so"},
    {"device library",
     {"--gen-libs -o d/libred reduce.c", "--device-libs=-Ld,-lred_device -o app.a vecadd.c"},
     "app.a d/libred_host.a", staticRuntime, "sample"},
    {"objects compiled first",
     {"-c vecadd.c reduce.c", "-o libsample.a vecadd.qxe.o reduce.qxe.o"}, "libsample.a", staticRuntime, "sample"},
    {"source output", {"--src-output -o app.c vecadd.c reduce.c"}, "app.c", staticRuntime, ""},
    {"device link-time optimisation", {"--flto -o libsample.a vecadd.c reduce.c"}, "libsample.a", staticRuntime, "sample"},
};

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        std::string examples = std::string(QXE_SOURCE_DIR) + "/examples/";
        ASSERT_EQ(work_.run("cp " + qxecctest::shellWord(examples) + "*.c . && mkdir d").status, 0);
    }
    // No run may leave a temporary directory behind.
    void TearDown() override { EXPECT_EQ(work_.tempDirs().left(), std::vector<std::string>()); }

    qxetest::ChildResult driver(const std::string &words) {
        return work_.run("tools/qxecc --orsa-root=root/ --hostcc=gcc --app-name=sample_app " + words);
    }
    void build(const std::string &words) {
        qxetest::ChildResult result = driver(words);
        ASSERT_EQ(result.status, 0) << words << "\n" << result.err;
        EXPECT_EQ(result.err, "") << words;
    }
    // Links host.c with the given products, then the runtime of that
    // directory, and runs it; its standard output. The runtime checks that
    // every application registers the bytes of the blob file. The compiler's
    // words may hold options.
    std::string runHost(const std::string &products, const std::string &runtime = staticRuntime,
                        const std::string &blob = defaultBlob, const std::string &compiler = "gcc") {
        qxetest::ChildResult linked = work_.run(compiler + " host.c " + products + " -Iroot/opt/halvoren/tavlin/include -L" +
                                                runtime + " -ltavlin_host -o sample");
        EXPECT_EQ(linked.status, 0) << linked.err;
        qxetest::ChildResult ran =
            work_.run("TAVLIN_PROC_ATTR_FILE=" + blob + " LD_LIBRARY_PATH=.:" + sharedRuntime + " ./sample");
        EXPECT_EQ(ran.status, 0) << ran.err;
        return ran.out;
    }

    bool buildMode(const LinkMode &mode, const std::string &compiler, const std::string &options);
    void expectEveryLinkModeRuns(const std::string &compiler, const std::string &options);

    qxecctest::StandInDir work_;
};

// What the host program prints for each target, in ascending id order.
void expectRegistered(const std::string &out, const std::vector<std::string> &models, const std::string &units) {
    EXPECT_EQ(out.find("tavlin: " + std::to_string(models.size()) + " application(s)\n"), 0u) << out;
    size_t at = 0;
    for (size_t i = 0; i < models.size(); ++i) {
        std::string app = "app sample_app #" + std::to_string(i) + ": model " + models[i] + ", image ";
        at = out.find(app, at);
        ASSERT_NE(at, std::string::npos) << app << "\n" << out;
        at = out.find("  units: " + units + "\n", at);
        ASSERT_NE(at, std::string::npos) << units << "\n" << out;
    }
}

TEST_F(EndToEnd, ApplicationForTwoTargets) {
    build("--mcpu=zv-qxe-mv9,zv-qxe-sg3 -o libsample.a vecadd.c reduce.c");
    expectRegistered(runHost("libsample.a"), {"sg3", "mv9"}, "vecadd.c reduce.c lib:tavlin_dev");
}

TEST_F(EndToEnd, CompileThenLink) {
    build("--mcpu=zv-qxe-sg3,zv-qxe-mv9 -c vecadd.c reduce.c");
    EXPECT_EQ(work_.run("test -f vecadd.qxe.o && test -f reduce.qxe.o").status, 0);
    build("--mcpu=zv-qxe-sg3,zv-qxe-mv9 -o libsample.a vecadd.qxe.o reduce.qxe.o");
    expectRegistered(runHost("libsample.a"), {"sg3", "mv9"}, "vecadd.c reduce.c lib:tavlin_dev");
    // The user's objects keep their device code; only the copies lose it.
    EXPECT_EQ(work_.run("objdump -h vecadd.qxe.o | grep -q .qxe_obj").status, 0);
}

TEST_F(EndToEnd, DeviceLibraryInAnApplication) {
    build("--mcpu=zv-qxe-sg3,zv-qxe-mv9 --gen-libs -o d/libred reduce.c");
    build("--mcpu=zv-qxe-sg3,zv-qxe-mv9 --device-libs=-Ld,-lred_device -o app.a vecadd.c");
    expectRegistered(runHost("app.a d/libred_host.a"), {"sg3", "mv9"}, "vecadd.c reduce.c lib:tavlin_dev");
}

// A device library is linked through --device-libs; given as an input
// file it is refused with one message that says so, before any command.
TEST_F(EndToEnd, DeviceLibraryAsAnInputFile) {
    build("--mcpu=zv-qxe-sg3 --gen-libs -o d/libred reduce.c");
    qxetest::ChildResult result = driver("--mcpu=zv-qxe-sg3 -o app.a vecadd.c d/libred_device.a");
    EXPECT_EQ(result.err, "qxecc error   : 'd/libred_device.a' is a device library; link it through '--device-libs' "
                          "(-L<directory> -l<name> for lib<name>.a)\n");
    EXPECT_EQ(result.status, 255);
    EXPECT_NE(work_.run("test -e app.a").status, 0);
}

TEST_F(EndToEnd, SharedLibrary) {
    build("--mcpu=zv-qxe-sg3 --shared -o libsample.so vecadd.c reduce.c");
    // The library destroys its application from its destructor. The runtime,
    // linked after it, is loaded after it and so finalised after it: its
    // exit check finds every application destroyed.
    expectRegistered(runHost("-L. -lsample", sharedRuntime), {"sg3"}, "vecadd.c reduce.c lib:tavlin_dev");
}

// Builds the mode from a clean directory with the host compiler and
// options; false when a build failed.
bool EndToEnd::buildMode(const LinkMode &mode, const std::string &compiler, const std::string &options) {
    EXPECT_EQ(work_.run("rm -rf *.a *.so *.o app.c sample d && mkdir d").status, 0);
    bool built = true;
    for (const std::string &words : mode.builds) {
        qxetest::ChildResult result = work_.run("tools/qxecc --orsa-root=root/ --hostcc=" + qxecctest::shellWord(compiler) +
                                                " --hostcc-options=" + qxecctest::shellWord(options) +
                                                " --app-name=sample_app --mcpu=zv-qxe-sg3 " + words);
        EXPECT_EQ(result.status, 0) << compiler << " " << options << ", " << mode.name << ": " << words << "\n" << result.err;
        built = built && result.status == 0;
    }
    return built;
}

// Host debug information: every link mode builds with gcc and with clang as
// the host compiler; the host program links and runs the product, and the
// registration code of a source still maps to its lines.
TEST_F(EndToEnd, EveryLinkModeWithHostDebugInformation) {
    struct Host {
        const char *compiler;
        const char *options;
    } hosts[] = {{"gcc", "-O2 -g"}, {"clang", "-g3 -gdwarf-4"}};
    for (const Host &host : hosts) {
        for (const LinkMode &mode : linkModes) {
            if (mode.debugFile.empty() || !buildMode(mode, host.compiler, host.options)) continue;
            std::string context = std::string(host.compiler) + ", " + mode.name;
            expectRegistered(runHost(mode.products, mode.runtime), {"sg3"}, "vecadd.c reduce.c lib:tavlin_dev");
            qxetest::ChildResult line = work_.run("addr2line -e " + mode.debugFile + " $(nm " + mode.debugFile +
                                                  " | sed -n 's/ T _qxecc_file_vecadd_register_all$//p')");
            EXPECT_NE(line.out.find("vecadd.qxe.host.c:"), std::string::npos) << context << "\n" << line.out << line.err;
        }
    }
}

// Host options that change what the host compiler makes of code: every link
// mode builds, and the host program, compiled and linked with the same
// options, links the products and runs.
void EndToEnd::expectEveryLinkModeRuns(const std::string &compiler, const std::string &options) {
    for (const LinkMode &mode : linkModes) {
        if (!buildMode(mode, compiler, options)) continue;
        SCOPED_TRACE(compiler + " " + options + ", " + mode.name);
        expectRegistered(runHost(mode.products, mode.runtime, defaultBlob, compiler + " " + options), {"sg3"},
                         "vecadd.c reduce.c lib:tavlin_dev");
    }
}

bool clangInstalled() { return qxetest::runCommand("command -v clang").status == 0; }

// Link-time optimisation makes intermediate code in place of the generated
// stubs' objects, without their device section; an address sanitizer puts
// red zones around the stubs' data and refers to the data from its own (gcc's
// leaves data in a section of its own alone, clang's does not), and clang
// puts its runtime into a relocatable link. Asked for through
// --hostcc-options, and through the words of --hostcc.
TEST_F(EndToEnd, EveryLinkModeWithGccLinkTimeOptimisationAndSanitizers) {
    expectEveryLinkModeRuns("gcc", "-O2 -flto -fsanitize=address -fsanitize=undefined");
}

TEST_F(EndToEnd, EveryLinkModeWithClangLinkTimeOptimisationAndAddressSanitizer) {
    if (!clangInstalled()) GTEST_SKIP() << "clang is not installed";
    expectEveryLinkModeRuns("clang", "-O2 -flto=thin -fsanitize=address");
}

TEST_F(EndToEnd, EveryLinkModeWithClangOptionsInTheCompilerWords) {
    if (!clangInstalled()) GTEST_SKIP() << "clang is not installed";
    expectEveryLinkModeRuns("clang -flto=thin -fsanitize=address", "-O1");
}

// --hostcc is split into words as the shell splits words, quotes and
// backslashes included, and nothing in it is expanded or run: a wrapper with
// option words, a compiler with an option, a program path that holds a blank
// or shell syntax quoted inside the value. A value that cannot be split, or
// that holds no word, is refused before any command runs.
TEST_F(EndToEnd, HostCompilerGivenAsWords) {
    ASSERT_EQ(work_.run("mkdir 'my cc' 'x $(touch PWNED)'"
                        " && printf '#!/bin/sh\\n[ \"$1\" = --log=wrap.log ] || exit 9\\nshift\\n"
                        "echo \"$1\" >> wrap.log\\nexec \"$@\"\\n' > wrap"
                        " && printf '#!/bin/sh\\nexec gcc \"$@\"\\n' > 'my cc/gcc' && cp 'my cc/gcc' 'x $(touch PWNED)/gcc'"
                        " && chmod +x wrap 'my cc/gcc' 'x $(touch PWNED)/gcc'")
                  .status,
              0);
    const std::string E = "qxecc error   : ";
    struct Case {
        std::string value;
        std::string words;
        int status;
        std::string err;   // compared when the status is 255
    } cases[] = {
        {"./wrap --log=wrap.log gcc", "-o app.a vecadd.c", 0, ""},
        {"gcc -m64", "--shared -o libsample.so vecadd.c", 0, ""},
        {"'./my cc/gcc' -m64", "--gen-libs -o d/libvec vecadd.c", 0, ""},
        {"./my\\ cc/gcc", "-o app.a vecadd.c", 0, ""},
        {"\"./x $(touch PWNED)/gcc\"", "-o app.a vecadd.c", 0, ""},
        {"gcc $(touch PWNED)", "-o app.a vecadd.c", 1, ""},
        {"gcc `touch PWNED`", "-o app.a vecadd.c", 1, ""},
        {"'gcc -m64", "-o app.a vecadd.c", 255, E + "Option '--hostcc': the value has an unmatched single quote: 'gcc -m64\n"},
        {"gcc \"-m64", "-o app.a vecadd.c", 255, E + "Option '--hostcc': the value has an unmatched double quote: gcc \"-m64\n"},
        {"gcc\\", "-o app.a vecadd.c", 255, E + "Option '--hostcc': the value has a backslash at its end: gcc\\\n"},
        {" \t", "-o app.a vecadd.c", 255, E + "'--hostcc' cannot be empty\n"},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(work_.run("rm -rf app.a libsample.so d && mkdir d").status, 0);
        qxetest::ChildResult result = work_.run("tools/qxecc --orsa-root=root/ --hostcc=" + qxecctest::shellWord(c.value) +
                                                " --app-name=sample_app --mcpu=zv-qxe-sg3 " + c.words);
        EXPECT_EQ(result.status, c.status) << c.value << "\n" << result.err;
        if (c.status == 255) {
            EXPECT_EQ(result.err, c.err) << c.value;
        }
        if (c.status != 0 || result.status != 0) continue;
        if (c.words.find("--shared") != std::string::npos) {
            expectRegistered(runHost("-L. -lsample", sharedRuntime), {"sg3"}, "vecadd.c lib:tavlin_dev");
        } else if (c.words.find("--gen-libs") != std::string::npos) {
            build("--mcpu=zv-qxe-sg3 --device-libs=-Ld,-lvec_device -o app.a reduce.c");
            expectRegistered(runHost("app.a d/libvec_host.a"), {"sg3"}, "reduce.c vecadd.c lib:tavlin_dev");
        } else {
            expectRegistered(runHost("app.a"), {"sg3"}, "vecadd.c lib:tavlin_dev");
        }
    }
    // The wrapper ran the compiler for every host command.
    EXPECT_NE(qxetest::readFile(work_.file("wrap.log")).find("gcc\n"), std::string::npos);
    EXPECT_NE(work_.run("test -e PWNED").status, 0);
}

// A blob of the user's own is the one the application carries: the runtime
// finds its bytes, not those of the installation's default.
TEST_F(EndToEnd, UserProcessAttributes) {
    std::string blob;
    for (int i = 0; i < 300; ++i) blob += static_cast<char>(i * 37);
    qxetest::writeFile(work_.file("my attrs.bin"), blob);
    build("--mcpu=zv-qxe-sg3,zv-qxe-mv9 '--qxe-proc-attr=my attrs.bin' -o app.a vecadd.c");
    std::string out = runHost("app.a", staticRuntime, "'my attrs.bin'");
    expectRegistered(out, {"sg3", "mv9"}, "vecadd.c lib:tavlin_dev");
    // One line per target, each with the blob's size.
    int found = 0;
    for (size_t at = 0; (at = out.find(", process attributes 300 bytes\n", at)) != std::string::npos; ++at) ++found;
    EXPECT_EQ(found, 2) << out;
}

// The entries of a directory of the working directory, in byte order.
std::vector<std::string> listing(const qxecctest::StandInDir &work, const std::string &dir) {
    std::istringstream names(work.run("ls -A " + dir).out);
    std::vector<std::string> result;
    for (std::string name; std::getline(names, name);) result.push_back(name);
    std::sort(result.begin(), result.end());
    return result;
}

// --keep leaves every intermediate file in the working directory, and
// --keep-dir in the directory it names; no temporary directory is made and
// nothing is removed, and the product is whole.
TEST_F(EndToEnd, KeptIntermediates) {
    const std::vector<std::string> intermediates = {
        "device_exec.fatbin", "device_exec.sg3", "device_exec.stub.inc", "hostStubs.o", "qxe_discard.ld",
        "qxe_linker.qxe.ld", "sample_app.meta.c", "sample_app.meta.o", "vecadd.fatobj.o", "vecadd.qxe.device.c",
        "vecadd.qxe.host.c", "vecadd.qxe.join.o", "vecadd.qxe.o", "vecadd.sg3.i", "vecadd.sg3.o",
        "vecadd.sg3.qxe.device.o", "vecadd.sg3.qxe.join.o", "vecadd.stub.inc",
    };
    struct Case {
        const char *option;
        const char *dir;
    } cases[] = {{"--keep", "."}, {"--keep-dir=kept", "kept"}, {"--keep-dir=made/", "made"}};
    for (const Case &c : cases) {
        std::vector<std::string> before = listing(work_, c.dir);
        build(std::string("--mcpu=zv-qxe-sg3 -o d/app.a vecadd.c ") + c.option);
        std::vector<std::string> after = listing(work_, c.dir);
        std::vector<std::string> added;
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
        EXPECT_EQ(added, intermediates) << c.option;
        expectRegistered(runHost("d/app.a"), {"sg3"}, "vecadd.c lib:tavlin_dev");
    }
}

// Whether a process waits for a lock on the file with that inode (the
// kernel lists such a wait with "->").
bool lockAwaited(ino_t inode) {
    std::istringstream locks(qxetest::readFile("/proc/locks"));
    const std::string file = ":" + std::to_string(inode) + " ";
    for (std::string line; std::getline(locks, line);) {
        if (line.find("->") != std::string::npos && line.find(file) != std::string::npos) return true;
    }
    return false;
}

// Two runs at once that keep their files in one directory (make -j with
// --keep): the first is held by its host compiler just before its last
// relink, and the second says that it waits for it and waits. Neither takes
// the other's intermediates: every product of a successful run registers
// its own sources. The first, which need not wait, says nothing; nor does a
// dry run meanwhile, which prints its plan at once.
TEST_F(EndToEnd, RunsSharingAKeepDirectory) {
    ASSERT_EQ(work_.run("cp vecadd.c saxpy.c").status, 0);
    qxecctest::DriverFixture::writeScript(work_.file("holdcc"), R"(case " $* " in
  *" -r "*hostStubs.o*) touch held; while [ ! -e go ]; do sleep 0.1; done ;;
esac
exec gcc "$@")");
    const std::string run = work_.tempDirs().shellExports() + "cd " + qxecctest::shellWord(work_.dir()) +
                            " && exec tools/qxecc --orsa-root=root/ --app-name=sample_app --mcpu=zv-qxe-sg3 --keep ";
    pid_t first = qxecctest::startProcess(work_.dir(), {"/bin/sh", "-c", run + "--hostcc=./holdcc -o b.a vecadd.c reduce.c"},
                                          work_.file("first.err"));
    qxetest::ProcessGuard endsFirst(first);
    ASSERT_TRUE(qxecctest::eventually([&] { return access(work_.file("held").c_str(), F_OK) == 0; }))
        << qxetest::readFile(work_.file("first.err"));
    struct stat keepDir;
    ASSERT_EQ(stat(work_.dir().c_str(), &keepDir), 0);

    // The dry run ends, or waits for the lock as the second run does below.
    pid_t dry = qxecctest::startProcess(work_.dir(), {"/bin/sh", "-c", run + "--dryrun --hostcc=gcc -o c.a saxpy.c"},
                                        work_.file("dry.err"));
    qxetest::ProcessGuard endsDry(dry);
    ASSERT_TRUE(qxecctest::eventually([&] { return qxecctest::processGone(dry) || lockAwaited(keepDir.st_ino); }));
    ASSERT_TRUE(qxecctest::processGone(dry)) << "the dry run waits:\n" << qxetest::readFile(work_.file("dry.err"));
    int dryStatus = qxetest::waitForChild(dry);
    EXPECT_TRUE(WIFEXITED(dryStatus) && WEXITSTATUS(dryStatus) == 0) << dryStatus;
    // Its plan, to the archive, and no other line.
    std::string plan = qxetest::readFile(work_.file("dry.err"));
    EXPECT_NE(plan.find("\n#$ ar cr c.a "), std::string::npos) << plan;
    std::istringstream lines(plan);
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("#$ ", 0), 0u) << line;

    pid_t second = qxecctest::startProcess(work_.dir(), {"/bin/sh", "-c", run + "--hostcc=gcc -o a.a saxpy.c"},
                                           work_.file("second.err"));
    qxetest::ProcessGuard endsSecond(second);
    ASSERT_TRUE(qxecctest::eventually([&] { return lockAwaited(keepDir.st_ino); }));
    EXPECT_EQ(qxetest::readFile(work_.file("second.err")),
              "qxecc info    : waiting for another run that keeps its files in '.'\n");
    qxetest::writeFile(work_.file("go"), "");
    int firstStatus = qxetest::waitForChild(first);
    int secondStatus = qxetest::waitForChild(second);
    EXPECT_EQ(qxetest::readFile(work_.file("first.err")), "");

    struct Product {
        const char *name;
        int status;
        const char *errPath;
        const char *units;
    } products[] = {{"b.a", firstStatus, "first.err", "vecadd.c reduce.c lib:tavlin_dev"},
                    {"a.a", secondStatus, "second.err", "saxpy.c lib:tavlin_dev"}};
    for (const Product &product : products) {
        SCOPED_TRACE(product.name);
        EXPECT_TRUE(WIFEXITED(product.status) && WEXITSTATUS(product.status) == 0)
            << product.status << qxetest::readFile(work_.file(product.errPath));
        if (product.status == 0) expectRegistered(runHost(product.name), {"sg3"}, product.units);
    }
}

// Names from the command line and from an archive's content reach the tools
// as file names, never as shell syntax.
TEST_F(EndToEnd, NamesThatAreNotShellWords) {
    const std::string member = "m $(touch PWNED) x.o";
    build("--mcpu=zv-qxe-sg3 -c vecadd.c");
    ASSERT_EQ(work_.run("mv vecadd.qxe.o '" + member + "' && ar cr 'lib x.a' '" + member + "' && rm '" + member + "'").status, 0);
    build("--mcpu=zv-qxe-sg3 -o app.a reduce.c 'lib x.a'");
    expectRegistered(runHost("app.a"), {"sg3"}, "reduce.c vecadd.c lib:tavlin_dev");

    // Such a stem names no C array: the run stops before any command.
    ASSERT_EQ(work_.run("cp vecadd.c 'v $(touch PWNED).c'").status, 0);
    qxetest::ChildResult refused = driver("--mcpu=zv-qxe-sg3 -c 'v $(touch PWNED).c'");
    EXPECT_EQ(refused.status, 255);
    EXPECT_EQ(refused.err,
              "qxecc error   : Input file 'v $(touch PWNED).c': the name 'v $(touch PWNED)' is not a C identifier\n");
    EXPECT_NE(work_.run("test -e PWNED").status, 0);
}

// Objects compiled from sources of one stem define one registration
// function: the run stops when the meta stub is written, naming both
// objects, rather than in the host link.
TEST_F(EndToEnd, ObjectsThatDefineOneRegistrationFunction) {
    ASSERT_EQ(work_.run("mkdir s1 s2 && cp vecadd.c s1/k.c && cp reduce.c s2/k.c").status, 0);
    build("--mcpu=zv-qxe-sg3 -c s1/k.c -o k1.o");
    build("--mcpu=zv-qxe-sg3 -c s2/k.c -o k2.o");
    qxetest::ChildResult result = driver("--mcpu=zv-qxe-sg3 -o app.a k1.o k2.o");
    EXPECT_EQ(result.err, "elfpack fatal   : 'k1.o' and 'k2.o' both define '_qxecc_file_k_register_all'\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(work_.run("test -e app.a").status, 0);
}

// A host object without device code is reported by what the user gave: an
// archive member by the archive and the member, not by its name in the
// temporary directory, which is gone when the run ends.
TEST_F(EndToEnd, ObjectsWithoutDeviceCodeAreNamedAsGiven) {
    ASSERT_EQ(work_.run("echo 'int plain;' > plain.c && gcc -c plain.c && ar cr plain.a plain.o").status, 0);
    struct Case {
        std::string words;
        std::string err;
    } cases[] = {
        {"-o app.a vecadd.c plain.a", "qxecc fatal   : Not a QXE object file : 'plain.a:plain.o'\n"},
        {"--gen-libs -o d/libp vecadd.c plain.a", "qxecc fatal   : Not a QXE object file : 'plain.a:plain.o'\n"},
        {"-o app.a vecadd.c plain.o", "elfpack fatal   : Not a QXE object file : 'plain.o'\n"},
    };
    for (const Case &c : cases) {
        qxetest::ChildResult result = driver("--mcpu=zv-qxe-sg3 " + c.words);
        EXPECT_EQ(result.status, 1) << c.words;
        EXPECT_EQ(result.err, c.err) << c.words;
    }
}

// The usual install: a link in a bin directory to the real program, which
// stands beside its tools. Run by that path or found along PATH, the driver
// finds the tools beside the file the link resolves to, and keeps the name
// it was called by in its messages.
TEST_F(EndToEnd, DriverReachedThroughALink) {
    const std::string toolbin = qxecctest::shellWord(std::string(QXE_BINARY_DIR) + "/toolbin/");
    ASSERT_EQ(work_.run("mkdir -p inst/libexec bin && cp " + qxecctest::shellWord(qxecctest::driverPath()) +
                        " inst/libexec/qxecc && for t in elfpack weaver qxe-fatbin; do ln -s " + toolbin +
                        "$t inst/libexec/$t; done && ln -s ../inst/libexec/qxecc bin/qxe-cc")
                  .status,
              0);
    const std::string words = " --orsa-root=root/ --hostcc=gcc --app-name=sample_app --mcpu=zv-qxe-sg3 ";
    for (const std::string &driver : {std::string("bin/qxe-cc"), std::string("PATH=\"$PWD/bin:$PATH\" qxe-cc")}) {
        qxetest::ChildResult result = work_.run(driver + words + "-o app.a vecadd.c");
        ASSERT_EQ(result.status, 0) << driver << "\n" << result.err;
        EXPECT_EQ(result.err, "") << driver;
        expectRegistered(runHost("app.a"), {"sg3"}, "vecadd.c lib:tavlin_dev");
        EXPECT_EQ(work_.run("rm app.a").status, 0);
    }
    EXPECT_EQ(work_.run("bin/qxe-cc -c").err, "qxe-cc fatal   : No input files\n");
}

// The tools make their scratch files in TMPDIR only when it names a
// directory they can use; with any other value the build works all the same.
TEST_F(EndToEnd, BuildsWhateverTmpdirHolds) {
    ASSERT_EQ(work_.run("echo > plain-file").status, 0);
    for (const std::string &tmpdir : {std::string("d"), work_.file("missing"), work_.file("plain-file"), std::string("-x")}) {
        qxetest::ChildResult result = work_.run("TMPDIR=" + qxecctest::shellWord(tmpdir) +
                                                " tools/qxecc --orsa-root=root/ --hostcc=gcc --mcpu=zv-qxe-sg3 -o app.a vecadd.c");
        EXPECT_EQ(result.status, 0) << tmpdir << "\n" << result.err;
        EXPECT_EQ(result.err, "") << tmpdir;
    }
}

// The temporary directory is gone afterwards: TearDown finds none left.
TEST_F(EndToEnd, FailingToolEndsTheRunWithItsStatus) {
    ASSERT_EQ(work_.run("printf '#!/bin/sh\\nexit 3\\n' > failcc && chmod +x failcc").status, 0);
    qxetest::ChildResult result = work_.run("tools/qxecc --orsa-root=root/ --hostcc=./failcc --mcpu=zv-qxe-sg3 --verbose -o app vecadd.c");
    EXPECT_EQ(result.status, 3);
    // The host compile was the last command.
    size_t last = result.err.rfind("#$ ");
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(result.err.find("#$ ./failcc ", last), last) << result.err;
    EXPECT_EQ(result.err.substr(result.err.size() - 17), "# --error 0x3 --\n");
    EXPECT_NE(work_.run("test -e app").status, 0);
}

// --gen-libs takes the device image of a user object whose device section is
// a plain device image as it is, when it suits the single target.
TEST_F(EndToEnd, LibraryFromObjectsWithAPlainDeviceImage) {
    // A host object as the interface generator's host side would leave it:
    // one runtime version and the file's registration, and a device section
    // added afterwards.
    qxetest::writeFile(work_.file("u-host.c"),
                       "static __attribute__((section(\".tavlin_dev_ver\"), used)) const unsigned long long version = 0x1900010000ULL;\n"
                       "struct tavlin_app;\n"
                       "void _qxecc_file_u_register_all(struct tavlin_app *app) { (void)app; }\n");
    ASSERT_EQ(work_.run("echo 'int device_value = 1;' > dev.c"
                        " && root/opt/halvoren/orsa/tools/qxe-clang -mcpu=zv-qxe-mv8 -c dev.c -o dev.o"
                        " && gcc -c u-host.c -o u.o && cp u.o plain.o && objcopy --add-section .qxe_obj=dev.o u.o")
                  .status,
              0);
    const std::string F = "qxecc fatal   : ";
    struct Case {
        std::string words;
        int status;
        std::string err;
    } cases[] = {
        {"--mcpu=zv-qxe-sg3,zv-qxe-mv8 --gen-libs -o d/libu u.o", 1, F + "Cannot build a fat-library from input file : 'u.o'\n"},
        {"--mcpu=zv-qxe-sg3 --gen-libs -o d/libu u.o", 1,
         F + "Invalid input for the compilation target : 'zv-qxe-sg3'. u.o is built for zv-qxe-mv8\n"},
        {"--mcpu=zv-qxe-sg3 --gen-libs -o d/libu plain.o", 1, F + "Input file has no device code : 'plain.o'\n"},
        {"--mcpu=zv-qxe-mv9 --gen-libs -o d/libu u.o", 0, ""},
    };
    for (const Case &c : cases) {
        qxetest::ChildResult result = driver(c.words);
        EXPECT_EQ(result.status, c.status) << c.words;
        EXPECT_EQ(result.err, c.err) << c.words;
    }
    qxetest::ChildResult members =
        work_.run("tools/qxe-fatbin --extract --mcpu=zv-qxe-mv9 d/libu_device.a -o mv9.a && ar t mv9.a");
    EXPECT_EQ(members.status, 0) << members.err;
    EXPECT_EQ(members.out, "u.qxe.join.o\nlibu.lib.device.o\n");
}

} // namespace
