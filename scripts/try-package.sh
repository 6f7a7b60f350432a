#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian package on a fresh, minimal Debian 12 tree (made with
# debootstrap, needs root and the Debian mirror), runs it there, removes it.
#   bash scripts/try-package.sh [build-package/velmora_*.deb]
set -euo pipefail
cd "$(dirname "$0")/.."
deb="${1:-$(ls -t build-package/velmora_*.deb | head -1)}"
[ -f "$deb" ] || { echo "no package: run scripts/package.sh first" >&2; exit 2; }
command -v debootstrap >/dev/null || bash scripts/install-deps.sh --packaging

root="$(mktemp -d /tmp/velmora-bookworm.XXXXXX)"
cleanup() {
  umount "$root/dev/pts" 2>/dev/null || true
  umount "$root/proc" 2>/dev/null || true
  # never delete through a mount that is still there (the host's /dev/pts)
  if grep -q " $root/" /proc/mounts; then
    echo "left $root in place: something is still mounted in it" >&2
  else
    rm -rf "$root"
  fi
}
trap cleanup EXIT
debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian >"$root.log" 2>&1 ||
  { tail -20 "$root.log" >&2; exit 2; }
rm -f "$root.log"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mount --bind /dev/pts "$root/dev/pts"
cp "$deb" examples/example.wav "$root/tmp/"

chroot "$root" /bin/bash -euo pipefail -c '
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # only what the package depends on: what Qt merely recommends must not be needed
  apt-get install -y -qq --no-install-recommends ./tmp/'"$(basename "$deb")"' >/dev/null
  cd /tmp
  velmora --version
  velmora decode example.wav -o example.z80 >/dev/null 2>&1
  velmora info example.z80
  QT_QPA_PLATFORM=offscreen velmora gui --screenshot window.png example.wav 2>/dev/null
  test -s window.png
  grep -q "application/x-z1013:\*.z80" /usr/share/mime/globs2
  apt-get remove -y -qq velmora >/dev/null
  if [ -e /usr/bin/velmora ] || grep -q z1013 /usr/share/mime/globs2; then
    echo "velmora was not removed" >&2
    exit 1
  fi
  echo "installed, ran and removed on a fresh Debian 12"
'
