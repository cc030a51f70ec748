// Inserting and looking up 1,000,000 integer keys and 1,000,000 short string
// keys in the library's map and set, side by side with the standard
// containers. Each benchmark's time covers all the keys; compare the pairs
// named ..._Library and ..._Standard. Lookups visit the keys in a shuffled
// order, not in the order of insertion (which would let the standard
// containers' nodes be read in allocation order).
#include "stdMap.h"
#include "stdSet.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

constexpr size_t keyCount = 1000000;

// Distinct keys in a scattered order (multiplication by an odd constant is a
// bijection on 32-bit words).
const std::vector<uint32_t> &intKeys() {
    static std::vector<uint32_t> keys = [] {
        std::vector<uint32_t> k(keyCount);
        for (size_t i = 0; i < keyCount; i++) k[i] = static_cast<uint32_t>(i * 2654435761u);
        return k;
    }();
    return keys;
}

const std::vector<std::string> &stringKeys() {
    static std::vector<std::string> keys = [] {
        std::vector<std::string> k(keyCount);
        for (size_t i = 0; i < keyCount; i++) k[i] = "k" + std::to_string(intKeys()[i] % 100000000u);
        return k;
    }();
    return keys;
}

// Copies of the string keys in their own storage: a lookup compares the
// stored key with an equal string, not with itself.
const std::vector<std::string> &stringProbes() {
    static std::vector<std::string> probes = [] {
        std::vector<std::string> p;
        p.reserve(keyCount);
        for (const std::string &k : stringKeys()) p.push_back(std::string(k.data(), k.size()));
        return p;
    }();
    return probes;
}

// The keys' indices in lookup order.
const std::vector<size_t> &lookupOrder() {
    static std::vector<size_t> order = [] {
        std::vector<size_t> o(keyCount);
        for (size_t i = 0; i < keyCount; i++) o[i] = i;
        std::shuffle(o.begin(), o.end(), std::mt19937_64(12345));
        return o;
    }();
    return order;
}

Pointer word(uint32_t n) { return reinterpret_cast<Pointer>(uintptr_t(n)); }
Pointer text(const std::string &s) { return const_cast<char *>(s.c_str()); }

stdMap libraryIntMap() {
    stdMap map = mapCreate(stdIntHash, stdIntEqual, 0);
    for (uint32_t k : intKeys()) mapDefine(map, word(k), word(k));
    return map;
}

stdMap libraryStringMap() {
    stdMap map = mapCreate(stdStringHash, stdStringEqual, 0);
    for (const std::string &k : stringKeys()) mapDefine(map, text(k), text(k));
    return map;
}

stdSet libraryIntSet() {
    stdSet set = setCreate(stdIntHash, stdIntEqual, 0);
    for (uint32_t k : intKeys()) setInsert(set, word(k));
    return set;
}

stdSet libraryStringSet() {
    stdSet set = setCreate(stdStringHash, stdStringEqual, 0);
    for (const std::string &k : stringKeys()) setInsert(set, text(k));
    return set;
}

std::unordered_map<uint32_t, uint32_t> standardIntMap() {
    std::unordered_map<uint32_t, uint32_t> map;
    for (uint32_t k : intKeys()) map[k] = k;
    return map;
}

std::unordered_map<std::string, const std::string *> standardStringMap() {
    std::unordered_map<std::string, const std::string *> map;
    for (const std::string &k : stringKeys()) map[k] = &k;
    return map;
}

std::unordered_set<uint32_t> standardIntSet() {
    std::unordered_set<uint32_t> set;
    for (uint32_t k : intKeys()) set.insert(k);
    return set;
}

std::unordered_set<std::string> standardStringSet() {
    std::unordered_set<std::string> set;
    for (const std::string &k : stringKeys()) set.insert(k);
    return set;
}

// Insert benchmarks build a whole container per iteration; the deletion is
// kept out of the timing.
template <class Build, class Release>
void insertBenchmark(benchmark::State &state, Build build, Release release) {
    stringProbes();
    lookupOrder();
    for (auto _ : state) {
        auto container = build();
        benchmark::DoNotOptimize(container);
        state.PauseTiming();
        release(container);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * keyCount);
}

template <class Container, class Lookup>
void lookupBenchmark(benchmark::State &state, Container &container, Lookup lookup) {
    for (auto _ : state) {
        size_t found = 0;
        lookup(container, found);
        if (found != keyCount) state.SkipWithError("a key was not found");
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * keyCount);
}

template <class T> void keep(T &) {}

void MapIntInsert_Library(benchmark::State &s) { insertBenchmark(s, libraryIntMap, mapDelete); }
void MapIntInsert_Standard(benchmark::State &s) { insertBenchmark(s, standardIntMap, keep<std::unordered_map<uint32_t, uint32_t>>); }
void MapStringInsert_Library(benchmark::State &s) { insertBenchmark(s, libraryStringMap, mapDelete); }
void MapStringInsert_Standard(benchmark::State &s) {
    insertBenchmark(s, standardStringMap, keep<std::unordered_map<std::string, const std::string *>>);
}
void SetIntInsert_Library(benchmark::State &s) { insertBenchmark(s, libraryIntSet, setDelete); }
void SetIntInsert_Standard(benchmark::State &s) { insertBenchmark(s, standardIntSet, keep<std::unordered_set<uint32_t>>); }
void SetStringInsert_Library(benchmark::State &s) { insertBenchmark(s, libraryStringSet, setDelete); }
void SetStringInsert_Standard(benchmark::State &s) { insertBenchmark(s, standardStringSet, keep<std::unordered_set<std::string>>); }

void MapIntLookup_Library(benchmark::State &s) {
    stdMap map = libraryIntMap();
    lookupBenchmark(s, map, [](stdMap m, size_t &found) {
        for (size_t i : lookupOrder()) found += mapLookup(m, word(intKeys()[i])) == word(intKeys()[i]);
    });
    mapDelete(map);
}
void MapIntLookup_Standard(benchmark::State &s) {
    auto map = standardIntMap();
    lookupBenchmark(s, map, [](const std::unordered_map<uint32_t, uint32_t> &m, size_t &found) {
        for (size_t i : lookupOrder()) found += m.find(intKeys()[i])->second == intKeys()[i];
    });
}
void MapStringLookup_Library(benchmark::State &s) {
    stdMap map = libraryStringMap();
    lookupBenchmark(s, map, [](stdMap m, size_t &found) {
        for (size_t i : lookupOrder()) found += mapLookup(m, text(stringProbes()[i])) != nullptr;
    });
    mapDelete(map);
}
void MapStringLookup_Standard(benchmark::State &s) {
    auto map = standardStringMap();
    lookupBenchmark(s, map, [](const std::unordered_map<std::string, const std::string *> &m, size_t &found) {
        for (size_t i : lookupOrder()) found += m.find(stringProbes()[i]) != m.end();
    });
}
void SetIntLookup_Library(benchmark::State &s) {
    stdSet set = libraryIntSet();
    lookupBenchmark(s, set, [](stdSet t, size_t &found) {
        for (size_t i : lookupOrder()) found += setContains(t, word(intKeys()[i]));
    });
    setDelete(set);
}
void SetIntLookup_Standard(benchmark::State &s) {
    auto set = standardIntSet();
    lookupBenchmark(s, set, [](const std::unordered_set<uint32_t> &t, size_t &found) {
        for (size_t i : lookupOrder()) found += t.count(intKeys()[i]);
    });
}
void SetStringLookup_Library(benchmark::State &s) {
    stdSet set = libraryStringSet();
    lookupBenchmark(s, set, [](stdSet t, size_t &found) {
        for (size_t i : lookupOrder()) found += setContains(t, text(stringProbes()[i]));
    });
    setDelete(set);
}
void SetStringLookup_Standard(benchmark::State &s) {
    auto set = standardStringSet();
    lookupBenchmark(s, set, [](const std::unordered_set<std::string> &t, size_t &found) {
        for (size_t i : lookupOrder()) found += t.count(stringProbes()[i]);
    });
}

} // namespace

BENCHMARK(MapIntInsert_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(MapIntInsert_Standard)->Unit(benchmark::kMillisecond);
BENCHMARK(MapIntLookup_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(MapIntLookup_Standard)->Unit(benchmark::kMillisecond);
BENCHMARK(MapStringInsert_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(MapStringInsert_Standard)->Unit(benchmark::kMillisecond);
BENCHMARK(MapStringLookup_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(MapStringLookup_Standard)->Unit(benchmark::kMillisecond);
BENCHMARK(SetIntInsert_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(SetIntInsert_Standard)->Unit(benchmark::kMillisecond);
BENCHMARK(SetIntLookup_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(SetIntLookup_Standard)->Unit(benchmark::kMillisecond);
BENCHMARK(SetStringInsert_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(SetStringInsert_Standard)->Unit(benchmark::kMillisecond);
BENCHMARK(SetStringLookup_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(SetStringLookup_Standard)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
