// What a failed run leaves behind. Real runs of the driver with stand-in
// tools that fail in a step that writes a final product: afterwards the
// run's temporary directory is gone, and the only products left are
// complete ones or files the run never touched.
#include "driverFixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace {

using qxecctest::DriverFixture;

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// A tool that writes its -o and fails when the output matches FAIL_ON; with
// FAKE_BYTES it writes that many bytes.
const char *const writingTool = R"(out= prev=
for a; do [ "$prev" = -o ] && out=$a; prev=$a; done
[ -n "$out" ] || exit 0
case $out in $FAIL_ON) echo partial > "$out"; exit 1 ;; esac
if [ -n "$FAKE_BYTES" ]; then head -c "$FAKE_BYTES" /dev/zero > "$out"; else echo complete > "$out"; fi)";

// A failed run removes every final product that it wrote or began to write,
// and with --gen-libs the partner archive too; a product finished earlier
// stays, and so does every file the run never touched.
TEST(QxeccInterrupt, FailedRunLeavesOnlyCompleteProducts) {
    // A file-size limit with SIGXFSZ ignored: writes fail as on a full disk.
    const std::string fullDisk = "export FAKE_BYTES=400 && ulimit -f 1 && trap '' XFSZ && ";
    struct Case {
        const char *name;
        std::string before;   // shell, before the run
        std::string words;
        std::vector<std::pair<std::string, std::string>> files;   // name, content ("" absent)
    } cases[] = {
        {"-c: the second object written in part", "export FAIL_ON=b.qxe.o && ", "-c a.c b.c",
         {{"a.qxe.o", "complete\n"}, {"b.qxe.o", ""}}},
        {"-c: an old object replaced in part", "echo old > b.qxe.o && export FAIL_ON=b.qxe.o && ", "-c a.c b.c",
         {{"a.qxe.o", "complete\n"}, {"b.qxe.o", ""}}},
        {"-c: an old object that the failed run never reached", "echo old > b.qxe.o && export FAIL_ON=a.qxe.o && ", "-c a.c b.c",
         {{"a.qxe.o", ""}, {"b.qxe.o", "old\n"}}},
        {"--shared: the library written in part", "echo old > libapp.so && export FAIL_ON=libapp.so && ",
         "--shared -o libapp.so a.c", {{"libapp.so", ""}}},
        {"an old archive that the failed run never reached", "echo old > app.a && export FAIL_ON='*/a.qxe.o' && ",
         "-o app.a a.c", {{"app.a", "old\n"}}},
        {"full disk: the archive", "echo old > app.a && " + fullDisk + "export FAKE_BYTES=500 && ", "-o app.a a.c",
         {{"app.a", ""}}},
        {"full disk: the host archive of a library and its device partner", fullDisk, "--gen-libs -o libx a.c",
         {{"libx_host.a", ""}, {"libx_device.a", ""}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DriverFixture fixture;
        for (const char *tool : {"bin/gcc", "bin/qxe-fatbin"}) DriverFixture::writeScript(fixture.file(tool), writingTool);
        // The real archiver; the device archiver writes nothing.
        DriverFixture::writeScript(fixture.file("bin/ar"), "PATH=${PATH#*:} exec ar \"$@\"");
        DriverFixture::writeScript(fixture.file("root/opt/halvoren/orsa/tools/qxe-ar"), "exit 0");
        std::vector<std::string> before = qxecctest::driverTempDirs();
        qxetest::ChildResult result = qxetest::runCommand("cd " + qxecctest::shellWord(fixture.dir()) + " && " + c.before +
                                                          fixture.command("--orsa-root=root --mcpu=zv-qxe-sg3 --hostcc=gcc " + c.words));
        EXPECT_EQ(result.status, 1) << result.err;
        for (const auto &file : c.files) {
            if (file.second.empty()) {
                EXPECT_FALSE(exists(fixture.file(file.first))) << file.first;
            } else {
                EXPECT_EQ(qxetest::readFile(fixture.file(file.first)), file.second) << file.first;
            }
        }
        EXPECT_EQ(qxecctest::newDriverTempDirs(before), std::vector<std::string>());
    }
}

} // namespace
