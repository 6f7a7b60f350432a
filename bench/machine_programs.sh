# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the emulated-machine benchmarks (bench/mame.sh, bench/romcheck.sh): gathers the
# programs they load into WORK/reference and WORK/collection.
#   machine_programs WORK REFERENCE_DIR [COLLECTION]     (sets `padded`, returns 2 on no programs)
# COLLECTION is a git snapshot of the public hcddr/z1013 collection (each distinct .z80 file once:
# it keeps some in two folders) or a folder of .z80 files.

# names without blanks or quotes, so that the driver scripts and xargs take them as they are
machine_safe_name() { printf '%s' "$1" | tr -c 'A-Za-z0-9._+-' '_'; }

machine_programs() {
  local work=$1 refdir=$2 collection=${3:-} f n=0 size
  mkdir -p "$work/reference" "$work/collection"
  for f in "$refdir"/*.z80; do
    [ -f "$f" ] || continue
    cp "$f" "$work/reference/$(machine_safe_name "$(basename "$f")")"; n=$((n + 1))
  done
  [ "$n" -gt 0 ] || { echo "no .z80 programs in $refdir (give --reference DIR)" >&2; return 2; }
  if [ -n "$collection" ]; then
    if git -C "$collection" rev-parse --git-dir >/dev/null 2>&1; then
      git -C "$collection" ls-tree -r HEAD | grep -i '\.z80$' | sort -u -k3,3 |
        while IFS=$'\t' read -r meta path; do
          git -C "$collection" cat-file blob "$(echo "$meta" | awk '{print $3}')" \
            >"$work/collection/$(machine_safe_name "$(basename "$path")")"
        done
    else
      find "$collection" -iname '*.z80' -type f -print0 |
        while IFS= read -r -d '' f; do cp "$f" "$work/collection/$(machine_safe_name "$(basename "$f")")"; done
    fi
  fi
  # a tape holds whole blocks, and so does what the monitor saves; a program whose header ends
  # past its data goes on tape with zeros up to its end address. The file is filled up with zeros
  # as its tape holds it, so that what a machine loads or saves can be compared whole.
  padded=()
  for f in "$work"/reference/*.z80 "$work"/collection/*.z80; do
    [ -f "$f" ] || continue
    size=$(stat -c %s "$f")
    want=$(python3 - "$f" <<'PY'
import sys
d = open(sys.argv[1], 'rb').read()
size = len(d)
# only a real header (its marker D3 D3 D3) tells where the program ends
if size >= 32 and d[13:16] == b'\xd3\xd3\xd3':
    load, end = d[0] | d[1] << 8, d[2] | d[3] << 8
    if end >= load:
        size = max(size, 32 + end - load + 1)
print((size + 31) // 32 * 32)
PY
)
    if [ "$want" -ne "$size" ]; then
      truncate -s "$want" "$f"; padded+=("$(basename "$f")")
    fi
  done
}
