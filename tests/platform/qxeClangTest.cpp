// qxe-clang: compiles, joins and links with the driver's own command lines
// for two targets, and every ELF it writes names its target in exactly one
// ".qxe.attributes" section.
#include "platformFixture.h"

#include <unistd.h>

using platformtest::deviceCompiler;
using platformtest::kCompileFlags;
using platformtest::orsaRoot;
using platformtest::run;
using platformtest::sectionBytes;
using platformtest::sectionCount;
using platformtest::zorvekAttributes;
using qxetest::ChildResult;
using qxetest::TempDir;
using qxetest::runCommand;
using qxetest::writeFile;

namespace {

const unsigned long long kOsVersion = (25ull << 32) | (1ull << 16);

std::string compile(const std::string &target, const std::string &source, const std::string &object,
                    const std::string &extra = "") {
    return deviceCompiler() + " " + kCompileFlags + "-mcpu=" + target + " " + extra + "-c " + source + " -o " + object;
}

// The device link as the driver writes it, with the default link modes.
std::string link(const std::string &target, const std::string &libDir, const std::string &inputs,
                 const std::string &script, const std::string &output, const std::string &deviceLibs = "") {
    return deviceCompiler() + " -fPIE -z nognustack -z norelro -Wl,--no-rosegment -mcpu=" + target + " " + inputs +
           " -T " + script + " " + deviceLibs + "-L" + orsaRoot() + "opt/halvoren/tavlin/lib/" + libDir +
           " -Wl,--start-group -ltavlin-dev -l:libtavlin-al.a -ltavlin-al-cp -Wl,--end-group -ltavlin-libc -o " +
           output;
}

std::string linkerScript(const TempDir &dir, bool hosted) {
    std::string script = dir.file(hosted ? "hosted.ld" : "hostless.ld");
    run(deviceCompiler() + (hosted ? " -D__QXE_HOSTED__" : "") + " -x c -E -P " + orsaRoot() +
        "opt/halvoren/orsa/tools/qxe_llvm/ldscripts/qxe_linker.ld -o " + script);
    return script;
}

std::string symbols(const std::string &file) { return run("llvm-readelf-22 -s -W " + file).out; }

void expectTarget(const std::string &file, int id) {
    EXPECT_EQ(sectionCount(file, ".qxe.attributes"), 1) << file;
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
        TempDir dir;
        writeFile(dir.file("k.c"), "int kernel(int x) { return x * 3; }\n");
        writeFile(dir.file("s.c"), "__attribute__((used)) static const char unit[] = \"k.c\";\n");
        run(compile(c.target, dir.file("k.c"), dir.file("k.o"), "-zv-qxe-hostless -mxintrins "));
        run(compile(c.target, dir.file("s.c"), dir.file("s.o"), "-Wno-pedantic "));
        expectTarget(dir.file("k.o"), c.id);
        expectTarget(dir.file("s.o"), c.id);

        run(deviceCompiler() + " -r -nostdlib -mcpu=" + c.target + " " + dir.file("k.o") + " " + dir.file("s.o") +
            " -o " + dir.file("j.o"));
        expectTarget(dir.file("j.o"), c.id);
        EXPECT_NE(symbols(dir.file("j.o")).find(" kernel"), std::string::npos);

        run(link(c.target, c.libDir, dir.file("j.o"), linkerScript(dir, true), dir.file("exe")));
        std::string header = run("llvm-readelf-22 -h " + dir.file("exe")).out;
        EXPECT_NE(header.find("EXEC (Executable file)"), std::string::npos) << header;
        EXPECT_NE(header.find("RISC-V"), std::string::npos) << header;
        expectTarget(dir.file("exe"), c.id);
        EXPECT_EQ(sectionBytes(dir.file("exe"), ".tavlin_os_ver"), platformtest::le64(kOsVersion));
        std::string arch = run("llvm-readelf-22 -A " + dir.file("exe")).out;
        EXPECT_EQ(arch.find("_zba1p0_zbb1p0_zbs1p0") != std::string::npos, c.bitManip) << arch;
    }
}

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
    run("mkdir " + dir.file("lib") + " && " + archives + "-o " + dir.file("lib/libmine_device.a"));
    std::string script = linkerScript(dir, true);
    std::string deviceLibs = "-Wl,-whole-archive -L" + dir.file("lib") + " -lmine_device -Wl,-no-whole-archive ";

    run(link("zv-qxe-mv9", "mv9", dir.file("x.qxe.join.o"), script, dir.file("exe"), deviceLibs));
    std::string syms = symbols(dir.file("exe"));
    EXPECT_NE(syms.find(" object_mv9"), std::string::npos) << syms;
    EXPECT_NE(syms.find(" library_mv9"), std::string::npos) << syms;
    EXPECT_EQ(syms.find("_sg3"), std::string::npos) << syms;
    expectTarget(dir.file("exe"), 4);

    ChildResult missing =
        runCommand(link("zv-qxe-mv8", "mv8", dir.file("x.qxe.join.o"), script, dir.file("exe8"), deviceLibs));
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "qxe-fatbin: error: '" + dir.file("x.qxe.join.o") +
                               "' has no member for target 'zv-qxe-mv8'\n");
    EXPECT_NE(access(dir.file("exe8").c_str(), F_OK), 0);
}

TEST(QxeClangTest, LinkTimeOptimisedObjectsStayBitcodeUntilTheLink) {
    TempDir dir;
    writeFile(dir.file("a.c"), "int helper(int x);\nint kernel(int x) { return helper(x) + 1; }\n");
    writeFile(dir.file("b.c"), "int helper(int x) { return x * 2; }\n");
    run(compile("zv-qxe-sg4", dir.file("a.c"), dir.file("a.o"), "-O2 -flto "));
    run(compile("zv-qxe-sg4", dir.file("b.c"), dir.file("b.o"), "-O2 -flto "));
    EXPECT_EQ(qxetest::readFile(dir.file("a.o")).substr(0, 4), "BC\xc0\xde");
    run(orsaRoot() + "opt/halvoren/orsa/tools/qxe_llvm/bin/llvm-link " + dir.file("a.o") + " " + dir.file("b.o") +
        " -o " + dir.file("j.o"));
    run(link("zv-qxe-sg4", "sg4", dir.file("j.o"), linkerScript(dir, true), dir.file("exe")));
    expectTarget(dir.file("exe"), 6);
    EXPECT_EQ(sectionBytes(dir.file("exe"), ".tavlin_os_ver"), platformtest::le64(kOsVersion));
}

TEST(QxeClangTest, HostlessProgramsStartAtQxeInit) {
    TempDir dir;
    writeFile(dir.file("main.c"), "int main(void) { return 0; }\n");
    run(deviceCompiler() + " " + kCompileFlags + "-mcpu=zv-qxe-mv8 -zv-qxe-hostless -E " + dir.file("main.c") +
        " -o " + dir.file("main.i"));
    run(compile("zv-qxe-mv8", dir.file("main.i"), dir.file("main.o"), "-zv-qxe-hostless "));
    std::string script = linkerScript(dir, false);
    EXPECT_NE(qxetest::readFile(script).find("ENTRY(__qxe_init)"), std::string::npos);
    EXPECT_NE(qxetest::readFile(linkerScript(dir, true)).find("ENTRY(__qxe_start)"), std::string::npos);
    run(link("zv-qxe-mv8", "mv8", dir.file("main.o"), script, dir.file("exe")));
    std::string entry = run("llvm-readelf-22 -h " + dir.file("exe") + " | grep Entry").out;
    std::string address = entry.substr(entry.find("0x") + 2);
    address.erase(address.find_last_not_of(" \n") + 1);
    std::string init = run("llvm-readelf-22 -s -W " + dir.file("exe") + " | grep ' __qxe_init$'").out;
    EXPECT_NE(init.find(std::string(16 - address.size(), '0') + address + " "), std::string::npos)
        << entry << init;
}

TEST(QxeClangTest, AnswersTheResourceDirectoryQuery) {
    ChildResult result = run(deviceCompiler() + " -print-resource-dir");
    std::string dir = result.out.substr(0, result.out.find('\n'));
    EXPECT_EQ(access((dir + "/include/stddef.h").c_str(), R_OK), 0) << result.out;
}

TEST(QxeClangTest, RejectsWhatItCannotBuild) {
    TempDir dir;
    writeFile(dir.file("k.c"), "int kernel(void) { return 0; }\n");
    writeFile(dir.file("bad.c"), "int kernel(void) { return }\n");
    struct Case {
        std::string command;
        std::string err; // empty: only the status is checked
    } cases[] = {
        {compile("zv-qxe-sg9", dir.file("k.c"), dir.file("out.o")), "qxe-clang: error: unknown target 'zv-qxe-sg9'\n"},
        {deviceCompiler() + " " + kCompileFlags + "-c " + dir.file("k.c") + " -o " + dir.file("out.o"),
         "qxe-clang: error: no target given (-mcpu=<target>)\n"},
        {deviceCompiler() + " -mcpu=zv-qxe-sg3 -c " + dir.file("k.c"), "qxe-clang: error: no output file given (-o <file>)\n"},
        {compile("zv-qxe-sg3", dir.file("bad.c"), dir.file("out.o")), ""},
    };
    for (const Case &c : cases) {
        ChildResult result = runCommand(c.command);
        EXPECT_NE(result.status, 0) << c.command;
        if (!c.err.empty()) {
            EXPECT_EQ(result.err, c.err) << c.command;
        }
        EXPECT_NE(access(dir.file("out.o").c_str(), F_OK), 0) << c.command;
    }
}

} // namespace
