// The host runtime with the stubs: an application stub and a meta stub in
// the processor's text form, compiled against the Tavlin headers and linked
// with the runtime, register every target's executable at start-up; and the
// runtime's own checks reject what a broken stub would hand it.
#include "platformFixture.h"
#include "stubText.h"

#include <vector>

using platformtest::deviceCompiler;
using platformtest::kCompileFlags;
using platformtest::orsaRoot;
using platformtest::run;
using platformtest::tavlinInclude;
using qxetest::ChildResult;
using qxetest::readFile;
using qxetest::runCommand;
using qxetest::TempDir;
using qxetest::writeFile;

namespace {

std::string defaultBlob() {
    // This file is handed both to the application stub and, through `TAVLIN_PROC_ATTR_FILE`, to
    // the running sample; its size appears in the expected output.
    return orsaRoot() + "opt/halvoren/tavlin/lib/qxe-default-process-attributes.bin";
}
std::string hostRuntime() {
    // Starts with a blank, so it can follow a path directly.
    return " -L" + orsaRoot() + "opt/halvoren/tavlin/lib/host -ltavlin_host";
}

// The host compile of the driver, made strict.
std::string hostCompile() {
    // `-Werror` turns any warning in the generated stubs into a failed build; the trailing blank
    // lets callers append more words.
    return "gcc -Wall -Wextra -Werror -Wno-attributes -Wno-pedantic -I" + tavlinInclude() + " ";
}

// Builds one target's device executable of the sources through the driver's
// chain, leaving each source's weaver output in dir; returns its path.
std::string deviceExecutable(const TempDir &dir, const std::vector<std::string> &sources,
                             const std::string &shortName) {
    // `cc` is the driver's device compile prefix, ending with a blank before the step's own words.
    std::string target = "zv-qxe-" + shortName, cc = deviceCompiler() + " " + kCompileFlags + "-mcpu=" + target + " ";
    std::string joins;
    for (const std::string &source : sources) {
        // This strips the directory and the last two characters, assuming a `.c` source. For
        // `/e/vecadd.c` (size 11, last `/` at 2), it gives `substr(3, 6)`, which is `vecadd`.
        std::string stem = source.substr(source.rfind('/') + 1, source.size() - source.rfind('/') - 3);
        // The target's short name in the base name keeps the two targets' `.i` and `.o` files
        // apart in one directory.
        std::string base = dir.file(stem + "." + shortName);
        platformtest::preprocess(target, source, base + ".i");
        // `-output-path` points the weaver at `dir`, where the next steps look for
        // `stem.qxe.device.c`. That name carries no target, so each build reads it before the next
        // build replaces it.
        run(platformtest::toolDir() + "/weaver " + base + ".i -devicecc-options=\"" + kCompileFlags +
            "-mcpu=" + target + " -isystem " + tavlinInclude() + " \" -output-path=\"" + dir.path() +
            "/\" -source-file \"" + source + "\" --");
        run(cc + "-O2 -Wno-unused-command-line-argument -Wno-gnu-line-marker -c " + base + ".i -o " + base + ".o");
        run(cc + "-Wno-pedantic -isystem " + tavlinInclude() + " -c " + dir.file(stem + ".qxe.device.c") + " -o " +
            base + ".qxe.device.o");
        // The source's object and its weaver device object are joined into one relocatable per
        // source.
        run(deviceCompiler() + " -r -nostdlib -mcpu=" + target + " " + base + ".o " + base + ".qxe.device.o -o " +
            base + ".qxe.join.o");
        joins += base + ".qxe.join.o ";
    }
    std::string exe = dir.file("device_exec." + shortName);
    // `linkerScript` rewrites `hosted.ld` in `dir` on every call.
    run(platformtest::deviceLink(target, shortName, joins, platformtest::linkerScript(dir, true), exe));
    return exe;
}

// The sample application, built as the driver builds an application archive
// (with the stubs written here in the processor's form) and linked with its
// host program as the sample's instructions say.
TEST(RuntimeTest, StubsRegisterEveryTargetAtStartUpAndReleaseItAtExit) {
    TempDir dir;
    const std::string examples = platformtest::sourceDir() + "/examples/";
    const std::vector<std::string> sources = {examples + "vecadd.c", examples + "reduce.c"};
    // Both builds reuse the same source list, so the later mv9 build leaves the `.qxe.host.c`
    // files that the host loop below compiles.
    std::string sg3 = deviceExecutable(dir, sources, "sg3");
    std::string mv9 = deviceExecutable(dir, sources, "mv9");
    // Listed in descending id, as the table must not be.
    run(platformtest::toolDir() + "/qxe-fatbin --create --arch-member=zv-qxe-mv9," + mv9 +
        " --arch-member=zv-qxe-sg3," + sg3 + " -o " + dir.file("device_exec.fatbin"));
    writeFile(dir.file("device_exec.stub.inc"),
              stubtext::applicationStub("device_exec", readFile(dir.file("device_exec.fatbin")),
                                        platformtest::kTavlinVersion, 16, readFile(defaultBlob())));
    writeFile(dir.file("sample_app.meta.c"),
              stubtext::metaStub("sample_app", {platformtest::kTavlinVersion},
                                 {"_qxecc_file_vecadd", "_qxecc_file_reduce", "_qxecc_lib_tavlin_dev"}));
    // After shell quoting, the macro is the string literal `"device_exec.stub.inc"`; `-I` with the
    // directory lets that include be found.
    run(hostCompile() + "-Wno-implicit-function-declaration -I " + dir.path() +
        " -D__QXE_EXEC_STUB_FILE__=\"\\\"device_exec.stub.inc\\\"\" " + dir.file("sample_app.meta.c") + " -c -o " +
        dir.file("sample_app.meta.o"));
    std::string hostObjects = dir.file("sample_app.meta.o");
    for (const char *stem : {"vecadd", "reduce"}) {
        std::string s = stem;
        // The object stubs hold only placeholder text, so the output below can only describe the
        // application built from the fat container.
        writeFile(dir.file(s + ".stub.inc"), stubtext::objectStub(s, "ZVQXEFBF placeholder"));
        run(hostCompile() + "-Wno-unused-parameter -Wno-return-type -I " + dir.path() +
            " -D__QXE_OBJ_STUB_FILE__=\"\\\"" + s + ".stub.inc\\\"\" " + dir.file(s + ".qxe.host.c") + " -c -o " +
            dir.file(s + ".qxe.o"));
        hostObjects += " " + dir.file(s + ".qxe.o");
    }
    // All host stubs are joined into one relocatable, so the archive has a single member, which
    // the linker takes whole or not at all.
    run("gcc -r -nostdlib " + hostObjects + " -o " + dir.file("hostStubs.o") + " && ar cr " + dir.file("libsample.a") +
        " " + dir.file("hostStubs.o"));
    run(hostCompile() + examples + "host.c " + dir.file("libsample.a") + hostRuntime() + " -o " + dir.file("sample"));

    ChildResult result = run("TAVLIN_PROC_ATTR_FILE=" + defaultBlob() + " " + dir.file("sample"));
    std::string expected = "tavlin: 2 application(s)\n";
    for (const auto &[model, exe] : {std::pair<std::string, std::string>{"sg3", sg3}, {"mv9", mv9}}) {
        // sg3 is numbered 0 and mv9 is numbered 1, although the container listed mv9 first. The
        // image size is each device executable's file size, and `0x1900010000` is
        // `kTavlinVersion`.
        expected += "app sample_app #" + std::to_string(model == "sg3" ? 0 : 1) + ": model " + model + ", image " +
                    std::to_string(platformtest::fileSize(exe)) +
                    " bytes, api 0x1900010000, signature 0 bytes, process attributes " +
                    std::to_string(platformtest::fileSize(defaultBlob())) +
                    " bytes\n  versions: 0x1900010000\n  units: " + sources[0] + " " + sources[1] + " lib:tavlin_dev\n";
    }
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.err, "");
}

// One C program per failure: it creates an application from a real device
// executable with one attribute spoiled.
const char *const kCheckProgram = R"(#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#define TAVLIN_INCLUDE_QXECC_API
#include <libtavlin/tavlin_qxecc.h>

static unsigned char image[1 << 16];
static const unsigned char blob[4] = {1, 2, 3, 4};
static const uint64_t versions[1] = {1};

int main(int argc, char **argv) {
    if (argc != 3) return 9;
    FILE *in = fopen(argv[2], "rb");
    size_t size = fread(image, 1, sizeof image, in);
    fclose(in);
    struct tavlin_app_attr attr = {versions, 1, 0x1900010000ull, "bad", image, size, blob, 0, blob, sizeof blob};
    struct tavlin_app *app = NULL;
    const char *c = argv[1];
    int model = 2;
    if (!strcmp(c, "not-elf")) image[0] = 'X';
    if (!strcmp(c, "not-riscv")) image[18] = 62;
    if (!strcmp(c, "api")) attr.qxe_api_version = 1;
    if (!strcmp(c, "no-sections")) memset(image + 40, 0, 8);
    if (!strcmp(c, "short")) attr.app_bsize = 10;
    if (!strcmp(c, "attr-size")) attr.qxe_sec_attr_bsize = 1025;
    if (!strcmp(c, "versions")) attr.tavlin_dev_versions_len_size = 0;
    if (!strcmp(c, "model")) model = 9;
    tavlin_app_create(&attr, &app);
    tavlin_app_hw_model_register(app, (enum tavlin_hw_model_id)model);
    if (!strcmp(c, "model-twice")) tavlin_app_hw_model_register(app, TAVLIN_HW_MODEL_SG3);
    if (strcmp(c, "kept")) tavlin_app_destroy(app);
    if (!strcmp(c, "destroy-twice")) tavlin_app_destroy(app);
    if (!strcmp(c, "unknown")) tavlin_app_unit_register((struct tavlin_app *)blob, "u.c");
    return tavlin_registry_print() ? 2 : 0;
}
)";

// Builds one real sg3 executable and a check program. Each case runs that program with its own
// case name and the executable, expecting the exact status and standard error.
TEST(RuntimeTest, ReportsEveryFailedCheck) {
    TempDir dir;
    writeFile(dir.file("k.c"), "int kernel(int x) { return x * 2; }\n");
    std::string exe = deviceExecutable(dir, {dir.file("k.c")}, "sg3");
    writeFile(dir.file("check.c"), kCheckProgram);
    // Differs from the check program's 4-byte attribute blob `{1, 2, 3, 4}` only in the last byte.
    writeFile(dir.file("other.bin"), "\x01\x02\x03\x05");
    run(hostCompile() + dir.file("check.c") + hostRuntime() + " -o " + dir.file("check"));

    const std::string prefix = "tavlin: error: application 'bad': ";
    struct Case {
        std::string name;
        std::string env;
        int status;
        std::string err;
    } cases[] = {
        {"fine", "", 0, ""},
        {"fine", "TAVLIN_PROC_ATTR_FILE=" + dir.file("other.bin"), 2,
         prefix + "process attributes differ from '" + dir.file("other.bin") + "'\n"},
        {"not-elf", "", 2, prefix + "image does not start with the ELF magic\n"},
        {"not-riscv", "", 2, prefix + "image is not a 64-bit RISC-V executable\n"},
        {"api", "", 2, prefix + "API version 0x1 differs from the image's 0x1900010000\n"},
        {"no-sections", "", 2, prefix + "image has no 8-byte .tavlin_os_ver section\n"},
        {"short", "", 2, prefix + "image of 10 bytes is too small for an ELF header\n"},
        {"attr-size", "", 2, prefix + "process attributes of 1025 bytes (expected 1 to 1024)\n"},
        {"versions", "", 2, prefix + "0 device-runtime versions (expected 1 to 16)\n"},
        {"model", "", 2, prefix + "hardware model 9 is no QXE generation\n"},
        {"model-twice", "", 2, prefix + "hardware model registered twice\n"},
        {"destroy-twice", "", 2, prefix + "destroyed twice\n"},
        {"unknown", "", 2, "tavlin: error: application '?': unit 'u.c' registered with an unknown application\n"},
        {"kept", "", 1, "tavlin: error: 1 application(s) not destroyed at exit\n"},
    };
    for (const Case &c : cases) {
        // An empty `env` leaves only a leading blank before the command.
        ChildResult result = runCommand(c.env + " " + dir.file("check") + " " + c.name + " " + exe);
        EXPECT_EQ(result.status, c.status) << c.name << " " << c.env;
        EXPECT_EQ(result.err, c.err) << c.name << " " << c.env;
    }
}

TEST(RuntimeTest, HeadersMayBeIncludedRepeatedlyOnHostAndDevice) {
    TempDir dir;
    // Each header and the version preamble appear twice, so any declaration without include
    // protection would be redefined.
    writeFile(dir.file("twice.c"), "#include <libtavlin/tavlin_qxecc.h>\n#include <libtavlin/tavlin_ver.h>\n" +
                                       stubtext::versionPreamble() + stubtext::versionPreamble() +
                                       "#include <libtavlin/tavlin_ver.h>\n"
                                       "enum tavlin_hw_model_id model = TAVLIN_HW_MODEL_SG4;\n"
                                       "unsigned long long version = TAVLIN_VER_USED;\n");
    // The host compile is strict C11 with `-pedantic-errors` on top of `-Werror`, so even a
    // duplicate typedef would fail.
    run(hostCompile() + "-std=c11 -pedantic-errors -c " + dir.file("twice.c") + " -o " + dir.file("host.o"));
    // The same file must also compile for the device target with warnings as errors; only success
    // is checked.
    run(deviceCompiler() + " " + kCompileFlags + "-mcpu=zv-qxe-mv10 -Wall -Wextra -Werror -isystem " + tavlinInclude() +
        " -c " + dir.file("twice.c") + " -o " + dir.file("device.o"));
}

} // namespace
