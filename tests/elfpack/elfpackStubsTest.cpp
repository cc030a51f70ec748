// Device stubs and the meta stub: the generated text byte for byte, the
// generated C compiled and run against the stand-in runtime, and the inputs
// that are refused.
#include "elfpackStubs.h"
#include "elfpackTestSupport.h"

#include "stdMemSpace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>

using namespace elfpacktest;
using namespace qxetest;

namespace {

// Headers that the generated stubs and the test's own C files are compiled against.
const std::string tavlinInclude = QXE_SOURCE_DIR "/platform/tavlin/include";
// Host runtime library inside the installation root that the build lays out; linking it turns
// meta.c, a.o and main.c into a program that runs here.
const std::string tavlinHostLib = QXE_BINARY_DIR "/orsa-root/opt/halvoren/tavlin/lib/host/libtavlin_host.a";

// Captures emitByteArray's text by writing it to an anonymous temporary file, taking the end
// position as the length (the file starts empty), rewinding and reading that many bytes back.
std::string byteArray(const std::string &bytes) {
    FILE *out = tmpfile();
    emitByteArray(out, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    std::string text(static_cast<size_t>(ftell(out)), '\0');
    rewind(out);
    EXPECT_EQ(fread(&text[0], 1, text.size(), out), text.size());
    fclose(out);
    return text;
}

// Twelve values go on each line, the line opened by a tab and every value but the last followed by
// ", ". A line holding only the final value has no tab, as with a lone byte or the 13th of
// thirteen.
TEST(ElfpackStubs, ByteArrayLines) {
    std::string twelve, thirteen;
    for (int i = 0; i < 13; ++i) thirteen += static_cast<char>(i);
    twelve = thirteen.substr(0, 12);
    const std::string fullLine =
        "\t0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, \n";
    EXPECT_EQ(byteArray("\xab"), "{\n0xab\n};\n");
    EXPECT_EQ(byteArray("\x01\x02\xff"), "{\n\t0x01, 0x02, 0xff\n};\n");
    EXPECT_EQ(byteArray(twelve), "{\n\t0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b\n};\n");
    EXPECT_EQ(byteArray(thirteen), "{\n" + fullLine + "0x0c\n};\n");

    // Past the lines written at once: the layout spelled out value by value.
    std::string many;
    // The top byte of a wrapping 32-bit product with an odd multiplier gives a varied byte for
    // each i.
    for (uint32_t i = 0; i < 400000; ++i) many += static_cast<char>(i * 2654435761u >> 24);
    std::string expected = "{\n";
    char value[8];
    // Covers every value but the last: a tab before indices 0, 12, 24 and so on, and a newline
    // after indices 11, 23 and so on.
    for (size_t i = 0; i + 1 < many.size(); ++i) {
        snprintf(value, sizeof value, "0x%02x, ", static_cast<uint8_t>(many[i]));
        expected += std::string(i % 12 == 0 ? "\t" : "") + value + (i % 12 == 11 ? "\n" : "");
    }
    // The 400000th byte has index 399999, which is 12 × 33333 + 3, so it is fourth on its line and
    // follows with no tab and no separator.
    snprintf(value, sizeof value, "0x%02x", static_cast<uint8_t>(many.back()));
    // EXPECT_TRUE on == keeps a mismatch from printing two strings of more than two megabytes
    // each.
    EXPECT_TRUE(byteArray(many) == expected + value + "\n};\n");
}

// Ids 0, 2, 5 and 6 each expect their own macro, and 9 and 0xffff both expect the RV64 macro.
TEST(ElfpackStubs, HardwareModelMacros) {
    const std::pair<uint32_t, const char *> cases[] = {
        {0, "TAVLIN_HW_MODEL_GENERIC"}, {2, "TAVLIN_HW_MODEL_SG3"}, {5, "TAVLIN_HW_MODEL_MV10"},
        {6, "TAVLIN_HW_MODEL_SG4"}, {0xffff, "TAVLIN_HW_MODEL_RV64"}, {9, "TAVLIN_HW_MODEL_RV64"},
    };
    for (const auto &c : cases) {
        char *macro = getHwModelMacro(c.first);
        EXPECT_STREQ(macro, c.second);
        // The macro text is released with memspFree, so the caller owns the string it gets.
        memspFree(macro);
    }
}

// An application built from targets 6 and 2 (in that container order), a
// 16-byte attribute file, one translation unit and one device library.
class ElfpackApplication : public ::testing::Test {
protected:
    void SetUp() override {
        // The container lists target 6 before target 2, and attrs.bin's text is exactly 16 bytes.
        writeFile(dir.file("exec.fatbin"), fatBinary({{6, deviceImage(0x6006)}, {2, deviceImage(0x2002)}}));
        writeFile(dir.file("attrs.bin"), "attribute-bytes!");
        // a.c stands for a compiled translation unit: a .tavlin_dev_ver of 5 and the registration
        // function that the meta stub calls for file a.
        writeFile(dir.file("a.c"),
                  "#define TAVLIN_INCLUDE_QXECC_API\n"
                  "#include <libtavlin/tavlin_qxecc.h>\n"
                  "__attribute__((section(\".tavlin_dev_ver\"), used)) static const uint64_t ver = 5;\n"
                  "void _qxecc_file_a_register_all(struct tavlin_app *app) { tavlin_app_unit_register(app, \"a\"); }\n");
        // main.c supplies the registration function for library x that meta.c declares for -lx,
        // and main prints the runtime's registry.
        writeFile(dir.file("main.c"),
                  "#define TAVLIN_INCLUDE_QXECC_API\n"
                  "#include <libtavlin/tavlin_qxecc.h>\n"
                  "void _qxecc_lib_x_register_all(struct tavlin_app *app) { tavlin_app_unit_register(app, \"lib:x\"); }\n"
                  "int main(void) { return tavlin_registry_print(); }\n");
        // The meta stub is generated from a.o, so the object must exist before any test runs
        // elfpack.
        ASSERT_EQ(run("gcc -c -I" + tavlinInclude + " a.c -o a.o").status, 0);
        mkdir((dir.path() + "/libs").c_str(), 0755);
        // libx.a's metadata member names library x with version 9, which the meta stub puts first
        // in __qxecc_ver_info as {9, 5}.
        writeFile(dir.file("libs/libx.a"), arArchive({{"x.lib.device.o", libraryMember("x", 9)}}));
    }
    // Runs shell text from the temporary directory, so the relative file names in each command
    // resolve there.
    ChildResult run(const std::string &command) { return runCommand("cd '" + dir.path() + "' && " + command); }
    std::string normalised(const std::string &path) { return readFile(dir.file(path)); }
    TempDir dir;
};

// Compares three generated texts with golden files: the exec stub with -pa and a 64-byte signature
// slot, an object stub, and the meta stub.
TEST_F(ElfpackApplication, StubTextsAreExact) {
    ASSERT_TRUE(succeeds(runElfpack(dir.path(), "-emit-as-stub -array-prefix app -pa attrs.bin -sig-section-size 64 "
                                                "-o app.stub.inc exec.fatbin")));
    EXPECT_TRUE(matchesGolden("elfpack/app.stub.inc", readFile(dir.file("app.stub.inc"))));

    // Twenty 0x5a bytes form no ELF image, yet with -embed-as-obj they are accepted, while
    // not-elf.fatbin is refused without it.
    writeFile(dir.file("obj.fatbin"), fatBinary({{2, std::string(20, '\x5a')}}));
    ASSERT_TRUE(succeeds(runElfpack(dir.path(), "-emit-as-stub -embed-as-obj -array-prefix a_c -o a.stub.inc obj.fatbin")));
    EXPECT_TRUE(matchesGolden("elfpack/a.stub.inc", readFile(dir.file("a.stub.inc"))));

    ASSERT_TRUE(succeeds(runElfpack(dir.path(), "-gen-meta-stub -qxe-app-name my_app -o meta.c -Llibs -lx a.o")));
    EXPECT_TRUE(matchesGolden("elfpack/meta.c", readFile(dir.file("meta.c"))));
}

// The exec stub reaches meta.c through __QXE_EXEC_STUB_FILE__, which meta.c passes to #include,
// and -Wall -Werror turns any warning in the generated C into a failed build.
TEST_F(ElfpackApplication, GeneratedProgramRegistersEveryTarget) {
    ASSERT_TRUE(succeeds(runElfpack(dir.path(), "-emit-as-stub -array-prefix app -pa attrs.bin -o app.stub.inc exec.fatbin")));
    ASSERT_TRUE(succeeds(runElfpack(dir.path(), "-gen-meta-stub -qxe-app-name my_app -o meta.c -Llibs -lx a.o")));
    ChildResult build = run("gcc -Wall -Werror -I" + tavlinInclude +
                            " '-D__QXE_EXEC_STUB_FILE__=\"app.stub.inc\"' meta.c a.o main.c " + tavlinHostLib +
                            " -o app");
    ASSERT_EQ(build.status, 0) << build.err;
    // The runtime is given the same attribute file that the stub embedded with -pa.
    ChildResult program = run("TAVLIN_PROC_ATTR_FILE=attrs.bin ./app");
    EXPECT_EQ(program.err, "");
    EXPECT_EQ(program.status, 0);
    EXPECT_TRUE(matchesGolden("elfpack/registry.txt", program.out));
}

// There is no -pa here, and the program is built with AddressSanitizer, so a bad read through the
// empty attribute data would be reported on standard error.
TEST_F(ElfpackApplication, WithoutAttributeFileThePointersStayValid) {
    ASSERT_TRUE(succeeds(runElfpack(dir.path(), "-emit-as-stub -array-prefix app -o app.stub.inc exec.fatbin")));
    ASSERT_TRUE(succeeds(runElfpack(dir.path(), "-gen-meta-stub -qxe-app-name my_app -o meta.c -Llibs -lx a.o")));
    ChildResult build = run("gcc -I" + tavlinInclude + " '-D__QXE_EXEC_STUB_FILE__=\"app.stub.inc\"' meta.c a.o "
                            "main.c " + tavlinHostLib + " -fsanitize=address -o app");
    ASSERT_EQ(build.status, 0) << build.err;
    ChildResult program = run("./app");
    // The runtime refuses an empty attribute blob, but reads it safely.
    EXPECT_NE(program.out.find("signature 0 bytes, process attributes 0 bytes"), std::string::npos) << program.out;
    EXPECT_EQ(program.err.find("AddressSanitizer"), std::string::npos) << program.err;
}

// Message for an attribute file above 1024 bytes; limit.bin, at exactly 1024 bytes, is accepted
// below.
std::string tooLarge(const std::string &path) {
    return fatal("Process attributes file '" + path + "' is larger than the 1024 bytes of a block");
}

TEST_F(ElfpackApplication, RefusedStubInputs) {
    std::string container = fatBinary({{2, deviceImage(1)}});
    std::string pastEnd = container;
    // The header is 24 bytes and the size field lies 16 bytes into entry 0; this overwrites that
    // field's lowest little-endian byte.
    pastEnd[24 + 16] = static_cast<char>(0xff);   // entry 0's size
    writeFile(dir.file("past-end.fatbin"), pastEnd);
    // Entries that end inside their member's ELF image, which still lies
    // wholly in the file.
    std::string image = deviceImage(1);
    // A size of 8 and a size one byte short of the image both stay inside the file but end inside
    // the ELF image.
    for (uint64_t size : {uint64_t(8), image.size() - 1}) {
        std::string cut = container;
        cut.replace(24 + 16, 8, le64(size));
        writeFile(dir.file("cut" + std::to_string(size) + ".fatbin"), cut);
    }
    writeFile(dir.file("not-elf.fatbin"), fatBinary({{2, std::string(64, 'z')}}));
    // Target 2 appears twice, and the stub is refused when its signature container is built.
    writeFile(dir.file("duplicate.fatbin"), fatBinary({{2, deviceImage(1)}, {2, deviceImage(1)}}));
    writeFile(dir.file("big.bin"), std::string(2000, 'a'));
    writeFile(dir.file("limit.bin"), std::string(1024, 'a'));
    const std::string stub = "-emit-as-stub -o out.c ";
    struct Case {
        std::string words;
        std::string err;
    };
    // Each run's whole standard error is compared, and an empty expectation means success. "1st"
    // is accepted although it cannot start a C identifier, because it only appears inside longer
    // names such as _qxecc_1st_sig_data, while "a-b" is refused. The last case gives its own -o,
    // naming a directory that does not exist.
    const Case cases[] = {
        {stub + "-array-prefix app past-end.fatbin", fatal("Not a valid FatBinary file : 'past-end.fatbin'")},
        {stub + "-array-prefix app cut8.fatbin", fatal("Not a valid FatBinary file : 'cut8.fatbin'")},
        {stub + "-array-prefix app cut" + std::to_string(image.size() - 1) + ".fatbin",
         fatal("Not a valid FatBinary file : 'cut" + std::to_string(image.size() - 1) + ".fatbin'")},
        {stub + "-array-prefix app not-elf.fatbin", fatal("Cannot read version info from 'not-elf.fatbin'")},
        {stub + "-array-prefix app duplicate.fatbin", fatal("Failed to create a fatbin for signature section")},
        {stub + "-array-prefix app -pa big.bin exec.fatbin", tooLarge("big.bin")},
        {stub + "-array-prefix app -pa limit.bin exec.fatbin", ""},
        {stub + "-array-prefix app -pa missing.bin exec.fatbin", fatal("Cannot read file : 'missing.bin'")},
        {stub + "-array-prefix app -sig-section-size -1 exec.fatbin", fatal("Invalid signature section size -1")},
        {stub + "-array-prefix app -sig-section-size 9223372036854775807 exec.fatbin",
         fatal("Invalid signature section size 9223372036854775807")},
        {stub + "-array-prefix 'a-b' exec.fatbin", fatal("Array prefix 'a-b' is not a C identifier")},
        {stub + "-array-prefix 1st exec.fatbin", ""},
        {"-emit-as-stub -array-prefix app -o no/dir/out.c exec.fatbin",
         fatal("Cannot open output file : 'no/dir/out.c'")},
    };
    for (const Case &c : cases) {
        ChildResult result = runElfpack(dir.path(), c.words);
        EXPECT_EQ(result.err, c.err) << c.words;
        // Every refused input must exit with status 1 and every accepted one with 0.
        EXPECT_EQ(result.status, c.err.empty() ? 0 : 1) << c.words;
    }
}

// The attribute file is refused by what it is and by its size before it is
// read; a stream is read up to one byte past the limit.
TEST_F(ElfpackApplication, AttributeFileIsCheckedBeforeItIsRead) {
    const std::string stub = "-emit-as-stub -array-prefix app exec.fatbin ";
    // truncate makes a sparse file of 1 TiB, whose size alone is far past the limit.
    ASSERT_TRUE(succeeds(run("truncate -s 1T huge.bin && head -c 1024 /dev/zero > limit.bin")));
    struct Case {
        std::string words;
        std::string setup;
        std::string err;
    };
    // "." is a directory; /dev/stdin gets 1025 bytes through a pipe, one past the limit, so the
    // size is found only by reading.
    const Case cases[] = {
        {stub + "-pa . -o out.c", "", fatal("Cannot read file : '.'")},
        {stub + "-pa huge.bin -o out.c", "", tooLarge("huge.bin")},
        {stub + "-pa /dev/stdin -o out.c", "head -c 1025 /dev/zero | ", tooLarge("/dev/stdin")},
    };
    for (const Case &c : cases) {
        ChildResult result = runElfpack(dir.path(), c.words, c.setup);
        EXPECT_EQ(result.err, c.err) << c.words;
        EXPECT_EQ(result.status, 1) << c.words;
    }

    // Through a pipe the stub is the one the same bytes in a file give.
    const std::pair<const char *, const char *> streams[] = {{"attrs.bin", "cat attrs.bin"},
                                                             {"limit.bin", "cat limit.bin"}};
    // limit.bin, at exactly 1024 bytes, shows that reading one byte past the limit does not refuse
    // a full-size stream.
    for (const auto &s : streams) {
        ASSERT_TRUE(succeeds(runElfpack(dir.path(), stub + "-pa " + s.first + " -o file.c")));
        ASSERT_TRUE(succeeds(runElfpack(dir.path(), stub + "-pa /dev/stdin -o pipe.c", std::string(s.second) + " | ")));
        EXPECT_EQ(readFile(dir.file("pipe.c")), readFile(dir.file("file.c"))) << s.first;
    }
}

// The signature slots: S + 8 bytes per target after the 24-byte header and
// the 32-byte entries, S 65536 unless given.
TEST_F(ElfpackApplication, SignatureContainer) {
    const std::string image = deviceImage(0x2002);
    writeFile(dir.file("one.fatbin"), fatBinary({{2, image}}));
    writeFile(dir.file("none.fatbin"), fatBinary({}));
    // With one target the image starts at 24 + 32 = 56 in the device binary, and the signature
    // container holds the target's 8-byte size at 56 and its slot at 64. 8194 is 0x2002, the
    // image's .tavlin_os_ver. Without -pa the attribute pointer and size are the signature ones.
    const std::string oneLine = "__qxecc_elf_attrs[1] = {\n\t{TAVLIN_HW_MODEL_SG3, 8194, _qxecc_app_dev_bin + 56 , " +
                                std::to_string(image.size()) +
                                ", _qxecc_app_sig_data + 64, (size_t*)(_qxecc_app_sig_data + 56), "
                                "_qxecc_app_sig_data + 64, (size_t*)(_qxecc_app_sig_data + 56)},\n};\n";
    struct Case {
        std::string words;
        std::vector<std::string> lines;
    };
    // Expected container sizes are 24 + 32 + 8 + 65536 = 65600 by default, 64 with a zero-byte
    // slot, and only the 24-byte header with no targets.
    const Case cases[] = {
        {"one.fatbin", {"_qxecc_app_sig_data[65600] = {\n", oneLine}},
        {"-sig-section-size 0 one.fatbin", {"_qxecc_app_sig_data[64] = {\n", oneLine}},
        {"none.fatbin",
         {"_qxecc_app_sig_data[24] = {\n", "#define NUM_TARGETS 0\n", "__qxecc_elf_attrs[0] = {\n};\n"}},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(succeeds(runElfpack(dir.path(), "-emit-as-stub -array-prefix app -o out.c " + c.words)));
        std::string stub = readFile(dir.file("out.c"));
        for (const std::string &line : c.lines) EXPECT_NE(stub.find(line), std::string::npos) << c.words << line;
    }
}

// A signature container that does not fit the memory left ends with the
// library's message, not with an uncaught exception.
TEST_F(ElfpackApplication, ExhaustedMemoryIsTheLibraryFatal) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer needs more address space than the limit leaves";
#else
    // Room for one slot of S bytes but not for the container that repeats it.
    ChildResult result = runElfpack(dir.path(), "-emit-as-stub -array-prefix app -sig-section-size 200000000 "
                                                "-o out.c exec.fatbin", "ulimit -v 350000; ");
    // Two targets need 88 + 2 × (200000000 + 8) bytes, about 400 MB, more than the 350000 KiB
    // (358400000 bytes) that ulimit -v leaves.
    EXPECT_EQ(result.err, fatal("Memory allocation failure"));
    EXPECT_EQ(result.status, 1);
    // A failed run leaves no partial output file.
    EXPECT_FALSE(exists(dir.file("out.c")));
#endif
}

} // namespace
