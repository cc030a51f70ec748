/*
 * Implements the shared test helpers. Paths under the build's installation root come from the
 * directory macros the build compiles in, and the command builders put together device compiler
 * and linker lines with `kCompileFlags`. `run` executes a command and records a test failure on a
 * nonzero status, but still returns the result. The section helpers call `llvm-objcopy-22` and
 * `llvm-readelf-22`, while `zorvekAttributes` and `le64` build the exact bytes that tests compare
 * section contents against.
 */
#include "platformFixture.h"

#include <sys/stat.h>

#include <sstream>

namespace platformtest {

// Ends with a blank, so callers append `-mcpu=` directly after it.
const char *const kCompileFlags = "--target=riscv64 -Wno-attributes -ffreestanding -mcmodel=medany ";

namespace {

std::string binaryDir() {
    return QXE_PLATFORM_BINARY_DIR;
}

} // namespace

std::string sourceDir() {
    return QXE_PLATFORM_SOURCE_DIR;
}
std::string orsaRoot() {
    // The trailing `/` means every path appended to the root starts without a slash, unlike
    // `toolDir`, whose callers add their own `/`.
    return binaryDir() + "/orsa-root/";
}
std::string toolDir() {
    return binaryDir() + "/toolbin";
}
std::string deviceCompiler() {
    return orsaRoot() + "opt/halvoren/orsa/tools/qxe-clang";
}

std::string tavlinInclude() {
    return orsaRoot() + "opt/halvoren/tavlin/include";
}

long long fileSize(const std::string &path) {
    struct stat st;
    // Returns -1 when `stat` fails, for example when the file does not exist, so a size can never
    // be mistaken for success.
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

qxetest::ChildResult run(const std::string &command) {
    qxetest::ChildResult result = qxetest::runCommand(command);
    // `EXPECT_EQ` does not abort the test, so the result is returned even after a failure and
    // later checks still run.
    EXPECT_EQ(result.status, 0) << command << "\n" << result.err;
    return result;
}

void preprocess(const std::string &target, const std::string &source, const std::string &output) {
    // Only the source path is quoted; the output path must contain no blanks.
    run(deviceCompiler() + " " + kCompileFlags + "-mcpu=" + target + " -isystem " + tavlinInclude() + " -E \"" +
        source + "\" -o " + output);
}

std::string linkerScript(const qxetest::TempDir &dir, bool hosted) {
    // Hosted and hostless scripts get different names, so both can exist in one directory at once.
    std::string script = dir.file(hosted ? "hosted.ld" : "hostless.ld");
    // The shipped script is run through the C preprocessor (`-x c -E -P`, where `-P` drops line
    // markers). `__QXE_HOSTED__` is defined only for the hosted variant.
    run(deviceCompiler() + (hosted ? " -D__QXE_HOSTED__" : "") + " -x c -E -P " + orsaRoot() +
        "opt/halvoren/orsa/tools/qxe_llvm/ldscripts/qxe_linker.ld -o " + script);
    return script;
}

std::string deviceLink(const std::string &target, const std::string &libDir, const std::string &inputs,
                       const std::string &script, const std::string &output, const std::string &deviceLibs) {
    // `deviceLibs` is pasted straight before `-L`, so it needs its own trailing blank. The
    // libraries between `--start-group` and `--end-group` are searched repeatedly, so references
    // among them resolve in any order. `libDir` picks the target's subdirectory under
    // `tavlin/lib`.
    return deviceCompiler() + " -fPIE -z nognustack -z norelro -Wl,--no-rosegment -mcpu=" + target + " " + inputs +
           " -T " + script + " " + deviceLibs + "-L" + orsaRoot() + "opt/halvoren/tavlin/lib/" + libDir +
           " -Wl,--start-group -ltavlin-dev -l:libtavlin-al.a -ltavlin-al-cp -Wl,--end-group -ltavlin-libc -o " +
           output;
}

std::optional<std::string> sectionBytes(const std::string &file, const std::string &section) {
    qxetest::TempDir scratch;
    std::string dump = scratch.file("section");
    // Giving objcopy an output file of its own leaves the input ELF unmodified; only the dumped
    // section is wanted.
    qxetest::ChildResult result = qxetest::runCommand("llvm-objcopy-22 --dump-section " + section + "=" + dump + " " +
                                                      file + " " + scratch.file("copy"));
    // This uses `runCommand` rather than `run`, so a missing section yields `nullopt` instead of
    // failing the test.
    if (result.status != 0) return std::nullopt;
    return qxetest::readFile(dump);
}

int sectionCount(const std::string &file, const std::string &section) {
    qxetest::ChildResult result = run("llvm-readelf-22 -S -W " + file);
    std::istringstream lines(result.out);
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        // Each section row is read after its `]`, so `"  [ 3] .qxe.attributes PROGBITS ..."` gives
        // the name `.qxe.attributes`. Lines without `]` are read from their start, and their first
        // word rarely equals a section name.
        std::istringstream words(line.substr(line.find(']') == std::string::npos ? 0 : line.find(']') + 1));
        std::string name;
        words >> name;
        // The `bool` adds 1 for each exact match and 0 otherwise, so duplicates are counted one by
        // one.
        count += name == section;
    }
    return count;
}

std::string zorvekAttributes(int targetId) {
    // The explicit length 18 is needed because the literal contains NUL bytes, at which the plain
    // constructor would stop. The target id is appended as a single 19th byte.
    return std::string("A\x12\0\0\0zorvek\0\x01\x07\0\0\0\x02", 18) + static_cast<char>(targetId);
}

std::string le64(unsigned long long value) {
    std::string bytes;
    // Byte i holds bits 8i to 8i+7, least significant first; for example, 0x0102 gives
    // `"\x02\x01"` followed by six zero bytes.
    for (int i = 0; i < 8; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xff);
    return bytes;
}

} // namespace platformtest
