// An input that changes while elfpack reads it: every check is made on the
// bytes that are then embedded or walked, so the change gives a clear error
// and no output, never a fault, an over-read or a broken product.
#include "elfpackTestSupport.h"
#include "inputChange.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

using namespace elfpacktest;
using namespace qxetest;

namespace {

TEST(ElfpackInputChange, AFileThatChangesWhileReadIsAnErrorAndLeavesNothing) {
    const std::string member(4096, 'm');
    const std::string container = fatBinary({{2, member}});
    const std::string library = fatBinary(
        {{2, arArchive({{"y.o", std::string(4096, 'y')}, {"x.lib.device.o", libraryMember("x", 9)}})}});
    // What arrives late: the end of the last member.
    const uint64_t late = 64;
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::string input;          // relative to the directory
        std::string before;         // the input as elfpack opens it
        std::string after;          // ... and once it has read from it
        std::string err;
    };
    const Case cases[] = {
        // Bytes that stood at the end of the container are gone.
        {"container cut short", {"-emit-as-stub", "-embed-as-obj", "-array-prefix", "p", "in.fatbin", "-o", "out.c"},
         "in.fatbin", container + std::string(256 * 1024, 'z'), container,
         fatal("Cannot read file : 'in.fatbin'")},
        // The end of the member arrives: checked against the longer file, it
        // would lie past the end of the bytes embedded.
        {"container grown", {"-emit-as-stub", "-embed-as-obj", "-array-prefix", "p", "in.fatbin", "-o", "out.c"},
         "in.fatbin", container.substr(0, container.size() - late), container,
         fatal("Cannot read file : 'in.fatbin'")},
        // Rewritten in place with other bytes of the same size: what was read
        // is partly the one container, partly the other.
        {"container rewritten with the same size",
         {"-emit-as-stub", "-embed-as-obj", "-array-prefix", "p", "in.fatbin", "-o", "out.c"}, "in.fatbin", container,
         fatBinary({{2, std::string(member.size(), 'n')}}), fatal("Cannot read file : 'in.fatbin'")},
        // The end of the library's archive arrives: checked against the
        // longer file, it would be walked past the end of the bytes read.
        {"library grown", {"-gen-meta-stub", "-qxe-app-name", "app", "-Ld1", "-lx", "a.o", "-o", "meta.c"},
         "d1/libx.a", library.substr(0, library.size() - late), library,
         fatal("Could not read file 'd1/libx.a'")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_EQ(mkdir(dir.file("d1").c_str(), 0755), 0);
        writeFile(dir.file("a.o"), hostObject(5, {"_qxecc_file_a_register_all"}));
        writeFile(dir.file(c.input), c.before);
        // Written a minute ago, so that a rewrite shows in the file's time.
        const struct timespec earlier[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, dir.file(c.input).c_str(), earlier, 0), 0);
        std::string files = tree(dir.path());
        ChangedRun run = runElfpackChangingFile(dir.path(), c.args, dir.file(c.input),
                                                [&] { writeFile(dir.file(c.input), c.after); });
        EXPECT_TRUE(run.changed);
        EXPECT_EQ(run.result.err, c.err);
        EXPECT_EQ(run.result.status, 1);
        EXPECT_EQ(tree(dir.path()), files);
    }
}

} // namespace
