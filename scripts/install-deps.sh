#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian 12 packages that building and testing Velmora need.
set -euo pipefail
packages=(
  cmake make g++ clang pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev
  qt6-base-dev qt6-svg-dev libgl-dev
  portaudio19-dev libasound2-dev
  libsndfile1-dev sox
  xvfb xauth fonts-dejavu-core
  dpkg-dev file groff-base desktop-file-utils libxml2-utils
)
for extra in "$@"; do
  case $extra in
    # building the Debian package also checks it and tries it on a fresh tree
    --packaging) packages+=(lintian debootstrap) ;;
    # the whole-process timings of bench/
    --bench) packages+=(hyperfine) ;;
    *) echo "usage: install-deps.sh [--packaging] [--bench]" >&2; exit 2 ;;
  esac
done
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
