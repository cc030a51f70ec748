#include "platformFixture.h"

#include <sstream>

namespace platformtest {

const char *const kCompileFlags = "--target=riscv64 -Wno-attributes -ffreestanding -mcmodel=medany ";

namespace {

std::string binaryDir() { return QXE_PLATFORM_BINARY_DIR; }

} // namespace

std::string sourceDir() { return QXE_PLATFORM_SOURCE_DIR; }
std::string orsaRoot() { return binaryDir() + "/orsa-root/"; }
std::string toolDir() { return binaryDir() + "/toolbin"; }
std::string deviceCompiler() { return orsaRoot() + "opt/halvoren/orsa/tools/qxe-clang"; }

qxetest::ChildResult run(const std::string &command) {
    qxetest::ChildResult result = qxetest::runCommand(command);
    EXPECT_EQ(result.status, 0) << command << "\n" << result.err;
    return result;
}

std::optional<std::string> sectionBytes(const std::string &file, const std::string &section) {
    qxetest::TempDir scratch;
    std::string dump = scratch.file("section");
    qxetest::ChildResult result = qxetest::runCommand("llvm-objcopy-22 --dump-section " + section + "=" + dump +
                                                      " " + file + " " + scratch.file("copy"));
    if (result.status != 0) return std::nullopt;
    return qxetest::readFile(dump);
}

int sectionCount(const std::string &file, const std::string &section) {
    qxetest::ChildResult result = run("llvm-readelf-22 -S -W " + file);
    std::istringstream lines(result.out);
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line.substr(line.find(']') == std::string::npos ? 0 : line.find(']') + 1));
        std::string name;
        words >> name;
        count += name == section;
    }
    return count;
}

std::string zorvekAttributes(int targetId) {
    return std::string("A\x12\0\0\0zorvek\0\x01\x07\0\0\0\x02", 18) + static_cast<char>(targetId);
}

std::string le64(unsigned long long value) {
    std::string bytes;
    for (int i = 0; i < 8; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xff);
    return bytes;
}

} // namespace platformtest
