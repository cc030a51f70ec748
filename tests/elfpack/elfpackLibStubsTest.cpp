// gen-lib-stubs through the built program: the two stubs, which compile and
// carry the sections the meta stub reads back, and the refused inputs.
#include "elfpackTestSupport.h"

#include "elfUtils.h"
#include "stdMemSpace.h"

#include <gtest/gtest.h>

#include <string>

using namespace elfpacktest;
using namespace qxetest;

namespace {

// Headers the host stub is compiled against in WritesBothStubs; gcc takes them with -isystem, so
// -Werror turns no warning inside them into an error.
const std::string tavlinInclude = std::string(QXE_BINARY_DIR) + "/orsa-root/opt/halvoren/tavlin/include";

class LibStubs : public ::testing::Test {
protected:
    // name.o defining _qxecc_file_<name>_register_all, with device-runtime
    // version in ".tavlin_dev_ver".
    void object(const std::string &name, uint64_t version)
    {
        writeFile(dir.file(name + ".o"), hostObject(version, {"_qxecc_file_" + name + "_register_all"}));
    }

    ChildResult generate(const std::string &libName, const std::string &inputs)
    {
        // The shell prefix makes out before elfpack runs, so out always exists and the listing in
        // Failures can show it empty.
        return runElfpack(dir.path(), "-gen-lib-stubs -lib-name " + libName + " -out-dir out " + inputs, "mkdir -p out && ");
    }

    TempDir dir;
};

TEST_F(LibStubs, WritesBothStubs)
{
    // Version 0 counts as unversioned, so a's 5 is the version the stubs carry, as the section
    // read back below shows.
    object("a", 5);
    object("b", 0);
    ASSERT_TRUE(succeeds(generate("my-lib.2", "a.o b.o")));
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
    // The library name my-lib.2 comes back as my_lib_2 with its NUL, 9 bytes: the '-' and the '.'
    // each become '_'.
    EXPECT_EQ(std::string((const char *)name.image, name.size), std::string("my_lib_2\0", 9));
    // The version section is 8 bytes, the value 5 in little-endian order.
    EXPECT_EQ(std::string((const char *)version.image, version.size), std::string("\5\0\0\0\0\0\0\0", 8));
    // The section images that elfReadSection returned are released with memspFree.
    memspFree(name.image);
    memspFree(version.image);
}

TEST_F(LibStubs, VersionOfUnversionedObjectsIsZero)
{
    object("a", 0);
    ASSERT_TRUE(succeeds(generate("z", "a.o")));
    EXPECT_NE(readFile(dir.file("out/z.lib.device.c")).find(" __qxecc_lib_ver = 0;\n"), std::string::npos);
}

TEST_F(LibStubs, Failures)
{
    object("a", 5);
    object("b", 7);
    object("c", 0);
    struct Case {
        const char *what;
        std::string libName;
        std::string inputs;
        std::string err;
    };
    // Versions are checked in input order: a sets 5, c at 0 is passed over, and b's 7 differs, so
    // b is named against a with both numbers.
    const Case cases[] = {
        {"two versions", "v", "a.o c.o b.o",
         "'b.o' is version incompatible with 'a.o' to build a library (current version: 7, required version: 5)"},
        {"name that is no identifier", "'my+lib'", "a.o", "Library name 'my+lib' is not a C identifier"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ChildResult r = generate(c.libName, c.inputs);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, fatal(c.err));
        ChildResult listing = runCommand("ls " + dir.path() + "/out");
        // A refused run leaves out empty: neither the host stub nor the device stub is written.
        EXPECT_EQ(listing.out, "");
    }
}

} // namespace
