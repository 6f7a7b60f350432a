#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Peak memory (max RSS, /usr/bin/time -v) and wall time of `velmora info`,
# `velmora decode` and `velmora plot --all` on two long recordings made from
# the bundled example tape: 16-bit stereo and 8-bit mono, each about SIZE
# bytes of samples (the tape signal repeated). Next to each peak stands its
# ratio to the file's size. Then, with hyperfine (medians of one run), the
# classic decode and `plot --all` against `sox FILE -n stat` on the same
# recordings (a decode that is not OK exits 1; its time counts all the same).
# Usage: bench/big_recording_memory.sh path/to/velmora [SIZE] [WORKDIR]
set -eu
velmora=${1:?path to the velmora binary}
size=${2:-1000000000}
work=${3:-$(mktemp -d)}
here=$(dirname "$0")
mkdir -p "$work"
python3 - "$here/../examples/example.wav" "$work" "$size" <<'PY'
import array, struct, sys
src, work, total = sys.argv[1], sys.argv[2], int(sys.argv[3])
raw = open(src, 'rb').read()
at = raw.find(b'data')
n = struct.unpack('<I', raw[at + 4:at + 8])[0]
s16 = raw[at + 8:at + 8 + n // 4 * 4]
left = array.array('h')
left.frombytes(s16)
u8 = bytes(((v >> 8) + 128) & 255 for v in left[0::2])
for name, data, channels, bits in (('s16_stereo', s16, 2, 16), ('u8_mono', u8, 1, 8)):
    reps = max(1, total // len(data))
    length = reps * len(data)
    align = channels * bits // 8
    with open('%s/%s.wav' % (work, name), 'wb') as f:
        f.write(b'RIFF' + struct.pack('<I', (36 + length) & 0xFFFFFFFF) + b'WAVE')
        f.write(b'fmt ' + struct.pack('<IHHIIHH', 16, 1, channels, 44100, 44100 * align, align, bits))
        f.write(b'data' + struct.pack('<I', length))
        for _ in range(reps):
            f.write(data)
PY
printf 'recording\tcommand\tfile_MB\tmax_rss_MB\tratio_to_file\twall\n'
for name in s16_stereo u8_mono; do
  wav="$work/$name.wav"
  bytes=$(stat -c %s "$wav")
  for cmd in info decode classic plot; do
    case $cmd in
      info) set -- info "$wav" ;;
      decode) set -- decode "$wav" -o "$work/$name.z80" ;;
      classic) set -- decode --reader classic "$wav" -o "$work/$name.classic.z80" ;;
      plot) set -- plot --all "$wav" -o "$work/$name.png" ;;
    esac
    /usr/bin/time -v "$velmora" "$@" >/dev/null 2>"$work/$name.$cmd.time" || true
    rss=$(awk -F': ' '/Maximum resident/ {print $2}' "$work/$name.$cmd.time")
    wall=$(awk -F': ' '/Elapsed/ {print $2}' "$work/$name.$cmd.time")
    awk -v n="$name" -v c="$cmd" -v s="$bytes" -v r="$rss" -v w="$wall" \
      'BEGIN { printf "%s\t%s\t%.0f\t%.0f\t%.3f\t%s\n", n, c, s / 1e6, r * 1024 / 1e6, r * 1024 / s, w }'
  done
done
if command -v hyperfine >/dev/null && command -v sox >/dev/null; then
  for name in s16_stereo u8_mono; do
    wav="$work/$name.wav"
    hyperfine -N -i -w 1 -r 5 --export-json "$work/$name.hyperfine.json" \
      "sox $wav -n stat" \
      "$velmora decode --reader classic $wav -o $work/$name.h.z80" \
      "$velmora plot --all $wav -o $work/$name.h.png" >/dev/null 2>&1
    python3 - "$work/$name.hyperfine.json" "$name" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))['results']
sox = r[0]['median']
for x, what in ((r[1], 'classic decode'), (r[2], 'plot --all')):
    print('%s\t%s\t%.3f s median\t%.3f x sox stat (%.3f s)' % (sys.argv[2], what, x['median'], x['median'] / sox, sox))
PY
  done
fi
