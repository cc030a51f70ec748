#!/usr/bin/env bash
# Sets up the machine, builds the toolchain and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh plain
echo "demo: the driver is not built yet; the support library and its tests are (scripts/test.sh runs them)."
