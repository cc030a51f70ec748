#!/usr/bin/env bash
# Lays out a QXE installation root, the directory that qxecc's --orsa-root
# names: the device compiler, linker and archiver, the device linker script,
# the Tavlin and ORSA headers, the per-generation library directories and the
# default process-attributes blob.
#
#   makeOrsaRoot.sh <root> <qxe-fatbin program>
#
# The device libraries themselves are compiled into the library directories
# by the build, with the qxe-clang laid out here.
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: $0 <root> <qxe-fatbin program>" >&2; exit 2; }
src=$(cd "$(dirname "$0")" && pwd)
root=${1%/}
fatbin=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")

tools=$root/opt/halvoren/orsa/tools
tavlin=$root/opt/halvoren/tavlin

mkdir -p "$tools/qxe_llvm/bin" "$tools/qxe_llvm/ldscripts" \
    "$tavlin/include/libtavlin" "$root/opt/halvoren/orsa/include"
for short in sg3 mv8 mv9 mv10 sg4; do
    mkdir -p "$tavlin/lib/$short"
done

sed "s|@QXE_FATBIN@|$fatbin|" "$src/qxe-clang" >"$tools/qxe-clang.new"
chmod 755 "$tools/qxe-clang.new"
mv "$tools/qxe-clang.new" "$tools/qxe-clang"
ln -sfn "$(command -v llvm-link-22)" "$tools/qxe_llvm/bin/llvm-link"
ln -sfn "$(command -v llvm-ar-22)" "$tools/qxe-ar"
cp "$src/qxe_linker.ld" "$tools/qxe_llvm/ldscripts/qxe_linker.ld"
cp "$src"/tavlin/include/libtavlin/*.h "$tavlin/include/libtavlin/"
cp "$src"/orsa/include/*.h "$root/opt/halvoren/orsa/include/"

# 32 bytes: "QXEPA", format 1, then the stack size, heap size and thread limit
# as little-endian 64-bit words.
printf 'QXEPA\000\001\000''\000\000\001\000\000\000\000\000''\000\000\020\000\000\000\000\000''\100\000\000\000\000\000\000\000' \
    >"$tavlin/lib/qxe-default-process-attributes.bin"
