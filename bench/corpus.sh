#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Decodes every recording of a corpus folder (CASE.wav with CASE.z80, or
# CASE.1.z80 ... for a tape with several programs, or CASE.bin for a plain
# save without header; and manifest.tsv) and tells per level and variant how
# many came out exact and how many were reported "File OK!!!" while wrong.
#
#   bench/corpus.sh CORPUS_DIR [VELMORA_BINARY] [--reader classic|tape|auto] [--scan]
#
# `decode` runs with the reader asked for (default: auto, as a user gets
# it). Its program is the first on the tape (the one whose header comes
# first), so a tape with several programs counts as exact when that one is.
# With --scan such a tape is also read with `scan`, whose programs are
# compared in tape order with CASE.1.z80, CASE.2.z80, ...: the columns
# programs, scan_exact and scan_false_ok (a program reported complete while
# wrong). A case with a CASE.bin is decoded with --no-header.
set -u
corpus=""
velmora=""
reader=auto
scan=0
while [ $# -gt 0 ]; do
  case $1 in
    --reader) reader=${2:?--reader needs classic, tape or auto}; shift 2 ;;
    --scan) scan=1; shift ;;
    *) if [ -z "$corpus" ]; then corpus=$1; else velmora=$1; fi; shift ;;
  esac
done
[ -n "$corpus" ] || { echo "usage: corpus.sh CORPUS_DIR [VELMORA_BINARY] [--reader classic|tape|auto] [--scan]" >&2; exit 2; }
velmora=${velmora:-$(dirname "$0")/../build/app/velmora}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf 'case\tclock\tlevel\tvariant\texit\texact\tfalse_ok\tprograms\tscan_exact\tscan_false_ok\n'
tail -n +2 "$corpus/manifest.tsv" | while IFS=$'\t' read -r name clock level seed variant programs bytes; do
  header_flag=()
  expected="$corpus/$name.z80"
  if [ -f "$corpus/$name.bin" ]; then
    expected="$corpus/$name.bin"
    header_flag=(--no-header)
  fi
  [ -f "$expected" ] || expected="$corpus/$name.1.z80"
  out="$work/$name.z80"
  "$velmora" decode "$corpus/$name.wav" -o "$out" --clock "$clock" --reader "$reader" "${header_flag[@]}" \
    >/dev/null 2>"$work/$name.log"
  rc=$?
  exact=0
  cmp -s "$out" "$expected" && exact=1
  false_ok=0
  [ "$rc" -eq 0 ] && [ "$exact" -eq 0 ] && false_ok=1

  found=-; scan_exact=-; scan_false_ok=-
  if [ "$scan" -eq 1 ] && [ "$programs" -gt 1 ]; then
    dir="$work/scan-$name"
    # "Program N: TITLE, complete -> PATH" for every program written
    "$velmora" scan "$corpus/$name.wav" -o "$dir" >"$work/$name.scan" 2>&1
    found=0; scan_exact=0; scan_false_ok=0
    while IFS=$'\t' read -r n state path; do
      found=$((found + 1))
      same=0
      [ -n "$path" ] && cmp -s "$path" "$corpus/$name.$n.z80" && same=1
      scan_exact=$((scan_exact + same))
      [ "$state" = complete ] && [ "$same" -eq 0 ] && scan_false_ok=$((scan_false_ok + 1))
    done < <(sed -nE 's/^Program ([0-9]+): .*, (complete|incomplete)( -> (.*))?.*$/\1\t\2\t\4/p' "$work/$name.scan")
  fi
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$clock" "$level" "$variant" "$rc" "$exact" \
    "$false_ok" "$found" "$scan_exact" "$scan_false_ok"
done > "$work/results.tsv"
cat "$work/results.tsv"

echo
echo "reader: $reader"
printf 'group\tcases\texact\tfile_ok\tfalse_ok\n'
awk -F'\t' '
  { g = ($4 == "-") ? sprintf("level %s, %s MHz", $3, $2) : sprintf("variant %s, level %s, %s MHz", $4, $3, $2)
    if (!(g in n)) order[++k] = g
    n[g]++; ex[g] += $6; ok[g] += ($5 == 0); fo[g] += $7
    N++; EX += $6; OK += ($5 == 0); FO += $7
    if ($8 != "-") { SP += $8; SX += $9; SF += $10; ST++ } }
  END { for (i = 1; i <= k; i++) { g = order[i]; printf "%s\t%d\t%d\t%d\t%d\n", g, n[g], ex[g], ok[g], fo[g] }
        printf "all\t%d\t%d\t%d\t%d\n", N, EX, OK, FO
        if (ST > 0) printf "\nscan of %d tapes with several programs: %d programs found, %d exact, %d complete but wrong\n", ST, SP, SX, SF }' \
  "$work/results.tsv"
