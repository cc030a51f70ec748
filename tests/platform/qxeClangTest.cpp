// qxe-clang: compiles, joins and links with the driver's own command lines
// for two targets, and every ELF it writes names its target in exactly one
// ".qxe.attributes" section.
#include "platformFixture.h"

#include <sys/stat.h>
#include <unistd.h>

using platformtest::deviceCompiler;
using platformtest::deviceLink;
using platformtest::kCompileFlags;
using platformtest::linkerScript;
using platformtest::orsaRoot;
using platformtest::run;
using platformtest::sectionBytes;
using platformtest::sectionCount;
using platformtest::zorvekAttributes;
using qxetest::ChildResult;
using qxetest::runCommand;
using qxetest::TempDir;
using qxetest::writeFile;

namespace {

// `extra` goes directly before `-c`, so callers end it with a blank, as in `"-O2 -flto "`.
std::string compile(const std::string &target, const std::string &source, const std::string &object,
                    const std::string &extra = "") {
    return deviceCompiler() + " " + kCompileFlags + "-mcpu=" + target + " " + extra + "-c " + source + " -o " + object;
}

std::string symbols(const std::string &file) {
    // Callers search this table for a blank followed by the name, so a name that merely ends with
    // the searched one (`my_kernel` for ` kernel`) does not match.
    return run("llvm-readelf-22 -s -W " + file).out;
}

void expectTarget(const std::string &file, int id) {
    EXPECT_EQ(sectionCount(file, ".qxe.attributes"), 1) << file;
    // `sectionBytes` returns an optional; a missing section is `nullopt`, which never equals the
    // expected string, so the check fails.
    EXPECT_EQ(sectionBytes(file, ".qxe.attributes"), zorvekAttributes(id)) << file;
}

TEST(QxeClangTest, CompilesJoinsAndLinksForTwoTargets) {
    struct Case {
        const char *target;
        const char *libDir;
        int id;
        bool bitManip; // the generation's RISC-V arch has the Zb* extensions
    } cases[] = {{"zv-qxe-sg3", "sg3", 2, false}, {"zv-qxe-mv9", "mv9", 4, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        // Each case gets a fresh directory, so files from the first target cannot satisfy checks
        // for the second.
        TempDir dir;
        writeFile(dir.file("k.c"), "int kernel(int x) { return x * 3; }\n");
        writeFile(dir.file("s.c"), "__attribute__((used)) static const char unit[] = \"k.c\";\n");
        run(compile(c.target, dir.file("k.c"), dir.file("k.o"), "-zv-qxe-hostless -mxintrins "));
        run(compile(c.target, dir.file("s.c"), dir.file("s.o"), "-Wno-pedantic "));
        expectTarget(dir.file("k.o"), c.id);
        expectTarget(dir.file("s.o"), c.id);

        // The `-r` join must still leave exactly one `.qxe.attributes` section carrying the
        // target, not one per input.
        run(deviceCompiler() + " -r -nostdlib -mcpu=" + c.target + " " + dir.file("k.o") + " " + dir.file("s.o") +
            " -o " + dir.file("j.o"));
        expectTarget(dir.file("j.o"), c.id);
        EXPECT_NE(symbols(dir.file("j.o")).find(" kernel"), std::string::npos);

        // The link must also be silent on standard error, not merely succeed.
        EXPECT_EQ(run(deviceLink(c.target, c.libDir, dir.file("j.o"), linkerScript(dir, true), dir.file("exe"))).err,
                  "");
        std::string header = run("llvm-readelf-22 -h " + dir.file("exe")).out;
        EXPECT_NE(header.find("EXEC (Executable file)"), std::string::npos) << header;
        EXPECT_NE(header.find("RISC-V"), std::string::npos) << header;
        expectTarget(dir.file("exe"), c.id);
        // The section must hold the 8 little-endian bytes of (25 << 32) | (1 << 16), which is
        // 0x1900010000.
        EXPECT_EQ(sectionBytes(dir.file("exe"), ".tavlin_os_ver"), platformtest::le64(platformtest::kTavlinVersion));
        std::string arch = run("llvm-readelf-22 -A " + dir.file("exe")).out;
        // Comparing the search result with `bitManip` checks both ways: the sg3 image must lack
        // the extension string and the mv9 image must have it.
        EXPECT_EQ(arch.find("_zba1p0_zbb1p0_zbs1p0") != std::string::npos, c.bitManip) << arch;
    }
}

// One object and one archive per target are wrapped into two fat containers, and only the mv9 link
// is expected to take members from them. The `-whole-archive` around the fat library pulls in
// `library_mv9` even though nothing references it.
TEST(QxeClangTest, LinkTakesTheTargetsMemberOfFatObjectsAndLibraries) {
    TempDir dir;
    const std::string fatbin = platformtest::toolDir() + "/qxe-fatbin";
    const char *targets[] = {"sg3", "mv9"};
    std::string objects = fatbin + " --create ", archives = fatbin + " --create ";
    for (const char *t : targets) {
        std::string target = std::string("zv-qxe-") + t;
        writeFile(dir.file(std::string("o_") + t + ".c"), std::string("int object_") + t + "(void) { return 1; }\n");
        writeFile(dir.file(std::string("l_") + t + ".c"), std::string("int library_") + t + "(void) { return 2; }\n");
        run(compile(target, dir.file(std::string("o_") + t + ".c"), dir.file(std::string("o_") + t + ".o")));
        run(compile(target, dir.file(std::string("l_") + t + ".c"), dir.file(std::string("l_") + t + ".o")));
        run("llvm-ar-22 rcs " + dir.file(std::string("l_") + t + ".a") + " " + dir.file(std::string("l_") + t + ".o"));
        objects += "--arch-member=" + target + "," + dir.file(std::string("o_") + t + ".o") + " ";
        archives += "--arch-member=" + target + "," + dir.file(std::string("l_") + t + ".a") + " ";
    }
    run(objects + "-o " + dir.file("x.qxe.join.o"));
    // The `lib` directory must exist before qxe-fatbin writes into it; `&&` skips creating the
    // archive when `mkdir` fails.
    run("mkdir " + dir.file("lib") + " && " + archives + "-o " + dir.file("lib/libmine_device.a"));
    std::string script = linkerScript(dir, true);
    std::string deviceLibs = "-Wl,-whole-archive -L" + dir.file("lib") + " -lmine_device -Wl,-no-whole-archive ";

    EXPECT_EQ(run(deviceLink("zv-qxe-mv9", "mv9", dir.file("x.qxe.join.o"), script, dir.file("exe"), deviceLibs)).err,
              "");
    std::string syms = symbols(dir.file("exe"));
    EXPECT_NE(syms.find(" object_mv9"), std::string::npos) << syms;
    EXPECT_NE(syms.find(" library_mv9"), std::string::npos) << syms;
    // Any symbol containing `_sg3` anywhere would show that a wrong-target member was linked.
    EXPECT_EQ(syms.find("_sg3"), std::string::npos) << syms;
    expectTarget(dir.file("exe"), 4);

    // This uses `runCommand` because failure is expected here. The link must exit with status 1,
    // print the fat-binary error exactly, and leave no `exe8` behind.
    ChildResult missing =
        runCommand(deviceLink("zv-qxe-mv8", "mv8", dir.file("x.qxe.join.o"), script, dir.file("exe8"), deviceLibs));
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err,
              "qxe-fatbin: error: '" + dir.file("x.qxe.join.o") + "' has no member for target 'zv-qxe-mv8'\n");
    EXPECT_NE(access(dir.file("exe8").c_str(), F_OK), 0);
}

// The library words of every link mode, and the ORSA-QXE libraries that
// --lorsa_qxe adds, resolve in the root's directories.
TEST(QxeClangTest, LinksWithEveryRuntimeLibraryMode) {
    TempDir dir;
    writeFile(dir.file("k.c"),
              "int orsa_qxe_dev_build_id(void);\nint kernel(void) { return orsa_qxe_dev_build_id(); }\n");
    run(compile("zv-qxe-mv10", dir.file("k.c"), dir.file("k.o")));
    std::string script = linkerScript(dir, true);
    const std::string orsa = "-Wl,-whole-archive -L" + orsaRoot() +
                             "opt/halvoren/orsa/tools/qxe_llvm/../ -lorsa_qxe_dev -lorsa_qxe_dev_comm "
                             "-Wl,-no-whole-archive ";
    // The modes differ only in `-static` and in whether the al libraries are named with `-l` or as
    // `-l:` archive files. `k.o -T S` and `{lib}` are placeholders filled in the loop below.
    const char *modes[] = {
        "-static k.o -T S -L{lib} -Wl,--start-group -ltavlin-dev -ltavlin-al -ltavlin-al-cp ",
        "k.o -T S -L{lib} -Wl,--start-group -ltavlin-dev -ltavlin-al -ltavlin-al-cp ",
        "k.o -T S -L{lib} -Wl,--start-group -ltavlin-dev -l:libtavlin-al.a -ltavlin-al-cp ",
        "k.o -T S -L{lib} -Wl,--start-group -ltavlin-dev -ltavlin-al -l:libtavlin-al-cp.a ",
    };
    for (std::string words : modes) {
        // The placeholder is replaced by the real object, the script and the whole-archive ORSA
        // libraries. Each mode overwrites the same `exe`, and its checks run before the next link.
        words = qxetest::replaceAll(words, "k.o -T S", dir.file("k.o") + " -T " + script + " " + orsa);
        words = qxetest::replaceAll(words, "{lib}", orsaRoot() + "opt/halvoren/tavlin/lib/mv10");
        run(deviceCompiler() + " -fPIE -z nognustack -z norelro -Wl,--no-rosegment -mcpu=zv-qxe-mv10 " + words +
            "-Wl,--end-group -ltavlin-libc -o " + dir.file("exe"));
        std::string syms = symbols(dir.file("exe"));
        // `orsa_qxe_dev_comm_send` is never referenced by `kernel`; it appears only because the
        // comm library is linked as a whole archive.
        EXPECT_NE(syms.find(" orsa_qxe_dev_comm_send"), std::string::npos) << words;
        expectTarget(dir.file("exe"), 5);
    }
}

TEST(QxeClangTest, LinkTimeOptimisedObjectsStayBitcodeUntilTheLink) {
    TempDir dir;
    writeFile(dir.file("a.c"), "int helper(int x);\nint kernel(int x) { return helper(x) + 1; }\n");
    writeFile(dir.file("b.c"), "int helper(int x) { return x * 2; }\n");
    // With `-flto`, the object is LLVM bitcode, whose files start with the bytes `BC\xc0\xde`,
    // rather than an ELF file.
    run(compile("zv-qxe-sg4", dir.file("a.c"), dir.file("a.o"), "-O2 -flto "));
    run(compile("zv-qxe-sg4", dir.file("b.c"), dir.file("b.o"), "-O2 -flto "));
    EXPECT_EQ(qxetest::readFile(dir.file("a.o")).substr(0, 4), "BC\xc0\xde");
    // The root's own `llvm-link` joins the two bitcode files in place of the `-r` join used for
    // ordinary objects.
    run(orsaRoot() + "opt/halvoren/orsa/tools/qxe_llvm/bin/llvm-link " + dir.file("a.o") + " " + dir.file("b.o") +
        " -o " + dir.file("j.o"));
    run(deviceLink("zv-qxe-sg4", "sg4", dir.file("j.o"), linkerScript(dir, true), dir.file("exe")));
    expectTarget(dir.file("exe"), 6);
    EXPECT_EQ(sectionBytes(dir.file("exe"), ".tavlin_os_ver"), platformtest::le64(platformtest::kTavlinVersion));
}

TEST(QxeClangTest, HostlessProgramsStartAtQxeInit) {
    TempDir dir;
    writeFile(dir.file("main.c"), "int main(void) { return 0; }\n");
    platformtest::preprocess("zv-qxe-mv8", dir.file("main.c"), dir.file("main.i"));
    run(compile("zv-qxe-mv8", dir.file("main.i"), dir.file("main.o"), "-zv-qxe-hostless "));
    // The hostless script is written as `hostless.ld`, so the hosted script produced on the next
    // lines for comparison does not replace the one linked with.
    std::string script = linkerScript(dir, false);
    EXPECT_NE(qxetest::readFile(script).find("ENTRY(__qxe_init)"), std::string::npos);
    EXPECT_NE(qxetest::readFile(linkerScript(dir, true)).find("ENTRY(__qxe_start)"), std::string::npos);
    run(deviceLink("zv-qxe-mv8", "mv8", dir.file("main.o"), script, dir.file("exe")));
    std::string entry = run("llvm-readelf-22 -h " + dir.file("exe") + " | grep Entry").out;
    // For an entry line ending in `0x10000`, this keeps `10000` and trims the trailing blanks and
    // newline.
    std::string address = entry.substr(entry.find("0x") + 2);
    address.erase(address.find_last_not_of(" \n") + 1);
    std::string init = run("llvm-readelf-22 -s -W " + dir.file("exe") + " | grep ' __qxe_init$'").out;
    // The address is padded with zeros to the 16 hex digits of the symbol table's value column and
    // followed by a blank; for example, `10000` becomes `0000000000010000 `.
    EXPECT_NE(init.find(std::string(16 - address.size(), '0') + address + " "), std::string::npos) << entry << init;
}

TEST(QxeClangTest, AnswersTheResourceDirectoryQuery) {
    ChildResult result = run(deviceCompiler() + " -print-resource-dir");
    // Only the first line of the output is taken as the directory.
    std::string dir = result.out.substr(0, result.out.find('\n'));
    EXPECT_EQ(access((dir + "/include/stddef.h").c_str(), R_OK), 0) << result.out;
}

TEST(QxeClangTest, RejectsWhatItCannotBuild) {
    TempDir dir;
    writeFile(dir.file("k.c"), "int kernel(void) { return 0; }\n");
    writeFile(dir.file("bad.c"), "int kernel(void) { return }\n");
    struct Case {
        std::string command;
        // Every case must fail, and none may create `out.o`, whether or not its command names it.
        std::string err; // empty: only the status is checked
    } cases[] = {
        {compile("zv-qxe-sg9", dir.file("k.c"), dir.file("out.o")), "qxe-clang: error: unknown target 'zv-qxe-sg9'\n"},
        {deviceCompiler() + " " + kCompileFlags + "-c " + dir.file("k.c") + " -o " + dir.file("out.o"),
         "qxe-clang: error: no target given (-mcpu=<target>)\n"},
        {deviceCompiler() + " -mcpu=zv-qxe-sg3 -c " + dir.file("k.c"),
         "qxe-clang: error: no output file given (-o <file>)\n"},
        {compile("zv-qxe-sg3", dir.file("bad.c"), dir.file("out.o")), ""},
    };
    for (const Case &c : cases) {
        ChildResult result = runCommand(c.command);
        EXPECT_NE(result.status, 0) << c.command;
        if (!c.err.empty()) {
            EXPECT_EQ(result.err, c.err) << c.command;
        }
        // No case may leave `out.o`; since none is expected to succeed, the file should never
        // appear.
        EXPECT_NE(access(dir.file("out.o").c_str(), F_OK), 0) << c.command;
    }
}

// Stopped by a signal in the middle of a link, the device compiler removes
// its scratch directory, even when a second signal comes during the removal
// (as when both its process group and a driver that passes signals on send
// one). Stand-ins: clang waits to be stopped, and rm waits for the file "go"
// before it removes anything.
TEST(QxeClangTest, SignalsLeaveNoScratchDirectory) {
    TempDir dir;
    ASSERT_EQ(runCommand("mkdir " + dir.file("tmp") + " " + dir.file("bin")).status, 0);
    // Waits for the file named by its first argument, giving up after 600 polls of 0.1 s, about 60
    // seconds, so a missing signal cannot hang the test forever.
    const std::string awaitFile = "n=0; while [ ! -e $1 ] && [ $n -lt 600 ]; do sleep 0.1; n=$((n + 1)); done\n";
    writeFile(dir.file("bin/await"), "#!/bin/sh\n" + awaitFile);
    // The compiler is started in `dir`, so `started`, `removing` and `go` are all created and
    // awaited there.
    writeFile(dir.file("bin/clang-22"), "#!/bin/sh\ntouch started\nawait never\n");
    writeFile(dir.file("bin/rm"), "#!/bin/sh\ntouch removing\nawait go\nexec /bin/rm \"$@\"\n");
    // With `bin` first on `PATH`, these scripts are found before the system's `clang-22` and `rm`.
    for (const char *tool : {"bin/await", "bin/clang-22", "bin/rm"}) ASSERT_EQ(chmod(dir.file(tool).c_str(), 0755), 0);
    // The device compiler leads a process group of its own, which gets the
    // signals.
    ChildResult result = runCommand("cd " + dir.path() + " || exit; export PATH=$PWD/bin:$PATH; TMPDIR=$PWD/tmp setsid " +
                                    deviceCompiler() + " -mcpu=zv-qxe-sg3 x.o -o exe >out 2>&1 & "
                                    "await started; kill -TERM -$!; await removing; kill -TERM -$!; touch go; "
                                    "wait $!; echo $?; ls -A tmp");
    // 143 is the shell's 128 + 15 for a process ended by SIGTERM. Nothing after it means `ls -A`
    // found `tmp`, which `TMPDIR` pointed the compiler at, empty.
    EXPECT_EQ(result.out, "143\n") << result.err;
}

} // namespace
