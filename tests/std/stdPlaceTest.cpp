#include "stdPlace.h"

#include "testSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Runs the test's body with the working directory dir, and goes back.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string &dir) {
        char here[4096];
        back_ = getcwd(here, sizeof here) ? here : "/";
        if (chdir(dir.c_str()) != 0) ADD_FAILURE() << "cannot enter " << dir;
    }
    ~WorkingDirectory() {
        if (chdir(back_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << back_;
    }

private:
    std::string back_;
};

bool sameDirectory(int handle, const std::string &path) {
    struct stat held, named;
    return fstat(handle, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

// The place as "<directory>|<name>", the directory named by the key of dirs
// whose path it is; "error <text>" when it was not reached; "refused ..."
// before a refused one.
std::string shown(stdPlace place, const std::vector<std::pair<std::string, std::string>> &dirs) {
    std::string text;
    if (place.dir < 0) {
        text = std::string("error ") + strerror(place.error);
    } else {
        text = place.refused ? "refused " : "";
        std::string dir = "?";
        for (const auto &known : dirs) {
            if (sameDirectory(place.dir, known.second)) dir = known.first;
        }
        text += dir + "|" + place.name;
    }
    placeRelease(&place);
    EXPECT_EQ(place.dir, -1);
    return text;
}

// Every way a path reaches the directory of its last name: links followed
// by their text from their own directory, relative and absolute, along the
// way and at the end, and the errors of a path that leads nowhere.
TEST(Place, WalksLinksAsTheKernelFollowsThem) {
    qxetest::TempDir dir;
    ASSERT_TRUE(qxetest::runCommand("cd '" + dir.path() +
                                    "' && mkdir d sub && touch f d/f && ln -s d/f ln && ln -s d dl && ln -s '" +
                                    dir.path() + "/d/f' abs && ln -s sub/c2 c1 && ln -s ../d/f sub/c2 && "
                                    "ln -s loop loop && ln -s d/new dangling && ln -s ../dl sub/up && "
                                    "prev=d/f && for i in $(seq 41); do ln -s $prev hop$i && prev=hop$i; done")
                    .status == 0);
    const std::vector<std::pair<std::string, std::string>> dirs = {{"top", dir.path()}, {"d", dir.file("d")},
                                                                   {"sub", dir.file("sub")}, {"/", "/"}};
    struct Case {
        const char *path;
        bool followLast;
        const char *place;
    } cases[] = {
        {"f", true, "top|f"},
        {"d/f", true, "d|f"},
        {"./d/../d//f", true, "d|f"},
        {"d/", true, "d|."},
        {"/", true, "/|."},
        {"missing", true, "top|missing"},
        {"missing//", true, "top|missing//"},
        {"d/missing/", false, "d|missing/"},
        {"ln", true, "d|f"},
        {"ln", false, "top|ln"},
        {"dl/f", false, "d|f"},
        // Slashes after the last name are its own: mkdir makes no directory
        // through a link named so, as it makes none through "dl".
        {"dl/", true, "d|."},
        {"dl/", false, "top|dl/"},
        {"dangling//", false, "top|dangling//"},
        {"sub/up/f", true, "d|f"},
        {"abs", true, "d|f"},
        {"c1", true, "d|f"},
        {"dangling", true, "d|new"},
        {"nodir/x", true, "error No such file or directory"},
        {"f/x", true, "error Not a directory"},
        {"loop", true, "error Too many levels of symbolic links"},
        {"loop", false, "top|loop"},
        // hopN reaches d/f through N links: the kernel follows 40 and
        // refuses the 41st.
        {"hop40", true, "d|f"},
        {"hop41", true, "error Too many levels of symbolic links"},
    };
    WorkingDirectory here(dir.path());
    for (const Case &c : cases) EXPECT_EQ(shown(placeFind(c.path, c.followLast), dirs), c.place) << c.path;
    // From a directory handle: the walk starts there, and the handle stays.
    int d = open(dir.file("d").c_str(), O_PATH | O_DIRECTORY);
    ASSERT_GE(d, 0);
    EXPECT_EQ(shown(placeFindAt(d, "../c1", True), dirs), "d|f");
    EXPECT_EQ(shown(placeFindAt(d, "f", True), dirs), "d|f");
    close(d);
}

// A link on /proc stands for an open file: the last one ends the walk and
// is the place, which opening through the handle follows; one along the way
// is opened as the kernel opens it.
TEST(Place, LinksOnProcAreLeftToTheKernel) {
    qxetest::TempDir dir;
    ASSERT_EQ(symlink("/proc/self/fd/1", dir.file("out").c_str()), 0);
    stdPlace place = placeFind(dir.file("out").c_str(), True);
    ASSERT_GE(place.dir, 0);
    struct statfs system;
    ASSERT_EQ(fstatfs(place.dir, &system), 0);
    EXPECT_EQ(system.f_type, static_cast<decltype(system.f_type)>(PROC_SUPER_MAGIC));
    EXPECT_STREQ(place.name, "1");
    placeRelease(&place);

    int held = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    qxetest::writeFile(dir.file("f"), "");
    place = placeFind(("/proc/self/fd/" + std::to_string(held) + "/f").c_str(), True);
    EXPECT_TRUE(sameDirectory(place.dir, dir.path()));
    EXPECT_STREQ(place.name, "f");
    placeRelease(&place);
    close(held);
}

// Once found, the place stays where it was found: a link along the path
// re-pointed afterwards changes nothing that goes through the handle.
TEST(Place, ARePointedLinkDoesNotMoveAPlaceFound) {
    qxetest::TempDir dir;
    ASSERT_TRUE(qxetest::runCommand("cd '" + dir.path() + "' && mkdir a b && ln -s a d").status == 0);
    stdPlace place = placeFind(dir.file("d/new").c_str(), True);
    ASSERT_GE(place.dir, 0);
    ASSERT_TRUE(qxetest::runCommand("cd '" + dir.path() + "' && ln -sfn b d").status == 0);
    int file = openat(place.dir, place.name, O_WRONLY | O_CREAT | O_EXCL, 0600);
    EXPECT_GE(file, 0);
    close(file);
    EXPECT_EQ(access(dir.file("a/new").c_str(), F_OK), 0);
    EXPECT_NE(access(dir.file("b/new").c_str(), F_OK), 0);
    placeRelease(&place);
}

// Another user's link in a sticky directory open to everyone is refused
// wherever it stands, as a kernel protecting links would refuse to follow it
// (whatever this kernel's setting); a link of the directory's owner or of
// this process's user, and any link in a sticky directory that is not open
// to everyone or in a directory open to everyone that is not sticky, is
// followed.
TEST(Place, AnotherUsersLinkInASharedStickyDirectoryIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can make a link of another user's";
    const uid_t nobody = qxetest::nobodyUser;
    qxetest::TempDir dir;
    ASSERT_TRUE(qxetest::runCommand("cd '" + dir.path() + "' && mkdir d shared closed owned && touch d/f && "
                                    "mkdir open && chmod 1777 shared && chmod 1755 closed && chmod 1777 owned && "
                                    "chmod 0777 open")
                    .status == 0);
    for (const char *where : {"shared", "closed", "owned", "open"}) {
        for (const char *link : {"theirs", "dir"}) {
            std::string path = dir.file(std::string(where) + "/" + link);
            ASSERT_EQ(symlink(std::string(link) == "dir" ? "../d" : "../d/f", path.c_str()), 0);
            ASSERT_EQ(lchown(path.c_str(), nobody, nobody), 0);
        }
    }
    for (const char *where : {"shared", "owned"}) {
        ASSERT_EQ(symlink("../d/f", dir.file(std::string(where) + "/mine").c_str()), 0);
    }
    ASSERT_EQ(chown(dir.file("owned").c_str(), nobody, nobody), 0);
    const std::vector<std::pair<std::string, std::string>> dirs = {
        {"d", dir.file("d")}, {"shared", dir.file("shared")}};
    struct Case {
        const char *path;
        bool followLast;
        const char *place;
    } cases[] = {
        {"shared/theirs", true, "refused shared|theirs"},
        {"shared/theirs", false, "refused shared|theirs"},
        {"shared/dir/f", true, "refused shared|dir"},
        {"shared/mine", true, "d|f"},
        {"closed/theirs", true, "d|f"},
        {"closed/dir/f", true, "d|f"},
        {"owned/theirs", true, "d|f"},
        {"owned/mine", true, "d|f"},
        {"open/theirs", true, "d|f"},
        {"open/dir/f", true, "d|f"},
    };
    {
        WorkingDirectory here(dir.path());
        for (const Case &c : cases) EXPECT_EQ(shown(placeFind(c.path, c.followLast), dirs), c.place) << c.path;
    }
    // A relative name is judged from the current directory, itself sticky.
    WorkingDirectory shared(dir.file("shared"));
    EXPECT_EQ(shown(placeFind("theirs", True), dirs), "refused shared|theirs");
}

} // namespace
