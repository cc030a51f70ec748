#!/usr/bin/env bash
# Installs, with apt-get, what a fresh Debian 12 machine lacks to build and
# test the toolchain. Packages already installed are skipped, so a second run
# costs seconds.
set -euo pipefail

packages=(
  build-essential cmake binutils file
  llvm-22-dev llvm-22 clang-22 lld-22 libclang-rt-22-dev libzstd-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  strace acl
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
