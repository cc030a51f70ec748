// The library's map and set against std::unordered_map and
// std::unordered_set, 1,000,000 integer keys and 1,000,000 string keys of 11
// bytes. Both sides read their keys from plain arrays: inserts in one
// shuffled order, lookups in another (so neither side reads its nodes in
// allocation order), string lookups with equal copies of the keys rather
// than the stored strings. An insert run creates an empty container and
// fills it; deleting it is untimed on both sides. Library and standard runs
// alternate (pairedTiming.h); the ratios are library / standard.
//
//   scripts/build.sh plain -DQXE_BENCHMARKS=ON
//   taskset -c 7 build/bench/containers_bench [rounds] [name filter]
#include "pairedTiming.h"
#include "stdMap.h"
#include "stdSet.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

constexpr size_t keyCount = 1000000;

struct benchKeys {
    std::vector<uint32_t> ints;                 // insertion order
    std::vector<uint32_t> intProbes;            // lookup order
    std::vector<std::string> strings;           // insertion order
    std::vector<const char *> stringTexts;      // strings[i].c_str()
    std::vector<std::string> stringProbes;      // copies of the strings, lookup order
    std::vector<const char *> stringProbeTexts; // stringProbes[i].c_str()
};

benchKeys makeKeys() {
    benchKeys keys;
    std::mt19937_64 random(12345);
    // Distinct keys: multiplication by an odd constant is a bijection on
    // 32-bit words.
    for (size_t i = 0; i < keyCount; i++) keys.ints.push_back(static_cast<uint32_t>(i * 2654435761u));
    std::shuffle(keys.ints.begin(), keys.ints.end(), random);
    keys.intProbes = keys.ints;
    std::shuffle(keys.intProbes.begin(), keys.intProbes.end(), random);
    for (uint32_t k : keys.ints) keys.strings.push_back("k" + std::to_string(k));
    for (const std::string &s : keys.strings) keys.stringTexts.push_back(s.c_str());
    for (uint32_t k : keys.intProbes) keys.stringProbes.push_back("k" + std::to_string(k));
    for (const std::string &s : keys.stringProbes) keys.stringProbeTexts.push_back(s.c_str());
    return keys;
}

Pointer word(uint32_t n) { return reinterpret_cast<Pointer>(uintptr_t(n)); }
Pointer text(const char *s) { return const_cast<char *>(s); }

void expectAllFound(size_t found) {
    if (found != keyCount) {
        fprintf(stderr, "containers_bench: %zu of %zu keys found\n", found, keyCount);
        exit(1);
    }
}

using stdIntMap = std::unordered_map<uint32_t, uint32_t>;
using stdStringMap = std::unordered_map<std::string, const char *>;
using stdIntSet = std::unordered_set<uint32_t>;
using stdStringSet = std::unordered_set<std::string>;

stdMap newLibraryMap(bool strings) {
    return strings ? mapCreate(stdStringHash, stdStringEqual, 0) : mapCreate(stdIntHash, stdIntEqual, 0);
}
stdSet newLibrarySet(bool strings) {
    return strings ? setCreate(stdStringHash, stdStringEqual, 0) : setCreate(stdIntHash, stdIntEqual, 0);
}

// Filling keys [from, to), shared by the insert runs and the lookup sides'
// set-up.
void fill(stdMap map, const benchKeys &keys, bool strings, size_t from, size_t to) {
    for (size_t i = from; i < to; i++) {
        if (strings) mapDefine(map, text(keys.stringTexts[i]), text(keys.stringTexts[i]));
        else mapDefine(map, word(keys.ints[i]), word(keys.ints[i]));
    }
}
void fill(stdSet set, const benchKeys &keys, bool strings, size_t from, size_t to) {
    for (size_t i = from; i < to; i++) {
        if (strings) setInsert(set, text(keys.stringTexts[i]));
        else setInsert(set, word(keys.ints[i]));
    }
}
void fill(stdIntMap &map, const benchKeys &keys, size_t from, size_t to) {
    for (size_t i = from; i < to; i++) map[keys.ints[i]] = keys.ints[i];
}
void fill(stdStringMap &map, const benchKeys &keys, size_t from, size_t to) {
    for (size_t i = from; i < to; i++) map[keys.strings[i]] = keys.stringTexts[i];
}
void fill(stdIntSet &set, const benchKeys &keys, size_t from, size_t to) {
    for (size_t i = from; i < to; i++) set.insert(keys.ints[i]);
}
void fill(stdStringSet &set, const benchKeys &keys, size_t from, size_t to) {
    for (size_t i = from; i < to; i++) set.insert(keys.strings[i]);
}

// Insert rounds: an empty container is made before the round and deleted
// after it, both untimed.

struct libraryMapInsert : benchSide {
    const benchKeys &keys;
    bool strings;
    stdMap map = nullptr;
    libraryMapInsert(const benchKeys &k, bool s) : keys(k), strings(s) {}
    void before() override { map = newLibraryMap(strings); }
    void run(size_t from, size_t to) override { fill(map, keys, strings, from, to); }
    void after() override { mapDelete(map); }
};

struct librarySetInsert : benchSide {
    const benchKeys &keys;
    bool strings;
    stdSet set = nullptr;
    librarySetInsert(const benchKeys &k, bool s) : keys(k), strings(s) {}
    void before() override { set = newLibrarySet(strings); }
    void run(size_t from, size_t to) override { fill(set, keys, strings, from, to); }
    void after() override { setDelete(set); }
};

template <class Container>
struct standardInsert : benchSide {
    const benchKeys &keys;
    std::optional<Container> container;
    explicit standardInsert(const benchKeys &k) : keys(k) {}
    void before() override { container.emplace(); }
    void run(size_t from, size_t to) override { fill(*container, keys, from, to); }
    void after() override { container.reset(); }
};

// Lookup rounds: the container is built once, untimed; every key must be
// found.

struct lookupSide : benchSide {
    size_t found = 0;
    void before() override { found = 0; }
    void after() override { expectAllFound(found); }
};

struct libraryMapLookup : lookupSide {
    const benchKeys &keys;
    bool strings;
    stdMap map;
    libraryMapLookup(const benchKeys &k, bool s) : keys(k), strings(s), map(newLibraryMap(s)) {
        fill(map, k, s, 0, keyCount);
    }
    ~libraryMapLookup() override { mapDelete(map); }
    void run(size_t from, size_t to) override {
        for (size_t i = from; i < to; i++) {
            if (strings) {
                found += mapLookup(map, text(keys.stringProbeTexts[i])) != nullptr;
            } else {
                Pointer k = word(keys.intProbes[i]);
                found += mapLookup(map, k) == k;
            }
        }
    }
};

struct librarySetLookup : lookupSide {
    const benchKeys &keys;
    bool strings;
    stdSet set;
    librarySetLookup(const benchKeys &k, bool s) : keys(k), strings(s), set(newLibrarySet(s)) {
        fill(set, k, s, 0, keyCount);
    }
    ~librarySetLookup() override { setDelete(set); }
    void run(size_t from, size_t to) override {
        for (size_t i = from; i < to; i++) {
            found += setContains(set, strings ? text(keys.stringProbeTexts[i]) : word(keys.intProbes[i]));
        }
    }
};

struct standardIntMapLookup : lookupSide {
    const benchKeys &keys;
    stdIntMap map;
    explicit standardIntMapLookup(const benchKeys &k) : keys(k) { fill(map, k, 0, keyCount); }
    void run(size_t from, size_t to) override {
        for (size_t i = from; i < to; i++) {
            uint32_t k = keys.intProbes[i];
            auto it = map.find(k);
            found += it != map.end() && it->second == k;
        }
    }
};

struct standardStringMapLookup : lookupSide {
    const benchKeys &keys;
    stdStringMap map;
    explicit standardStringMapLookup(const benchKeys &k) : keys(k) { fill(map, k, 0, keyCount); }
    void run(size_t from, size_t to) override {
        for (size_t i = from; i < to; i++) found += map.find(keys.stringProbes[i]) != map.end();
    }
};

template <class Set, class Key>
struct standardSetLookup : lookupSide {
    const std::vector<Key> &probes;
    Set set;
    standardSetLookup(const benchKeys &k, const std::vector<Key> &p) : probes(p) { fill(set, k, 0, keyCount); }
    void run(size_t from, size_t to) override {
        for (size_t i = from; i < to; i++) found += set.count(probes[i]);
    }
};

struct benchOptions {
    int rounds = 11;
    int parts = 10;
    const char *filter = nullptr;
};

template <class Library, class Standard>
void measure(const char *name, const benchOptions &options, Library makeLibrary, Standard makeStandard) {
    if (options.filter && !strstr(name, options.filter)) return;
    auto library = makeLibrary();
    auto standard = makeStandard();
    benchPrintResult(stdout, benchMeasurePair(name, *library, *standard, keyCount, options.parts, options.rounds));
}

void printLoad() {
    char load[64] = "?";
    if (FILE *f = fopen("/proc/loadavg", "r")) {
        if (!fgets(load, sizeof load, f)) load[0] = 0;
        fclose(f);
    }
    printf("load average at start: %s", load);
}

} // namespace

int main(int argc, char **argv) {
    benchOptions options;
    if (argc > 1) options.rounds = atoi(argv[1]);
    if (argc > 2) options.filter = argv[2];
    if (options.rounds < 1) {
        fprintf(stderr, "usage: containers_bench [rounds] [name filter]\n");
        return 2;
    }
    const benchKeys keys = makeKeys();
    printLoad();
    benchPrintHeader(stdout, options.rounds);

    using std::make_unique;
    measure("map int insert", options, [&] { return make_unique<libraryMapInsert>(keys, false); },
            [&] { return make_unique<standardInsert<stdIntMap>>(keys); });
    measure("map int lookup", options, [&] { return make_unique<libraryMapLookup>(keys, false); },
            [&] { return make_unique<standardIntMapLookup>(keys); });
    measure("set int insert", options, [&] { return make_unique<librarySetInsert>(keys, false); },
            [&] { return make_unique<standardInsert<stdIntSet>>(keys); });
    measure("set int lookup", options, [&] { return make_unique<librarySetLookup>(keys, false); },
            [&] { return make_unique<standardSetLookup<stdIntSet, uint32_t>>(keys, keys.intProbes); });
    measure("map string insert", options, [&] { return make_unique<libraryMapInsert>(keys, true); },
            [&] { return make_unique<standardInsert<stdStringMap>>(keys); });
    measure("map string lookup", options, [&] { return make_unique<libraryMapLookup>(keys, true); },
            [&] { return make_unique<standardStringMapLookup>(keys); });
    measure("set string insert", options, [&] { return make_unique<librarySetInsert>(keys, true); },
            [&] { return make_unique<standardInsert<stdStringSet>>(keys); });
    measure("set string lookup", options, [&] { return make_unique<librarySetLookup>(keys, true); },
            [&] { return make_unique<standardSetLookup<stdStringSet, std::string>>(keys, keys.stringProbes); });
    return 0;
}
