/*
 * Helpers shared by the elfpack tests. runElfpack sends shell text through runCommand, and
 * execElfpack replaces a child process by elfpack with one argument per word. succeeds, fatal and
 * error give the expected result and message forms. elfWith, hostObject, deviceImage and
 * libraryMember build ELF inputs with the fixture's buildElf.
 */
#include "elfpackTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace qxetest;

namespace elfpacktest {

ChildResult runElfpack(const std::string &dir, const std::string &words, const std::string &setup) {
    // setup goes straight before the program path, so "ulimit -v N; " limits elfpack and "cmd | "
    // pipes into it; the words are split by the shell.
    return runCommand("cd '" + dir + "' && " + setup + ELFPACK_PATH " " + words);
}

void execElfpack(const std::string &dir, const std::vector<std::string> &args, const std::string &program) {
    std::vector<char *> argv = {const_cast<char *>(program.c_str())};
    for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    // If chdir or execv fails, the child exits with status 127.
    if (chdir(dir.c_str()) == 0) execv(program.c_str(), argv.data());
    _exit(127);
}

::testing::AssertionResult succeeds(const ChildResult &result) {
    if (result.status == 0 && result.err.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "status " << result.status << ", stderr: " << result.err;
}

bool exists(const std::string &path) {
    struct stat info;
    // lstat does not follow a final symlink, so a dangling link still counts as existing.
    return lstat(path.c_str(), &info) == 0;
}

// LC_ALL=C makes sort use byte order whatever the locale.
std::string tree(const std::string &dir) { return runCommand("cd '" + dir + "' && find . | LC_ALL=C sort").out; }

std::string fatal(const std::string &text) { return "elfpack fatal   : " + text + "\n"; }
std::string error(const std::string &text) { return "elfpack error   : " + text + "\n"; }

std::string elfWith(std::vector<ElfSection> sections, const std::vector<std::string> &symbols) {
    if (!symbols.empty()) {
        // The symbol sections go after the given ones, and the string table's index is passed as
        // size + 2, for example 4 after two given sections.
        uint32_t strtabIndex = static_cast<uint32_t>(sections.size()) + 2;
        for (ElfSection &section : symbolSections(symbols, strtabIndex)) sections.push_back(section);
    }
    return buildElf(sections).bytes;
}

std::string hostObject(uint64_t version, const std::vector<std::string> &symbols) {
    return elfWith({{".tavlin_dev_ver", SHT_PROGBITS, le64(version)}}, symbols);
}

std::string deviceImage(uint64_t osVersion) {
    ElfImage image = buildElf({{".text", SHT_PROGBITS, std::string(16, '\x13')},
                               {".tavlin_os_ver", SHT_PROGBITS, le64(osVersion)}});
    // ELF header bytes 16 and 18 hold e_type and e_machine, two bytes each.
    image.pokeHeader(16, 2, ET_EXEC);
    image.pokeHeader(18, 2, EM_RISCV);
    return image.bytes;
}

std::string libraryMember(const std::string &name, uint64_t version) {
    return elfWith({{".qxe_lib_name", SHT_PROGBITS, name + std::string(1, '\0')},
                    {".tavlin_dev_ver", SHT_PROGBITS, le64(version)}});
}

} // namespace elfpacktest
