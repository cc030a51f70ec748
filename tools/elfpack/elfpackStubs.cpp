#include "elfpackStubs.h"

#include "elfpackConfig.h"
#include "elfpackFatbin.h"
#include "elfpackMessages.h"
#include "elfpackModes.h"
#include "elfpackOutput.h"

#include "elfUtils.h"
#include "stdAssert.h"
#include "stdMemSpace.h"
#include "stdStringBuffer.h"
#include "targetCatalogue.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

namespace {

// A block of the process-attribute container: {1, n, the file's n bytes}.
constexpr uint64_t procAttrBlockSize = 1040;
constexpr uint64_t procAttrCapacity = procAttrBlockSize - 16;
constexpr uint64_t headerSize = sizeof(fatbinHeader);
constexpr uint64_t entrySize = sizeof(fatbinEntry);

// One line of __qxecc_elf_attrs.
struct elfAttrItem {
    uint32_t targetId;
    uint64_t apiVersion;
    uint64_t imageOffset;
    uint64_t imageSize;
    uint64_t sigDataOffset;
    uint64_t sigSizeOffset;
    uint64_t procAttrDataOffset;
    uint64_t procAttrSizeOffset;
};

bool compareTargetIds(const elfAttrItem &a, const elfAttrItem &b) {
    return a.targetId < b.targetId;
}

// A container built in memory: header, entries and members.
struct Container {
    uint8_t *bytes;
    uint64_t size;
};

// A container of count copies of one block, one per target in ids' order,
// built with the container module so its offsets are the ones it would
// write; offsets[i] receives entry i's offset.
Container buildRepeatedContainer(uint32_t count, const uint32_t *ids, const uint8_t *block, uint64_t blockSize,
                                 msgMessage *failure, uint64_t *offsets) {
    auto **members = static_cast<FILE **>(allocOrFail(count * sizeof(FILE *)));
    for (uint32_t i = 0; i < count; ++i) {
        members[i] = fmemopen(const_cast<uint8_t *>(block), blockSize, "rb");
        if (!members[i]) msgReport(failure);
    }
    fatbinHeader *header = Nil;
    fatbinEntry *entries = Nil;
    if (fatbinCreateHeader(count, members, ids, &header, &entries) != 0) msgReport(failure);
    for (uint32_t i = 0; i < count; ++i) fclose(members[i]);
    memspFree(members);

    Container container = {Nil, headerSize + count * (entrySize + blockSize)};
    container.bytes = static_cast<uint8_t *>(allocOrFail(container.size));
    memcpy(container.bytes, header, headerSize);
    for (uint32_t i = 0; i < count; ++i) {
        memcpy(container.bytes + headerSize + i * entrySize, &entries[i], entrySize);
        memcpy(container.bytes + entries[i].offset, block, blockSize);
        offsets[i] = entries[i].offset;
    }
    memspFree(header);
    memspFree(entries);
    return container;
}

// The signature container: one zeroed slot {size word, S bytes} per target.
Container buildSignatureContainer(elfAttrItem *items, const uint32_t *ids, uint32_t count, uint64_t *offsets) {
    int64_t size = sigSectionSize;
    // The container must be addressable: n * (S + 40) + 24 may not wrap.
    if (size < 0 || static_cast<uint64_t>(size) > (UINT64_MAX - headerSize) / (count ? count : 1) - 40)
        msgReport(&elfpackMsgBadSigSectionSize, static_cast<long long>(size));
    uint64_t slotSize = static_cast<uint64_t>(size) + 8;
    auto *slot = static_cast<uint8_t *>(allocOrFail(slotSize));
    memset(slot, 0, slotSize);
    Container container = buildRepeatedContainer(count, ids, slot, slotSize, &elfpackMsgSignatureFatbin, offsets);
    memspFree(slot);
    for (uint32_t i = 0; i < count; ++i) {
        items[i].sigSizeOffset = offsets[i];
        items[i].sigDataOffset = offsets[i] + 8;
    }
    return container;
}

// The attribute file's bytes into the n bytes at data; returns n. A regular
// file is refused by its size before it is read; a stream (a pipe) is read
// to its end, but no further than one byte past the limit, and then checked
// the same way. A directory fails the read.
uint64_t readProcAttrFile(uint8_t *data) {
    FILE *file = fopen(qxeProcAttr, "rb");
    if (!file) msgReport(&elfpackMsgCannotReadFile, qxeProcAttr);
    struct stat info;
    if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<uint64_t>(info.st_size) > procAttrCapacity)
        msgReport(&elfpackMsgProcAttrTooLarge, qxeProcAttr);
    uint8_t bytes[procAttrCapacity + 1];
    uint64_t size = fread(bytes, 1, sizeof bytes, file);
    bool failed = ferror(file) != 0;
    fclose(file);
    if (failed) msgReport(&elfpackMsgCannotReadFile, qxeProcAttr);
    if (size > procAttrCapacity) msgReport(&elfpackMsgProcAttrTooLarge, qxeProcAttr);
    memcpy(data, bytes, size);
    return size;
}

// The process-attribute container: {1, n, the attribute file} per target.
Container buildProcAttrContainer(elfAttrItem *items, const uint32_t *ids, uint32_t count, uint64_t *offsets) {
    uint8_t block[procAttrBlockSize] = {};
    uint64_t words[2] = {1, 0};
    words[1] = readProcAttrFile(block + sizeof words);
    memcpy(block, words, sizeof words);
    Container container =
        buildRepeatedContainer(count, ids, block, procAttrBlockSize, &elfpackMsgProcAttrFatbin, offsets);
    for (uint32_t i = 0; i < count; ++i) {
        items[i].procAttrSizeOffset = offsets[i] + 8;
        items[i].procAttrDataOffset = offsets[i] + 16;
    }
    return container;
}

void emitStruct(FILE *out) {
    fputs("struct __qxecc_dev_elf_attr {\n", out);
    fputs("    const enum tavlin_hw_model_id ID;\n", out);
    fputs("    const uint64_t qxe_api_version;\n", out);
    fputs("    const uint8_t* dev_exec;\n", out);
    fputs("    const size_t dev_exec_size;\n", out);
    fputs("    const uint8_t* sig_data;\n", out);
    fputs("    const size_t* sig_size;\n", out);
    fputs("    const uint8_t* proc_attr_data;\n", out);
    fputs("    const size_t* proc_attr_size;\n", out);
    fputs("};\n\n", out);
}

void emitTable(FILE *out, elfAttrItem *items, uint32_t count, const char *procAttrArray) {
    std::stable_sort(items, items + count, compareTargetIds);
    fprintf(out, "static struct __qxecc_dev_elf_attr __qxecc_elf_attrs[%d] = {\n", static_cast<int>(count));
    const char *p = arrayPrefix;
    for (uint32_t i = 0; i < count; ++i) {
        const elfAttrItem &item = items[i];
        char *model = getHwModelMacro(item.targetId);
        fprintf(out,
                "\t{%s, %lu, _qxecc_%s_dev_bin + %lu , %lu, _qxecc_%s_sig_data + %lu, (size_t*)(_qxecc_%s_sig_data + "
                "%lu), ",
                model, item.apiVersion, p, item.imageOffset, item.imageSize, p, item.sigDataOffset, p,
                item.sigSizeOffset);
        fprintf(out, "%s + %lu, (size_t*)(%s + %lu)},\n", procAttrArray, item.procAttrDataOffset, procAttrArray,
                item.procAttrSizeOffset);
        memspFree(model);
    }
    fputs("};\n\n", out);
}

// Reads ".tavlin_os_ver" of every member, the runtime's API version, within
// the member's entry: an ELF image that runs past its entry makes the
// container invalid.
void readItems(const uint8_t *container, const fatbinEntry *entries, uint32_t count, const char *path,
               elfAttrItem *items) {
    for (uint32_t i = 0; i < count; ++i) {
        elfAttrItem &item = items[i];
        item = {entries[i].targetId, 0, entries[i].offset, entries[i].size, 0, 0, 0, 0};
        // The container reader checked that every entry lies in the bytes.
        const uint8_t *member = container + item.imageOffset;
        if (elfImageOverruns(member, item.imageSize)) msgReport(&elfpackMsgInvalidFatBinary, path);
        ElfSectionData version = elfReadSectionInMemory(member, item.imageSize, ".tavlin_os_ver");
        if (version.size != sizeof item.apiVersion) msgReport(&elfpackMsgCannotReadVersion, path);
        memcpy(&item.apiVersion, version.image, sizeof item.apiVersion);
        memspFree(version.image);
    }
}

// The two lower-case hex digits of every byte value.
struct HexDigits {
    char pair[256][2];
};

constexpr HexDigits makeHexDigits() {
    HexDigits table = {};
    const char digits[] = "0123456789abcdef";
    for (int value = 0; value < 256; ++value) {
        table.pair[value][0] = digits[value >> 4];
        table.pair[value][1] = digits[value & 15];
    }
    return table;
}

constexpr HexDigits hexDigits = makeHexDigits();

// One value of a line: "0x", its digits, ", ".
constexpr uint64_t valueLength = 6;
constexpr uint64_t valuesPerLine = 12;
constexpr uint64_t lineLength = 1 + valuesPerLine * valueLength + 1;

void putValue(char *text, uint8_t value) {
    memcpy(text, "0x", 2);
    memcpy(text + 2, hexDigits.pair[value], 2);
    memcpy(text + 4, ", ", 2);
}

} // namespace

void emitVersionPreamble(FILE *out) {
    fputs("#ifdef TAVLIN_VER_USED\n", out);
    fputs("#undef TAVLIN_VER_USED\n", out);
    fputs("#endif\n", out);
    fputs("#include <libtavlin/tavlin_ver.h>\n", out);
    fputs("#define TAVLIN_VER_USED TAVLIN_VER(25, 1, 0)\n", out);
    fputs("#define TAVLIN_INCLUDE_QXECC_API\n", out);
    fputs("#include <libtavlin/tavlin_qxecc.h>\n\n", out);
}

void emitByteArray(FILE *out, const uint8_t *bytes, uint64_t size) {
    // Device images run to hundreds of megabytes. Full lines all look
    // alike: a chunk of them is laid out once, then only the digits of each
    // value are filled in, and the chunk goes out in one write.
    constexpr uint64_t chunkLines = 16384;
    uint64_t last = size - 1;
    uint64_t fullLines = last / valuesPerLine;
    uint64_t lines = std::min(chunkLines, fullLines);
    auto *chunk = static_cast<char *>(allocOrFail(lines * lineLength + 1));   // never an empty request
    for (uint64_t line = 0; line < lines; ++line) {
        char *text = chunk + line * lineLength;
        text[0] = '\t';
        for (uint64_t v = 0; v < valuesPerLine; ++v) putValue(text + 1 + v * valueLength, 0);
        text[lineLength - 1] = '\n';
    }
    fputs("{\n", out);
    for (uint64_t done = 0; done < fullLines; done += lines) {
        lines = std::min(chunkLines, fullLines - done);
        const uint8_t *values = bytes + done * valuesPerLine;
        for (uint64_t line = 0; line < lines; ++line) {
            char *digits = chunk + line * lineLength + 3;
            for (uint64_t v = 0; v < valuesPerLine; ++v)
                memcpy(digits + v * valueLength, hexDigits.pair[*values++], 2);
        }
        fwrite(chunk, 1, lines * lineLength, out);
    }
    memspFree(chunk);
    // The values left before the last one share a last line; the last value
    // has no tab and no comma, even when it starts a line.
    char text[lineLength];
    uint64_t length = 0;
    for (uint64_t i = fullLines * valuesPerLine; i < last; ++i, length += valueLength)
        putValue(text + 1 + length, bytes[i]);
    if (length) {
        text[0] = '\t';
        fwrite(text, 1, length + 1, out);
    }
    fprintf(out, "0x%02x", bytes[last]);
    fputs("\n};\n", out);
}

char *getHwModelMacro(uint32_t targetId) {
    stdStringBuffer *buffer = strbufCreate(64);
    strbufAppend(buffer, "TAVLIN_HW_MODEL_");
    for (const char *c = getTargetShortName(static_cast<TargetId>(targetId)); *c; ++c)
        strbufAppendChar(buffer, *c >= 'a' && *c <= 'z' ? *c - 'a' + 'A' : *c);
    return strbufFinish(buffer);
}

void emitAsStub() {
    const char *path = static_cast<const char *>(listItem(listFirst(inputFiles)));
    requireCIdentifierPart("Array prefix", arrayPrefix);
    FILE *out = openOutputFile(outputFile);
    FILE *input = fopen(path, "rb");
    if (!input) msgReport(&elfpackMsgCannotReadFile, path);
    // Read once: the container is checked on the very bytes it embeds.
    ElfSectionData bytes = elfReadFile(input);
    if (!bytes.image) msgReport(&elfpackMsgCannotReadFile, path);
    fclose(input);
    fatbinHeader *header = Nil;
    fatbinEntry *memHdrs = Nil;
    if (fatbinReadHeaderInMemory(bytes.image, bytes.size, &header, &memHdrs) != 0)
        msgReport(&elfpackMsgInvalidFatBinary, path);
    // A container may have no entries; then it has no entry table either.
    uint32_t count = header->entryCount;
    if (count) stdASSERT(memHdrs, "NULL memHdrs");

    // Everything the application form reads is read, and refused, before
    // its text is written.
    elfAttrItem *items = Nil;
    uint32_t *ids = Nil;
    uint64_t *offsets = Nil;
    Container signatures = {Nil, 0};
    Container attributes = {Nil, 0};
    if (!embedAsObj) {
        items = static_cast<elfAttrItem *>(allocOrFail(count * sizeof *items));
        ids = static_cast<uint32_t *>(allocOrFail(count * sizeof *ids));
        offsets = static_cast<uint64_t *>(allocOrFail(count * sizeof *offsets));
        readItems(bytes.image, memHdrs, count, path, items);
        for (uint32_t i = 0; i < count; ++i) ids[i] = memHdrs[i].targetId;
        signatures = buildSignatureContainer(items, ids, count, offsets);
        if (qxeProcAttr) {
            attributes = buildProcAttrContainer(items, ids, count, offsets);
        } else {
            // Without an attribute file the table's attribute fields still
            // point at a valid size word: an empty block of the signature
            // container.
            for (uint32_t i = 0; i < count; ++i) {
                items[i].procAttrSizeOffset = items[i].sigSizeOffset;
                items[i].procAttrDataOffset = items[i].sigDataOffset;
            }
        }
    }

    if (embedAsObj) fputs("#ifndef __QXECC_SRC_TARGET__\n", out);
    fputs("#include <stdint.h>\n", out);
    fputs("#include <stddef.h>\n", out);
    emitVersionPreamble(out);
    fputs("static __attribute__((section(\"", out);
    if (embedAsObj) fputs(".qxe_obj", out);
    else fprintf(out, ".qxe_bin_%s", arrayPrefix);
    fprintf(out, "\"), used)) const uint8_t _qxecc_%s_dev_%s[] = ", arrayPrefix, embedAsObj ? "obj" : "bin");
    emitByteArray(out, bytes.image, bytes.size);

    if (embedAsObj) {
        fputs("#endif\n", out);
    } else {
        fprintf(out, "static __attribute__((section(\".qxe_sig_%s\"), used)) const uint8_t _qxecc_%s_sig_data[%llu] = ",
                arrayPrefix, arrayPrefix, static_cast<unsigned long long>(signatures.size));
        emitByteArray(out, signatures.bytes, signatures.size);
        stdStringBuffer *name = strbufCreate(64);
        if (qxeProcAttr) {
            fprintf(out,
                    "\nstatic __attribute__((section(\".qxe_proc_attr_%s\"), used)) const uint8_t "
                    "_qxecc_%s_proc_attr_data[%llu] = ",
                    arrayPrefix, arrayPrefix, static_cast<unsigned long long>(attributes.size));
            emitByteArray(out, attributes.bytes, attributes.size);
            strbufPrintf(name, "_qxecc_%s_proc_attr_data", arrayPrefix);
        } else {
            strbufPrintf(name, "_qxecc_%s_sig_data", arrayPrefix);
        }
        char *procAttrArray = strbufFinish(name);
        fprintf(out, "\n#define NUM_TARGETS %d\n\n", static_cast<int>(count));
        emitStruct(out);
        emitTable(out, items, count, procAttrArray);
        memspFree(procAttrArray);
    }
    memspFree(attributes.bytes);
    memspFree(signatures.bytes);
    memspFree(offsets);
    memspFree(ids);
    memspFree(items);
    memspFree(header);
    memspFree(memHdrs);
    memspFree(bytes.image);
    closeOutputFile(out, outputFile);
}
