// qxe-fatbin: creates and unpacks fat-binary containers, the files that carry
// one member per QXE target generation.
//
//   qxe-fatbin --create --arch-member=<target>,<file>... -o <output>
//   qxe-fatbin --extract --mcpu=<target> <input> -o <output>
//
// Container layout (all fields little-endian, no padding):
//   header, 24 bytes: "ZVQXEFBF", uint32 version 1, uint32 entry count,
//                     uint64 reserved 0
//   entries, 32 bytes each: uint32 target id, uint32 kind, uint64 offset of
//                     the member from the container start, uint64 size,
//                     uint64 reserved 0
//   members, back to back in entry order, right after the entry table.
// The kind is 0 for ELF, 1 for an ar archive, 2 for LLVM bitcode, 3 otherwise.
//
// Outputs are written to a temporary name beside the output and renamed into
// place, so a failed run leaves no partial file behind.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// The first 8 bytes of every container; extract rejects files that do not start with them.
const char kMagic[8] = {'Z', 'V', 'Q', 'X', 'E', 'F', 'B', 'F'};
constexpr uint32_t kVersion = 1;
constexpr uint64_t kHeaderSize = 24;
// Header and entry sizes from the layout; the first member begins at kHeaderSize + kEntrySize ×
// count.
constexpr uint64_t kEntrySize = 32;

// Target names by id; the ids are the ones the device objects record.
const char *const kTargetNames[] = {"zv-qxe-generic", "zv-qxe-mv7",  "zv-qxe-sg3", "zv-qxe-mv8",
                                    "zv-qxe-mv9",     "zv-qxe-mv10", "zv-qxe-sg4"};

using Bytes = std::vector<unsigned char>;

[[noreturn]] void fail(const std::string &text) {
    std::fprintf(stderr, "qxe-fatbin: error: %s\n", text.c_str());
    std::exit(1);
}

void usage() {
    std::fprintf(stderr, "usage: qxe-fatbin --create --arch-member=<target>,<file>... -o <output>\n"
                         "       qxe-fatbin --extract --mcpu=<target> <input> -o <output>\n");
    std::exit(2);
}

// A target's index in kTargetNames is the id written to the entry, so the order must not change.
// fail never returns, so no value follows the loop.
uint32_t targetIdByName(const std::string &name) {
    for (uint32_t id = 0; id < std::size(kTargetNames); ++id)
        if (name == kTargetNames[id]) return id;
    fail("unknown target '" + name + "'");
}

Bytes readWholeFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read '" + path + "': " + std::strerror(errno));
    // Reads the file as raw bytes; an empty file yields an empty member.
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) fail("cannot read '" + path + "'");
    return bytes;
}

void writeWholeFile(const std::string &path, const unsigned char *data, uint64_t size) {
    // The data goes to "<path>.partial" and is renamed only after a complete write and a
    // successful close.
    std::string partial = path + ".partial";
    FILE *out = std::fopen(partial.c_str(), "wb");
    if (!out) fail("cannot write '" + path + "': " + std::strerror(errno));
    // A write of zero bytes is skipped, since an empty vector may give no data pointer.
    bool ok = (size == 0 || std::fwrite(data, 1, size, out) == size);
    // The close is always done, even after a failed write, and its own failure also counts.
    ok = (std::fclose(out) == 0) && ok;
    if (!ok || std::rename(partial.c_str(), path.c_str()) != 0) {
        unlink(partial.c_str());
        fail("cannot write '" + path + "'");
    }
}

// Detects the kind only from the member's first bytes; anything shorter than a signature or
// unrecognised is 3.
uint32_t kindOf(const Bytes &member) {
    auto startsWith = [&](const char *magic, size_t n) {
        return member.size() >= n && std::memcmp(member.data(), magic, n) == 0;
    };
    if (startsWith("\177ELF", 4)) return 0;
    if (startsWith("!<arch>\n", 8)) return 1;
    if (startsWith("BC\xc0\xde", 4)) return 2;
    return 3;
}

void putLe(Bytes &out, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// Builds the value from the highest-addressed byte down, so the bytes 01 00 00 00 read as 1.
uint64_t getLe(const unsigned char *p, int width) {
    uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | p[i];
    return value;
}

struct Member {
    uint32_t targetId;
    Bytes bytes;
};

void create(const std::vector<std::string> &archMembers, const std::string &output) {
    std::vector<Member> members;
    // One bit per target id. There are seven ids, so a 32-bit mask covers them all, and a repeated
    // target fails before its file is read.
    uint32_t seen = 0;
    for (const std::string &word : archMembers) {
        size_t comma = word.find(',');
        if (comma == std::string::npos || comma + 1 == word.size())
            fail("expected --arch-member=<target>,<file> in '--arch-member=" + word + "'");
        uint32_t id = targetIdByName(word.substr(0, comma));
        if (seen & (1u << id)) fail("two members for target '" + word.substr(0, comma) + "'");
        seen |= 1u << id;
        members.push_back({id, readWholeFile(word.substr(comma + 1))});
    }

    Bytes out(kMagic, kMagic + sizeof kMagic);
    putLe(out, kVersion, 4);
    putLe(out, members.size(), 4);
    putLe(out, 0, 8);
    // Members follow the entry table, so with two members the first starts at 24 + 2 × 32 = 88 and
    // the second at 88 plus the first's size.
    uint64_t offset = kHeaderSize + kEntrySize * members.size();
    for (const Member &m : members) {
        putLe(out, m.targetId, 4);
        putLe(out, kindOf(m.bytes), 4);
        putLe(out, offset, 8);
        putLe(out, m.bytes.size(), 8);
        putLe(out, 0, 8);
        offset += m.bytes.size();
    }
    // Members are appended in the same order as their entries so that the recorded offsets hold.
    for (const Member &m : members) out.insert(out.end(), m.bytes.begin(), m.bytes.end());
    writeWholeFile(output, out.data(), out.size());
}

void extract(const std::string &targetName, const std::string &input, const std::string &output) {
    uint32_t id = targetIdByName(targetName);
    Bytes in = readWholeFile(input);
    const uint64_t size = in.size();
    // The size check comes first so that the magic, version and count reads stay inside the file.
    if (size < kHeaderSize || std::memcmp(in.data(), kMagic, sizeof kMagic) != 0)
        fail("'" + input + "' is not a fat binary");
    if (getLe(&in[8], 4) != kVersion) fail("'" + input + "' has an unsupported fat-binary version");
    uint64_t count = getLe(&in[12], 4);
    // Dividing the remaining bytes avoids overflow; a 100-byte file can hold at most (100 − 24) /
    // 32 = 2 entries.
    if (count > (size - kHeaderSize) / kEntrySize) fail("'" + input + "': entry table runs past the end");
    for (uint64_t i = 0; i < count; ++i) {
        const unsigned char *entry = &in[kHeaderSize + i * kEntrySize];
        // Entries are searched in order, and the first one with the target's id is extracted.
        if (getLe(entry, 4) != id) continue;
        uint64_t offset = getLe(entry + 8, 8);
        uint64_t memberSize = getLe(entry + 16, 8);
        // Comparing memberSize against size − offset, instead of adding offset and memberSize,
        // cannot overflow.
        if (offset > size || memberSize > size - offset)
            fail("'" + input + "': member for '" + targetName + "' runs past the end");
        writeWholeFile(output, in.data() + offset, memberSize);
        return;
    }
    fail("'" + input + "' has no member for target '" + targetName + "'");
}

} // namespace

int main(int argc, char **argv) {
    enum { None, Create, Extract } mode = None;
    std::vector<std::string> archMembers, inputs;
    std::string mcpu, output;
    bool haveMcpu = false, haveOutput = false;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (word == "--create" || word == "--extract") {
            // Giving --create or --extract twice, even the same one, is a usage error.
            if (mode != None) usage();
            mode = word == "--create" ? Create : Extract;
        } else if (word.rfind("--arch-member=", 0) == 0) {
            archMembers.push_back(word.substr(14));
        } else if (word.rfind("--mcpu=", 0) == 0) {
            mcpu = word.substr(7);
            haveMcpu = true;
        } else if (word == "-o") {
            if (++i == argc) usage();
            output = argv[i];
            haveOutput = true;
        } else if (!word.empty() && word[0] == '-') {
            fail("unknown option '" + word + "'");
        } else {
            inputs.push_back(word);
        }
    }
    if (!haveOutput || output.empty()) usage();
    // --mcpu and plain inputs are refused for --create. With no --arch-member at all, it writes a
    // container with zero entries.
    if (mode == Create && !haveMcpu && inputs.empty()) {
        create(archMembers, output);
    } else if (mode == Extract && haveMcpu && archMembers.empty() && inputs.size() == 1) {
        extract(mcpu, inputs[0], output);
    } else {
        usage();
    }
    return 0;
}
