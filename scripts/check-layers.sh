#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Keeps the layers of src/ running one way: the window and the command line
# on top, the command flows below them, the subsystems below those, and the
# session and working state near the ground, the recording at the bottom. Fails with every include that runs
# upwards.
set -euo pipefail
cd "$(dirname "$0")/../src"

status=0

# may FOLDER include TARGET? (both are folder names under src/)
allowed() {
  local from=$1 to=$2
  [ "$from" = "$to" ] && return 0
  # the recording is the ground every other folder stands on; it stands on nothing
  [ "$from" = recording ] && return 1
  [ "$to" = recording ] && return 0
  case $to in
    gui) [ "$from" = gui ] && return 0; return 1 ;;
    commands) [ "$from" = gui ] && return 0; return 1 ;;
  esac
  case $from in
    session) [ "$to" = state ] && return 0; return 1 ;;
    state) return 1 ;;
    reader)
      case $to in session|commands|gui|state) return 1 ;; esac ;;
  esac
  return 0
}

while IFS= read -r line; do
  file=${line%%:*}
  target=$(sed -E 's/.*#include[[:space:]]*"([^"]+)".*/\1/' <<<"$line")
  from=${file%%/*}
  to=${target%%/*}
  # an include without a folder is a file beside the includer
  [ "$to" = "$target" ] && continue
  [ -d "$to" ] || continue
  if ! allowed "$from" "$to"; then
    echo "layer violation: src/$file includes $target" >&2
    status=1
  fi
done < <(grep -rHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' -- */ | sed -E 's/:[[:space:]]*#/:#/')

[ $status -eq 0 ] && echo "layers: every include in src/ runs downwards"
exit $status
