// The driver's command line, run for real: every rule's message in its
// order, errors accumulating in one run, warnings, fatal messages, --help and
// --version.
#include "driverFixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <sstream>

using qxecctest::DriverFixture;

namespace {

// A link that passes every rule.
const std::string link = "--orsa-root=root --mcpu=zv-qxe-sg3 --hostcc=gcc -o app ";
// A compile that passes every rule.
const std::string compile = "--orsa-root=root --mcpu=zv-qxe-sg3 --hostcc=gcc -c ";

// Each helper gives one whole line of the driver's standard error, prefix and trailing newline
// included; the labels are padded to one width, so an expected stream is the concatenation of
// these lines in the order the driver prints them.
std::string W(const std::string &text) { return "qxecc warning : " + text + "\n"; }
std::string E(const std::string &text) { return "qxecc error   : " + text + "\n"; }
std::string F(const std::string &text) { return "qxecc fatal   : " + text + "\n"; }

// One driver run: the words after the driver's name as shell text, the exit status it must end
// with, and the exact standard error it must print.
struct Case {
    std::string words;
    int status;
    std::string err;
};

// All cases run in the one fixture directory, so what a case leaves behind (a keep directory, for
// one) is still there for the cases after it. Standard error is compared whole, so an extra or
// reordered message fails the case, and no case may print to standard output.
void runCases(const DriverFixture &fixture, const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        qxetest::ChildResult result = fixture.run(c.words);
        EXPECT_EQ(result.err, c.err) << "qxecc " << c.words;
        EXPECT_EQ(result.status, c.status) << "qxecc " << c.words;
        EXPECT_EQ(result.out, "") << "qxecc " << c.words;
    }
}

// Input diagnostics come first whatever their place on the line: 'missing.c' is reported before
// '--nonsense' though it follows it. A fatal message ends the run with status 1 and nothing after
// it; in the last case the unknown option is never reported. Errors give 255, warnings alone leave
// the status at 0.
TEST(QxeccOptions, InputsAreFilteredBeforeTheOtherRules) {
    DriverFixture fixture;
    runCases(fixture, {
        {"-c", 1, F("No input files")},
        {"-c x.o", 1, W("x.o: Linking input unused") + F("No input files")},
        {link + "a.c sub", 255, E("sub: No such file or directory ")},
        {link + "--nonsense missing.c a.c -zz", 255,
         E("missing.c: No such file or directory ") + E("Unknown option '--nonsense'") + E("Unknown option '-zz'")},
        {link + "a.c empty.a", 0, W("'empty.a' archive contains no members")},
        {link + "a.c bad.a", 255,
         "ar: bad.a: file format not recognized\n" + E("Failed to extract member names from 'bad.a'") +
             W("'bad.a' archive contains no members")},
        {link + "a.c lib.a x.o", 0, ""},
        {link + "--raw a.c lib.a", 0, W("'lib.a' Input unused in raw mode") + W("Unused command line option '--hostcc'")},
        {link + "--src-output a.c y.o", 255, E("Invalid input for generating source output: 'y.o'")},
        {compile + "a.c x.S", 0, W("x.S: Linking input unused")},
        {"-o a.c a.c x.o --nonsense", 1, F("Input file 'a.c' is same as the output file")},
    });
}

// '--hostcc' is required only when the run uses a host compiler, so '--raw' removes the need for
// it. An empty value is its own error, apart from a missing one.
TEST(QxeccOptions, RequiredValues) {
    DriverFixture fixture;
    runCases(fixture, {
        {"--orsa-root=root --mcpu=zv-qxe-sg3 -o app a.c", 255, E("No value specified for option '--hostcc'")},
        {"--orsa-root=root --mcpu=zv-qxe-sg3 --raw -o app a.c", 0, ""},
        {"--orsa-root=root --mcpu=zv-qxe-sg3 --hostcc= -o app a.c", 255, E("'--hostcc' cannot be empty")},
        {"--orsa-root=root --hostcc=gcc -o app a.c", 255, E("No value specified for option '--mcpu'")},
        {"--orsa-root=root --mcpu= --hostcc=gcc -o app a.c", 255, E("'--mcpu' cannot be empty")},
        {"--orsa-root=root --mcpu=zv-qxe-sg3 --hostcc=gcc a.c", 255,
         E("No value specified for option '--output-file'")},
        {compile + "a.c -o ''", 255, E("'--output-file' cannot be empty")},
        {compile + "a.c --keep-dir=", 255, E("'--keep-dir' cannot be empty")},
        {"--orsa-root= --mcpu=zv-qxe-sg3 --hostcc=gcc -c a.c", 255, E("'--orsa-root' cannot be empty")},
        // Every error of one run is reported, in the order of the rules.
        {"--nonsense --dryrun -v --gen-libs --shared --raw a.c", 255,
         E("Unknown option '--nonsense'") + E("No value specified for option '--mcpu'") +
             E("No value specified for option '--output-file'") + E("Incompatible options '--dryrun' and '--verbose'") +
             E("Incompatible options '--gen-libs' and '--shared'") + E("Incompatible options '--gen-libs' and '--raw'")},
    });
}

// Each incompatible pair is its own error line, so one run can report several; the unused
// '--hostcc' and '--app-name' warnings do not change the status on their own.
TEST(QxeccOptions, ModesThatExcludeEachOther) {
    DriverFixture fixture;
    runCases(fixture, {
        {link + "-c a.c --gen-libs", 255, E("Incompatible options '--gen-libs' and '-c'")},
        {link + "a.c --hostless --raw --shared", 255,
         E("Incompatible options '--hostless' and '--raw'") + E("Incompatible options '--hostless' and '--shared'") +
             W("Unused command line option '--hostcc'") + W("Unused command line option '--hostcc'")},
        {link + "a.c --src-output --raw --shared", 255,
         W("Unused command line option '--hostcc'") + E("Incompatible options '-raw' and '-src-output'") +
             E("Incompatible options '-shared' and '-src-output'")},
        {link + "a.c --src-output --hostless", 255,
         W("Unused command line option '--hostcc'") + E("Incompatible options '-hostless' and '-src-output'")},
        {compile + "-o out.o a.c b.c", 255, E("Cannot use '-c' and '-o' with multiple files")},
        {link + "--raw --hostcc-options=-O2 a.c", 0,
         W("Unused command line option '--hostcc-options'") + W("Unused command line option '--hostcc'")},
        {link + "--hostless --app-name=x a.c", 0,
         W("Unused command line option '--app-name'") + W("Unused command line option '--hostcc'")},
        {link + "--lqxe a.c", 0, W("option 'lqxe' has been deprecated")},
    });
}

// Whichever of '--keep' and '--keep-dir' comes last decides, and the other is named in a warning.
TEST(QxeccOptions, KeepAndKeepDirLastOneWins) {
    DriverFixture fixture;
    runCases(fixture, {
        {link + "a.c --keep --keep-dir=kd", 0, W("overriding 'keep' with 'keep-dir'")},
        {link + "a.c --keep-dir=kd2 --keep", 0, W("overriding 'keep-dir' with 'keep'")},
    });
    // 'kd' exists because '--keep-dir' won the first case; 'kd2' must not exist because '--keep'
    // overrode it in the second. Both cases share the fixture, so one check after them covers
    // both.
    EXPECT_TRUE(qxetest::runCommand("test -d " + fixture.file("kd")).status == 0);
    EXPECT_FALSE(qxetest::runCommand("test -e " + fixture.file("kd2")).status == 0);
}

// Blanks, empty entries and repeats in the '--mcpu' list are dropped: ' zv-qxe-sg3 ,,zv-qxe-sg3'
// leaves one target and passes raw mode, while ',' leaves none and counts as empty. An unknown
// target is fatal (1); several targets where one is needed is an error (255).
TEST(QxeccOptions, Targets) {
    DriverFixture fixture;
    const std::string raw = "--orsa-root=root -o app --raw a.c ";
    runCases(fixture, {
        {raw + "--mcpu=zv-qxe-sg3,zv-qxe-mv8,zv-qxe-sg3", 255, E("'-raw' option cannot be used with multiple targets")},
        {raw + "--mcpu=' zv-qxe-sg3 ,,zv-qxe-sg3'", 0, ""},
        {raw + "--mcpu=foo", 1, F("Unknown target 'foo'")},
        {raw + "--mcpu=zv-qxe-sg3,zv-qxe-generic", 1, F("Unknown target 'zv-qxe-generic'")},
        {raw + "--mcpu=,", 255, E("'--mcpu' cannot be empty")},
        {"--orsa-root=root -o app --hostless a.c --mcpu=zv-qxe-mv9", 1,
         F("Hostless mode only supports zv-qxe-sg3 and zv-qxe-mv8 targets")},
        {"--orsa-root=root -o app --hostless a.c --mcpu=zv-qxe-sg3,zv-qxe-mv8", 255,
         E("'-hostless' option cannot be used with multiple targets")},
        {"--orsa-root=root -o app --hostless a.c --mcpu=zv-qxe-mv8", 0, ""},
    });
}

// Names that go into generated C (a source's stem, the application name,
// the library name of --gen-libs) are checked with elfpack's rule during
// validation, before anything runs; a mode that makes no stubs does not ask.
TEST(QxeccOptions, NamesThatMustBecomeCIdentifiers) {
    DriverFixture fixture;
    // Sources with stems that need checking are created here; 'a.c' and 'x.S' come from the
    // fixture itself.
    for (const char *name : {"a b.c", "my-file.c", "9.c", "d\xc3\xa9.c"}) qxetest::writeFile(fixture.file(name), "int a;\n");
    const std::string genLibs = "--orsa-root=root --mcpu=zv-qxe-sg3 --hostcc=gcc --gen-libs ";
    // A source stem with a hyphen or a leading digit passes, as 'my-file.c' and '9.c' show, but
    // the same shapes fail in '--app-name'. For '--gen-libs' only the output's base name is
    // checked, without its directory: 'my lib' fails, 'my-lib.v2' passes. '--app-name' is checked
    // only on a link, and raw and hostless runs make no stubs, so they are not checked.
    runCases(fixture, {
        {link + "'a b.c' a.c", 255, E("Input file 'a b.c': the name 'a b' is not a C identifier")},
        {compile + "'a b.c' 'd\xc3\xa9.c' my-file.c 9.c", 255,
         E("Input file 'a b.c': the name 'a b' is not a C identifier") +
             E("Input file 'd\xc3\xa9.c': the name 'd\xc3\xa9' is not a C identifier")},
        {compile + "--src-output 'a b.c'", 255, E("Input file 'a b.c': the name 'a b' is not a C identifier")},
        {compile + "--raw 'a b.c'", 0, W("Unused command line option '--hostcc'")},
        {link + "--app-name=my-app a.c", 255, E("Option '--app-name': the name 'my-app' is not a C identifier")},
        {link + "--app-name=9app a.c", 255, E("Option '--app-name': the name '9app' is not a C identifier")},
        {link + "--app-name=_app9 a.c", 0, ""},
        {compile + "--app-name=my-app a.c", 0, ""},
        {genLibs + "-o 'sub/my lib' a.c", 255, E("Option '--output-file': the name 'my lib' is not a C identifier")},
        {genLibs + "-o sub/my-lib.v2 a.c", 0, ""},
        {genLibs + "--hostless -o 'sub/my lib' a.c", 0, W("Unused command line option '--hostcc'")},
    });
}

// Sources whose stems make one C identifier would define the same array
// and registration function: both words are named, in command-line order,
// with the identifier. Raw builds make no stubs and are not asked.
TEST(QxeccOptions, SourcesThatWouldShareAnIdentifier) {
    DriverFixture fixture;
    // Three stems that differ only in '-', '_' and '.', and three 'x.c' in different directories,
    // all copies of the fixture's 'a.c'.
    ASSERT_EQ(qxetest::runCommand("cd " + qxecctest::shellWord(fixture.dir()) +
                                  " && mkdir p q && cp a.c p/x.c && cp a.c q/x.c && cp a.c x.c"
                                  " && cp a.c my-kernel.c && cp a.c my_kernel.c && cp a.c my.kernel.c")
                  .status,
              0);
    const std::string genLibs = "--orsa-root=root --mcpu=zv-qxe-sg3 --hostcc=gcc --gen-libs -o lib ";
    // The message for two command-line words whose stems map to one identifier, in the order they
    // appear.
    auto shared = [](const std::string &first, const std::string &second, const std::string &identifier) {
        return E("Input files '" + first + "' and '" + second + "' would both use the identifier '" + identifier + "'");
    };
    // '-', '_' and '.' in a stem all map to '_'. In the '--gen-libs' case each later clash is
    // reported against the first source with that identifier, so 'x.c' is paired with 'p/x.c' and
    // with 'q/x.c', while 'p/x.c' and 'q/x.c' are never paired. A source given twice clashes with
    // itself.
    runCases(fixture, {
        {compile + "p/x.c q/x.c", 255, shared("p/x.c", "q/x.c", "x")},
        {link + "my-kernel.c a.c my_kernel.c", 255, shared("my-kernel.c", "my_kernel.c", "my_kernel")},
        {genLibs + "x.c p/x.c my.kernel.c q/x.c my-kernel.c", 255,
         shared("x.c", "p/x.c", "x") + shared("x.c", "q/x.c", "x") + shared("my.kernel.c", "my-kernel.c", "my_kernel")},
        {compile + "--src-output a.c a.c", 255, shared("a.c", "a.c", "a")},
        {compile + "--raw my-kernel.c my_kernel.c", 0, W("Unused command line option '--hostcc'")},
    });
}

// In '--qxe-asm' mode only '-c' with one target is accepted, and a C source is an input it does
// not know what to do with.
TEST(QxeccOptions, AssemblySourceMode) {
    DriverFixture fixture;
    const std::string asmMode = "--qxe-asm --orsa-root=root ";
    runCases(fixture, {
        {asmMode + "-c x.S --mcpu=zv-qxe-sg3", 0, ""},
        {asmMode + "-o app x.S --mcpu=zv-qxe-sg3", 255, E("'--qxe-asm' option is supported only with '-c'")},
        {asmMode + "-c a.c x.S --mcpu=zv-qxe-sg3 --hostcc=gcc --raw", 255,
         E("Don't know what to do with input: 'a.c'") + E("Incompatible options '--raw' and '--qxe-asm'") +
             W("Unused command line option '--hostcc'") + W("Unused command line option '--hostcc'")},
        {asmMode + "-c x.S --mcpu=zv-qxe-sg3,zv-qxe-mv8", 255,
         E("'--qxe-asm' option cannot be used with multiple targets")},
    });
}

// A link hands elfpack the installation root's library directory in its
// list option -L, which splits at ",", groups by '"' and "[ ]" and trims
// leading blanks and tabs: such a root stops the run before any command.
// The device compiler leaves a mark when it compiles; the last run shows it.
TEST(QxeccOptions, InstallationRootsThatElfpacksListCannotTake) {
    DriverFixture fixture;
    const std::string compiled = fixture.file("compiled");
    fixture.setDeviceCompiler("[ \"$1\" = -print-resource-dir ] && { echo /res/dir; exit 0; }\ntouch " +
                              qxecctest::shellWord(compiled));
    std::vector<Case> cases;
    // Each bad root is a symlink to the real 'root', so the path exists and only its spelling can
    // make it fail; the message names the library directory built under that root.
    for (const std::string root : {"a,b", "[x]", " r", "\tr", "q\"r"}) {
        ASSERT_EQ(symlink("root", fixture.file(root).c_str()), 0);
        cases.push_back({qxecctest::shellWord("--orsa-root=" + root) + " --mcpu=zv-qxe-sg3 --hostcc=gcc -o app a.c",
                         255,
                         E("Option '--orsa-root': elfpack's -L cannot take the path '" + root +
                           "/opt/halvoren/tavlin/lib/sg3'")});
    }
    runCases(fixture, cases);
    // No rejected root reached the device compiler, since the check runs before any command.
    EXPECT_NE(access(compiled.c_str(), F_OK), 0);
    // A good link does create the marker, which shows the marker would have caught a compile
    // above.
    runCases(fixture, {{link + "a.c", 0, ""}});
    EXPECT_EQ(access(compiled.c_str(), F_OK), 0);
}

TEST(QxeccOptions, ProcessAttributesBlobSize) {
    for (size_t size : {0, 1, 1024, 1025}) {
        // The fixture takes the size of the default attributes blob it installs; only sizes from 1
        // to 1024 bytes pass, so 0 and 1025 are each rejected with status 255.
        DriverFixture fixture(size);
        const char *blob = "root/opt/halvoren/tavlin/lib/qxe-default-process-attributes.bin";
        bool valid = size >= 1 && size <= 1024;
        runCases(fixture, {{link + "a.c", valid ? 0 : 255,
                            valid ? "" : E(std::string("Invalid QXE process attributes file: '") + blob +
                                           "'. Size should be non-zero, with maximum allowed size of 1KiB")}});
    }
    DriverFixture fixture;
    runCases(fixture, {
        {link + "a.c --qxe-proc-attr=missing.bin", 1, F("Cannot read file : 'missing.bin'")},
        {compile + "a.c -pa a.c --raw", 255,
         W("Unused command line option '--hostcc'") + E("Incompatible options '--qxe-proc-attr' and '-c'") +
             E("Incompatible options '--qxe-proc-attr' and '--raw'")},
        // Without a blob of its own a link needs the installation's default.
        {"--orsa-root=nowhere --mcpu=zv-qxe-sg3 --hostcc=gcc -o app a.c", 1,
         F("Cannot read file : 'nowhere/opt/halvoren/tavlin/lib/qxe-default-process-attributes.bin'")},
    });
}

TEST(QxeccOptions, HelpWinsOverEverythingButParseErrors) {
    DriverFixture fixture;
    // '--help' wins over an unknown option, '-c' and a missing input: status 0, no error text, and
    // the usage text must match the golden file.
    qxetest::ChildResult help = fixture.run("--nonsense -c --help missing.c");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_TRUE(qxetest::matchesGolden("qxecc/help.txt", help.out));

    // An invalid option value, or an option missing its argument, is fatal even with '--help'.
    runCases(fixture, {
        {"--help --link-tavlin-al=shared", 1, F("Value 'shared' is not defined for option 'link-tavlin-al'")},
        {"--help --mcpu", 1, F("argument expected after '--mcpu'")},
    });

    qxetest::ChildResult renamed = fixture.run("--tool-name=/x/mycc.exe --help");
    EXPECT_EQ(renamed.status, 0);
    // rfind at position 0 checks only the start of the output: the usage line uses the tool name
    // without its directory and '.exe'.
    EXPECT_EQ(renamed.out.rfind("\nUsage  : mycc [options] file...\n", 0), 0u) << renamed.out;
}

// What the driver could not write to its own standard output or error is
// not a success: the run ends with the status of an error, and says so
// where it still can.
TEST(QxeccOptions, FailedWritesOfItsOwnOutput) {
    DriverFixture fixture;
    const std::string full = E("Could not write to standard output: No space left on device");
    // Writes to /dev/full fail for lack of space. When standard output fails the message goes to
    // standard error; when standard error itself fails nothing can be said, but the status is
    // still 255.
    runCases(fixture, {
        {"--help >/dev/full", 255, full},
        {"--version >/dev/full", 255, full},
        {link + "--dryrun a.c 2>/dev/full", 255, ""},
        {link + "--nonsense a.c 2>/dev/full", 255, ""},
    });
    // At the file-size limit a write fails as on a full disk, before the run
    // has begun as after.
    qxetest::writeFile(fixture.file("full"), std::string(1024, 'x'));
    struct {
        std::string words;
        std::string err;
    } limited[] = {
        {"--help >help", E("Could not write to standard output: File too large")},
        {link + "--nonsense a.c 2>>full", ""},
    };
    for (const auto &c : limited) {
        // The limit is set in the shell that then runs the driver, so it applies to the driver's
        // own writes.
        qxetest::ChildResult result = qxetest::runCommand("ulimit -f 2 && " + fixture.command(c.words));
        EXPECT_EQ(result.status, 255) << c.words;
        EXPECT_EQ(result.err, c.err) << c.words;
    }
}

TEST(QxeccOptions, Version) {
    DriverFixture fixture;
    // '--version' also ignores the unknown '--nonsense' and '--help-me'.
    qxetest::ChildResult version = fixture.run("--nonsense --version --help-me");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err, "");
    std::vector<std::string> lines;
    std::istringstream text(version.out);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    // Exactly four lines; getline drops each newline, so the last one is checked apart at the end.
    ASSERT_EQ(lines.size(), 4u) << version.out;
    EXPECT_EQ(lines[0], "qxecc: Zorvek (R) ");
    EXPECT_FALSE(lines[1].empty());
    // The build date, as in "Built on Wed_Jun_17_19:43:40_UTC_2026".
    const std::string shape = "Built on Aaa_Aaa_00_00:00:00_UTC_0000";
    ASSERT_EQ(lines[2].size(), shape.size()) << lines[2];
    // 'A' stands for an uppercase letter, 'a' for a lowercase one and '0' for a digit; every other
    // character of the shape must appear as written.
    for (size_t i = 0; i < shape.size(); ++i) {
        char c = lines[2][i];
        bool fits = shape[i] == 'A' ? isupper(c) : shape[i] == 'a' ? islower(c) : shape[i] == '0' ? isdigit(c)
                                                                                : c == shape[i];
        EXPECT_TRUE(fits) << lines[2] << " at " << i;
    }
    EXPECT_EQ(lines[3], "qxecc version 2.3.0.10");
    // The text must end in a newline, which the line split above cannot show.
    EXPECT_EQ(version.out.back(), '\n');
}

} // namespace
