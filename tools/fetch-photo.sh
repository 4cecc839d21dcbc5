#!/usr/bin/env bash
# Puts photographs from Debian's python3-skimage package into the folder given (default
# build/data): coins.png for the demonstration and the batch tests, and six more (grey and
# colour) whose crops the segmentation's tests take. Only the images: no Python is installed.
set -euo pipefail
cd "$(dirname "$0")/.."
dest=${1:-build/data}
photos=(coins astronaut camera coffee horse chelsea moon)
missing=()
for photo in "${photos[@]}"; do
  [ -f "$dest/$photo.png" ] || missing+=("$photo")
done
[ ${#missing[@]} -eq 0 ] && exit 0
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
patterns=()
for photo in "${missing[@]}"; do
  patterns+=("*/skimage/data/$photo.png")
done
dpkg-deb --fsys-tarfile "$work"/python3-skimage_*.deb | tar -x -C "$work" --wildcards "${patterns[@]}"
for photo in "${missing[@]}"; do
  cp "$(find "$work" -name "$photo.png" | head -n 1)" "$dest/$photo.png"
done
