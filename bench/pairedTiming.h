// Times a library operation against its standard-library twin in one process
// on the calling thread's CPU clock, and reports the library/standard ratio
// of each round: its median, its quartiles and its extremes. A round runs
// the operation over all keys on both sides, cut into parts that alternate
// between the sides (the side that goes first swaps from part to part), so
// that both meet the same load from other processes. Both sides get the
// same untimed preparation and clean-up around each round, so neither pays
// for what the other skips.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// One side of a pair. A round is before(), then run() over consecutive
// ranges [from, to) of the keys that together cover 0 to keys, then after();
// only run() is timed. A lookup side builds its container in its
// constructor; an insert side creates it in before() and deletes it in
// after().
struct benchSide {
    virtual ~benchSide() = default;
    virtual void before() {}
    virtual void run(size_t from, size_t to) = 0;
    virtual void after() {}
};

struct benchPairResult {
    std::string name;
    double libraryMs;    // median time of the library side's part of a round
    double standardMs;   // median time of the standard side's part of a round
    double ratio;        // median of the per-round ratios library/standard
    double lower, upper; // first and third quartile of the per-round ratios
    double lowest, highest;
};

// One warm-up round, then rounds measured rounds of keys keys in parts parts.
benchPairResult benchMeasurePair(const std::string &name, benchSide &library, benchSide &standard,
                                 size_t keys, int parts, int rounds);

void benchPrintHeader(FILE *out, int rounds);
void benchPrintResult(FILE *out, const benchPairResult &result);
