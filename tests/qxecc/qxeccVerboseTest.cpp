// --verbose lists the commands and makes every tool verbose, and changes no
// product: each mode is built twice with the stand-in installation, once
// with --verbose, from sources in a directory whose name is not ASCII, and
// the products are compared byte for byte.
#include "driverFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(QxeccVerbose, ProductsOfEveryModeAreTheSame) {
    const std::string two = "--hostcc=gcc --mcpu=zv-qxe-sg3 ";
    // One driver invocation: name labels failures, words are the arguments after --orsa-root, and
    // products are the paths, relative to the work directory, that the run must leave behind.
    struct Case {
        const char *name;
        std::string words;
        std::vector<std::string> products;
    } cases[] = {
        {"compile", two + "-c d\xc3\xa9/vecadd.c d\xc3\xa9/reduce.c", {"vecadd.qxe.o", "reduce.qxe.o"}},
        {"compile, source output", two + "-c --src-output d\xc3\xa9/vecadd.c", {"vecadd.qxe.c"}},
        {"compile, raw", "--mcpu=zv-qxe-sg3 -c --raw d\xc3\xa9/vecadd.c", {"vecadd.o"}},
        {"compile, hostless", "--mcpu=zv-qxe-mv8 -c --hostless d\xc3\xa9/vecadd.c", {"vecadd.o"}},
        {"link", two + "-o app.a d\xc3\xa9/vecadd.c u.qxe.o", {"app.a"}},
        {"link, shared", two + "--shared -o libapp.so d\xc3\xa9/vecadd.c", {"libapp.so"}},
        {"link, source output", two + "--src-output -o app.c d\xc3\xa9/vecadd.c d\xc3\xa9/reduce.c", {"app.c"}},
        {"link, raw", "--mcpu=zv-qxe-sg3 --raw -o app d\xc3\xa9/vecadd.c", {"app"}},
        {"link, hostless", "--mcpu=zv-qxe-mv8 --hostless -o app d\xc3\xa9/vecadd.c", {"app"}},
        {"library", two + "--gen-libs -o out/mylib d\xc3\xa9/vecadd.c u.qxe.o", {"out/mylib_device.a", "out/mylib_host.a"}},
        {"library, source output", two + "--gen-libs --src-output -o out/mylib d\xc3\xa9/vecadd.c",
         {"out/mylib_device.a", "vecadd.qxe.c", "mylib.qxe.c"}},
        {"library, hostless", "--mcpu=zv-qxe-mv8 --gen-libs --hostless -o out/libdev.a d\xc3\xa9/vecadd.c",
         {"out/libdev.a"}},
    };
    qxecctest::StandInDir work;
    const std::string examples = qxecctest::shellWord(std::string(QXE_SOURCE_DIR) + "/examples/");
    // Prepares the work tree once: the example sources go into the directory with the non-ASCII
    // name, and u.qxe.o is compiled beforehand from a copy of reduce.c so that the link and
    // library cases have an object to take as input.
    ASSERT_EQ(work.run("mkdir out d\xc3\xa9 && cp " + examples + "*.c d\xc3\xa9/ && cp d\xc3\xa9/reduce.c u.c"
                       " && tools/qxecc --orsa-root=root/ --hostcc=gcc --mcpu=zv-qxe-sg3 -c u.c")
                  .status,
              0);
    for (const Case &c : cases) {
        std::vector<std::string> plain;
        // The plain run comes first, so plain already holds each product's bytes, by index i, when
        // the --verbose run compares against it.
        for (const char *verbose : {"", "--verbose "}) {
            qxetest::ChildResult result = work.run(std::string("tools/qxecc --orsa-root=root/ ") + verbose + c.words);
            ASSERT_EQ(result.status, 0) << c.name << " " << verbose << "\n" << result.err;
            for (size_t i = 0; i < c.products.size(); ++i) {
                std::string bytes = qxetest::readFile(work.file(c.products[i]));
                EXPECT_FALSE(bytes.empty()) << c.name << ": " << c.products[i];
                // Only the empty string of the pair has a null first character, so this branch is
                // the --verbose run.
                if (*verbose) {
                    EXPECT_TRUE(bytes == plain[i]) << c.name << ": " << c.products[i] << " differs under --verbose";
                } else {
                    plain.push_back(bytes);
                }
                // Each product is removed once read, so the --verbose run has to make it anew; a
                // file left by the plain run would otherwise pass the comparison without being
                // rebuilt.
                ASSERT_EQ(work.run("rm " + qxecctest::shellWord(c.products[i])).status, 0);
            }
        }
    }
}

} // namespace
