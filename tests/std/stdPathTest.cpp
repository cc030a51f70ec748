/*
 * Tests the path helpers: composing and splitting names, file-type questions, reading links,
 * normalising, looking names up in a directory list or PATH, wildcard matching and directory
 * scanning, as well as the string queue. Result strings from the module are freed with memspFree,
 * and take turns Nil into "(null)" so that the expected texts can show it. Environment sets or
 * clears one variable and, at the end of its scope, restores both it and the working directory, so
 * tests that change directory leave the process as they found it.
 */
#include "stdPath.h"

#include "stdMemSpace.h"
#include "testSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Takes a result string of the module: "(null)" for Nil, else the text.
std::string take(char *text) {
    if (!text) return "(null)";
    std::string copy = text;
    memspFree(text);
    return copy;
}

std::string decompose(const char *path) {
    char *dir, *base, *ext;
    // Each part comes back as a new string or Nil, and take frees it.
    pathDecompose(path, &dir, &base, &ext);
    return take(dir) + "|" + take(base) + "|" + take(ext);
}

std::string splitDirectory(const char *path) {
    char *dir, *file;
    pathSplitDirectory(path, &dir, &file);
    return take(dir) + "|" + take(file);
}

std::string decomposeLibrary(const char *path) {
    char *dir, *name, *version;
    pathDecomposeLibrary(path, &dir, &name, &version);
    return take(dir) + "|" + take(name) + "|" + take(version);
}

void makeExecutable(const std::string &path) {
    qxetest::writeFile(path, "#!/bin/sh\n");
    // Mode 0755 adds the execute bits that the PATH lookup requires.
    chmod(path.c_str(), 0755);
}

// Sets or unsets an environment variable and the working directory for one
// test, restoring both afterwards.
class Environment {
public:
    Environment(const char *name, const char *value) : name_(name) {
        // The old value is copied into old_ before setenv can replace the string getenv returned.
        const char *old = getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
        char here[4096];
        // If getcwd fails, for example on a path longer than 4096 bytes, the destructor returns to
        // "/".
        cwd_ = getcwd(here, sizeof here) ? here : "/";
    }
    ~Environment() {
        if (had_) setenv(name_, old_.c_str(), 1);
        else unsetenv(name_);
        if (chdir(cwd_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << cwd_;
    }
private:
    const char *name_;
    bool had_;
    std::string old_;
    std::string cwd_;
};

} // namespace

TEST(Path, ComposeAndTakeApart) {
    struct Compose {
        const char *dir, *name, *ext, *result;
    };
    // Repeated trailing slashes collapse to one, an empty or Nil directory adds none, and an empty
    // or Nil extension adds no dot; "///" reduces to the root.
    const Compose composes[] = {
        {"a///", "b", "c", "a/b.c"}, {"", "b", nullptr, "b"}, {"out/", "a", "o", "out/a.o"},
        {nullptr, "a", "", "a"},     {"/", "x", nullptr, "/x"}, {"///", "x", "y", "/x.y"},
    };
    for (const Compose &c : composes) EXPECT_EQ(take(pathCompose(c.dir, c.name, c.ext)), c.result);

    struct Split {
        const char *path, *decomposed, *split;
    };
    // Only the last dot splits off the extension: "x." gives an empty extension rather than Nil,
    // ".profile" gives an empty base, and "/x" gives an empty directory.
    const Split splits[] = {
        {"x", "(null)|x|(null)", "(null)|x"},
        {"x.", "(null)|x|", "(null)|x."},
        {"/x", "|x|(null)", "|x"},
        {"dir.d/file", "dir.d|file|(null)", "dir.d|file"},
        {"a.tar.gz", "(null)|a.tar|gz", "(null)|a.tar.gz"},
        {".profile", "(null)||profile", "(null)|.profile"},
        {"a/b/c.o", "a/b|c|o", "a/b|c.o"},
        {"a/", "a||(null)", "a|"},
    };
    for (const Split &s : splits) {
        EXPECT_EQ(decompose(s.path), s.decomposed) << s.path;
        EXPECT_EQ(splitDirectory(s.path), s.split) << s.path;
    }
    char *base = nullptr;
    // Nil output pointers are skipped, so only the base is returned here.
    pathDecompose("d/n.e", nullptr, &base, nullptr);
    EXPECT_EQ(take(base), "n");

    struct Library {
        const char *path, *parts;
    };
    // The "lib" prefix and ".so" or ".dylib" are removed, the version follows either ".so." or
    // "-", and "libfoo.a" keeps ".a" in its name; in "libfoo2.so.1" the trailing digit leaves the
    // name as well.
    const Library libraries[] = {
        {"/usr/lib/libz.so", "/usr/lib|z|(null)"},
        {"libfoo.so.1.2.3", "(null)|foo|1.2.3"},
        {"libbar-2.so", "(null)|bar|2"},
        {"libfoo.a", "(null)|foo.a|(null)"},
        {"libqux.dylib.4", "(null)|qux|4"},
        {"libfoo2.so.1", "(null)|foo|1"},
        {"z.1", "(null)|z|1"},
        {"libm", "(null)|m|(null)"},
    };
    for (const Library &l : libraries) EXPECT_EQ(decomposeLibrary(l.path), l.parts) << l.path;
}

TEST(Path, FileSystemQuestions) {
    qxetest::TempDir dir;
    qxetest::writeFile(dir.file("f"), "x");
    symlink("f", dir.file("link").c_str());
    EXPECT_TRUE(pathIsFile(dir.file("f").c_str()));
    // /dev/null counts as a file here but not for pathIsFileOrLink further down.
    EXPECT_TRUE(pathIsFile("/dev/null"));
    EXPECT_FALSE(pathIsFile(dir.path().c_str()));
    EXPECT_FALSE(pathIsFile(dir.file("missing").c_str()));
    EXPECT_TRUE(pathIsDirectory(dir.path().c_str()));
    EXPECT_FALSE(pathIsDirectory(dir.file("f").c_str()));
    // The link itself counts, whatever it leads to; a device does not.
    symlink(".", dir.file("dirlink").c_str());
    EXPECT_TRUE(pathIsFileOrLink(dir.file("f").c_str()));
    EXPECT_TRUE(pathIsFileOrLink(dir.file("dirlink").c_str()));
    EXPECT_FALSE(pathIsFileOrLink("/dev/null"));
    EXPECT_FALSE(pathIsFileOrLink(dir.path().c_str()));
    EXPECT_FALSE(pathIsFileOrLink(dir.file("missing").c_str()));
    EXPECT_TRUE(pathSameFile(dir.file("link").c_str(), dir.file("f").c_str()));
    EXPECT_FALSE(pathSameFile(dir.file("f").c_str(), dir.path().c_str()));
    // A missing path is never the same file, not even as itself.
    EXPECT_FALSE(pathSameFile(dir.file("missing").c_str(), dir.file("missing").c_str()));
    EXPECT_TRUE(pathIsAbsolute("/a"));
    // The empty string counts as absolute.
    EXPECT_TRUE(pathIsAbsolute(""));
    EXPECT_FALSE(pathIsAbsolute("a/b"));
}

// A link's text as it stands, and as a name from where the caller stands.
// The cases run in a child that sees the test's directory as the root, so
// that a link can stand directly under "/" without one being made there.
TEST(Path, LinkTargets) {
    qxetest::TempDir dir;
    ASSERT_EQ(mkdir(dir.file("d").c_str(), 0755), 0);
    ASSERT_EQ(symlink("../f", dir.file("d/up").c_str()), 0);
    ASSERT_EQ(symlink("/abs/f", dir.file("d/abs").c_str()), 0);
    ASSERT_EQ(symlink("d/up", dir.file("here").c_str()), 0);
    ASSERT_EQ(symlink("f", dir.file("top").c_str()), 0);
    ASSERT_EQ(symlink("loop", dir.file("loop").c_str()), 0);
    struct Case {
        std::string path;
        std::string text;
        std::string target;
    } cases[] = {
        {"d/up", "../f", "d/../f"},
        {"/d/up", "../f", "/d/../f"},
        {"d/abs", "/abs/f", "/abs/f"},
        {"here", "d/up", "d/up"},
        {"/top", "f", "/f"},
        {"loop", "loop", "loop"},
        {"d", "(null)", "(null)"},
        {"missing", "(null)", "(null)"},
    };
    // 77 marks a child that could not change its root, so the test is skipped rather than failed.
    const int noRoot = 77;
    qxetest::ChildResult result = qxetest::runInChild([&] {
        // A new root needs root, or a user namespace of the child's own.
        if (chroot(dir.path().c_str()) != 0 && (unshare(CLONE_NEWUSER) != 0 || chroot(dir.path().c_str()) != 0))
            _exit(noRoot);
        ASSERT_EQ(chdir("/"), 0);
        for (const Case &c : cases) {
            // pathReadLink gives the link text; pathLinkTarget puts a relative text after the
            // link's directory, so "d/up" becomes "d/../f", while a link with no directory part,
            // such as "here", keeps its text; non-links give Nil.
            EXPECT_EQ(take(pathReadLink(c.path.c_str())), c.text) << c.path;
            EXPECT_EQ(take(pathLinkTarget(c.path.c_str())), c.target) << c.path;
        }
    });
    if (result.status == noRoot) GTEST_SKIP() << "this process can take no directory as its root";
    EXPECT_EQ(result.status, 0);
}

// Every spelling of one path gives one text: relative names against the
// current directory, ".", ".." and repeated "/" collapsed, and existing
// directories written as what they resolve to, while names below them and a
// final file name stay as written.
TEST(Path, Normalise) {
    qxetest::TempDir scratch;
    // The expected texts use the resolved directory, since existing directories are normalised to
    // what they resolve to.
    char *physical = realpath(scratch.path().c_str(), nullptr);
    ASSERT_NE(physical, nullptr);
    const std::string dir = physical;
    free(physical);
    ASSERT_EQ(mkdir((dir + "/d").c_str(), 0755), 0);
    ASSERT_EQ(symlink("d", (dir + "/link").c_str()), 0);
    ASSERT_EQ(symlink("f", (dir + "/d/flink").c_str()), 0);
    // Only the working directory matters here; the variable is one that no case reads.
    Environment here("QXE_UNUSED_VARIABLE", nullptr);
    ASSERT_EQ(chdir((dir + "/d").c_str()), 0);
    struct Case {
        std::string path;
        std::string normal;
    } cases[] = {
        {"x", dir + "/d/x"},
        {"./x", dir + "/d/x"},
        {".//x", dir + "/d/x"},
        {"../d//x", dir + "/d/x"},
        {dir + "/link/x", dir + "/d/x"},
        {dir + "/link/../d/./x", dir + "/d/x"},
        {"../link/", dir + "/d"},
        // Below a directory that does not exist nothing can be resolved.
        {"new/sub/../x", dir + "/d/new/x"},
        // A link to a file is a name of the directory it lies in.
        {"flink", dir + "/d/flink"},
        {"/", "/"},
        {"/..//.", "/"},
        {dir + "/d/../d/x", dir + "/d/x"},
    };
    for (const Case &c : cases) EXPECT_EQ(take(pathNormalise(c.path.c_str())), c.normal) << c.path;
}

TEST(Path, Locate) {
    qxetest::TempDir root;
    mkdir(root.file("d1").c_str(), 0755);
    mkdir(root.file("d2").c_str(), 0755);
    mkdir(root.file("d2/sub").c_str(), 0755);
    qxetest::writeFile(root.file("d2/tool"), "");
    qxetest::writeFile(root.file("d2/sub/tool"), "");
    qxetest::writeFile(root.file("here"), "");
    Environment cwd("QXE_UNUSED", nullptr);
    ASSERT_EQ(chdir(root.path().c_str()), 0);

    stdQueue empty = queueCreate();
    // An empty directory list finds nothing, while a Nil list takes the name as given when it
    // exists.
    EXPECT_EQ(take(pathLocate(empty, "here", False, False, nullptr, nullptr)), "(null)");
    EXPECT_EQ(take(pathLocate(nullptr, "here", False, False, nullptr, nullptr)), "here");
    EXPECT_EQ(take(pathLocate(nullptr, "gone", False, True, nullptr, nullptr)), "(null)");
    queueDelete(empty, False);

    stdQueue dirs = queueCreate();
    // A trailing slash in a directory entry still yields a single slash in the result.
    queueAppend(dirs, const_cast<char *>("d1/"));
    queueAppend(dirs, const_cast<char *>("d2"));
    EXPECT_EQ(take(pathLocate(dirs, "tool", False, False, nullptr, nullptr)), "d2/tool");
    EXPECT_EQ(take(pathLocate(dirs, "sub", False, False, nullptr, nullptr)), "d2/sub");
    // A name with a directory part is searched in the list only when the third argument is True.
    EXPECT_EQ(take(pathLocate(dirs, "sub/tool", True, False, nullptr, nullptr)), "d2/sub/tool");
    EXPECT_EQ(take(pathLocate(dirs, "sub/tool", False, False, nullptr, nullptr)), "(null)");
    EXPECT_EQ(take(pathLocate(dirs, "d2/tool", False, False, nullptr, nullptr)), "d2/tool");
    // With the fourth argument True, only the last component is looked up, so "x/tool" finds
    // "d2/tool", and the final dot of "tool." is dropped as well.
    EXPECT_EQ(take(pathLocate(dirs, "x/tool", False, True, nullptr, nullptr)), "d2/tool");
    EXPECT_EQ(take(pathLocate(dirs, "x/tool.", False, True, nullptr, nullptr)), "d2/tool");
    std::string absolute = root.file("d2/tool");
    EXPECT_EQ(take(pathLocate(dirs, absolute.c_str(), True, False, nullptr, nullptr)), absolute);
    auto rejectDirectories = [](const char *path, Pointer) -> Bool { return pathIsDirectory(path); };
    queuePrepend(dirs, const_cast<char *>("d2/sub"));
    // A prepended directory is searched before the others.
    EXPECT_EQ(take(pathLocate(dirs, "tool", False, False, nullptr, nullptr)), "d2/sub/tool");
    // The filter rejects a candidate when it returns True, and the only "sub" is a directory, so
    // nothing is found.
    EXPECT_EQ(take(pathLocate(dirs, "sub", False, False, rejectDirectories, nullptr)), "(null)");
    queueDelete(dirs, False);
}

// PATH "/a::/b": the empty entry is not the current directory; a directory
// or a non-executable file of the name earlier in PATH is passed over.
TEST(Path, FindInSearchPath) {
    qxetest::TempDir root;
    for (const char *d : {"a", "b", "a/tool", "cwd"}) mkdir(root.file(d).c_str(), 0755);
    qxetest::writeFile(root.file("a/plain"), "");
    makeExecutable(root.file("b/plain"));
    makeExecutable(root.file("b/tool"));
    makeExecutable(root.file("cwd/local"));
    qxetest::writeFile(root.file("cwd/data"), "");
    std::string path = root.file("a") + "::" + root.file("b");

    struct Case {
        const char *path;   // Nil: PATH unset
        const char *name;
        std::string found;
    };
    const Case cases[] = {
        {path.c_str(), "tool", root.file("b/tool")},
        {path.c_str(), "plain", root.file("b/plain")},
        {path.c_str(), "local", "(null)"},
        {path.c_str(), "missing", "(null)"},
        {path.c_str(), "./local", "./local"},
        {path.c_str(), "../b/tool", "../b/tool"},
        {path.c_str(), "./data", "(null)"},
        {"", "local", "(null)"},
        {nullptr, "local", "local"},
        {nullptr, "data", "(null)"},
        {nullptr, "..", "(null)"},
    };
    for (const Case &c : cases) {
        // The environment is rebuilt for each case, so PATH and the working directory are restored
        // in between.
        Environment environment("PATH", c.path);
        ASSERT_EQ(chdir(root.file("cwd").c_str()), 0);
        EXPECT_EQ(take(pathFindInSearchPath(c.name)), c.found) << (c.path ? c.path : "unset") << " " << c.name;
    }
}

TEST(Path, WildcardMatch) {
    struct Case {
        const char *name, *pattern;
        bool match;
    };
    // An empty name matches "*" but not "?", and the last case places many stars with no "c" in
    // the name, so every placement fails.
    const Case cases[] = {
        {"", "*", true},       {"abc", "*", true},      {"abc", "a?c", true},   {"ac", "a?c", false},
        {".o", "*.o", true},   {"x.y.o", "*.o", true},  {"x.oo", "*.o", false}, {"aXbYc", "a*b*c", true},
        {"abc", "a*b*c", true}, {"abcd", "a*b*c", false}, {"abc", "abc", true}, {"abc", "ab", false},
        {"ab", "abc", false},  {"", "", true},          {"", "?", false},       {"abc", "a**c", true},
        {"mississippi", "m*iss*ppi", true}, {"mississippi", "m*iss*ppx", false},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*c", false},
    };
    for (const Case &c : cases) EXPECT_EQ(pathMatchWildcard(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
}

TEST(Path, ScanDirectory) {
    qxetest::TempDir root;
    for (const char *f : {"a.o", "b.c", ".hidden.o", "c.o"}) qxetest::writeFile(root.file(f), "");
    mkdir(root.file("sub.o").c_str(), 0755);

    auto collect = [](char *entry, Pointer data) { static_cast<std::vector<std::string> *>(data)->push_back(entry); };
    auto collectAndFree = [](char *entry, Pointer data) {
        static_cast<std::vector<std::string> *>(data)->push_back(entry);
        memspFree(entry);
    };
    auto scan = [&](const char *dir, const char *pattern, Bool copyNames, Bool fullPaths) {
        std::vector<std::string> entries;
        // The unary plus turns each lambda into a plain function pointer, which gives the two
        // branches of the conditional one type.
        pathScanDirectory(dir, pattern, copyNames, fullPaths, copyNames ? +collectAndFree : +collect, &entries);
        std::sort(entries.begin(), entries.end());
        std::string text;
        for (const std::string &e : entries) text += e + " ";
        return text;
    };
    std::string dir = root.path() + "/";
    // "*.o" skips the hidden entry but includes the directory sub.o.
    EXPECT_EQ(scan(dir.c_str(), "*.o", False, False), "a.o c.o sub.o ");
    // A Nil pattern lists every entry except the hidden one, and with copied names the callback
    // owns and frees each of them.
    EXPECT_EQ(scan(dir.c_str(), nullptr, True, False), "a.o b.c c.o sub.o ");
    // Full paths join the directory and the name with a single slash, even though the directory
    // ends in one.
    EXPECT_EQ(scan(dir.c_str(), "b*", False, True), root.file("b.c") + " ");
    EXPECT_EQ(scan(dir.c_str(), "?.c", True, True), root.file("b.c") + " ");
    // A missing directory produces no callbacks.
    EXPECT_EQ(scan(root.file("missing").c_str(), nullptr, False, False), "");
    Environment cwd("QXE_UNUSED", nullptr);
    ASSERT_EQ(chdir(root.path().c_str()), 0);
    // A Nil directory means the current directory, and full paths then begin with "./".
    EXPECT_EQ(scan(nullptr, "a*", False, True), "./a.o ");
}

TEST(Queue, SplitPrintAndOrder) {
    // A string made only of separators gives an empty queue rather than Nil, while a Nil string
    // gives a Nil queue.
    stdQueue empty = queueSplitString("::", ':');
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->first, nullptr);
    // Split entries are deleted with True and literal entries with False.
    queueDelete(empty, True);
    EXPECT_EQ(queueSplitString(nullptr, ':'), nullptr);
    queueDelete(nullptr, True);

    auto print = [](stdQueue queue) {
        char buffer[64] = {};
        // The buffer is one byte larger than the stream, so the text stays terminated.
        FILE *file = fmemopen(buffer, sizeof buffer - 1, "w");
        queuePrint(file, queue);
        fclose(file);
        return std::string(buffer);
    };
    stdQueue dirs = queueSplitString(":/a::/b:", ':');
    // Empty entries are dropped, and the queue prints its entries joined by ':'.
    EXPECT_EQ(print(dirs), "/a:/b");
    queueDelete(dirs, True);

    stdQueue queue = queueCreate();
    EXPECT_EQ(print(queue), "");
    queuePrepend(queue, const_cast<char *>("2"));
    queueAppend(queue, const_cast<char *>("3"));
    // The To variants take the element first and the queue second.
    queuePrependTo(const_cast<char *>("1"), queue);
    queueAppendTo(const_cast<char *>("4"), queue);
    EXPECT_EQ(print(queue), "1:2:3:4");
    std::string seen;
    queueTraverse(queue, [](Pointer e, Pointer data) { *static_cast<std::string *>(data) += static_cast<char *>(e); }, &seen);
    EXPECT_EQ(seen, "1234");
    queueDelete(queue, False);
}
