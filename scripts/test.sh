#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test: once in a plain build and
# once under AddressSanitizer + UndefinedBehaviorSanitizer, after running the
# fuzz targets for about a minute in all (scripts/fuzz.sh). The tests that
# start threads (threads, memory spaces, messages) run a third time under
# ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh plain
scripts/build.sh asan
scripts/build.sh tsan

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
threaded='^(Threads|ThreadsPosix|Sync|MemSpace|MemSpaceStats|MemSpaceStress|PageMap|Messages)\.'
status=0
echo "== fuzzing"
scripts/fuzz.sh 30 || status=1
for dir in build build-asan; do
  echo "== tests in $dir"
  ctest --test-dir "$dir" -j "$(nproc)" --output-on-failure --timeout 300 || status=1
done
echo "== tests that start threads in build-tsan"
ctest --test-dir build-tsan -j "$(nproc)" --output-on-failure --timeout 300 -R "$threaded" || status=1
exit $status
