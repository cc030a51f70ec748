#!/usr/bin/env bash
# Configures and builds one build tree.
#   scripts/build.sh            plain build in build/
#   scripts/build.sh asan       AddressSanitizer + UBSan build in build-asan/
#   scripts/build.sh tsan       ThreadSanitizer build in build-tsan/, of the
#                               test programs that start threads only
set -euo pipefail
cd "$(dirname "$0")/.."

kind=${1:-plain}
targets=()
case "$kind" in
  plain) dir=build; flags=() ;;
  asan)  dir=build-asan; flags=(-DQXE_SANITIZE=ON) ;;
  tsan)  dir=build-tsan; flags=(-DQXE_TSAN=ON); targets=(--target std_tests threads_tests) ;;
  *) echo "usage: scripts/build.sh [plain|asan|tsan]" >&2; exit 2 ;;
esac
shift || true

cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)" "${targets[@]}"
