// The meta stub's inputs: version order, registration order, how device
// libraries are found and read, and the failures of each step.
#include "elfpackMetaStub.h"
#include "elfpackTestSupport.h"

#include "stdMemSpace.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace elfpacktest;
using namespace qxetest;

namespace {

// The generated lines that carry the order: versions and registration calls.
std::string orderLines(const std::string &stub) {
    std::string lines;
    size_t start = 0;
    // Only whole lines are scanned: text after the last newline is never looked at, and start
    // moves just past each newline found.
    for (size_t end; (end = stub.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = stub.substr(start, end - start);
        // Keeps the declaration of the version array and the calls that pass an application
        // pointer to a _register_all function, in the stub's order.
        if (line.find("__qxecc_ver_info[") != std::string::npos ||
            (line.find("_register_all(__qxecc") != std::string::npos))
            lines += line + "\n";
    }
    return lines;
}

class ElfpackMetaStub : public ::testing::Test {
protected:
    void SetUp() override {
        // a.o (version 5, also defining main) and b.o (version 7) are the host objects most cases
        // link; d1 and d2 are the library search directories.
        writeFile(dir.file("a.o"), hostObject(5, {"main", "_qxecc_file_a_register_all"}));
        writeFile(dir.file("b.o"), hostObject(7, {"_qxecc_file_b_register_all"}));
        mkdir(dir.file("d1").c_str(), 0755);
        mkdir(dir.file("d2").c_str(), 0755);
    }
    // The first member carries no metadata, so the reader has to step over it before reaching
    // <name>.lib.device.o with the library's name and version.
    void library(const std::string &path, const std::string &name, uint64_t version) {
        writeFile(dir.file(path), arArchive({{"a_rather_long_member_name.o", hostObject(0, {})},
                                             {name + ".lib.device.o", libraryMember(name, version)}}));
    }
    ChildResult meta(const std::string &words) {
        return runElfpack(dir.path(), "-gen-meta-stub -qxe-app-name app -o meta.c " + words);
    }
    TempDir dir;
};

TEST_F(ElfpackMetaStub, VersionsNewestFirstAndRegistrationsInCommandLineOrder) {
    struct Case {
        uint64_t x, y;
        const char *versions;
    };
    // y is scanned before x, so its version comes after x's in the array.
    const Case cases[] = {{9, 5, "9, 7, 5"}, {9, 8, "9, 8, 7, 5"}};
    for (const Case &c : cases) {
        // Each case rewrites both libraries in d1, so the second case sees none of the first
        // case's versions.
        library("d1/libx.a", "x", c.x);
        library("d1/liby.a", "y", c.y);
        // One -l option names two libraries separated by a comma; object files register in
        // command-line order first, then the libraries in -l order.
        ASSERT_TRUE(succeeds(meta("-Ld1 -lx,y a.o b.o")));
        EXPECT_EQ(orderLines(readFile(dir.file("meta.c"))),
                  std::string("static uint64_t __qxecc_ver_info[") + (c.y == 5 ? "3" : "4") + "] = {" + c.versions +
                      "};\n"
                      "\t\t_qxecc_file_a_register_all(__qxecc_app_app_ptrs[i]);\n"
                      "\t\t_qxecc_file_b_register_all(__qxecc_app_app_ptrs[i]);\n"
                      "\t\t_qxecc_lib_x_register_all(__qxecc_app_app_ptrs[i]);\n"
                      "\t\t_qxecc_lib_y_register_all(__qxecc_app_app_ptrs[i]);\n");
    }
}

TEST_F(ElfpackMetaStub, LibraryInContainerReadsLikePlainArchiveAndFirstDirectoryAndMemberWin) {
    library("d1/libx.a", "x", 9);
    ASSERT_TRUE(succeeds(meta("-Ld1 -lx a.o")));
    std::string plain = readFile(dir.file("meta.c"));

    std::string archive = readFile(dir.file("d1/libx.a"));
    // A container whose first entry is d1's archive and whose second is an empty archive; with
    // -Ld2 searched first, it must give the same stub as the plain archive.
    writeFile(dir.file("d2/libx.a"), fatBinary({{2, archive}, {3, "!<arch>\n"}}));
    ASSERT_TRUE(succeeds(meta("-Ld2 -Ld1 -lx a.o")));
    EXPECT_EQ(readFile(dir.file("meta.c")), plain);

    // d2 now holds a library named other, but -Ld1 comes first, so x is still read from d1 and the
    // stub does not change.
    library("d2/libx.a", "other", 9);
    ASSERT_TRUE(succeeds(meta("-Ld1 -Ld2 -lx a.o")));
    EXPECT_EQ(readFile(dir.file("meta.c")), plain);

    // Of two metadata members, the first in archive order counts.
    writeFile(dir.file("d2/libx.a"), arArchive({{"x.lib.device.o", libraryMember("x", 9)},
                                                {"other.lib.device.o", libraryMember("other", 4)}}));
    ASSERT_TRUE(succeeds(meta("-Ld2 -lx a.o")));
    EXPECT_EQ(readFile(dir.file("meta.c")), plain);
}

TEST_F(ElfpackMetaStub, Failures) {
    using namespace std::string_literals;
    // Every cut archive below fails with this one message, whether the cut falls in a member's
    // data or in a header, directly or inside a container.
    auto malformed = [](const std::string &library) {
        return fatal("Malformed archive file: '" + library + "' ends in the middle of a member");
    };
    writeFile(dir.file("zero.o"), hostObject(0, {"_qxecc_file_z_register_all"}));
    writeFile(dir.file("two.o"), hostObject(1, {"_qxecc_file_a_register_all", "_qxecc_file_b_register_all"}));
    // Neither symbol has the _qxecc_file_<name>_register_all form, so the object has no
    // registration function.
    writeFile(dir.file("none.o"), hostObject(1, {"x_register_all", "_qxecc_file_"}));
    writeFile(dir.file("nosyms.o"), hostObject(1, {}));
    // The registration symbol is there, but no section carries a version.
    writeFile(dir.file("noversion.o"), elfWith({}, {"_qxecc_file_a_register_all"}));
    writeFile(dir.file("badname.o"), hostObject(1, {"_qxecc_file_a.b_register_all"}));
    writeFile(dir.file("other-a.o"), hostObject(1, {"_qxecc_file_a_register_all"}));
    // An archive holding only a 4-byte symbol table member named '/' and no object file.
    writeFile(dir.file("d1/libsymonly.a"), "!<arch>\n" + std::string("/               0           0     0     0       "
                                                                      "4         `\n") + "\0\0\0\0"s);
    writeFile(dir.file("d1/libnometa.a"), arArchive({{"m.o", hostObject(3, {})}}));
    // A library name section with no version section beside it.
    writeFile(dir.file("d1/libnover.a"), arArchive({{"m.o", elfWith({{".qxe_lib_name", SHT_PROGBITS, "n\0"s}})}}));
    writeFile(dir.file("d1/libbadid.a"), arArchive({{"m.o", libraryMember("has space", 1)}}));
    // A three-byte name with no terminating NUL, beside a version of 1.
    writeFile(dir.file("d1/libnonul.a"), arArchive({{"m.o", elfWith({{".qxe_lib_name", SHT_PROGBITS, "abc"},
                                                                      {".tavlin_dev_ver", SHT_PROGBITS, le64(1)}})}}));
    writeFile(dir.file("d1/libtext.a"), "not an archive at all\n");
    // A container with no entries holds no object file, and is reported as the text file is.
    writeFile(dir.file("d1/libempty.a"), fatBinary({}));
    writeFile(dir.file("d1/libnoname.a"), arArchive({{"m.o", libraryMember("", 1)}}));
    // The member's header says 8 bytes; the rest of its image follows as
    // another member.
    std::string image = libraryMember("s", 1);
    writeFile(dir.file("d1/libshort.a"), arArchive({{"m.o", image.substr(0, 8)}, {"rest.o", image.substr(8)}}));
    library("d1/libcut.a", "cut", 1);
    std::string whole = readFile(dir.file("d1/libcut.a"));
    // Dropping 40 bytes from the end cuts into the metadata member's data.
    writeFile(dir.file("d1/libcut.a"), whole.substr(0, whole.size() - 40));
    // Archives cut inside a member's data or header: its only member, the
    // member after the metadata, the header after it, in a container too.
    std::string single = arArchive({{"m.o", libraryMember("s", 1)}});
    // The metadata member is the archive's only member, cut 40 bytes short.
    writeFile(dir.file("d1/libcutonly.a"), single.substr(0, single.size() - 40));
    std::string extra = arArchive({{"m.o", libraryMember("s", 1)}, {"y.o", "yyyy"}});
    // Dropping 2 bytes cuts the data of y.o, the member after the metadata.
    writeFile(dir.file("d1/libcutlast.a"), extra.substr(0, extra.size() - 2));
    // Dropping y.o's 4 data bytes and 30 more leaves only the first 30 bytes of its 60-byte
    // header.
    writeFile(dir.file("d1/libcutheader.a"), extra.substr(0, extra.size() - 4 - 30));
    // The archive cut as libcut.a is, inside a container entry.
    writeFile(dir.file("d1/libcutinner.a"), fatBinary({{2, whole.substr(0, whole.size() - 40)}}));
    struct Case {
        std::string words;
        std::string err;
    };
    // An empty message means the run must succeed; libshort.a is reported as having no metadata,
    // not as malformed, since its 8-byte member is whole and the rest is a separate member.
    const Case cases[] = {
        {"zero.o", fatal("Expected atleast one file with an explicit version")},
        {"a.o two.o", fatal("multiple _register_all functions found in 'two.o'")},
        {"a.o none.o", fatal("_register_all function not found in 'none.o'")},
        {"nosyms.o", fatal("_register_all function not found in 'nosyms.o'")},
        {"noversion.o", fatal("Cannot read version info from 'noversion.o'")},
        {"badname.o", fatal("Registration function prefix '_qxecc_file_a.b' is not a C identifier")},
        // Two units of one name would be registered twice and collide in the link.
        {"other-a.o b.o a.o", fatal("'other-a.o' and 'a.o' both define '_qxecc_file_a_register_all'")},
        {"-lx a.o", fatal("unable to find library -lx")},
        {"-Ld1 -Ld2 -lmissing a.o", fatal("unable to find library -lmissing")},
        {"-Ld1 -lsymonly a.o", fatal("'d1/libsymonly.a': Device library does not contain any object files")},
        {"-Ld1 -lnometa a.o", fatal("library metadata not found for 'd1/libnometa.a'")},
        {"-Ld1 -lnover a.o", fatal("Cannot read version info from 'd1/libnover.a'")},
        {"-Ld1 -lbadid a.o", fatal("Library name 'has space' is not a C identifier")},
        {"-Ld1 -ltext a.o", fatal("'d1/libtext.a': Device library does not contain any object files")},
        {"-Ld1 -lempty a.o", fatal("'d1/libempty.a': Device library does not contain any object files")},
        {"-Ld1 -lcut a.o", malformed("d1/libcut.a")},
        {"-Ld1 -lcutonly a.o", malformed("d1/libcutonly.a")},
        {"-Ld1 -lcutlast a.o", malformed("d1/libcutlast.a")},
        {"-Ld1 -lcutheader a.o", malformed("d1/libcutheader.a")},
        {"-Ld1 -lcutinner a.o", malformed("d1/libcutinner.a")},
        {"-Ld1 -lshort a.o", fatal("library metadata not found for 'd1/libshort.a'")},
        {"-Ld1 -lnoname a.o", fatal("library metadata of 'd1/libnoname.a' has an empty library name")},
        {"-Ld1 -lnonul a.o", ""},
    };
    for (const Case &c : cases) {
        ChildResult result = meta(c.words);
        EXPECT_EQ(result.err, c.err) << c.words;
        // The status follows from the message: 0 only where no error is expected, 1 for every
        // fatal one.
        EXPECT_EQ(result.status, c.err.empty() ? 0 : 1) << c.words;
    }
    // A name without its NUL ends with its section.
    EXPECT_NE(readFile(dir.file("meta.c")).find("_qxecc_lib_abc_register_all"), std::string::npos);

    // The shell's single quotes pass a"b to elfpack as one word, whose quote character makes it no
    // C identifier.
    ChildResult quoted = runElfpack(dir.path(), "-gen-meta-stub -qxe-app-name 'a\"b' -o meta.c a.o");
    EXPECT_EQ(quoted.err, fatal("Application name 'a\"b' is not a C identifier"));
    EXPECT_EQ(quoted.status, 1);
    // A leading digit is refused as well.
    ChildResult digit = runElfpack(dir.path(), "-gen-meta-stub -qxe-app-name 9app -o meta.c a.o");
    EXPECT_EQ(digit.err, fatal("Application name '9app' is not a C identifier"));
    EXPECT_EQ(digit.status, 1);
}

// Only a symbol of the form _qxecc_file_<name>_register_all yields a prefix, the symbol without
// _register_all; the name may be empty, while library prefixes and trailing text give nullptr.
TEST(ElfpackRegisterAllPrefix, AcceptsOnlyFileRegistrationSymbols) {
    const std::pair<const char *, const char *> cases[] = {
        {"_qxecc_file_a_register_all", "_qxecc_file_a"},
        {"_qxecc_file__register_all", "_qxecc_file_"},
        {"_qxecc_file_", nullptr},
        {"x_register_all", nullptr},
        {"_register_all", nullptr},
        {"_qxecc_lib_a_register_all", nullptr},
        {"_qxecc_file_a_register_all_", nullptr},
    };
    for (const auto &c : cases) {
        char *prefix = getRegisterAllPrefix(c.first);
        if (c.second) EXPECT_STREQ(prefix, c.second) << c.first;
        else EXPECT_EQ(prefix, nullptr) << c.first;
        memspFree(prefix);
    }
}

} // namespace
