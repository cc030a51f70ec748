// The processor's start-up: help and version, the order of the option checks
// and the input check, each seen as the exact standard error and exit status
// of the program.
#include "elfpackTestSupport.h"

#include <gtest/gtest.h>

using namespace elfpacktest;
using namespace qxetest;

namespace {

class ElfpackMain : public ::testing::Test {
protected:
    void SetUp() override {
        // A 64-bit host object of version 0 with one registration symbol; having no explicit
        // version, it fails the meta stub mode later on.
        writeFile(dir.file("host.o"), hostObject(0, {"_qxecc_file_a_register_all"}));
        writeFile(dir.file("text.txt"), "plain text\n");
        std::string elf32 = hostObject(0, {});
        // Overwriting the class byte of the ELF identification makes an otherwise whole object
        // 32-bit, which gen-lib-stubs refuses as not 64-bit.
        elf32[EI_CLASS] = ELFCLASS32;
        writeFile(dir.file("elf32.o"), elf32);
    }
    TempDir dir;
};

TEST_F(ElfpackMain, ChecksStopAtTheFirstFailureWithItsMessage) {
    struct Case {
        const char *words;
        std::string err;
    };
    // Ordered as the checks run: the number of modes, any input at all, the number of inputs, each
    // mode's required options, an option its mode refuses, then the input files and their kinds;
    // each case expects only the message of its first failure, with status 1.
    const Case cases[] = {
        {"", fatal("No mode enabled")},
        {"host.o", fatal("No mode enabled")},
        {"-emit-as-stub -gen-lib-stubs host.o", fatal("Multiple modes enabled")},
        {"-extract-dev-obj -expand-inc M host.o", fatal("Multiple modes enabled")},
        {"-extract-dev-obj -out-dir .", fatal("No input files")},
        {"-emit-as-stub -array-prefix p -o out.c host.o host.o", fatal("Expected one input file")},
        {"-expand-inc M text.txt text.txt", fatal("Expected one input file")},
        {"-expand-inc M text.txt", fatal("'-output-file' cannot be empty")},
        {"-expand-inc M -o out text.txt", fatal("'-inc-file' cannot be empty")},
        {"-emit-as-stub -o out.c host.o", fatal("'-array-prefix' cannot be empty")},
        {"-gen-meta-stub -o out.c host.o", fatal("'-qxe-app-name' cannot be empty")},
        {"-extract-dev-obj host.o", fatal("'-out-dir' cannot be empty")},
        {"-gen-lib-stubs -lib-name x host.o", fatal("'-out-dir' cannot be empty")},
        {"-gen-meta-stub -qxe-app-name app host.o", fatal("'-output-file' cannot be empty")},
        {"-emit-as-stub -array-prefix p host.o", fatal("'-output-file' cannot be empty")},
        {"-gen-lib-stubs -out-dir . host.o", fatal("'-lib-name' cannot be empty")},
        {"-gen-meta-stub -qxe-app-name app -o m.c -embed-as-obj host.o",
         fatal("'-embed-as-obj' not supported in this mode")},
        {"-extract-dev-obj -out-dir . missing.o", fatal("missing.o: No such file or directory ")},
        {"-extract-dev-obj -out-dir . /", fatal("/: No such file or directory ")},
        {"-extract-dev-obj -out-dir . text.txt", fatal("Not a QXE object file : 'text.txt'")},
        {"-gen-lib-stubs -out-dir . -lib-name x elf32.o", fatal("Not a 64-bit ELF file : 'elf32.o'")},
        // No ELF test for a container or a text input.
        {"-emit-as-stub -array-prefix p -o out.c text.txt", fatal("Not a valid FatBinary file : 'text.txt'")},
        {"-extract-dev-obj -out-dir . -foo host.o", error("Unknown option '-foo'") +
                                                         fatal("Not a QXE object file : 'host.o'")},
    };
    for (const Case &c : cases) {
        ChildResult result = runElfpack(dir.path(), c.words);
        EXPECT_EQ(result.err, c.err) << c.words;
        EXPECT_EQ(result.status, 1) << c.words;
    }
}

TEST_F(ElfpackMain, UnknownWordsAreErrorsOutsideTheMetaStubMode) {
    writeFile(dir.file("in.c"), "a\n#include M\nb\n");
    writeFile(dir.file("inc"), "X");
    // The output is still written: "#include M" is replaced by inc's X, which has no newline, so
    // "a\n#include M\nb\n" becomes "a\nXb\n"; yet the run ends with status 255, not the 1 of a
    // fatal error.
    ChildResult result = runElfpack(dir.path(), "-expand-inc M -inc-file inc -o out.c -foo in.c");
    EXPECT_EQ(result.err, error("Unknown option '-foo'"));
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(readFile(dir.file("out.c")), "a\nXb\n");

    // The meta stub mode passes them over silently; the run then fails later.
    result = runElfpack(dir.path(), "-gen-meta-stub -qxe-app-name app -o m.c -foo host.o");
    // host.o carries version 0, so no input has an explicit version and the run fails fatally with
    // status 1.
    EXPECT_EQ(result.err, fatal("Expected atleast one file with an explicit version"));
    EXPECT_EQ(result.status, 1);
}

TEST_F(ElfpackMain, VersionAndHelp) {
    ChildResult version = runElfpack(dir.path(), "-V");
    EXPECT_EQ(version.status, 0);
    // The first line of -V is the tool name, a colon and the banner.
    EXPECT_EQ(version.out.substr(0, version.out.find('\n') + 1), "elfpack: Zorvek (R) \n");
    EXPECT_NE(version.out.find("\nBuilt on Wed_Jun_17_19:43:40_UTC_2026\n"), std::string::npos);

    // The --tool-name value loses its directories and its extension: /a/b/tool.sh is printed as
    // tool.
    ChildResult renamed = runElfpack(dir.path(), "--tool-name=/a/b/tool.sh -V");
    EXPECT_EQ(renamed.out.substr(0, renamed.out.find('\n') + 1), "tool: Zorvek (R) \n");

    // With -h the usage text is printed even after -V, with no banner; it lists gen-meta-stub but
    // not sig-section-size.
    ChildResult help = runElfpack(dir.path(), "-V -h");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("\nUsage  : elfpack", 0), 0u);
    EXPECT_EQ(help.out.find("Zorvek"), std::string::npos);
    EXPECT_NE(help.out.find("gen-meta-stub"), std::string::npos);
    EXPECT_EQ(help.out.find("sig-section-size"), std::string::npos);

    // What could not be written is not a success.
    ChildResult lost = runElfpack(dir.path(), "-h >/dev/full");
    EXPECT_EQ(lost.err, error("Could not write to standard output: No space left on device"));
    EXPECT_EQ(lost.status, 255);
}

} // namespace
