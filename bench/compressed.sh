#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Decodes the recordings of a corpus folder (see bench/corpus.sh) of the
# levels asked for from compressed copies: FLAC (sox), Ogg Vorbis at quality
# 5 (sox -C 5) and MP3 at 160 kbit/s (bench's sound_convert: sox has no MP3
# writer here), each beside the WAV itself. Per case and format: the exit
# code, whether the program is the expected one, and for FLAC whether program
# and exit code are the WAV's own. The last lines count per format.
#
#   bench/compressed.sh CORPUS_DIR [BUILD_DIR] [--levels 1-4]
set -u
corpus=""
build=""
levels="1-4"
while [ $# -gt 0 ]; do
  case $1 in
    --levels) levels=${2:?--levels needs a range such as 1-4}; shift 2 ;;
    *) if [ -z "$corpus" ]; then corpus=$1; else build=$1; fi; shift ;;
  esac
done
[ -n "$corpus" ] || { echo "usage: compressed.sh CORPUS_DIR [BUILD_DIR] [--levels 1-4]" >&2; exit 2; }
build=${build:-$(dirname "$0")/../build}
velmora=$build/app/velmora
convert=$build/bench/sound_convert
[ -x "$convert" ] || { echo "compressed.sh: no $convert (configure with -DVELMORA_BUILD_BENCH=ON)" >&2; exit 2; }
low=${levels%-*}
high=${levels#*-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

decode() {  # FILE CLOCK OUT FLAGS... -> the exit code
  local in=$1 clock=$2 out=$3
  shift 3
  "$velmora" decode "$in" -o "$out" --clock "$clock" "$@" >/dev/null 2>&1
  echo $?
}

printf 'case\tlevel\tformat\tbytes\texit\texact\tfalse_ok\tas_wav\n' | tee "$work/table"
tail -n +2 "$corpus/manifest.tsv" | while IFS=$'\t' read -r name clock level seed variant programs bytes; do
  [ "$level" -ge "$low" ] && [ "$level" -le "$high" ] || continue
  flags=()
  expected="$corpus/$name.z80"
  if [ -f "$corpus/$name.bin" ]; then
    expected="$corpus/$name.bin"
    flags=(--no-header)
  fi
  [ -f "$expected" ] || expected="$corpus/$name.1.z80"
  wav="$corpus/$name.wav"
  sox "$wav" "$work/$name.flac" 2>/dev/null
  sox "$wav" -C 5 "$work/$name.ogg" 2>/dev/null
  "$convert" "$wav" "$work/$name.mp3" --kbps 160 2>/dev/null
  wav_rc=$(decode "$wav" "$clock" "$work/$name.wav.z80" "${flags[@]}")
  for format in wav flac ogg mp3; do
    in=$wav
    [ "$format" = wav ] || in="$work/$name.$format"
    out="$work/$name.$format.z80"
    if [ "$format" = wav ]; then rc=$wav_rc; else rc=$(decode "$in" "$clock" "$out" "${flags[@]}"); fi
    exact=0
    cmp -s "$out" "$expected" && exact=1
    false_ok=0
    [ "$rc" -eq 0 ] && [ "$exact" -eq 0 ] && false_ok=1
    as_wav=0
    [ "$rc" -eq "$wav_rc" ] && cmp -s "$out" "$work/$name.wav.z80" && as_wav=1
    [ -f "$out" ] || { [ -f "$work/$name.wav.z80" ] || [ "$rc" -ne "$wav_rc" ] || as_wav=1; }
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$level" "$format" "$(stat -c %s "$in")" "$rc" "$exact" \
      "$false_ok" "$as_wav" | tee -a "$work/table"
  done
done
echo
awk -F'\t' 'NR > 1 { n[$3]++; e[$3] += $6; f[$3] += $7; w[$3] += $8; b[$3] += $4 }
  END { for (k in n) printf "%s: %d cases, %d exact, %d false OK, %d as the WAV gives, %.0f KiB on average\n",
        k, n[k], e[k], f[k], w[k], b[k] / n[k] / 1024 }' "$work/table" | sort
