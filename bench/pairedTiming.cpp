/*
 * Runs a library side and a standard side through one warm-up round and then the measured rounds,
 * timing each part on the thread CPU clock. The per-round totals are reduced to medians, and the
 * per-round ratios to median, quartiles and extremes. The print functions lay out a header and one
 * row per pair in matching columns.
 */
#include "pairedTiming.h"

#include <algorithm>
#include <ctime>
#include <vector>

namespace {

// Only this thread's CPU time counts, so time while descheduled or spent by other processes is
// left out.
double threadCpuMs() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double timePart(benchSide &side, size_t from, size_t to) {
    double start = threadCpuMs();
    side.run(from, to);
    return threadCpuMs() - start;
}

// Value at fraction q of the sorted values, interpolated.
double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    // Interpolates between neighbours: with 11 values and q = 0.25, at = 2.5, so the result lies
    // halfway between the third and fourth smallest. q = 1 gives at = 10 and returns the largest.
    double at = q * double(values.size() - 1);
    size_t below = size_t(at);
    if (below + 1 >= values.size()) return values.back();
    return values[below] + (at - double(below)) * (values[below + 1] - values[below]);
}

} // namespace

benchPairResult benchMeasurePair(const std::string &name, benchSide &library, benchSide &standard,
                                 size_t keys, int parts, int rounds) {
    std::vector<double> libraryMs, standardMs, ratios;
    // Round -1 is the warm-up. It still goes through before() and after(), so its containers are
    // built and torn down like those of any other round.
    for (int round = -1; round < rounds; round++) {
        library.before();
        standard.before();
        double lib = 0, std = 0;
        for (int part = 0; part < parts; part++) {
            // With keys = 1,000,000 and parts = 10, part 3 covers 300,000 to 400,000, and the last
            // part ends at exactly keys.
            size_t from = keys * part / parts, to = keys * (part + 1) / parts;
            if (part % 2 == 0) {
                lib += timePart(library, from, to);
                std += timePart(standard, from, to);
            } else {
                std += timePart(standard, from, to);
                lib += timePart(library, from, to);
            }
        }
        library.after();
        standard.after();
        if (round < 0) continue;   // warm-up
        libraryMs.push_back(lib);
        standardMs.push_back(std);
        ratios.push_back(lib / std);
    }
    return {name,
            quantile(libraryMs, 0.5),
            quantile(standardMs, 0.5),
            quantile(ratios, 0.5),
            quantile(ratios, 0.25),
            quantile(ratios, 0.75),
            quantile(ratios, 0),
            quantile(ratios, 1)};
}

void benchPrintHeader(FILE *out, int rounds) {
    fprintf(out, "%-18s %11s %11s %7s %11s %11s\n", "", "library", "standard", "ratio", "quartiles",
            "extremes");
    fprintf(out, "(thread CPU time in ms, medians of %d rounds; ratio = library / standard)\n", rounds);
}

void benchPrintResult(FILE *out, const benchPairResult &r) {
    fprintf(out, "%-18s %11.1f %11.1f %7.2f   %.2f-%.2f   %.2f-%.2f\n", r.name.c_str(), r.libraryMs,
            r.standardMs, r.ratio, r.lower, r.upper, r.lowest, r.highest);
    fflush(out);
}
