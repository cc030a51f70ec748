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
#include <vector>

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

// A container of count copies of one block, one per target in ids' order,
// built with the container module so its offsets are the ones it would
// write. Returns the whole container (header, entries, blocks) and its
// entries' offsets in *offsets.
std::vector<uint8_t> buildRepeatedContainer(const std::vector<uint32_t> &ids, const uint8_t *block,
                                            uint64_t blockSize, msgMessage *failure,
                                            std::vector<uint64_t> *offsets) {
    uint64_t count = ids.size();
    std::vector<FILE *> members(count);
    for (FILE *&member : members) {
        member = fmemopen(const_cast<uint8_t *>(block), blockSize, "rb");
        if (!member) msgReport(failure);
    }
    fatbinHeader *header = Nil;
    fatbinEntry *entries = Nil;
    if (fatbinCreateHeader(count, members.data(), ids.data(), &header, &entries) != 0) msgReport(failure);
    for (FILE *member : members) fclose(member);

    std::vector<uint8_t> container(headerSize + count * (entrySize + blockSize));
    memcpy(container.data(), header, headerSize);
    for (uint64_t i = 0; i < count; ++i) {
        memcpy(container.data() + headerSize + i * entrySize, &entries[i], entrySize);
        memcpy(container.data() + entries[i].offset, block, blockSize);
        offsets->push_back(entries[i].offset);
    }
    memspFree(header);
    memspFree(entries);
    return container;
}

// The signature container: one zeroed slot {size word, S bytes} per target.
std::vector<uint8_t> buildSignatureContainer(std::vector<elfAttrItem> &items, const std::vector<uint32_t> &ids) {
    int64_t size = sigSectionSize;
    uint64_t count = ids.size();
    // The container must be addressable: n * (S + 40) + 24 may not wrap.
    if (size < 0 || static_cast<uint64_t>(size) > (UINT64_MAX - headerSize) / (count ? count : 1) - 40)
        msgReport(&elfpackMsgBadSigSectionSize, static_cast<long long>(size));
    uint64_t slotSize = static_cast<uint64_t>(size) + 8;
    auto *slot = static_cast<uint8_t *>(allocOrFail(slotSize));
    memset(slot, 0, slotSize);
    std::vector<uint64_t> offsets;
    std::vector<uint8_t> container =
        buildRepeatedContainer(ids, slot, slotSize, &elfpackMsgSignatureFatbin, &offsets);
    memspFree(slot);
    for (uint64_t i = 0; i < count; ++i) {
        items[i].sigSizeOffset = offsets[i];
        items[i].sigDataOffset = offsets[i] + 8;
    }
    return container;
}

// The process-attribute container: {1, n, the attribute file} per target.
// Without an attribute file no container exists and the items keep 0s.
std::vector<uint8_t> buildProcAttrContainer(std::vector<elfAttrItem> &items, const std::vector<uint32_t> &ids) {
    FILE *file = fopen(qxeProcAttr, "rb");
    if (!file) msgReport(&elfpackMsgCannotReadFile, qxeProcAttr);
    ElfSectionData contents = elfReadFile(file);
    fclose(file);
    if (contents.size > procAttrCapacity)
        msgReport(&elfpackMsgProcAttrTooLarge, qxeProcAttr, static_cast<unsigned long long>(contents.size));
    uint8_t block[procAttrBlockSize] = {};
    uint64_t words[2] = {1, contents.size};
    memcpy(block, words, sizeof words);
    if (contents.size) memcpy(block + sizeof words, contents.image, contents.size);
    memspFree(contents.image);
    std::vector<uint64_t> offsets;
    std::vector<uint8_t> container =
        buildRepeatedContainer(ids, block, procAttrBlockSize, &elfpackMsgProcAttrFatbin, &offsets);
    for (uint64_t i = 0; i < ids.size(); ++i) {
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

void emitTable(FILE *out, std::vector<elfAttrItem> &items, const char *procAttrArray) {
    std::stable_sort(items.begin(), items.end(), compareTargetIds);
    fprintf(out, "static struct __qxecc_dev_elf_attr __qxecc_elf_attrs[%d] = {\n", static_cast<int>(items.size()));
    const char *p = arrayPrefix;
    for (const elfAttrItem &item : items) {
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

// Reads ".tavlin_os_ver" of every member: the runtime's API version.
std::vector<elfAttrItem> readItems(FILE *input, const fatbinEntry *entries, uint32_t count, const char *path) {
    std::vector<elfAttrItem> items(count);
    for (uint32_t i = 0; i < count; ++i) {
        elfAttrItem &item = items[i];
        item.targetId = entries[i].targetId;
        item.imageOffset = entries[i].offset;
        item.imageSize = entries[i].size;
        ElfSectionData version = elfReadSection(input, item.imageOffset, ".tavlin_os_ver");
        if (version.size != sizeof item.apiVersion) msgReport(&elfpackMsgCannotReadVersion, path);
        memcpy(&item.apiVersion, version.image, sizeof item.apiVersion);
        memspFree(version.image);
    }
    return items;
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
    // Formatted by hand, a line at a time: device images run to megabytes.
    static const char hex[] = "0123456789abcdef";
    char line[1 + 12 * 6 + 1];
    fputs("{\n", out);
    uint64_t last = size - 1;
    for (uint64_t start = 0; start < last; start += 12) {
        char *cursor = line;
        *cursor++ = '\t';
        uint64_t end = std::min(start + 12, last);
        for (uint64_t i = start; i < end; ++i) {
            *cursor++ = '0';
            *cursor++ = 'x';
            *cursor++ = hex[bytes[i] >> 4];
            *cursor++ = hex[bytes[i] & 15];
            *cursor++ = ',';
            *cursor++ = ' ';
        }
        if (end - start == 12) *cursor++ = '\n';
        fwrite(line, 1, static_cast<size_t>(cursor - line), out);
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
    FILE *out = openOutputFile(outputFile, "w");
    FILE *input = fopen(path, "rb");
    if (!input) msgReport(&elfpackMsgCannotReadFile, path);
    ElfSectionData bytes = elfReadFile(input);
    fatbinHeader *header = Nil;
    fatbinEntry *memHdrs = Nil;
    if (fatbinReadHeader(input, 0, &header, &memHdrs) != 0) msgReport(&elfpackMsgInvalidFatBinary, path);
    // A container may have no entries; then it has no entry table either.
    uint32_t count = header->entryCount;
    if (count) stdASSERT(memHdrs, "NULL memHdrs");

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
        std::vector<elfAttrItem> items = readItems(input, memHdrs, count, path);
        std::vector<uint32_t> ids(count);
        for (uint32_t i = 0; i < count; ++i) ids[i] = memHdrs[i].targetId;

        std::vector<uint8_t> signatures = buildSignatureContainer(items, ids);
        fprintf(out, "static __attribute__((section(\".qxe_sig_%s\"), used)) const uint8_t _qxecc_%s_sig_data[%llu] = ",
                arrayPrefix, arrayPrefix, static_cast<unsigned long long>(signatures.size()));
        emitByteArray(out, signatures.data(), signatures.size());

        // Without an attribute file the table's attribute fields still point
        // at a valid size word: an empty block of the signature container.
        char *procAttrArray = Nil;
        stdStringBuffer *name = strbufCreate(64);
        if (qxeProcAttr) {
            std::vector<uint8_t> attributes = buildProcAttrContainer(items, ids);
            fprintf(out,
                    "\nstatic __attribute__((section(\".qxe_proc_attr_%s\"), used)) const uint8_t "
                    "_qxecc_%s_proc_attr_data[%llu] = ",
                    arrayPrefix, arrayPrefix, static_cast<unsigned long long>(attributes.size()));
            emitByteArray(out, attributes.data(), attributes.size());
            strbufPrintf(name, "_qxecc_%s_proc_attr_data", arrayPrefix);
        } else {
            for (elfAttrItem &item : items) {
                item.procAttrSizeOffset = item.sigSizeOffset;
                item.procAttrDataOffset = item.sigDataOffset;
            }
            strbufPrintf(name, "_qxecc_%s_sig_data", arrayPrefix);
        }
        procAttrArray = strbufFinish(name);

        fprintf(out, "\n#define NUM_TARGETS %d\n\n", static_cast<int>(count));
        emitStruct(out);
        emitTable(out, items, procAttrArray);
        memspFree(procAttrArray);
    }
    memspFree(header);
    memspFree(memHdrs);
    memspFree(bytes.image);
    fclose(input);
    closeOutputFile(out, outputFile);
}
