#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Whole-process timing of `velmora decode` over 16 recordings of 48000-byte
# programs (about 33 MB each at 2 MHz), with 1, 2 and 4 inputs at once.
# Usage: bench/batch_process.sh path/to/velmora [runs]
set -eu
velmora=${1:?path to the velmora binary}
runs=${2:-10}
# hyperfine times the runs: the bench set-up installs it where it is missing
command -v hyperfine >/dev/null || bash "$(dirname "$0")/../scripts/install-deps.sh" --bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work" <<'PY'
import random, struct, sys
for i in range(16):
    random.seed(i)
    data = bytes(random.randrange(256) for _ in range(48000))
    header = struct.pack('<HHH', 0x0100, 0x0100 + len(data) - 1, 0x0100) + bytes(6) + b'C' + b'\xd3' * 3 + (b'BATCH%d' % i).ljust(16)
    open('%s/p%02d.z80' % (sys.argv[1], i), 'wb').write(header + data)
PY
cd "$work"
mkdir wav out
"$velmora" encode p*.z80 -o wav/ 2>/dev/null
inputs=$(ls wav/*.wav | tr '\n' ' ')
hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/times.json" \
  "$velmora decode $inputs-o out/ --force -j 1" \
  "$velmora decode $inputs-o out/ --force -j 2" \
  "$velmora decode $inputs-o out/ --force -j 4"
python3 - "$work/times.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))['results']
for x in r:
    print('%-10s median %.1f ms' % (x['command'][-5:], 1000 * x['median']))
for x in r[1:]:
    print('%s speed-up over -j 1 (medians): %.2f' % (x['command'][-5:], r[0]['median'] / x['median']))
PY
