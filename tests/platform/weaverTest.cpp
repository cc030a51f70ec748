// weaver: run with the driver's command line, its two sources compile (the
// host one with gcc against the Tavlin headers and an object stub, the
// device one with qxe-clang) and the host object carries exactly one
// registration function and one 8-byte ".tavlin_dev_ver".
#include "platformFixture.h"
#include "stubText.h"

#include <dirent.h>

using platformtest::deviceCompiler;
using platformtest::kCompileFlags;
using platformtest::run;
using qxetest::ChildResult;
using qxetest::runCommand;
using qxetest::TempDir;
using qxetest::writeFile;

namespace {

// The interface-generator command of the driver; tail is what follows the
// closing quote of -devicecc-options.
std::string weaver(const std::string &target, const std::string &preprocessed, const std::string &tail) {
    // The device compiler prints its resource directory followed by a newline; only the text
    // before that newline is kept.
    std::string resourceDir = run(deviceCompiler() + " -print-resource-dir").out;
    resourceDir.erase(resourceDir.find('\n'));
    // kCompileFlags is joined directly to "-mcpu=", so it has to end with a space.
    return platformtest::toolDir() + "/weaver " + preprocessed + " -devicecc-options=\"" + kCompileFlags +
           "-mcpu=" + target + " -isystem " + platformtest::tavlinInclude() + " -isystem " + resourceDir +
           "/include -Wno-unused-command-line-argument -Wno-pedantic \"" + tail;
}

// Counts the names in dir that do not start with '.', which leaves out "." and ".."; a directory
// that cannot be opened counts 0.
size_t entriesIn(const std::string &dir) {
    size_t count = 0;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) count += e->d_name[0] != '.';
        closedir(d);
    }
    return count;
}

// Stems keep every dot, but the registration symbol replaces '-' and '.' with '_', as the my-file
// and two.parts cases show.
TEST(WeaverTest, WritesHostAndDeviceSourcesThatCompile) {
    struct Case {
        const char *source; // relative to the test directory
        const char *stem;
        const char *registerAll;
    } cases[] = {
        {"x.c", "x", "_qxecc_file_x_register_all"},
        {"sub/my-file.c", "my-file", "_qxecc_file_my_file_register_all"},
        {"two.parts.c", "two.parts", "_qxecc_file_two_parts_register_all"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        TempDir dir;
        run("mkdir -p " + dir.file("sub") + " " + dir.file("T"));
        // The source is written relative to the test directory, so "sub/my-file.c" needs the sub/
        // directory made just before.
        writeFile(dir.file(c.source), "#include <stdint.h>\nint32_t kernel(int32_t x) { return x + 1; }\n");
        std::string source = dir.file(c.source);
        std::string i = dir.file("T/x.sg3.i");
        platformtest::preprocess("zv-qxe-sg3", source, i);
        run(weaver("zv-qxe-sg3", i,
                   " -output-path=\"" + dir.file("T") + "/\" -source-file \"" + source +
                       "\" -report-qxe-thread-existence=error -verbose -enable-soft-float -qxe-extra-switch --"));
        std::string stem = dir.file("T/") + c.stem;
        // T/ should then hold the preprocessed input plus the host and device sources that weaver
        // wrote.
        EXPECT_EQ(entriesIn(dir.file("T")), 3u);

        // The object stub is named x.stub.inc and gcc finds it through -I on T/.
        writeFile(dir.file("T/x.stub.inc"), stubtext::objectStub("x", "ZVQXEFBF0123456789"));
        // The shell turns \" into ", so gcc receives the macro value "x.stub.inc" with its quotes,
        // and the host source's #include of that macro becomes a quoted include.
        run("gcc -Wall -Wextra -Werror -Wno-attributes -Wno-pedantic -I" + platformtest::tavlinInclude() +
            " -Wno-unused-parameter -Wno-return-type -I " + dir.file("T") +
            " -D__QXE_OBJ_STUB_FILE__=\"\\\"x.stub.inc\\\"\" " + stem + ".qxe.host.c -c -o " + dir.file("host.o"));
        // In readelf's symbol table, column 7 is the section index and column 8 the name;
        // undefined symbols are dropped so only definitions are counted.
        std::string defined = run("llvm-readelf-22 -s -W " + dir.file("host.o") +
                                  " | awk '$7 != \"UND\" && $8 ~ /^_qxecc_file_.*_register_all$/ {print $8}'")
                                  .out;
        EXPECT_EQ(defined, std::string(c.registerAll) + "\n");
        EXPECT_EQ(platformtest::sectionCount(dir.file("host.o"), ".tavlin_dev_ver"), 1);
        // The section must hold exactly the 8 little-endian bytes of kTavlinVersion.
        EXPECT_EQ(platformtest::sectionBytes(dir.file("host.o"), ".tavlin_dev_ver"),
                  platformtest::le64(platformtest::kTavlinVersion));
        EXPECT_TRUE(platformtest::sectionBytes(dir.file("host.o"), ".qxe_obj").has_value());

        run(deviceCompiler() + " " + kCompileFlags +
            "-mcpu=zv-qxe-sg3 -Wno-pedantic -Wno-unused-parameter "
            "-Wno-unused-command-line-argument -isystem " +
            platformtest::tavlinInclude() + " -c " + stem + ".qxe.device.c -o " + dir.file("device.o"));
        // The device object's attribute section must equal what zorvekAttributes(2) builds.
        EXPECT_EQ(platformtest::sectionBytes(dir.file("device.o"), ".qxe.attributes"),
                  platformtest::zorvekAttributes(2));
    }
}

// With --src-output the driver puts each object stub in place of the include
// line and concatenates the sources of several units into one translation
// unit.
TEST(WeaverTest, ExpandedSourcesOfSeveralUnitsShareOneTranslationUnit) {
    // Each unit's host source gets its own stub in place of the include line; the prefixes a and b
    // keep the array names from clashing in the joined unit.
    TempDir dir;
    std::string unit;
    for (const char *stem : {"a", "b"}) {
        std::string source = dir.file(std::string(stem) + ".c");
        writeFile(source, "int kernel_" + std::string(stem) + "(int x) { return x; }\n");
        platformtest::preprocess("zv-qxe-mv10", source, source + ".i");
        run(weaver("zv-qxe-mv10", source + ".i",
                   " -output-path=\"" + dir.path() + "/\" -source-file \"" + source + "\" --"));
        std::string host = qxetest::readFile(dir.file(std::string(stem) + ".qxe.host.c"));
        const std::string include = "#include __QXE_OBJ_STUB_FILE__\n";
        // ASSERT stops the test before replace is given a position of npos.
        ASSERT_NE(host.find(include), std::string::npos);
        unit += host.replace(host.find(include), include.size(), stubtext::objectStub(stem, "ZVQXEFBF.."));
    }
    writeFile(dir.file("app.c"), unit);
    run("gcc -Wall -Wextra -Werror -Wno-attributes -Wno-pedantic -I" + platformtest::tavlinInclude() + " -c " +
        dir.file("app.c") + " -o " + dir.file("app.o"));
    // The sort makes the expected list independent of the order of symbols in the object.
    std::string defined = run("llvm-readelf-22 -s -W " + dir.file("app.o") +
                              " | awk '$7 != \"UND\" && $8 ~ /_register_all$/ {print $8}' | sort")
                              .out;
    EXPECT_EQ(defined, "_qxecc_file_a_register_all\n_qxecc_file_b_register_all\n");
}

TEST(WeaverTest, SemanticOnlyChecksAndWritesNothing) {
    TempDir dir;
    writeFile(dir.file("x.c"), "int main(void) { return 0; }\n");
    std::string i = dir.file("x.mv8.i");
    platformtest::preprocess("zv-qxe-mv8", dir.file("x.c"), i);
    // The double space before -semantic-only is passed through as written.
    ChildResult result = run(weaver("zv-qxe-mv8", i, " -semantic-only  -source-file \"" + dir.file("x.c") + "\" --"));
    EXPECT_EQ(result.out + result.err, "");
    // Only x.c and x.mv8.i remain, so nothing was written.
    EXPECT_EQ(entriesIn(dir.path()), 2u);
}

TEST(WeaverTest, FailsOnSourcesItCannotRead) {
    TempDir dir;
    // The missing operand after return makes this source fail to parse.
    writeFile(dir.file("bad.c"), "int kernel(void) { return }\n");
    std::string bad = dir.file("bad.sg3.i");
    platformtest::preprocess("zv-qxe-sg3", dir.file("bad.c"), bad);
    std::string out = " -output-path=\"" + dir.path() + "/\" -source-file ";
    struct Case {
        std::string command;
        std::string errEnd; // the end of standard error
    } cases[] = {
        {weaver("zv-qxe-sg3", dir.file("missing.i"), out + "\"missing.c\" --"),
         "weaver: error: cannot read '" + dir.file("missing.i") + "'\n"},
        {weaver("zv-qxe-sg3", bad, out + "\"gone.c\" --"), "weaver: error: cannot read 'gone.c'\n"},
        {weaver("zv-qxe-sg3", bad, out + "\"bad.c\" --"), "weaver: error: 'bad.c' has errors\n"},
        {weaver("zv-qxe-sg3", bad, out + "\"bad.c\" -report-qxe-thread-existence=maybe --"),
         "weaver: error: invalid value in '-report-qxe-thread-existence=maybe' (expected warn or error)\n"},
        {weaver("zv-qxe-sg3", bad, " -output-path=\"" + dir.path() + "/\" --"),
         "weaver: error: no -source-file given\n"},
    };
    // Every case must exit with status 1, end standard error with its message and leave only bad.c
    // and bad.sg3.i behind.
    for (const Case &c : cases) {
        // The source is named as on the driver's command line, relative to
        // the directory the driver runs in.
        ChildResult result = runCommand("cd " + dir.path() + " && " + c.command);
        EXPECT_EQ(result.status, 1) << c.command;
        // Checked before substr, which would otherwise get a start position past the end of a
        // shorter message.
        ASSERT_GE(result.err.size(), c.errEnd.size()) << result.err;
        EXPECT_EQ(result.err.substr(result.err.size() - c.errEnd.size()), c.errEnd);
        EXPECT_EQ(entriesIn(dir.path()), 2u) << c.command;
    }
}

} // namespace
