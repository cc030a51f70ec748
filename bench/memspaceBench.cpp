// The heap path of the memory-space interface against plain malloc and
// free, before and after a space has made pages (after that, every release
// looks its address up in the page maps), and allocation from a space.
// Compare Heap_Library with Heap_Standard.
//
//   scripts/build.sh plain -DQXE_BENCHMARKS=ON
//   build/bench/memspace_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "stdMemSpace.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

constexpr int batch = 256;

void Heap_Standard(benchmark::State &state) {
    void *blocks[batch];
    for (auto _ : state) {
        for (auto &block : blocks) block = std::malloc(48);
        benchmark::DoNotOptimize(blocks);
        for (auto *block : blocks) std::free(block);
    }
}

void Heap_Library(benchmark::State &state) {
    Pointer blocks[batch];
    for (auto _ : state) {
        for (auto &block : blocks) block = memspMalloc(memspNativeMemSpace, 48);
        benchmark::DoNotOptimize(blocks);
        for (auto *block : blocks) memspFree(block);
    }
}

// Registered last: once a space has made a page, the maps exist for good.
void Heap_LibraryWithSpaces(benchmark::State &state) {
    static memspMemSpace *space = memspCreate("bench", nullptr, 0);
    memspFree(memspMalloc(space, 16));
    Heap_Library(state);
}

void Space_Library(benchmark::State &state) {
    static memspMemSpace *space = memspCreate("bench", nullptr, 0);
    Pointer blocks[batch];
    for (auto _ : state) {
        for (auto &block : blocks) block = memspMalloc(space, 48);
        benchmark::DoNotOptimize(blocks);
        for (auto *block : blocks) memspFree(block);
    }
}

} // namespace

BENCHMARK(Heap_Standard);
BENCHMARK(Heap_Library);
BENCHMARK(Heap_LibraryWithSpaces);
BENCHMARK(Space_Library);
BENCHMARK_MAIN();
