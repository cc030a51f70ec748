#!/usr/bin/env bash
# Sets up the machine, builds the toolchain and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh plain

# The sample application of examples/README.md, for two targets.
R=build/orsa-root/
mkdir -p build/sample
build/toolbin/qxecc --orsa-root=$R --hostcc=gcc --mcpu=zv-qxe-sg3,zv-qxe-mv9 \
    --app-name=sample_app -o build/sample/libsample.a examples/vecadd.c examples/reduce.c
gcc examples/host.c build/sample/libsample.a -I${R}opt/halvoren/tavlin/include \
    -L${R}opt/halvoren/tavlin/lib/host -ltavlin_host -o build/sample/sample
TAVLIN_PROC_ATTR_FILE=${R}opt/halvoren/tavlin/lib/qxe-default-process-attributes.bin build/sample/sample
