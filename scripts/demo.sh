#!/usr/bin/env bash
# Sets up the machine, builds the toolchain with its stand-in platform, and
# runs the main job: qxecc builds the sample device application for two
# accelerator generations into an archive, gcc links the sample host program
# with it, and the host program shows what registered with the runtime.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh plain

root=build/orsa-root/
out=build/sample
rm -rf "$out"
mkdir -p "$out"

build() {
  build/toolbin/qxecc "$@" --orsa-root=$root --hostcc=gcc --mcpu=zv-qxe-sg3,zv-qxe-mv9 \
      --app-name=sample_app -o $out/libsample.a examples/vecadd.c examples/reduce.c
}
echo "== qxecc --dryrun: the plan for the sample application, for sg3 and mv9"
build --dryrun
echo "== qxecc: building it"
build

echo "== gcc: linking the host program with the application archive"
gcc examples/host.c $out/libsample.a -I${root}opt/halvoren/tavlin/include \
    -L${root}opt/halvoren/tavlin/lib/host -ltavlin_host -o $out/sample

echo "== running the host program"
TAVLIN_PROC_ATTR_FILE=${root}opt/halvoren/tavlin/lib/qxe-default-process-attributes.bin $out/sample
