#!/usr/bin/env bash
# Decodes every recording of a corpus folder (CASE.wav with CASE.z80, or
# CASE.1.z80 ... for a tape with several programs, and manifest.tsv) and
# tells per level and variant how many came out exact and how many were
# reported "File OK!!!" while wrong.
#
#   bench/corpus.sh CORPUS_DIR [VELMORA_BINARY]
#
# A tape with several programs counts as exact when its first program is
# (one Wave->Z1013 decodes the program whose header comes first).
set -u
corpus=${1:?usage: corpus.sh CORPUS_DIR [VELMORA_BINARY]}
velmora=${2:-$(dirname "$0")/../build/app/velmora}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf 'case\tclock\tlevel\tvariant\texit\texact\tfalse_ok\n'
tail -n +2 "$corpus/manifest.tsv" | while IFS=$'\t' read -r name clock level seed variant programs bytes; do
  expected="$corpus/$name.z80"
  [ -f "$expected" ] || expected="$corpus/$name.1.z80"
  out="$work/$name.z80"
  "$velmora" decode "$corpus/$name.wav" -o "$out" --clock "$clock" >/dev/null 2>"$work/$name.log"
  rc=$?
  exact=0
  cmp -s "$out" "$expected" && exact=1
  false_ok=0
  [ "$rc" -eq 0 ] && [ "$exact" -eq 0 ] && false_ok=1
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$clock" "$level" "$variant" "$rc" "$exact" "$false_ok"
done > "$work/results.tsv"
cat "$work/results.tsv"

echo
printf 'group\tcases\texact\tfile_ok\tfalse_ok\n'
awk -F'\t' '
  { g = ($4 == "-") ? sprintf("level %s, %s MHz", $3, $2) : sprintf("variant %s, level %s, %s MHz", $4, $3, $2)
    if (!(g in n)) order[++k] = g
    n[g]++; ex[g] += $6; ok[g] += ($5 == 0); fo[g] += $7
    N++; EX += $6; OK += ($5 == 0); FO += $7 }
  END { for (i = 1; i <= k; i++) { g = order[i]; printf "%s\t%d\t%d\t%d\t%d\n", g, n[g], ex[g], ok[g], fo[g] }
        printf "all\t%d\t%d\t%d\t%d\n", N, EX, OK, FO }' "$work/results.tsv"
