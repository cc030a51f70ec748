// gen-lib-stubs through the built program, on host objects made by the host
// compiler the way the interface generator's sources are.
#include "elfUtils.h"
#include "stdMemSpace.h"
#include "testSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

using namespace qxetest;

namespace {

const std::string elfpack = std::string(QXE_BINARY_DIR) + "/toolbin/elfpack";
const std::string tavlinInclude = std::string(QXE_BINARY_DIR) + "/orsa-root/opt/halvoren/tavlin/include";

class LibStubs : public ::testing::Test {
protected:
    // name.o defining _qxecc_file_<name>_register_all, with device-runtime
    // version in ".tavlin_dev_ver".
    void hostObject(const std::string &name, int version)
    {
        writeFile(dir.file(name + ".c"),
                  "struct tavlin_app;\n"
                  "void _qxecc_file_" + name + "_register_all(struct tavlin_app *app) { (void)app; }\n"
                  "__attribute__((section(\".tavlin_dev_ver\"), used)) static const unsigned long long version = " +
                      std::to_string(version) + ";\n");
        ChildResult made = runCommand("cd " + dir.path() + " && gcc -c " + name + ".c -o " + name + ".o");
        ASSERT_EQ(made.status, 0) << made.err;
    }

    ChildResult generate(const std::string &libName, const std::string &inputs)
    {
        return runCommand("cd " + dir.path() + " && mkdir -p out && " + elfpack + " -gen-lib-stubs -lib-name " +
                          libName + " -out-dir out " + inputs);
    }

    bool exists(const std::string &name)
    {
        struct stat info;
        return stat(dir.file(name).c_str(), &info) == 0;
    }

    TempDir dir;
};

TEST_F(LibStubs, WritesBothStubs)
{
    hostObject("a", 5);
    hostObject("b", 0);
    ChildResult r = generate("my-lib.2", "a.o b.o");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::string host = readFile(dir.file("out/my-lib.2.lib.host.c"));
    std::string device = readFile(dir.file("out/my-lib.2.lib.device.c"));
    EXPECT_TRUE(matchesGolden("elfpack/lib-stubs.host.c", host));
    EXPECT_TRUE(matchesGolden("elfpack/lib-stubs.device.c", device));

    // Both compile; the device stub's sections are what the meta stub reads
    // back from a library.
    ChildResult built = runCommand("cd " + dir.path() + "/out && gcc -Wall -Werror -c -isystem " + tavlinInclude +
                                   " my-lib.2.lib.host.c && gcc -c my-lib.2.lib.device.c -o device.o");
    ASSERT_EQ(built.status, 0) << built.err;
    FILE *f = fopen(dir.file("out/device.o").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ElfSectionData name = elfReadSection(f, 0, ".qxe_lib_name");
    ElfSectionData version = elfReadSection(f, 0, ".tavlin_dev_ver");
    fclose(f);
    EXPECT_EQ(std::string((const char *)name.image, name.size), std::string("my_lib_2\0", 9));
    EXPECT_EQ(std::string((const char *)version.image, version.size), std::string("\5\0\0\0\0\0\0\0", 8));
    memspFree(name.image);
    memspFree(version.image);
}

TEST_F(LibStubs, VersionOfUnversionedObjectsIsZero)
{
    hostObject("a", 0);
    ChildResult r = generate("z", "a.o");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(readFile(dir.file("out/z.lib.device.c")).find(" __qxecc_lib_ver = 0;\n"), std::string::npos);
}

TEST_F(LibStubs, Failures)
{
    hostObject("a", 5);
    hostObject("b", 7);
    hostObject("c", 0);
    struct Case {
        const char *what;
        std::string libName;
        std::string inputs;
        std::string err;
    };
    const Case cases[] = {
        {"two versions", "v", "a.o c.o b.o",
         "'b.o' is version incompatible with 'a.o' to build a library (current version: 7, required version: 5)\n"},
        {"name that is no identifier", "'my+lib'", "a.o", "Library name 'my+lib' is not a C identifier\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ChildResult r = generate(c.libName, c.inputs);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "elfpack fatal   : " + c.err);
        ChildResult listing = runCommand("ls " + dir.path() + "/out");
        EXPECT_EQ(listing.out, "");
    }
}

} // namespace
