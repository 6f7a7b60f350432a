#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Whole-process timing of `velmora encode` on a 32 KB program (a recording
# of about 134 s at 2 MHz) next to sox writing a square wave of that length.
# Usage: bench/encode_process.sh path/to/velmora [runs]
set -eu
velmora=${1:?path to the velmora binary}
runs=${2:-30}
# hyperfine times the runs: the bench set-up installs it where it is missing
command -v hyperfine >/dev/null || bash "$(dirname "$0")/../scripts/install-deps.sh" --bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work/big32k.z80" <<'PY'
import random, struct, sys
random.seed(1)
data = bytes(random.randrange(256) for _ in range(32768))
header = struct.pack('<HHH', 0x0100, 0x0100 + len(data) - 1, 0x0100) + bytes(6) + b'C' + b'\xd3' * 3 + b'BIG32K'.ljust(16)
open(sys.argv[1], 'wb').write(header + data)
PY
cd "$work"
hyperfine -N --warmup 3 --runs "$runs" --export-json "$work/times.json" \
  "$velmora encode big32k.z80 -o out.wav" \
  "sox -n -r 44100 -c 2 -b 16 sox.wav synth 134 square 1300"
python3 - "$work/times.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))['results']
for x in r:
    print('%-60s median %.1f ms' % (x['command'][-60:], 1000 * x['median']))
print('velmora / sox (medians): %.3f' % (r[0]['median'] / r[1]['median']))
PY
