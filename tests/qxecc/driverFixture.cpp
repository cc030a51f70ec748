#include "driverFixture.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

namespace qxecctest {

std::string driverPath() {
    return QXECC_PATH;
}

std::string shellWord(const std::string &word) {
    return "'" + qxetest::replaceAll(word, "'", "'\\''") + "'";
}

DriverFixture::DriverFixture(size_t blobSize) {
    qxetest::writeFile(file("a.c"), "int a;\n");
    qxetest::writeFile(file("b.c"), "int b;\n");
    qxetest::writeFile(file("x.o"), "object\n");
    qxetest::writeFile(file("y.o"), "object\n");
    qxetest::writeFile(file("x.S"), "nop\n");
    qxetest::writeFile(file("m1.o"), "member one\n");
    qxetest::writeFile(file("m2.o"), "member two\n");
    qxetest::writeFile(file("bad.a"), "not an archive\n");
    std::string d = shellWord(dir());
    std::string root = dir() + "/root/opt/halvoren";
    int status = std::system(("cd " + d + " && ar cr lib.a m1.o m2.o && rm m1.o m2.o && ar cr empty.a && mkdir sub"
                              " && mkdir -p root/opt/halvoren/orsa/tools root/opt/halvoren/tavlin/lib").c_str());
    EXPECT_EQ(status, 0);
    qxetest::writeFile(root + "/tavlin/lib/qxe-default-process-attributes.bin", std::string(blobSize, 'A'));
    setDeviceCompiler("echo /res/dir");
}

void DriverFixture::setDeviceCompiler(const std::string &body) {
    std::string path = dir() + "/root/opt/halvoren/orsa/tools/qxe-clang";
    qxetest::writeFile(path, "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), 0755);
}

qxetest::ChildResult DriverFixture::run(const std::string &words) const {
    return qxetest::runCommand("cd " + shellWord(dir()) + " && " + shellWord(driverPath()) + " " + words);
}

std::vector<std::string> driverTempDirs() {
    std::vector<std::string> names;
    DIR *tmp = opendir("/tmp");
    if (!tmp) return names;
    while (dirent *entry = readdir(tmp)) {
        std::string name = entry->d_name;
        if (name.rfind("qxecc_", 0) == 0) names.push_back(name);
    }
    closedir(tmp);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace qxecctest
