#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The genuine Z1013 monitors (2.02 and A.2) on an emulated Z80 load every program from
# `velmora encode` in both timings at 1, 2 and 4 MHz, each at several start phases (the silence
# before the first sample, spread over one sample period). Prints one table, rows by monitor and
# timing, columns by clock.
#
#   bench/romcheck.sh [--romcheck DIR] [--collection GIT_DIR|DIR] [--reference DIR]
#                     [--velmora BINARY] [-j N] [--clocks "1 2 4"] [--phases N] [--log FILE]
#
# --romcheck    the emulator's scripts (run.sh, z1013load.c); default ../shared/romcheck beside
#               the repository. It needs libz80ex-dev and gcc.
# --collection  a git snapshot of the public hcddr/z1013 collection (its .z80 programs; the monitor
#               ROM images are taken from it when they are missing) or a folder of .z80 files
# --reference   a folder of .z80 programs; default ../shared/reference beside the repository
# A program that would lie outside 0100-EBFF is moved to 1000 (its header says so), since the
# monitor loads where the header's addresses say. Runs where the ROM images are, not in CI.
# Exit code: 0 every run loaded, 1 some did not, 2 usage or set-up error.
set -uo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
roms=${TMPDIR:-/tmp}/velmora-rom
monitors="202 a2"

if [ "${1:-}" = --one ]; then
  # one program at one clock in one timing, every monitor and phase: CLOCK TIMING PROG OUTFILE
  clock=$2 timing=$3 prog=$4 out=$5
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/velmora-romcheck.XXXXXX") || exit 2
  trap 'rm -rf "$tmp"' EXIT
  lines=""
  if "$VELMORA" encode "$prog" -o "$tmp/tape.wav" --clock "$clock" --timing "$timing" >"$tmp/encode.log" 2>&1; then
    for mon in $monitors; do
      for ((k = 0; k < PHASES; k++)); do
        # T-states of one sample period at this clock, split into PHASES steps
        o=$((clock * 1000000 * k / 44100 / PHASES))
        line=$(MON=$mon QUIET=1 sh "$ROMCHECK/run.sh" "$tmp/tape.wav" "$clock" "$prog" -o "$o" 2>&1 | tail -n 1)
        case $line in "LOADED OK"*) v=PASS ;; *) v=FAIL ;; esac
        lines+=$(printf '%s\t%s\t%s\t%s\t%s\t%s\t%s' "$v" "$mon" "$clock" "$timing" "$o" "$(basename "$prog")" "$line")$'\n'
      done
    done
  else
    # no tape: every load of it fails
    for mon in $monitors; do
      for ((k = 0; k < PHASES; k++)); do
        lines+=$(printf 'FAIL\t%s\t%s\t%s\t-\t%s\tencode: %s' "$mon" "$clock" "$timing" "$(basename "$prog")" \
          "$(tail -n 1 "$tmp/encode.log")")$'\n'
      done
    done
  fi
  # the whole job's lines in one write, so parallel jobs do not interleave
  printf '%s' "$lines" >>"$out"
  exit 0
fi

romcheck="$repo/../shared/romcheck"
refdir="$repo/../shared/reference"
collection=""
velmora="$repo/build/app/velmora"
jobs=8
clocks="1 2 4"
phases=4
log=""
while [ $# -gt 0 ]; do
  case $1 in
    --romcheck) romcheck=${2:?}; shift 2 ;;
    --collection) collection=${2:?}; shift 2 ;;
    --reference) refdir=${2:?}; shift 2 ;;
    --velmora) velmora=${2:?}; shift 2 ;;
    -j) jobs=${2:?}; shift 2 ;;
    --clocks) clocks=${2:?}; shift 2 ;;
    --phases) phases=${2:?}; shift 2 ;;
    --log) log=${2:?}; shift 2 ;;
    *) echo "usage: bench/romcheck.sh [--romcheck DIR] [--collection GIT_DIR|DIR] [--reference DIR] [--velmora BINARY] [-j N] [--clocks \"1 2 4\"] [--phases N] [--log FILE]" >&2
       exit 2 ;;
  esac
done
[ -f "$romcheck/run.sh" ] && [ -f "$romcheck/z1013load.c" ] ||
  { echo "no run.sh and z1013load.c in $romcheck (give --romcheck DIR)" >&2; exit 2; }
[ -x "$velmora" ] || { echo "no velmora binary at $velmora (build it, or give --velmora)" >&2; exit 2; }
[ -f /usr/include/z80ex/z80ex.h ] && command -v gcc >/dev/null ||
  { echo "the emulator needs libz80ex-dev and gcc (apt-get install -y libz80ex-dev gcc)" >&2; exit 2; }
case $phases in '' | *[!0-9]* | 0) echo "--phases takes a whole number from 1" >&2; exit 2 ;; esac
for c in $clocks; do
  case $c in 1|2|4) ;; *) echo "--clocks takes 1, 2 and 4" >&2; exit 2 ;; esac
done
mkdir -p "$roms"
for mon in $monitors; do
  rom=$roms/mon_$mon.bin
  [ -s "$rom" ] && continue
  name="z1013 2.02 monitor.bin"; [ "$mon" = a2 ] && name="z1013 a.2 monitor.bin"
  git -C "$collection" show "HEAD:src/monitore/riesa/$name" >"$rom" 2>/dev/null ||
    { rm -f "$rom"; echo "no ROM image $rom: give --collection GIT_DIR (a snapshot of hcddr/z1013)" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-romcheck.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
# the binary under test is held still for the whole run, whatever is rebuilt meanwhile
cp "$velmora" "$work/velmora" || exit 2
velmora=$work/velmora
. "$repo/bench/machine_programs.sh"
machine_programs "$work" "$refdir" "$collection" || exit 2
moved=()
for p in "$work"/reference/*.z80 "$work"/collection/*.z80; do
  [ -f "$p" ] || continue
  python3 - "$p" <<'PY' && moved+=("$(basename "$p")")
import sys
path = sys.argv[1]
d = bytearray(open(path, 'rb').read())
load, end = d[0] | d[1] << 8, d[2] | d[3] << 8
if len(d) < 32 or (0x100 <= load and end < 0xEC00):
    sys.exit(1)
to = 0x1000
new_end = to + (end - load if end >= load else len(d) - 33)
d[0:4] = bytes([to & 255, to >> 8, new_end & 255, new_end >> 8])
open(path, 'wb').write(d)
PY
done

# the emulator is built by its first run; the parallel runs then find it
ref1=$(ls "$work"/reference/*.z80 | head -n 1)
"$velmora" encode "$ref1" -o "$work/warm.wav" >/dev/null 2>&1
QUIET=1 sh "$romcheck/run.sh" "$work/warm.wav" 2 "$ref1" >/dev/null 2>&1

results=$work/results.tsv
: >"$results"
for set in reference collection; do
  for p in "$work/$set"/*.z80; do
    [ -f "$p" ] || continue
    for c in $clocks; do
      for t in classic machine; do printf '%s\0%s\0%s\0%s\0' "$c" "$t" "$p" "$results"; done
    done
  done
done >"$work/jobs"
total=$(( $(tr -cd '\0' <"$work/jobs" | wc -c) / 4 ))
echo "$total encodings, each loaded by both monitors at $phases phases; $jobs at once" >&2
t0=$(date +%s)
export VELMORA=$velmora ROMCHECK=$romcheck PHASES=$phases
xargs -0 -n 4 -P "$jobs" bash "$0" --one <"$work/jobs"
t1=$(date +%s)

count() {  # SET MONITOR TIMING CLOCK -> "loaded/runs"
  local names
  names=$(ls "$work/$1")
  awk -F'\t' -v m="$2" -v t="$3" -v c="$4" -v list="$names" '
    BEGIN { n = split(list, a, "\n"); for (i = 1; i <= n; i++) inset[a[i]] = 1 }
    $2 == m && $3 == c && $4 == t && ($6 in inset) { runs++; if ($1 == "PASS") ok++ }
    END { printf "%d/%d", ok, runs }' "$results"
}
printf '| programs | monitor | timing |'; for c in $clocks; do printf ' %s MHz |' "$c"; done; echo
printf '|---|---|---|'; for c in $clocks; do printf -- '---|'; done; echo
for set in reference collection; do
  np=$(ls "$work/$set" | grep -c '\.z80$')
  [ "$np" -gt 0 ] || continue
  for mon in $monitors; do
    for t in classic machine; do
      printf '| %s (%d) | %s | %s |' "$set" "$np" "$mon" "$t"
      for c in $clocks; do printf ' %s |' "$(count "$set" "$mon" "$t" "$c")"; done
      echo
    done
  done
done
runs=$(wc -l <"$results")
passed=$(grep -c '^PASS' "$results")
echo
echo "$passed of $runs loads passed in $((t1 - t0)) s ($jobs at once, $phases start phases each)"
[ ${#padded[@]} -gt 0 ] && echo "filled up with zeros as on tape: ${padded[*]}"
[ ${#moved[@]} -gt 0 ] && echo "moved to 1000: ${moved[*]}"
[ -n "$log" ] && sort -t$'\t' -k6,6 -k2,2 -k3,3n -k4,4 -k5,5n "$results" >"$log"
if [ "$passed" -ne "$runs" ]; then
  echo "failed:"
  grep -v '^PASS' "$results" | cut -f2- | sort | head -n 40
  exit 1
fi
exit 0
