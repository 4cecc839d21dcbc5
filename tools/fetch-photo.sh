#!/usr/bin/env bash
# Puts the photograph of coins from Debian's python3-skimage package into the folder given
# (default build/data), taking only the image from the package: no Python is installed.
set -euo pipefail
cd "$(dirname "$0")/.."
dest=${1:-build/data}
[ -f "$dest/coins.png" ] && exit 0
mkdir -p "$dest"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! (cd "$work" && apt-get download python3-skimage >/dev/null 2>&1); then
  # The package lists may be missing or old on a fresh machine.
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  (cd "$work" && apt-get download python3-skimage >/dev/null 2>&1)
fi
dpkg-deb --fsys-tarfile "$work"/python3-skimage_*.deb |
  tar -x -C "$work" --wildcards '*/skimage/data/coins.png'
cp "$(find "$work" -name coins.png | head -n 1)" "$dest/coins.png"
