/*
 * Tests the ELF helpers on byte images built in memory and opened as streams. The magic tests must
 * leave the stream position where it was. Headers and section tables are read relative to an
 * image's offset inside a file, and images held in memory are read only within their given size.
 * Further tests cover extended section numbering, whole-file and range reads, symbol names, and
 * assertions that end the process. Every read returns memory that the test frees with memspFree;
 * sectionText copies a section read into a string and frees it at once. The last test counts the
 * bytes a cookie stream hands to stdio, to show that one section of a large sparse file is read
 * without touching the rest.
 */
#include "assertExpression.h"
#include "elfFixture.h"
#include "elfUtils.h"
#include "testSupport.h"

#include "stdMemSpace.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

using namespace qxetest;

namespace {

std::string sectionText(ElfSectionData data)
{
    // A read that found nothing gives a null image, so the text is then built from an empty
    // literal with the size as reported.
    std::string text(data.image ? (const char *)data.image : "", data.size);
    // Freed once the bytes are copied, so each sectionText call balances the allocation made by
    // the read it wraps.
    memspFree(data.image);
    return text;
}

ElfImage imageWith(const std::string &name, const std::string &data)
{
    ElfSection s;
    s.name = name;
    s.data = data;
    // The named section follows the null section 0, so it sits at index 1; the tests rely on this
    // when they poke or look up index 1.
    return buildElf({s});
}

TEST(ElfMagic, TestsTheFileStartAndKeepThePosition)
{
    const std::string elf = imageWith(".text", "code").bytes;
    // The cases are a plain image, a fat-binary container, an archive with a long member name,
    // unrelated bytes, a three-byte prefix of the ELF magic and an empty file. Only the first is
    // ELF and only the second a fat binary.
    struct {
        std::string bytes;
        bool isElf, isFat;
    } cases[] = {
        {elf, true, false},
        {fatBinary({{2, elf}, {6, "blob"}}), false, true},
        {arArchive({{"a.o", elf}, {"a-long-member-name.o", elf}}), false, false},
        {"ZVQXEFB", false, false},
        {"\x7f" "EL", false, false},
        {"", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        FILE *f = openBytes(c.bytes);
        // Starting one byte in shows that the tests read from the start of the file rather than
        // from the current position. The ftell checks show that each test puts the position back.
        // The empty stream is left at zero.
        if (!c.bytes.empty()) {
            fseek(f, 1, SEEK_SET);
        }
        long before = ftell(f);
        EXPECT_EQ(elfIsElfFile(f), c.isElf);
        EXPECT_EQ(ftell(f), before);
        EXPECT_EQ(elfIsFatBinary(f), c.isFat);
        EXPECT_EQ(ftell(f), before);
        // Only rules out a true answer for input that is not ELF; the plain image has no
        // ".qxe_obj" section, so it gives false as well.
        EXPECT_FALSE(elfHasFatBinarySection(f) && !c.isElf);
        EXPECT_EQ(ftell(f), before);
        fclose(f);
    }
}

TEST(ElfMagic, FatBinarySectionNeedsAnElfFileWithTheMagicInQxeObj)
{
    const std::string device = imageWith(".text", "x").bytes;
    const std::string container = fatBinary({{3, device}});
    // The answer is true only when the file is itself ELF and its section named exactly ".qxe_obj"
    // holds a container. An ELF image in that section, the near name ".qxe_objx", or the right ELF
    // file wrapped inside a container all give false.
    struct {
        const char *what;
        std::string bytes;
        bool expected;
    } cases[] = {
        {"container in .qxe_obj", imageWith(".qxe_obj", container).bytes, true},
        {"plain image in .qxe_obj", imageWith(".qxe_obj", device).bytes, false},
        {"no .qxe_obj", imageWith(".qxe_objx", container).bytes, false},
        {"container file", fatBinary({{1, imageWith(".qxe_obj", container).bytes}}), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FILE *f = openBytes(c.bytes);
        EXPECT_EQ(elfHasFatBinarySection(f), c.expected);
        fclose(f);
    }
}

TEST(ElfHeader, ShortFileReadsAsZeroFilledHeader)
{
    FILE *f = openBytes(std::string("\x7f" "ELF\x02", 5));
    Elf64_Ehdr header;
    // The 0xee fill shows that every field the short read cannot reach comes back zeroed rather
    // than left as it was.
    memset(&header, 0xee, sizeof header);
    // Only the magic and the class byte exist in the five-byte file; everything after them reads
    // as zero.
    elfReadHeader(&header, f, 0);
    EXPECT_EQ(memcmp(header.e_ident, ELFMAG, SELFMAG), 0);
    EXPECT_EQ(header.e_ident[EI_CLASS], ELFCLASS64);
    EXPECT_EQ(header.e_ident[EI_DATA], 0);
    EXPECT_EQ(header.e_shoff, 0u);
    // Offset 1000 lies beyond the file, so nothing is read and the whole header, magic included,
    // is zero.
    elfReadHeader(&header, f, 1000);
    EXPECT_EQ(header.e_ident[0], 0);
    fclose(f);
}

TEST(ElfSections, ImageInsideAFileIsReadRelativeToItsOffset)
{
    ElfImage inner = imageWith(".qxe.attributes", "inner bytes");
    // With 1000 bytes of padding the image starts at offset 1000. The section header still holds
    // sh_offset relative to the image, so it equals the builder's own offset.
    const std::string prefix(1000, 'p');
    FILE *f = openBytes(prefix + inner.bytes + "trailer");
    Elf64_Shdr header;
    Bool found = False;
    elfFindSection(&header, f, prefix.size(), ".qxe.attributes", &found);
    ASSERT_TRUE(found);
    EXPECT_EQ(header.sh_offset, inner.dataOffsets[1]);
    // 11 is the length of "inner bytes".
    EXPECT_EQ(header.sh_size, 11u);
    EXPECT_EQ(sectionText(elfReadSection(f, prefix.size(), ".qxe.attributes")), "inner bytes");
    // At offset 0 the reader meets the padding, which is not ELF, so it finds no section.
    EXPECT_EQ(sectionText(elfReadSection(f, 0, ".qxe.attributes")), "");
    EXPECT_EQ(sectionText(elfReadSection(f, prefix.size(), ".absent")), "");
    fclose(f);
}

// An image held in memory is read only within its bytes, even when the
// bytes after them would complete it.
TEST(ElfSections, ImageInMemoryIsBoundedByItsSize)
{
    ElfImage image = imageWith(".tavlin_os_ver", "12345678");
    ElfImage pastEnd = image;
    // Moves the section's data start to 4 bytes before the end of the image, so its 8 bytes run 4
    // past the end.
    pastEnd.pokeSection(1, offsetof(Elf64_Shdr, sh_offset), 8, image.bytes.size() - 4);
    ElfImage withBss = buildElf({{".bss", SHT_NOBITS, ""}});
    // A SHT_NOBITS section that claims 1 MiB takes no file bytes, so it must not count as running
    // past the image.
    withBss.pokeSection(1, offsetof(Elf64_Shdr, sh_size), 8, 1u << 20);
    const uint64_t whole = image.bytes.size();
    struct Case {
        const char *what;
        std::string bytes;
        uint64_t size;
        bool overruns;
        const char *version;
    };
    // "header cut" gives 8 bytes, fewer than a 64-byte ELF header. "table cut" drops only the last
    // byte, which lies in the section table at the end of the image. Every overrunning image
    // yields no version, and so do the non-ELF bytes and the .bss image, which has no such
    // section.
    const Case cases[] = {
        {"whole image", image.bytes, whole, false, "12345678"},
        {"header cut", image.bytes, 8, true, ""},
        {"table cut", image.bytes, whole - 1, true, ""},
        {"section past the end", pastEnd.bytes, whole, true, ""},
        {"not ELF", std::string(100, 'z'), 100, false, ""},
        {"section without bytes in the file", withBss.bytes, withBss.bytes.size(), false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(elfImageOverruns(c.bytes.data(), c.size), c.overruns);
        EXPECT_EQ(sectionText(elfReadSectionInMemory(c.bytes.data(), c.size, ".tavlin_os_ver")), c.version);
    }
    EXPECT_TRUE(elfHasSectionInMemory(image.bytes.data(), whole, ".tavlin_os_ver"));
    // Losing the last byte is enough to hide the section.
    EXPECT_FALSE(elfHasSectionInMemory(image.bytes.data(), whole - 1, ".tavlin_os_ver"));
    EXPECT_TRUE(elfHasSectionInMemory(withBss.bytes.data(), withBss.bytes.size(), ".bss"));
}

TEST(ElfSections, AbsentSectionGivesSectionZero)
{
    ElfImage image = imageWith(".text", "x");
    // Marks section 0 with sh_info 77, so the test can tell that an absent section returns section
    // 0's header.
    image.pokeSection(0, offsetof(Elf64_Shdr, sh_info), 4, 77);
    FILE *f = openBytes(image.bytes);
    Elf64_Shdr header;
    // Starts as True to show that the call clears it.
    Bool found = True;
    elfFindSection(&header, f, 0, ".data", &found);
    EXPECT_FALSE(found);
    EXPECT_EQ(header.sh_info, 77u);
    fclose(f);
}

TEST(ElfSections, ExtendedNumberingReadsAllSections)
{
    std::vector<ElfSection> sections(298);
    for (size_t i = 0; i < sections.size(); i++) {
        sections[i].name = ".s" + std::to_string(i);
        sections[i].data = "data" + std::to_string(i);
    }
    ElfImage image = buildElf(sections);
    // A zero e_shnum sends the reader to section 0's sh_size for the count, and SHN_XINDEX sends
    // it to section 0's sh_link for the name-table index. Here 298 named sections, the null
    // section and the name table make 300, with the name table at 299.
    image.pokeHeader(offsetof(Elf64_Ehdr, e_shnum), 2, 0);
    image.pokeSection(0, offsetof(Elf64_Shdr, sh_size), 8, 300);
    image.pokeHeader(offsetof(Elf64_Ehdr, e_shstrndx), 2, SHN_XINDEX);
    image.pokeSection(0, offsetof(Elf64_Shdr, sh_link), 4, 299);
    FILE *f = openBytes(image.bytes);
    uint64_t count = 0;
    Elf64_Shdr *headers = elfReadSectionHeaders(f, 0, &count);
    EXPECT_EQ(count, 300u);
    EXPECT_EQ(headers[299].sh_type, (uint32_t)SHT_STRTAB);
    char *names = elfReadSectionNames(f, headers);
    // Section i is named ".s" followed by i-1, because the named sections start after the null
    // section 0.
    EXPECT_STREQ(names + headers[297].sh_name, ".s296");
    memspFree(names);
    memspFree(headers);
    EXPECT_EQ(sectionText(elfReadSection(f, 0, ".s297")), "data297");
    fclose(f);
}

TEST(ElfFile, WholeFileAndRanges)
{
    FILE *f = openBytes("0123456789");
    EXPECT_EQ(sectionText(elfReadFile(f)), "0123456789");
    // Both range ends are inclusive: 2 to 4 gives "234" and 9 to 9 gives "9". An end of 10 lies
    // past the last index 9, so that read gives a null image, and an end at the largest value
    // gives size 0.
    EXPECT_EQ(sectionText(elfReadFileRange(f, 2, 4)), "234");
    EXPECT_EQ(sectionText(elfReadFileRange(f, 9, 9)), "9");
    EXPECT_EQ(elfReadFileRange(f, 8, 10).image, nullptr);
    EXPECT_EQ(elfReadFileRange(f, 0, ~uint64_t(0)).size, 0u);
    fclose(f);
    f = openBytes("");
    // An empty file still yields an allocation to free, with size 0.
    ElfSectionData empty = elfReadFile(f);
    EXPECT_EQ(empty.size, 0u);
    memspFree(empty.image);
    fclose(f);
}

TEST(ElfSymbols, FixtureGivesTheNullSymbolFirst)
{
    ElfImage image = buildElf(symbolSections({"a", "bb", "ccc"}, 2));
    FILE *f = openBytes(image.bytes);
    uint64_t count = 0;
    char **names = elfReadSymbolNames(f, &count);
    // Three names plus the null symbol at index 0, whose name is empty.
    ASSERT_EQ(count, 4u);
    EXPECT_STREQ(names[0], "");
    EXPECT_STREQ(names[3], "ccc");
    // Each name is allocated on its own and freed before the array that holds them.
    for (uint64_t i = 0; i < count; i++) {
        memspFree(names[i]);
    }
    memspFree(names);
    fclose(f);
}

// Objects written by real compilers: gcc keeps ".strtab" apart from
// ".shstrtab"; clang merges them into one ".strtab", which the symbol reader
// must then find as the section-name table.
TEST(ElfSymbols, ObjectsOfRealCompilers)
{
    TempDir dir;
    writeFile(dir.file("k.c"), "int kernel_one(void) { return 1; }\nint kernel_two;\n");
    // The second command builds for riscv64, so the reader also meets an object for a target other
    // than the host.
    const char *compilers[] = {"gcc -c", "clang-22 --target=riscv64 -c"};
    for (const char *compiler : compilers) {
        SCOPED_TRACE(compiler);
        ChildResult built = runCommand(std::string(compiler) + " " + dir.file("k.c") + " -o " + dir.file("k.o"));
        ASSERT_EQ(built.status, 0) << built.err;
        FILE *f = fopen(dir.file("k.o").c_str(), "rb");
        ASSERT_TRUE(f);
        EXPECT_TRUE(elfIsElfFile(f));
        uint64_t count = 0;
        char **names = elfReadSymbolNames(f, &count);
        ASSERT_GT(count, 2u);
        EXPECT_STREQ(names[0], "");
        std::set<std::string> seen;
        // Other entries and their order vary by compiler, so the test only checks that the two
        // defined names are among them.
        for (uint64_t i = 0; i < count; i++) {
            seen.insert(names[i]);
            memspFree(names[i]);
        }
        memspFree(names);
        EXPECT_TRUE(seen.count("kernel_one"));
        EXPECT_TRUE(seen.count("kernel_two"));
        fclose(f);
    }
}

TEST(ElfSymbols, ObjectWithoutSymbolTableHasNoNames)
{
    FILE *f = openBytes(imageWith(".text", "x").bytes);
    // Starts at 5 to show that the count is reset to 0 when there is no symbol table.
    uint64_t count = 5;
    EXPECT_EQ(elfReadSymbolNames(f, &count), nullptr);
    EXPECT_EQ(count, 0u);
    fclose(f);
}

// The assertion line carries the source path and line, which vary.
std::string withoutLocation(const std::string &text)
{
    // The message reads "Assertion failure at PATH, line N: text"; the three searches find the
    // path, the line and the colon after it.
    size_t at = text.find(" at ");
    size_t line = text.find(", line ", at);
    size_t colon = text.find(": ", line);
    // If any part is missing, the text comes back unchanged, so the comparison fails and shows the
    // whole message.
    if (at == std::string::npos || line == std::string::npos || colon == std::string::npos) {
        return text;
    }
    EXPECT_NE(text.substr(at, line - at).find("elfUtils.cpp"), std::string::npos);
    return text.substr(0, at) + " at FILE, line N" + text.substr(colon);
}

TEST(ElfAssertions, ProgrammingErrorsEndTheProcess)
{
    struct {
        const char *what;
        std::function<void()> body;
        const char *text;
    } cases[] = {
        {"NULL file", [] { elfReadFile(NULL); }, "invalid file pointer"},
        {"NULL file to a magic test", [] { elfIsElfFile(NULL); }, "invalid file pointer"},
        {"range ending before it starts",
         [] { elfReadFileRange(openBytes("0123"), 3, 1); },
         "invalid file offset for reading"},
        {"section table of a non-ELF file",
         [] {
             uint64_t count;
             elfReadSectionHeaders(openBytes("not an ELF file at all"), 0, &count);
         },
         "not an ELF file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each body runs in a child process, so the assertion ends only the child, which must exit
        // with status 1 and print the message on standard error.
        ChildResult r = runInChild(c.body);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(withoutLocation(r.err), std::string("Assertion failure at FILE, line N: ") + c.text + "\n");
    }
    // Reports the text of the failing assertion's expression rather than its message.
    EXPECT_EQ(failedAssertionExpression([] { elfReadFileRange(openBytes("0123"), 3, 1); }), "(end >= start)");
}

// A stream over a file descriptor that counts the bytes it hands to stdio.
struct CountingStream {
    // Read with pread at position, so the stream keeps its own offset instead of the descriptor's.
    int fd;
    off_t position;
    uint64_t bytesRead;
};

// Returns pread's result as is, so 0 means end of file to stdio; only positive counts advance the
// position and the tally.
ssize_t countingRead(void *cookie, char *buffer, size_t size)
{
    CountingStream *s = (CountingStream *)cookie;
    ssize_t n = pread(s->fd, buffer, size, s->position);
    if (n > 0) {
        s->position += n;
        s->bytesRead += n;
    }
    return n;
}

int countingSeek(void *cookie, off64_t *offset, int whence)
{
    CountingStream *s = (CountingStream *)cookie;
    struct stat st;
    fstat(s->fd, &st);
    // The base is the start, the current position or the file size from fstat. The new position is
    // written back through offset, and the seek always reports success.
    off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->position : st.st_size;
    s->position = base + *offset;
    *offset = s->position;
    return 0;
}

TEST(ElfLargeFile, ReadingOneSectionReadsOnlyTheHeadersAndThatSection)
{
    // A 600 MiB file, with the payload at 300 MiB and the section table in the last MiB.
    const uint64_t fileSize = uint64_t(600) << 20;
    const uint64_t payloadAt = uint64_t(300) << 20;
    const uint64_t tableAt = fileSize - (uint64_t(1) << 20);
    ElfSection huge, payload;
    huge.name = ".huge";
    huge.data = "h";
    payload.name = ".payload";
    payload.data = std::string(4096, 'P');
    ElfImage image = buildElf({huge, payload});
    // Section 1 claims nearly the whole file, so a reader that took in section contents rather
    // than headers would read hundreds of MiB.
    image.pokeSection(1, offsetof(Elf64_Shdr, sh_size), 8, fileSize - 4096);
    image.pokeSection(2, offsetof(Elf64_Shdr, sh_offset), 8, payloadAt);
    // The table is copied from its built position before e_shoff is moved; it runs from
    // image.shoff to the end of the built image.
    std::string table = image.bytes.substr(image.shoff);
    image.pokeHeader(offsetof(Elf64_Ehdr, e_shoff), 8, tableAt);

    TempDir dir;
    int fd = open(dir.file("big.o").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, fileSize), 0); // sparse: no block is written
    // Writes only what precedes the table: the ELF header and the built section data. The payload
    // and the table go to their new offsets.
    ASSERT_EQ(pwrite(fd, image.bytes.data(), image.shoff, 0), (ssize_t)image.shoff);
    ASSERT_EQ(pwrite(fd, payload.data.data(), 4096, payloadAt), 4096);
    ASSERT_EQ(pwrite(fd, table.data(), table.size(), tableAt), (ssize_t)table.size());

    CountingStream stream = {fd, 0, 0};
    // There are no write or close callbacks: the stream is read-only, and the descriptor is closed
    // separately after fclose.
    cookie_io_functions_t io = {countingRead, NULL, countingSeek, NULL};
    FILE *f = fopencookie(&stream, "r", io);
    ASSERT_TRUE(f);
    EXPECT_EQ(sectionText(elfReadSection(f, 0, ".payload")), payload.data);
    // Headers, the name table and the section, each within a few stdio
    // buffers: far below the file's size.
    EXPECT_LT(stream.bytesRead, uint64_t(64) << 10);
    fclose(f);
    close(fd);
}

} // namespace
