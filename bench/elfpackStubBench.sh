#!/usr/bin/env bash
# Speed of `elfpack -emit-as-stub` against `xxd -i` (the same job: a file as
# a C byte array) and against `dd` writing as many bytes as elfpack writes
# (the disk's own speed, in the block size that was fastest for dd here),
# on 1, 64 and 512 MiB containers.
#
# The three run interleaved in one run, in a rotating order, several times;
# each output is removed and the disk synced right after its run, so that no
# run pays for another's write-back. Prints per size the median wall time of
# each with its spread (min-max), the ratios of the medians with the spread
# of the per-round ratios, elfpack's peak resident memory (one extra run
# under /usr/bin/time) against the input size, and whether elfpack's array
# is byte for byte the one xxd -i gives (laid out alike).
#
# Needs: a plain build (scripts/build.sh plain), xxd (apt-get install xxd),
# GNU time at /usr/bin/time (apt-get install time), python3 for the
# container header, coreutils, about 4 GiB free in the work directory.
#
# Usage: bench/elfpackStubBench.sh [rounds] [work directory]
#   rounds: repetitions of each measurement (default 7)
#   ELFPACK=path selects another elfpack binary.
set -euo pipefail
cd "$(dirname "$0")/.."

elfpack=${ELFPACK:-$PWD/build/tools/elfpack/elfpack}
rounds=${1:-7}
work=$(mktemp -d "${2:-/tmp}/elfpack_bench_XXXXXX")
trap 'rm -rf "$work"' EXIT
for tool in "$elfpack" xxd /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done

# A container of one member of random bytes, size bytes in all.
make_container() {
  local size=$1 path=$2
  python3 - "$size" "$path" <<'EOF'
import os, struct, sys
size, path = int(sys.argv[1]), sys.argv[2]
header = b"ZVQXEFBF" + struct.pack("<IIQ", 1, 1, 0)
entry = struct.pack("<IIQQQ", 2, 3, 56, size - 56, 0)
with open(path, "wb") as out:
    out.write(header + entry)
    left = size - 56
    while left:
        n = min(left, 1 << 24)
        out.write(os.urandom(n))
        left -= n
EOF
}

# Runs a command, printing its wall time in microseconds (the shell's own
# clock: no process is started to read it).
measure() {
  local start=$EPOCHREALTIME
  "$@" > /dev/null
  local end=$EPOCHREALTIME
  echo $(( ${end/./} - ${start/./} ))
}

# The command line of each side for an input and an output size.
command_of() {
  case $1 in
    elfpack) cmd=("$elfpack" -emit-as-stub -embed-as-obj -array-prefix bench -o "$work/out.c" "$2") ;;
    xxd) cmd=(sh -c 'xxd -i < "$1" > "$2"' sh "$2" "$work/out.xxd") ;;
    dd) cmd=(dd if=/dev/zero of="$work/out.dd" bs=256K count="$3" iflag=count_bytes status=none) ;;
  esac
}

# median, min and max of the numbers on standard input
stats() { sort -g | awk '{v[NR] = $1} END {m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%s %s %s\n", m, v[1], v[NR]}'; }

echo "rounds: $rounds; load before: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores"
for mib in 1 64 512; do
  input="$work/in$mib.fatbin"
  make_container $((mib * 1048576)) "$input"
  command_of elfpack "$input"
  /usr/bin/time -f %M -o "$work/rss" "${cmd[@]}"
  peakKb=$(cat "$work/rss")
  outBytes=$(stat -c %s "$work/out.c")

  # The array lines of the stub against xxd's lines, laid out alike.
  sed -n '/_dev_obj\[\] = {$/,/^};$/p' "$work/out.c" | sed '1d;$d' > "$work/ours"
  xxd -i < "$input" | sed 's/^  /\t/; s/,$/, /' > "$work/theirs"
  if cmp -s "$work/ours" "$work/theirs"; then same=yes; else same=NO; fi
  rm -f "$work/out.c" "$work/ours" "$work/theirs"

  : > "$work/t.elfpack"; : > "$work/t.xxd"; : > "$work/t.dd"
  sync
  for ((round = 0; round < rounds; round++)); do
    # Rotate who goes first so that none always follows the same neighbour.
    order=(elfpack xxd dd)
    for ((r = 0; r < round % 3; r++)); do order=("${order[@]:1}" "${order[0]}"); done
    for who in "${order[@]}"; do
      command_of "$who" "$input" "$outBytes"
      measure "${cmd[@]}" >> "$work/t.$who"
      rm -f "$work/out.c" "$work/out.xxd" "$work/out.dd"
      sync
    done
  done
  paste "$work/t.elfpack" "$work/t.xxd" | awk '{print $2 / $1}' > "$work/r.xxd"
  paste "$work/t.elfpack" "$work/t.dd" | awk '{print $1 / $2}' > "$work/r.dd"
  read -r em emin emax < <(stats < "$work/t.elfpack")
  read -r xm xmin xmax < <(stats < "$work/t.xxd")
  read -r dm dmin dmax < <(stats < "$work/t.dd")
  read -r rxm rxmin rxmax < <(stats < "$work/r.xxd")
  read -r rdm rdmin rdmax < <(stats < "$work/r.dd")
  awk -v mib="$mib" -v out="$outBytes" -v em="$em" -v emin="$emin" -v emax="$emax" \
      -v xm="$xm" -v xmin="$xmin" -v xmax="$xmax" -v dm="$dm" -v dmin="$dmin" -v dmax="$dmax" \
      -v rxmin="$rxmin" -v rxmax="$rxmax" -v rdmin="$rdmin" -v rdmax="$rdmax" \
      -v kb="$peakKb" -v same="$same" 'BEGIN {
    s = 1e6
    printf "\n%d MiB input, %.1f MiB output\n", mib, out / 1048576
    printf "  elfpack  median %8.3f s  (%.3f-%.3f)\n", em / s, emin / s, emax / s
    printf "  xxd -i   median %8.3f s  (%.3f-%.3f)\n", xm / s, xmin / s, xmax / s
    printf "  dd       median %8.3f s  (%.3f-%.3f)\n", dm / s, dmin / s, dmax / s
    printf "  xxd / elfpack   %6.1fx  (rounds %.1f-%.1f)   goal >= 8\n", xm / em, rxmin, rxmax
    printf "  elfpack / dd    %6.2fx  (rounds %.2f-%.2f)   goal <= 2\n", em / dm, rdmin, rdmax
    printf "  elfpack peak memory %.1f MiB = input + %.1f MiB   goal <= input + 64\n", kb / 1024, kb / 1024 - mib
    printf "  array identical to xxd -i: %s\n", same
  }'
  rm -f "$input"
done
echo
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
