#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# MAME's emulated Z1013 (genuine 2.02 monitor, MAME's own cassette path) as a second, independent
# machine: every program is encoded by `velmora encode` in both timings and loaded by the monitor's
# `L` command at 1, 2 and 4 MHz, and the monitor's own saves of it (`S`, plain and with the header
# block in memory) are decoded by `velmora decode`. Prints one table, rows by test, columns by clock.
#
#   bench/mame.sh [--mame DIR] [--collection GIT_DIR|DIR] [--reference DIR] [--velmora BINARY]
#                 [-j N] [--clocks "1 2 4"] [--log FILE]
#
# --mame        the driver scripts (setup.sh, mameload.sh, mamesave.sh); default ../shared/mame
#               beside the repository
# --collection  a git snapshot of the public hcddr/z1013 collection (its .z80 programs, each
#               distinct file once; its ROM images are laid out by setup.sh when they are missing)
#               or a folder of .z80 files
# --reference   a folder of .z80 programs; default ../shared/reference beside the repository
# Runs where MAME and the ROM images are (${ROMS:-${TMPDIR:-/tmp}/velmora-mame/roms}), not in CI.
# Exit code: 0 every run passed, 1 some failed, 2 usage or set-up error.
set -uo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = --one ]; then
  # one run, called in parallel by the loop below: KIND CLOCK TIMING PROG OUTFILE
  kind=$2 clock=$3 timing=$4 prog=$5 out=$6
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/velmora-mamebench.XXXXXX") || exit 2
  trap 'rm -rf "$tmp"' EXIT
  case $kind in
    load)
      if "$VELMORA" encode "$prog" -o "$tmp/tape.wav" --clock "$clock" --timing "$timing" \
          >"$tmp/encode.log" 2>&1; then
        line=$("$MAMEDIR/mameload.sh" "$tmp/tape.wav" "$prog" --clock "$clock" 2>&1 | head -n 1)
      else
        line="FAIL encode: $(tail -n 1 "$tmp/encode.log")"
      fi ;;
    save) line=$("$MAMEDIR/mamesave.sh" "$prog" --clock "$clock" 2>&1 | head -n 1) ;;
    savewhole) line=$("$MAMEDIR/mamesave.sh" "$prog" --clock "$clock" --whole 2>&1 | head -n 1) ;;
  esac
  case $line in PASS*) verdict=PASS ;; *) verdict=FAIL ;; esac
  # one line per run; short enough for one write, so parallel runs do not interleave
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$verdict" "$kind" "$clock" "$timing" "$(basename "$prog")" "$line" >>"$out"
  exit 0
fi

mamedir="$repo/../shared/mame"
refdir="$repo/../shared/reference"
collection=""
velmora="$repo/build/app/velmora"
jobs=6
clocks="1 2 4"
log=""
while [ $# -gt 0 ]; do
  case $1 in
    --mame) mamedir=${2:?}; shift 2 ;;
    --collection) collection=${2:?}; shift 2 ;;
    --reference) refdir=${2:?}; shift 2 ;;
    --velmora) velmora=${2:?}; shift 2 ;;
    -j) jobs=${2:?}; shift 2 ;;
    --clocks) clocks=${2:?}; shift 2 ;;
    --log) log=${2:?}; shift 2 ;;
    *) echo "usage: bench/mame.sh [--mame DIR] [--collection GIT_DIR|DIR] [--reference DIR] [--velmora BINARY] [-j N] [--clocks \"1 2 4\"] [--log FILE]" >&2
       exit 2 ;;
  esac
done
for f in setup.sh mameload.sh mamesave.sh; do
  [ -f "$mamedir/$f" ] || { echo "no $f in $mamedir (give --mame DIR)" >&2; exit 2; }
done
[ -x "$velmora" ] || { echo "no velmora binary at $velmora (build it, or give --velmora)" >&2; exit 2; }
for c in $clocks; do
  case $c in 1|2|4) ;; *) echo "--clocks takes 1, 2 and 4" >&2; exit 2 ;; esac
done
roms=${ROMS:-${TMPDIR:-/tmp}/velmora-mame/roms}
if [ ! -f "$roms/z1013/mon_202.bin" ] || [ ! -x /usr/games/mame ]; then
  [ -n "$collection" ] && [ -d "$collection" ] && git -C "$collection" rev-parse --git-dir >/dev/null 2>&1 ||
    { echo "MAME or its ROM images are missing: give --collection GIT_DIR (a snapshot of hcddr/z1013)" >&2; exit 2; }
  ROMS=$roms sh "$mamedir/setup.sh" "$collection" || exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-mamebench.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
# the binary under test is held still for the whole run, whatever is rebuilt meanwhile
cp "$velmora" "$work/velmora" || exit 2
velmora=$work/velmora
. "$repo/bench/machine_programs.sh"
machine_programs "$work" "$refdir" "$collection" || exit 2

results=$work/results.tsv
: >"$results"
{
  for set in reference collection; do
    for p in "$work/$set"/*.z80; do
      [ -f "$p" ] || continue
      for c in $clocks; do
        echo "load $c classic $p"
        echo "load $c machine $p"
        # a program without data bytes leaves the plain save nothing to save
        [ "$(stat -c %s "$p")" -gt 32 ] && echo "save $c - $p"
        echo "savewhole $c - $p"
      done
    done
  done
} >"$work/jobs"
total=$(wc -l <"$work/jobs")
echo "$total runs, $jobs at once" >&2
t0=$(date +%s)
export VELMORA=$velmora MAMEDIR=$mamedir ROMS=$roms
while read -r kind clock timing prog; do
  printf '%s\0%s\0%s\0%s\0%s\0' "$kind" "$clock" "$timing" "$prog" "$results"
done <"$work/jobs" | xargs -0 -n 5 -P "$jobs" bash "$0" --one
t1=$(date +%s)

# which set a run's program came from, by its file
declare -A setof
for set in reference collection; do
  for p in "$work/$set"/*.z80; do [ -f "$p" ] && setof[$(basename "$p")]=$set; done
done
count() {  # SET KIND TIMING CLOCK -> "passed/runs"
  awk -F'\t' -v k="$2" -v t="$3" -v c="$4" -v s="$1" -v list="$(for b in "${!setof[@]}"; do [ "${setof[$b]}" = "$1" ] && echo "$b"; done)" '
    BEGIN { n = split(list, a, "\n"); for (i = 1; i <= n; i++) inset[a[i]] = 1 }
    $2 == k && $3 == c && $4 == t && ($5 in inset) { runs++; if ($1 == "PASS") ok++ }
    END { printf "%d/%d", ok, runs }' "$results"
}
printf '| programs | test |'; for c in $clocks; do printf ' %s MHz |' "$c"; done; echo
printf '|---|---|'; for c in $clocks; do printf -- '---|'; done; echo
for set in reference collection; do
  np=$(ls "$work/$set" | grep -c '\.z80$')
  [ "$np" -gt 0 ] || continue
  for row in "load classic:load from encode --timing classic" "load machine:load from encode --timing machine" \
             "save -:plain save (S), decode --no-header" "savewhole -:save with header block, decode"; do
    kt=${row%%:*}; what=${row#*:}
    printf '| %s (%d) | %s |' "$set" "$np" "$what"
    for c in $clocks; do printf ' %s |' "$(count "$set" "${kt% *}" "${kt#* }" "$c")"; done
    echo
  done
done
passed=$(grep -c '^PASS' "$results")
echo
echo "$passed of $total runs passed in $((t1 - t0)) s ($jobs at once)"
[ ${#padded[@]} -gt 0 ] && echo "filled up with zeros as on tape: ${padded[*]}"
[ -n "$log" ] && sort -t$'\t' -k5,5 -k2,2 -k3,3n -k4,4 "$results" >"$log"
if [ "$passed" -ne "$total" ]; then
  echo "failed:"
  grep -v '^PASS' "$results" | cut -f2- | sort
  exit 1
fi
exit 0
