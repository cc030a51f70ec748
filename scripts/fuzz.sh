#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each for a
# bounded time from seeds made by the tests' fixture writer.
#   scripts/fuzz.sh [SECONDS-PER-TARGET]     (default 30)
# Exits non-zero when a target finds a crash, a leak or a hang; the input
# that did it is left in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
dir=build-fuzz
CC=clang-22 CXX=clang++-22 cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQXE_FUZZERS=ON -DQXE_SANITIZE=ON -DQXE_TESTS=OFF \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build "$dir" -j "$(nproc)" --target elfReaderFuzzer attributeFuzzer makeFuzzSeeds

work=$dir/fuzz-run
rm -rf "$work"
mkdir -p "$work/elf" "$work/attributes" "$dir/artifacts"
"$dir/fuzz/makeFuzzSeeds" "$work/elf" "$work/attributes"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for run in elfReaderFuzzer:elf attributeFuzzer:attributes; do
  target=${run%%:*}
  corpus=$work/${run#*:}
  echo "== fuzzing $target for ${seconds}s"
  "$dir/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$dir/artifacts/$target-" -print_final_stats=1 "$corpus" 2>"$work/$target.log" \
    || { tail -50 "$work/$target.log"; exit 1; }
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$work/$target.log" || true
done
