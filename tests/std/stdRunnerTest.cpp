/*
 * Checks the command runner and the spawn call by running each case inside a forked child through
 * runInChild, because a runner told to exit on error ends the process. Each test compares the
 * child's exit status and its captured standard output and standard error against exact text. The
 * runner cases cover echoing, verbose error lines, dry and forced runs, signals and core dumps,
 * and commands or single arguments near the kernel's per-argument limit. The spawn cases cover
 * redirections, appending, a closed standard input, and failures that happen after the fork.
 */
#include "stdRunner.h"

#include "stdCore.h"
#include "stdThreads.h"
#include "testSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace {

using qxetest::runInChild;

// One row of the runner table: the command, the five flags passed to stdRunCommand in order, with
// echo choosing stdout or no echo stream, and the expected child status and captured streams.
struct RunCase {
    const char *command;
    Bool echo, verbose, dryRun, force, exitOnError;
    int status;        // the child's exit status
    const char *out;   // the echo (on standard output) and the result line
    const char *err;
};

// Each case runs in a child: the runner may end the process, and a killed
// command sets the error-seen flag.
TEST(Runner, ExitCodesEchoAndDryRun) {
    // In these rows the '#$ command' echo appears only with an echo stream and either verbose or
    // dryRun. The '# --error 0xN --' line needs a nonzero result and either verbose, or dryRun
    // with force. A dry run without force does not run the command and returns 0, even with
    // exitOnError, while force runs it anyway. With exitOnError a failure ends the child with that
    // code, so no 'result' line prints. A missing command gives the shell's 127, and a signal
    // gives its number, with a message naming the command's first word; SIGTERM's description is
    // empty, leaving a trailing space.
    const RunCase cases[] = {
        // command       echo   verbose dryRun force  exitOnError
        {"exit 0",        True,  True,  False, False, False, 0, "#$ exit 0\nresult 0\n", ""},
        {"exit 3",        True,  False, False, False, False, 0, "result 3\n", ""},
        {"exit 3",        True,  True,  False, False, False, 0, "#$ exit 3\nresult 3\n", "# --error 0x3 --\n"},
        {"exit 3",        False, True,  False, False, False, 0, "result 3\n", "# --error 0x3 --\n"},
        {"exit 3",        True,  False, False, False, True,  3, "", ""},
        {"exit 3",        True,  True,  False, False, True,  3, "#$ exit 3\n", "# --error 0x3 --\n"},
        {"exit 3",        True,  False, True,  False, False, 0, "#$ exit 3\nresult 0\n", ""},
        {"exit 3",        False, False, True,  False, True,  0, "result 0\n", ""},
        {"exit 3",        True,  False, True,  True,  False, 0, "#$ exit 3\nresult 3\n", "# --error 0x3 --\n"},
        {"echo ran",      True,  False, True,  True,  False, 0, "#$ echo ran\nran\nresult 0\n", ""},
        {"echo ran",      True,  False, False, True,  False, 0, "ran\nresult 0\n", ""},
        {"exit 255",      False, True,  False, False, False, 0, "result 255\n", "# --error 0xff --\n"},
        {"no-such-command-here 2>/dev/null", False, False, False, False, False, 0, "result 127\n", ""},
        {"kill -9 $$",    False, False, False, False, False, 0, "result 9\n",
         "error   : 'kill' died due to signal 9 (Kill signal)\n"},
        {"kill -9 $$",    False, True,  False, False, True,  9, "",
         "error   : 'kill' died due to signal 9 (Kill signal)\n# --error 0x9 --\n"},
        {"kill -TERM $$", False, False, False, False, False, 0, "result 15\n",
         "error   : 'kill' died due to signal 15 \n"},
        {"kill -FPE $$",  False, False, False, False, False, 0, "result 8\n",
         "error   : 'kill' died due to signal 8 (Floating point exception)\n"},
    };
    for (const RunCase &c : cases) {
        // Labels each failure with the row's command and flags, since several rows share a
        // command.
        SCOPED_TRACE(testing::Message() << c.command << " echo " << int(c.echo) << " verbose " << int(c.verbose)
                                        << " dryRun " << int(c.dryRun) << " force " << int(c.force)
                                        << " exitOnError " << int(c.exitOnError));
        // The lambda runs in a forked child; result carries its exit status and everything it
        // wrote to both streams.
        auto result = runInChild([&] {
            int32_t r = stdRunCommand(c.echo ? stdout : nullptr, c.verbose, c.dryRun, c.force, c.exitOnError,
                                      c.command);
            // Printed only if stdRunCommand returns, so rows that exit on error expect no 'result'
            // line.
            printf("result %d\n", r);
        });
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
}

TEST(Runner, CoreDumpReportsBothMessagesAndTheWholeStatus) {
    qxetest::TempDir dir;   // the core file lands here
    auto result = runInChild([&] {
        // The directory changes only in the child, so the parent's working directory is untouched.
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        // The shell raises its own core limit and then sends itself SIGSEGV; the messages name
        // 'ulimit' because it is the command's first word.
        int32_t r = stdSystem(True, False, False, "ulimit -c unlimited; kill -SEGV $$");
        printf("result %d error seen %d\n", r, stdThreadSelf()->errorSeen);
    });
    // Without a core file the runner returns the bare signal 11. With one it returns 139, which is
    // 128 more, and the error line shows that same value in hex as 0x8b, so the test skips on
    // machines that write no cores.
    if (result.out == "result 11 error seen 1\n")
        GTEST_SKIP() << "this machine writes no core files";
    EXPECT_EQ(result.out, "result 139 error seen 1\n");
    EXPECT_EQ(result.err, "error   : 'ulimit' died due to signal 11 (Invalid memory reference)\n"
                          "error   : 'ulimit' core dumped\n"
                          "# --error 0x8b --\n");
}

TEST(Runner, LongCommandsHaveNoFixedLimit) {
    // Longer than the 100,000 bytes a fixed buffer would hold, shorter than
    // the kernel's limit on one argument of the shell.
    const std::string word(120000, 'x');
    // Far over that limit, in words each of which a program can take.
    std::string words;
    // Each piece is ' wordN', six bytes, so words is 180,000 bytes. /bin/echo drops the leading
    // space and adds a newline, so wc -c prints exactly words.size().
    for (int i = 0; i < 30000; i++) words += " word" + std::to_string(i % 10);
    auto result = runInChild([&] {
        // Starting at 128 bytes, the buffer must grow past 120,000 bytes inside strbufPrintf
        // before stdRunCommandBuffer runs it.
        stdStringBuffer *buffer = strbufCreate(128);
        strbufPrintf(buffer, "printf %%s %s | wc -c", word.c_str());
        printf("result %d\n", stdRunCommandBuffer(nullptr, False, False, False, False, buffer));
        // The commands write straight to descriptor 1 while printf buffers, so each flush keeps
        // the 'result' lines in order with the commands' own output.
        fflush(stdout);
        // An echo stream with verbose prints the whole 120,000-byte command after '#$ ', which the
        // expected output spells out.
        printf("result %d\n", stdRunCommandF(stdout, True, False, False, False, "printf %%s %s | wc -c", word.c_str()));
        fflush(stdout);
        printf("result %d\n", stdRunCommandF(nullptr, True, False, False, False, "/bin/echo%s | wc -c", words.c_str()));
        fflush(stdout);
        // One word over the limit reaches no program: a message, not the
        // shell's bare 127.
        const std::string huge(300000, 'y');
        // Verbose is on, so besides the message the error line shows 126 as 0x7e; the child still
        // exits 0 because exitOnError is False.
        printf("result %d\n", stdRunCommandF(nullptr, True, False, False, False, "/bin/true %s", huge.c_str()));
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "120000\nresult 0\n#$ printf %s " + word + " | wc -c\n120000\nresult 0\n" +
                              std::to_string(words.size()) + "\nresult 0\n" +
                              "result 126\n");
    EXPECT_EQ(result.err, "error   : '/bin/true' cannot be run: one of its arguments is 300000 bytes long; "
                          "the system allows at most 131071 bytes\n"
                          "# --error 0x7e --\n");
}

// Around the kernel's limit on one argument, 131072 bytes with the NUL: a
// command that long or longer reaches the shell as a script, and a word
// that long reaches no program.
TEST(Runner, CommandAndWordLengthsAroundTheLimit) {
    // 131072 counts the terminating NUL, so 131071 is the longest argument the messages allow.
    const size_t limit = 131072;
    // Builds a command of exactly length bytes from 'echo ran; true' and short ' w' words, padding
    // with at most one space, so only the whole command nears the limit, never one word. For
    // example, a length of 20 gives 'echo ran; true w w w'.
    auto ofShortWords = [](size_t length) {
        std::string command = "echo ran; true";
        while (command.size() + 2 <= length) command += " w";
        command.resize(length, ' ');
        return command;
    };
    struct LengthCase {
        std::string command;
        const char *out;
        const char *err;
    };
    // The three short-word rows behave alike on both sides of the limit. The word rows differ by
    // one byte: 131071 'w's reach /bin/true, while 131072 give 126 and the message.
    const LengthCase cases[] = {
        {ofShortWords(limit - 1), "ran\nresult 0\n", ""},
        {ofShortWords(limit), "ran\nresult 0\n", ""},
        {ofShortWords(limit + 1), "ran\nresult 0\n", ""},
        {"/bin/true " + std::string(limit - 1, 'w'), "result 0\n", ""},
        {"/bin/true " + std::string(limit, 'w'), "result 126\n",
         "error   : '/bin/true' cannot be run: one of its arguments is 131072 bytes long; "
         "the system allows at most 131071 bytes\n"},
    };
    for (const LengthCase &c : cases) {
        // Traces only the first 20 bytes and the size, which keeps a failure message short.
        SCOPED_TRACE(c.command.substr(0, 20) + "... of " + std::to_string(c.command.size()) + " bytes");
        auto result = runInChild([&] {
            printf("result %d\n", stdRunCommand(nullptr, False, False, False, False, c.command.c_str()));
        });
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
}

TEST(Spawn, RedirectionsAndExitCodes) {
    qxetest::TempDir dir;
    const std::string in = dir.file("in"), both = dir.file("both"), log = dir.file("log");
    qxetest::writeFile(in, "from the input file\n");

    char sh[] = "sh", dashC[] = "-c";
    char script[] = "cat; echo to-err >&2; exit 4";
    char *argv[] = {sh, dashC, script, nullptr};
    // Output and error name the same file, so the child's two streams land in it in the order
    // written, and the call returns the script's exit code 4.
    EXPECT_EQ(stdSpawn(argv, in.c_str(), both.c_str(), both.c_str(), False, True), 4);
    EXPECT_EQ(qxetest::readFile(both), "from the input file\nto-err\n");

    // With the fifth argument True, 'both' keeps the first run's text and gains the new cat
    // output, while standard error now goes to its own log.
    EXPECT_EQ(stdSpawn(argv, in.c_str(), both.c_str(), log.c_str(), True, True), 4);
    EXPECT_EQ(qxetest::readFile(both), "from the input file\nto-err\nfrom the input file\n");
    EXPECT_EQ(qxetest::readFile(log), "to-err\n");

    // With the parent's standard input closed, the input file opens on
    // descriptor 0 itself and must stay open.
    const std::string copy = dir.file("copy");
    auto result = runInChild([&] {
        close(0);
        char cat[] = "cat";
        char *catArgv[] = {cat, nullptr};
        printf("%d\n", stdSpawn(catArgv, in.c_str(), copy.c_str(), nullptr, False, True));
    });
    // 0 is cat's exit status, and the copy shows that cat read the file through descriptor 0.
    EXPECT_EQ(result.out, "0\n");
    EXPECT_EQ(qxetest::readFile(copy), "from the input file\n");
}

TEST(Spawn, FailuresInTheChild) {
    qxetest::TempDir dir;
    auto result = runInChild([&] {
        // Neither the parent's exit handlers nor its unflushed output may run twice.
        stdAtExit([](Pointer) { printf("exit handler\n"); }, nullptr);
        printf("pending output\n");

        char missing[] = "no-such-program-anywhere";
        char *noProgram[] = {missing, nullptr};
        // The exec fails after the fork, and the child prints the system's message for the program
        // name and yields 1. The expected text shows 'pending output' and 'exit handler' once
        // each, so that child neither flushed the copied buffer nor ran the handler.
        printf("exec %d\n", stdSpawn(noProgram, nullptr, nullptr, nullptr, False, True));

        char sh[] = "sh", dashC[] = "-c", script[] = "true";
        char *argv[] = {sh, dashC, script, nullptr};
        // A missing input file and an output path under absent directories each give 1, with a
        // fatal message naming the file.
        printf("input %d\n", stdSpawn(argv, "/nonexistent/in", nullptr, nullptr, False, True));
        std::string unwritable = dir.path() + "/no/such/dir/out";
        printf("output %d\n", stdSpawn(argv, nullptr, unwritable.c_str(), nullptr, False, True));

        char killer[] = "kill -9 $$";
        char *killed[] = {sh, dashC, killer, nullptr};
        // Killed by signal 9, sh's status reads 137, which is 128 more than the signal. The last
        // argument True prints the 'died due to signal' message, and False in the next call
        // suppresses it.
        printf("signal %d\n", stdSpawn(killed, nullptr, nullptr, nullptr, False, True));
        printf("quiet %d\n", stdSpawn(killed, nullptr, nullptr, nullptr, False, False));
        // exit(0) runs the handler registered above, so 'exit handler' ends the expected output.
        exit(0);
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "pending output\nexec 1\ninput 1\noutput 1\nsignal 137\nquiet 137\nexit handler\n");
    EXPECT_EQ(result.err, "no-such-program-anywhere: No such file or directory\n"
                          "fatal   : Could not open input file '/nonexistent/in'\n"
                          "fatal   : Could not open output file '" + dir.path() + "/no/such/dir/out'\n"
                          "error   : 'sh' died due to signal 9 (Kill signal)\n");
}

} // namespace
