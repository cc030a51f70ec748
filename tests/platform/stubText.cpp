/*
 * Builds, as C source text, the stubs that tie device executables into a host program. objectStub
 * embeds one raw container. applicationStub reads the entry table of a container of device
 * executables, builds matching signature and process-attribute containers, and emits an attribute
 * array whose rows point into all three byte arrays. metaStub emits constructor and destructor
 * code that walks that array through NUM_TARGETS and __qxecc_elf_attrs, so its text only compiles
 * after an application stub's text. The little-endian helpers and blockContainer share one layout:
 * a 24-byte header, then 32 bytes per entry.
 */
#include "stubText.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace stubtext {

namespace {

// The printf attribute lets the compiler check arguments against fmt; vsnprintf caps the result at
// 511 characters plus its terminator.
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...) {
    char text[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

// Reads width bytes at at as a little-endian number, starting from the most significant byte:
// bytes 0x34 0x12 with width 2 give 0x1234.
uint64_t le(const std::string &bytes, size_t at, int width) {
    uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Appends the low width bytes of value, least significant first, as le reads them back.
void putLe(std::string &out, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// One row of a container's entry table: which target an executable is for and where its bytes lie
// within the container.
struct Entry {
    uint32_t target;
    uint64_t offset;
    uint64_t size;
};

// The entry count is the 4 bytes at offset 12; entry i starts at 24 + 32*i, with the target at +0,
// the offset at +8 and the size at +16.
std::vector<Entry> entriesOf(const std::string &container) {
    std::vector<Entry> entries;
    for (uint64_t i = 0; i < le(container, 12, 4); ++i) {
        size_t at = 24 + 32 * i;
        entries.push_back(
            {static_cast<uint32_t>(le(container, at, 4)), le(container, at + 8, 8), le(container, at + 16, 8)});
    }
    return entries;
}

// A container of one block per entry, in entry order, all of kind "other";
// returns the offset of each block.
std::string blockContainer(const std::vector<Entry> &entries, const std::string &block,
                           std::vector<uint64_t> &offsets) {
    // Header: 8 magic bytes, the word 1, the entry count and 8 zero bytes, 24 bytes in all,
    // matching what entriesOf reads.
    std::string out = "ZVQXEFBF";
    putLe(out, 1, 4);
    putLe(out, entries.size(), 4);
    putLe(out, 0, 8);
    // Blocks start right after the table: with two entries and a 1056-byte block the offsets are
    // 88 and 1144.
    uint64_t offset = 24 + 32 * entries.size();
    for (const Entry &e : entries) {
        putLe(out, e.target, 4);
        putLe(out, 3, 4);
        putLe(out, offset, 8);
        putLe(out, block.size(), 8);
        // Pads each table row to 32 bytes so the next row starts where entriesOf expects it.
        putLe(out, 0, 8);
        offsets.push_back(offset);
        offset += block.size();
    }
    // Every entry gets an identical copy of block, laid out in the order the offsets were handed
    // out.
    for (size_t i = 0; i < entries.size(); ++i) out += block;
    return out;
}

std::string hwModel(uint32_t target) {
    static const char *const shortNames[] = {"GENERIC", "MV7", "SG3", "MV8", "MV9", "MV10", "SG4"};
    // Targets 0 to 6 index the table, so target 2 gives TAVLIN_HW_MODEL_SG3; any larger target
    // gives the RV64 name.
    return std::string("TAVLIN_HW_MODEL_") + (target <= 6 ? shortNames[target] : "RV64");
}

} // namespace

// The #undef before the #define lets this text appear more than once in one translation unit
// without redefining TAVLIN_VER_USED.
std::string versionPreamble() {
    return "#ifdef TAVLIN_VER_USED\n#undef TAVLIN_VER_USED\n#endif\n#include <libtavlin/tavlin_ver.h>\n"
           "#define TAVLIN_VER_USED TAVLIN_VER(25, 1, 0)\n#define TAVLIN_INCLUDE_QXECC_API\n"
           "#include <libtavlin/tavlin_qxecc.h>\n\n";
}

std::string byteArray(const std::string &bytes) {
    std::string out = "{\n";
    // Writes every byte but the last with a trailing comma, 12 per tab-indented line; the last
    // byte is written after the loop, so 13 bytes give one full line and then one line holding a
    // single value.
    for (size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (i % 12 == 0) out += "\t";
        out += format("0x%02x, ", static_cast<unsigned char>(bytes[i]));
        if (i % 12 == 11) out += "\n";
    }
    out += format("0x%02x", static_cast<unsigned char>(bytes.back()));
    return out + "\n};\n";
}

// The #ifndef guard leaves the array out whenever __QXECC_SRC_TARGET__ is defined.
std::string objectStub(const std::string &prefix, const std::string &container) {
    return "#ifndef __QXECC_SRC_TARGET__\n#include <stdint.h>\n#include <stddef.h>\n" + versionPreamble() +
           "static __attribute__((section(\".qxe_obj\"), used)) const uint8_t _qxecc_" + prefix +
           "_dev_obj[] = " + byteArray(container) + "#endif\n";
}

std::string applicationStub(const std::string &prefix, const std::string &container, unsigned long long apiVersion,
                            unsigned long long sigSize, const std::string &attributes) {
    const char *p = prefix.c_str();
    std::vector<Entry> entries = entriesOf(container);
    std::string out = "#include <stdint.h>\n#include <stddef.h>\n" + versionPreamble();
    out += format("static __attribute__((section(\".qxe_bin_%s\"), used)) const uint8_t _qxecc_%s_dev_bin[] = ", p, p) +
           byteArray(container);

    std::vector<uint64_t> sigOffsets, attrOffsets;
    // Each signature block is sigSize + 8 zero bytes: the row's size pointer aims at its first 8
    // bytes and its data pointer at offset 8.
    std::string sig = blockContainer(entries, std::string(sigSize + 8, '\0'), sigOffsets);
    out += format("static __attribute__((section(\".qxe_sig_%s\"), used)) const uint8_t _qxecc_%s_sig_data[%zu] = ", p,
                  p, sig.size()) +
           byteArray(sig);
    // Attribute block: the word 1, then the attribute length, then the attributes, resized to
    // exactly 1040 bytes; with 16 bytes of attributes the length field holds 16 and 1008 zero
    // bytes follow.
    std::string block;
    putLe(block, 1, 8);
    putLe(block, attributes.size(), 8);
    block += attributes;
    block.resize(1040, '\0');
    std::string attrs = blockContainer(entries, block, attrOffsets);
    out += format("\nstatic __attribute__((section(\".qxe_proc_attr_%s\"), used)) const uint8_t "
                  "_qxecc_%s_proc_attr_data[%zu] = ",
                  p, p, attrs.size()) +
           byteArray(attrs);

    out += format("\n#define NUM_TARGETS %zu\n\n", entries.size());
    out += "struct __qxecc_dev_elf_attr {\n    const enum tavlin_hw_model_id ID;\n    const uint64_t qxe_api_version;\n"
           "    const uint8_t* dev_exec;\n    const size_t dev_exec_size;\n    const uint8_t* sig_data;\n"
           "    const size_t* sig_size;\n    const uint8_t* proc_attr_data;\n    const size_t* proc_attr_size;\n};\n\n";
    // Rows are emitted sorted by target, and the stable sort keeps equal targets in container
    // order; sigOffsets and attrOffsets are still indexed by the original entry position i.
    std::vector<size_t> order(entries.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return entries[a].target < entries[b].target; });
    out += format("static struct __qxecc_dev_elf_attr __qxecc_elf_attrs[%zu] = {\n", entries.size());
    // The attribute size pointer is offset + 8, the length field, and its data pointer is offset +
    // 16; executable pointers use the offsets read from the container itself.
    for (size_t i : order)
        out += format(
            "\t{%s, %llu, _qxecc_%s_dev_bin + %llu , %llu, _qxecc_%s_sig_data + %llu, (size_t*)(_qxecc_%s_sig_data + "
            "%llu), _qxecc_%s_proc_attr_data + %llu, (size_t*)(_qxecc_%s_proc_attr_data + %llu)},\n",
            hwModel(entries[i].target).c_str(), apiVersion, p, (unsigned long long)entries[i].offset,
            (unsigned long long)entries[i].size, p, (unsigned long long)sigOffsets[i] + 8, p,
            (unsigned long long)sigOffsets[i], p, (unsigned long long)attrOffsets[i] + 16, p,
            (unsigned long long)attrOffsets[i] + 8);
    return out + "};\n\n";
}

// The generated code expects NUM_TARGETS and __qxecc_elf_attrs from the file that
// __QXE_EXEC_STUB_FILE__ names.
std::string metaStub(const std::string &app, const std::vector<unsigned long long> &versions,
                     const std::vector<std::string> &registerNames) {
    const char *a = app.c_str();
    std::string out = versionPreamble() + "#include __QXE_EXEC_STUB_FILE__\n\n";
    out += format("struct tavlin_app* %s;\n\n", a);
    out += format("static struct tavlin_app* __qxecc_%s_app_ptrs[NUM_TARGETS];\n", a);
    out += format("static uint64_t __qxecc_ver_info[%zu] = {", versions.size());
    for (size_t i = 0; i < versions.size(); ++i)
        out += format(i + 1 < versions.size() ? "%llu, " : "%llu};\n\n", versions[i]);
    for (const std::string &name : registerNames)
        out += format("void %s_register_all(struct tavlin_app *app);\n", name.c_str());
    out += "\n";
    // The generated constructor creates one app per target, registers its hardware model and then
    // calls each named _register_all on it.
    out += format("static __attribute__ ((constructor)) void _qxecc_app_%s_register_all() {\n", a);
    out += "\tfor (unsigned i = 0; i < NUM_TARGETS; i++) {\n\t\tstruct tavlin_app_attr app_attr;\n"
           "\t\tapp_attr.tavlin_dev_versions = __qxecc_ver_info;\n";
    out += format("\t\tapp_attr.tavlin_dev_versions_len_size = %zu;\n", versions.size());
    out += "\t\tapp_attr.qxe_api_version = __qxecc_elf_attrs[i].qxe_api_version;\n";
    out += format("\t\tapp_attr.app_name = \"%s\";\n", a);
    out += "\t\tapp_attr.app_ptr = (void*)__qxecc_elf_attrs[i].dev_exec;\n"
           "\t\tapp_attr.app_bsize = __qxecc_elf_attrs[i].dev_exec_size;\n"
           "\t\tapp_attr.sig_ptr = (void*)__qxecc_elf_attrs[i].sig_data;\n"
           "\t\tapp_attr.sig_bsize = *__qxecc_elf_attrs[i].sig_size;\n"
           "\t\tapp_attr.qxe_sec_attr_ptr = (void*)__qxecc_elf_attrs[i].proc_attr_data;\n"
           "\t\tapp_attr.qxe_sec_attr_bsize = *__qxecc_elf_attrs[i].proc_attr_size;\n\n";
    out += format("\t\ttavlin_app_create(&app_attr, &__qxecc_%s_app_ptrs[i]);\n", a);
    out += format("\t\ttavlin_app_hw_model_register(__qxecc_%s_app_ptrs[i], __qxecc_elf_attrs[i].ID);\n", a);
    for (const std::string &name : registerNames)
        out += format("\t\t%s_register_all(__qxecc_%s_app_ptrs[i]);\n", name.c_str(), a);
    out += "\t}\n";
    // After the loop, the public pointer names the app of the first array row.
    out += format("\t%s = __qxecc_%s_app_ptrs[0];\n", a, a);
    out += "}\n\n";
    // The generated destructor destroys every app the constructor created, one per target.
    out += format("static __attribute__ ((destructor)) void _qxecc_%s_deregister_all() {\n", a);
    out += "\tfor (unsigned i = 0; i < NUM_TARGETS; i++) {\n";
    out += format("\t\ttavlin_app_destroy(__qxecc_%s_app_ptrs[i]);\n", a);
    return out + "\t}\n}\n\n";
}

} // namespace stubtext
