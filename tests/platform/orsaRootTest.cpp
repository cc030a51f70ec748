// The installation root and tool directory that the build lays out: every
// path the driver and the processor name is there, each generation's
// libraries are built for that generation, and the device libraries carry
// the metadata member that the meta-stub generator looks for.
#include "platformFixture.h"

#include <unistd.h>

using platformtest::orsaRoot;
using platformtest::run;
using platformtest::sectionBytes;
using qxetest::TempDir;

namespace {

bool isExecutable(const std::string &path) {
    return access(path.c_str(), X_OK) == 0;
}

const char *const kTools = "opt/halvoren/orsa/tools/";
const char *const kLib = "opt/halvoren/tavlin/lib/";

TEST(OrsaRootTest, HoldsEveryToolHeaderAndScriptTheDriverNames) {
    for (const char *tool : {"qxe-clang", "qxe-ar", "qxe_llvm/bin/llvm-link"})
        EXPECT_TRUE(isExecutable(orsaRoot() + kTools + tool)) << tool;
    run(orsaRoot() + kTools + "qxe_llvm/bin/llvm-link --version");
    run(orsaRoot() + kTools + "qxe-ar --version");
    for (const char *file :
         {"opt/halvoren/orsa/tools/qxe_llvm/ldscripts/qxe_linker.ld",
          "opt/halvoren/tavlin/include/libtavlin/tavlin_ver.h", "opt/halvoren/tavlin/include/libtavlin/tavlin_qxecc.h",
          "opt/halvoren/orsa/include/orsa_qxe.h", "opt/halvoren/tavlin/lib/host/libtavlin_host.a",
          "opt/halvoren/orsa/lib/liborsa_qxe_host.a"})
        EXPECT_GT(platformtest::fileSize(orsaRoot() + file), 0) << file;
    long long blob = platformtest::fileSize(orsaRoot() + kLib + "qxe-default-process-attributes.bin");
    EXPECT_GE(blob, 1);
    EXPECT_LE(blob, 1024);
    for (const char *tool : {"weaver", "qxe-fatbin"})
        EXPECT_TRUE(isExecutable(platformtest::toolDir() + "/" + tool)) << tool;
}

// Every object of the archive names the target id in its attributes.
void expectArchiveFor(const std::string &archive, int id) {
    TempDir dir;
    std::string members = run("cd " + dir.path() + " && llvm-ar-22 xv " + archive + " | sed 's/^x - //'").out;
    EXPECT_FALSE(members.empty()) << archive;
    for (size_t at = 0, end; (end = members.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string member = dir.file(members.substr(at, end - at));
        EXPECT_EQ(sectionBytes(member, ".qxe.attributes"), platformtest::zorvekAttributes(id)) << archive << member;
    }
}

// The library's metadata member: its registration name and an 8-byte
// device-runtime version.
void expectMetadata(const std::string &archive, const std::string &name) {
    TempDir dir;
    run("cd " + dir.path() + " && llvm-ar-22 x " + archive);
    std::string meta = dir.file("libraryMeta.o");
    EXPECT_EQ(sectionBytes(meta, ".qxe_lib_name"), name + std::string(1, '\0')) << archive;
    EXPECT_EQ(sectionBytes(meta, ".tavlin_dev_ver"), platformtest::le64(platformtest::kTavlinVersion)) << archive;
}

TEST(OrsaRootTest, BuildsEachGenerationsLibrariesForThatGeneration) {
    struct Generation {
        const char *dir;
        int id;
    } generations[] = {{"sg3", 2}, {"mv8", 3}, {"mv9", 4}, {"mv10", 5}, {"sg4", 6}};
    for (const Generation &g : generations) {
        for (const char *lib : {"libtavlin-dev.a", "libtavlin-al.a", "libtavlin-al-cp.a", "libtavlin-libc.a"})
            expectArchiveFor(orsaRoot() + kLib + g.dir + "/" + lib, g.id);
        expectMetadata(orsaRoot() + kLib + g.dir + "/libtavlin-dev.a", "tavlin_dev");
    }
    // The driver adds -L<root>opt/halvoren/orsa/tools/qxe_llvm/../ for these.
    expectArchiveFor(orsaRoot() + kTools + "qxe_llvm/../liborsa_qxe_dev.a", 0);
    expectMetadata(orsaRoot() + kTools + "liborsa_qxe_dev.a", "orsa_qxe_dev");
    expectMetadata(orsaRoot() + kTools + "liborsa_qxe_dev_comm.a", "orsa_qxe_dev_comm");
}

TEST(OrsaRootTest, ScriptLaysOutAFreshRootAnywhere) {
    TempDir dir;
    std::string fatbin = platformtest::toolDir() + "/qxe-fatbin";
    run(platformtest::sourceDir() + "/platform/makeOrsaRoot.sh " + dir.file("root/") + " " + fatbin);
    // The same tree as the build's root, less what the build compiles.
    std::string list = " && find . ! -name '*.a' ! -name '*.so' ! -type d | sort";
    EXPECT_EQ(run("cd " + dir.file("root") + list).out, run("cd " + orsaRoot() + list).out);
    std::string clang = qxetest::readFile(dir.file("root/") + kTools + "qxe-clang");
    EXPECT_NE(clang.find("fatbin=" + fatbin + "\n"), std::string::npos);
    run(dir.file("root/") + kTools + "qxe-clang -print-resource-dir");
}

} // namespace
