#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a source file does not say near its top under which licence it is released.
#   bash scripts/check-licence.sh [ROOT]     (ROOT: the source tree, default this repository)
# Source files: *.cpp, *.h, *.sh and CMakeLists.txt under src, app, tests, bench and fuzz.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
[ -d "$root" ] || { echo "check-licence: no folder $root" >&2; exit 2; }
tag='SPDX-License-Identifier: GPL-3.0-or-later'
lines=5  # room for a shebang, an editor line or an include guard before it
missing=0
checked=0
while IFS= read -r -d '' file; do
  checked=$((checked + 1))
  if ! head -n "$lines" "$file" | grep -qF "$tag"; then
    echo "${file#"$root"/}: no '$tag' in its first $lines lines"
    missing=$((missing + 1))
  fi
done < <(for dir in src app tests bench fuzz; do
           [ -d "$root/$dir" ] && find "$root/$dir" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.sh' \
             -o -name CMakeLists.txt \) -print0
         done | sort -z)
if [ "$missing" -gt 0 ]; then
  echo "check-licence: $missing of $checked source files lack the licence line" >&2
  exit 1
fi
echo "check-licence: all $checked source files carry the licence line"
