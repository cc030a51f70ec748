#include "qxeccWrites.h"

#include "qxeccConfig.h"
#include "qxeccMessages.h"
#include "qxeccProducts.h"

#include "stdHash.h"
#include "stdList.h"
#include "stdMap.h"
#include "stdMemSpace.h"
#include "stdPath.h"
#include "stdPlace.h"
#include "stdSet.h"
#include "stdStringBuffer.h"
#include "stdText.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

struct Claim {
    char *normal;
    char *path;          // as the plan writes it
    const char *word;
};

stdMap claimsByFile = Nil;   // normalised path -> Claim
stdList claims = Nil;        // newest first
stdSet clashedWords = Nil;   // words already reported for a clash

// "device:inode" of the file path names, following links; Nil when there is
// none.
char *fileIdentity(const char *path) {
    struct stat info;
    if (stat(path, &info) != 0) return Nil;
    stdStringBuffer *text = strbufCreate(64);
    strbufPrintf(text, "%llu:%llu", static_cast<unsigned long long>(info.st_dev),
                 static_cast<unsigned long long>(info.st_ino));
    return strbufFinish(text);
}

void addInputIdentity(Pointer item, Pointer data) {
    const char *word = static_cast<const char *>(item);
    stdMap inputs = static_cast<stdMap>(data);
    char *identity = fileIdentity(word);
    if (!identity) return;
    if (mapContains(inputs, identity)) {
        memspFree(identity);
        return;
    }
    mapDefine(inputs, identity, const_cast<char *>(word));
}

void checkAgainstInputs(Pointer item, Pointer data) {
    const Claim *claim = static_cast<const Claim *>(item);
    char *identity = fileIdentity(claim->path);
    if (!identity) return;
    const char *input = static_cast<const char *>(mapLookup(static_cast<stdMap>(data), identity));
    memspFree(identity);
    if (!input) return;
    if (productIsPath(claim->path)) {
        msgReport(&qxeccMsgInputIsOutput, input);
    } else {
        msgReport(&qxeccMsgInputIsIntermediate, input, claim->path);
    }
}

void freeClaim(Pointer item) {
    Claim *claim = static_cast<Claim *>(item);
    memspFree(claim->normal);
    memspFree(claim->path);
    memspFree(claim);
}

void freeKey(Pointer key, Pointer) { memspFree(key); }

// Whether the step's command puts a new file at its output rather than
// writing into what is there: the host archive is a shared library with
// --shared, which the host linker writes.
Bool replacesOutput(const CompilationStep *step) {
    switch (step->kind) {
    case HostArchiveStep: return !shared;
    case DeviceArchiveStep:
    case FatArchiveStep: return True;
    default: return False;
    }
}

// What is at path when the command cannot have it as its output; Nil when
// it may.
const char *refusedKind(const char *path, Bool replaced) {
    size_t length = strlen(path);
    struct stat info;
    if ((length > 0 && path[length - 1] == '/') || (stat(path, &info) == 0 && S_ISDIR(info.st_mode))) {
        return "directory";
    }
    if (!replaced || lstat(path, &info) != 0 || pathIsFileOrLink(path)) return Nil;
    if (S_ISFIFO(info.st_mode)) return "named pipe";
    if (S_ISCHR(info.st_mode)) return "character device";
    if (S_ISBLK(info.st_mode)) return "block device";
    if (S_ISSOCK(info.st_mode)) return "socket";
    return "special file";
}

// Whether the step's command only ever writes into its output, never
// removing or replacing the name: elfpack and cp. Compilers, linkers and
// archivers may do either: an assembler removes its output when it fails,
// a linker puts a new file in place of a regular one, and an archive is
// removed before it is made anew.
Bool keepsOutputName(const CompilationStep *step) {
    switch (step->kind) {
    case ObjectStubExpandStep:
    case ExecStubExpandStep:
    case CopyLibHostSourceStep: return True;
    default: return False;
    }
}

// What one walk of a product's path finds on its way and at its end.
struct ProductWay {
    // Through another user's link in a sticky directory open to everyone,
    // along the way or along the links of its last name.
    Bool foreignLink;
    // The name is, or its links end at, a link on /proc: it stands for a
    // file that some process has open (/dev/stdout), not for a place.
    Bool openFile;
    // Why the directory of the name was not reached (an errno), else 0.
    int error;
};

ProductWay walkProduct(const char *path) {
    stdPlace named = placeFind(path, False);
    ProductWay way = {named.refused, named.procLink, named.dir < 0 ? named.error : 0};
    if (named.dir >= 0 && !named.refused) {
        stdPlace end = placeFindAt(named.dir, named.name, True);
        way.foreignLink = end.refused;
        way.openFile = end.procLink;
        placeRelease(&end);
    }
    placeRelease(&named);
    return way;
}

// Why a real run may not write path, from its walk: its directory is not
// there (nothing, or a file of another kind; a directory that cannot be
// looked at for another reason is left to the tools), or it is reached
// through another user's link in a sticky directory open to everyone.
void checkProductPlace(const char *path, const ProductWay &way) {
    if (way.foreignLink) {
        msgReport(&qxeccMsgOutputThroughForeignLink, path);
    } else if (way.error == ENOENT || way.error == ENOTDIR) {
        char *dir = Nil;
        pathSplitDirectory(path, &dir, Nil);
        if (dir) msgReport(&qxeccMsgOutputDirectoryMissing, path, dir);
        memspFree(dir);
    }
}

// The position of an input word on the command line, counted from its end
// (inputFiles holds the words last first); -1 for an option value.
long positionFromEnd(const char *word) {
    long position = 0;
    for (stdListNode *node = inputFiles; node; node = node->next, ++position) {
        if (node->item == word) return position;
    }
    return -1;
}

// Two input words in the order they were given, and a file of the temporary
// directory by its name there: the directory is gone when the run ends.
void reportClash(const char *earlier, const char *later, const char *path) {
    long earlierPosition = positionFromEnd(earlier), laterPosition = positionFromEnd(later);
    if (earlierPosition >= 0 && laterPosition > earlierPosition) std::swap(earlier, later);
    size_t dirLength = tempDir ? strlen(tempDir) : 0;
    if (!keepDir && dirLength > 0 && strncmp(path, tempDir, dirLength) == 0 && path[dirLength] == '/') {
        msgReport(&qxeccMsgIntermediateWrittenTwice, earlier, later, path + dirLength + 1);
    } else {
        msgReport(&qxeccMsgOutputWrittenTwice, earlier, later, path);
    }
}

} // namespace

void writesBegin() {
    claimsByFile = mapCreate(stdStringHash, stdStringEqual, 64);
    clashedWords = setCreate(stdPointerHash, stdPointerEqual, 8);
    claims = Nil;
}

void writesClaim(const char *path, const char *word) {
    char *normal = pathNormalise(path);
    // Without a current directory only the spelling is left to compare.
    if (!normal) normal = stdCopyString(path);
    const Claim *earlier = static_cast<const Claim *>(mapLookup(claimsByFile, normal));
    if (earlier) {
        memspFree(normal);
        // One report per word: a clash of stems repeats for every file of a
        // chain.
        if (setContains(clashedWords, const_cast<char *>(word))) return;
        setInsert(clashedWords, const_cast<char *>(word));
        reportClash(earlier->word, word, path);
        return;
    }
    Claim *claim = static_cast<Claim *>(allocOrFail(sizeof(Claim)));
    claim->normal = normal;
    claim->path = stdCopyString(path);
    claim->word = word;
    mapDefine(claimsByFile, normal, claim);
    listPush(claim, &claims);
}

void writesCheckProduct(const CompilationStep *step, const char *path) {
    ProductWay way = walkProduct(path);
    const char *kind = refusedKind(path, replacesOutput(step));
    // A tool that removes or replaces the name would take the link, or the
    // file it leads to, from whoever has it open (the system's /dev/stdout).
    if (!kind && way.openFile && !keepsOutputName(step)) kind = "link to an open file";
    if (kind) {
        msgReport(&qxeccMsgOutputNotRegularFile, path, kind);
        return;
    }
    // What follows only a run that writes can come to harm by: a dry run
    // shows its plan whatever the file system holds.
    if (!dryRun) checkProductPlace(path, way);
}

void writesEnd() {
    stdMap inputs = mapCreate(stdStringHash, stdStringEqual, 16);
    listTraverse(inputFiles, addInputIdentity, inputs);
    if (procAttrFile) addInputIdentity(procAttrFile, inputs);
    // In the order the plan claimed them.
    claims = listReverse(claims);
    listTraverse(claims, checkAgainstInputs, inputs);
    mapTraverseKeys(inputs, freeKey, Nil);
    mapDelete(inputs);
    mapDelete(claimsByFile);
    claimsByFile = Nil;
    setDelete(clashedWords);
    clashedWords = Nil;
    listDeleteWithItems(claims, freeClaim);
    claims = Nil;
}
