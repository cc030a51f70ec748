// Shared helpers of the stand-in platform tests: where the build put the
// installation root and the tool directory, running tools with the exact
// words they get from the driver, and reading sections back out of ELF files
// with the LLVM tools.
#pragma once

#include "testSupport.h"

#include <optional>
#include <string>

namespace platformtest {

// The top of the source tree.
std::string sourceDir();
// The installation root laid out by the build, ending in "/".
std::string orsaRoot();
// The directory where qxecc, elfpack, weaver and qxe-fatbin stand.
std::string toolDir();
std::string deviceCompiler();
// The words the driver puts before "-mcpu=" in every device compile.
extern const char *const kCompileFlags;

// The version TAVLIN_VER(25, 1, 0), which the device runtime, the weaver's
// sources and every device executable record.
constexpr unsigned long long kTavlinVersion = (25ull << 32) | (1ull << 16);

std::string tavlinInclude();
long long fileSize(const std::string &path);

// Runs a shell command; a nonzero status fails the current test with the
// command's standard error.
qxetest::ChildResult run(const std::string &command);

// Device compiler steps with the driver's words; each runs and must succeed.
void preprocess(const std::string &target, const std::string &source, const std::string &output);
// Returns the preprocessed script, written into dir.
std::string linkerScript(const qxetest::TempDir &dir, bool hosted);
// The device link command with the default link modes; deviceLibs, when
// given, ends with a blank.
std::string deviceLink(const std::string &target, const std::string &libDir, const std::string &inputs,
                       const std::string &script, const std::string &output, const std::string &deviceLibs = "");

// The bytes of a section, or nothing when the file lacks it.
std::optional<std::string> sectionBytes(const std::string &file, const std::string &section);
// How many section headers carry the name.
int sectionCount(const std::string &file, const std::string &section);

// The ".qxe.attributes" content that names the target id.
std::string zorvekAttributes(int targetId);

// The 8 little-endian bytes of a value.
std::string le64(unsigned long long value);

} // namespace platformtest
