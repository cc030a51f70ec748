// Running the built elfpack and making its inputs: host objects with the
// sections and symbols the modes read, device images and libraries.
#pragma once

#include "elfFixture.h"
#include "testSupport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace elfpacktest {

// elfpack with the given words (shell syntax), run in directory dir; setup
// is shell text put right before the program (limits, a pipe into it).
qxetest::ChildResult runElfpack(const std::string &dir, const std::string &words, const std::string &setup = "");

// Replaces the calling process (the body of a runInChild) by elfpack with
// args, one word each, run in directory dir; program is the elfpack run.
[[noreturn]] void execElfpack(const std::string &dir, const std::vector<std::string> &args,
                              const std::string &program = ELFPACK_PATH);

// Status 0 and nothing on standard error.
::testing::AssertionResult succeeds(const qxetest::ChildResult &result);

bool exists(const std::string &path);
// Every name under dir, one a line, sorted: what a run left behind.
std::string tree(const std::string &dir);

std::string fatal(const std::string &text);
std::string error(const std::string &text);

// An ELF64 file with the given sections and, when symbols is not empty, a
// symbol table holding them.
std::string elfWith(std::vector<qxetest::ElfSection> sections, const std::vector<std::string> &symbols = {});

// A host object: ".tavlin_dev_ver" = version, defining the symbols.
std::string hostObject(uint64_t version, const std::vector<std::string> &symbols);

// A device executable image for the runtime: RISC-V, ET_EXEC, with an
// 8-byte ".tavlin_os_ver".
std::string deviceImage(uint64_t osVersion);

// A device library's metadata member: ".qxe_lib_name" and ".tavlin_dev_ver".
std::string libraryMember(const std::string &name, uint64_t version);

} // namespace elfpacktest
