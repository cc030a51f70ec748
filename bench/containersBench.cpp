// The library's map and set against std::unordered_map and
// std::unordered_set, 1,000,000 integer keys and 1,000,000 string keys ("k"
// and the integer in decimal, mostly 10 or 11 bytes). Both sides read their
// keys from plain arrays: inserts in one shuffled order, lookups in another
// (so neither side reads its nodes in allocation order), string lookups with
// equal copies of the keys rather than the stored strings. An insert run
// creates an empty container and fills it; deleting it is untimed on both
// sides. Library and standard runs alternate (pairedTiming.h); the ratios
// are library / standard. Each pair runs in its own child process.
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

#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr size_t keyCount = 1000000;

// The keys, each kind in insertion order and in lookup order (a second
// shuffle). String probes are copies of the keys in their own storage, so a
// lookup compares the stored key with an equal string, not with itself. The
// library's arrays hold the same keys as key words.
struct benchKeys {
    std::vector<uint32_t> ints, intProbes;
    std::vector<std::string> strings, stringProbes;
    std::vector<Pointer> intWords, intProbeWords;
    std::vector<Pointer> stringTexts, stringProbeTexts;   // the strings' c_str()
};

std::vector<Pointer> wordsOf(const std::vector<uint32_t> &ints) {
    std::vector<Pointer> words;
    for (uint32_t k : ints) words.push_back(reinterpret_cast<Pointer>(uintptr_t(k)));
    return words;
}

std::vector<Pointer> textsOf(const std::vector<std::string> &strings) {
    std::vector<Pointer> texts;
    for (const std::string &s : strings) texts.push_back(const_cast<char *>(s.c_str()));
    return texts;
}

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
    for (uint32_t k : keys.intProbes) keys.stringProbes.push_back("k" + std::to_string(k));
    keys.intWords = wordsOf(keys.ints);
    keys.intProbeWords = wordsOf(keys.intProbes);
    keys.stringTexts = textsOf(keys.strings);
    keys.stringProbeTexts = textsOf(keys.stringProbes);
    return keys;
}

// A lookup counts as found when an int key comes with its value (the key
// itself) and when a string key comes with any value (the stored key's text).

struct libraryMapOps {
    using container = stdMap;
    static stdMap create(bool strings) {
        return strings ? mapCreate(stdStringHash, stdStringEqual, 0) : mapCreate(stdIntHash, stdIntEqual, 0);
    }
    static void add(stdMap map, Pointer key) { mapDefine(map, key, key); }
    static bool found(stdMap map, Pointer probe, bool strings) {
        Pointer value = mapLookup(map, probe);
        return strings ? value != nullptr : value == probe;
    }
    static void destroy(stdMap map) { mapDelete(map); }
};

struct librarySetOps {
    using container = stdSet;
    static stdSet create(bool strings) {
        return strings ? setCreate(stdStringHash, stdStringEqual, 0) : setCreate(stdIntHash, stdIntEqual, 0);
    }
    static void add(stdSet set, Pointer key) { setInsert(set, key); }
    static bool found(stdSet set, Pointer probe, bool) { return setContains(set, probe); }
    static void destroy(stdSet set) { setDelete(set); }
};

using stdIntMap = std::unordered_map<uint32_t, uint32_t>;
using stdStringMap = std::unordered_map<std::string, const char *>;
using stdIntSet = std::unordered_set<uint32_t>;
using stdStringSet = std::unordered_set<std::string>;

void add(stdIntMap &map, uint32_t key) { map[key] = key; }
void add(stdStringMap &map, const std::string &key) { map[key] = key.c_str(); }
template <class Set, class Key> void add(Set &set, const Key &key) { set.insert(key); }

bool found(const stdIntMap &map, uint32_t probe) {
    auto it = map.find(probe);
    return it != map.end() && it->second == probe;
}
bool found(const stdStringMap &map, const std::string &probe) { return map.find(probe) != map.end(); }
template <class Set, class Key> bool found(const Set &set, const Key &probe) { return set.count(probe) != 0; }

// Insert rounds: an empty container is made before the round and deleted
// after it, both untimed.

template <class Ops>
struct libraryInsert : benchSide {
    const std::vector<Pointer> &keys;
    bool strings;
    typename Ops::container container = nullptr;
    libraryInsert(const std::vector<Pointer> &k, bool s) : keys(k), strings(s) {}
    void before() override { container = Ops::create(strings); }
    void run(size_t from, size_t to) override {
        const Pointer *key = keys.data();
        for (size_t i = from; i < to; i++) Ops::add(container, key[i]);
    }
    void after() override { Ops::destroy(container); }
};

template <class Container, class Key>
struct standardInsert : benchSide {
    const std::vector<Key> &keys;
    std::optional<Container> container;
    explicit standardInsert(const std::vector<Key> &k) : keys(k) {}
    void before() override { container.emplace(); }
    void run(size_t from, size_t to) override {
        const Key *key = keys.data();
        for (size_t i = from; i < to; i++) add(*container, key[i]);
    }
    void after() override { container.reset(); }
};

// Lookup rounds: the container is built once, untimed; every key must be
// found. Both sides read their arrays and count in locals, as a caller of
// a function it cannot see into would have to.

struct lookupSide : benchSide {
    size_t count = 0;
    void before() override { count = 0; }
    void after() override {
        if (count != keyCount) {
            fprintf(stderr, "containers_bench: %zu of %zu keys found\n", count, keyCount);
            exit(1);
        }
    }
};

template <class Ops>
struct libraryLookup : lookupSide {
    const std::vector<Pointer> &probes;
    bool strings;
    typename Ops::container container;
    libraryLookup(const std::vector<Pointer> &keys, const std::vector<Pointer> &p, bool s)
        : probes(p), strings(s), container(Ops::create(s)) {
        for (Pointer key : keys) Ops::add(container, key);
    }
    ~libraryLookup() override { Ops::destroy(container); }
    void run(size_t from, size_t to) override {
        const Pointer *probe = probes.data();
        size_t n = 0;
        for (size_t i = from; i < to; i++) n += Ops::found(container, probe[i], strings);
        count += n;
    }
};

template <class Container, class Key>
struct standardLookup : lookupSide {
    const std::vector<Key> &probes;
    Container container;
    standardLookup(const std::vector<Key> &keys, const std::vector<Key> &p) : probes(p) {
        for (const Key &key : keys) add(container, key);
    }
    void run(size_t from, size_t to) override {
        const Key *probe = probes.data();
        size_t n = 0;
        for (size_t i = from; i < to; i++) n += found(container, probe[i]);
        count += n;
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
    // Each pair runs in a child of the process that holds only the keys, so
    // that no pair finds the heap as an earlier pair left it; the standard
    // container is built first, so that where its nodes fall does not
    // depend on how the library allocates.
    fflush(stdout);
    pid_t child = fork();
    if (child < 0) {
        perror("containers_bench: fork");
        exit(1);
    }
    if (child == 0) {
        auto standard = makeStandard();
        auto library = makeLibrary();
        benchPrintResult(stdout, benchMeasurePair(name, *library, *standard, keyCount, options.parts, options.rounds));
        exit(0);
    }
    int status;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) exit(1);
}

// Both kinds of key for one container pair.
template <class Ops, class IntContainer, class StringContainer>
void measureContainer(const char *kind, const benchKeys &keys, const benchOptions &options) {
    using std::make_unique;
    std::string name = std::string(kind) + " int insert";
    measure(name.c_str(), options, [&] { return make_unique<libraryInsert<Ops>>(keys.intWords, false); },
            [&] { return make_unique<standardInsert<IntContainer, uint32_t>>(keys.ints); });
    name = std::string(kind) + " int lookup";
    measure(name.c_str(), options,
            [&] { return make_unique<libraryLookup<Ops>>(keys.intWords, keys.intProbeWords, false); },
            [&] { return make_unique<standardLookup<IntContainer, uint32_t>>(keys.ints, keys.intProbes); });
    name = std::string(kind) + " string insert";
    measure(name.c_str(), options, [&] { return make_unique<libraryInsert<Ops>>(keys.stringTexts, true); },
            [&] { return make_unique<standardInsert<StringContainer, std::string>>(keys.strings); });
    name = std::string(kind) + " string lookup";
    measure(name.c_str(), options,
            [&] { return make_unique<libraryLookup<Ops>>(keys.stringTexts, keys.stringProbeTexts, true); },
            [&] { return make_unique<standardLookup<StringContainer, std::string>>(keys.strings, keys.stringProbes); });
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
    measureContainer<libraryMapOps, stdIntMap, stdStringMap>("map", keys, options);
    measureContainer<librarySetOps, stdIntSet, stdStringSet>("set", keys, options);
    return 0;
}
