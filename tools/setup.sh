#!/usr/bin/env bash
# Installs the Debian packages that building and testing tolvanik need, when any is missing.
set -euo pipefail

# gnuplot and a font draw the demonstration's pictures off screen; the batch
# example spreads its images over processes with the parallel package; debootstrap makes the roots
# with newer Octave versions for tools/test-octave-versions.sh.
packages=(cmake make g++ clang libclang-rt-14-dev libgtest-dev libbenchmark-dev octave liboctave-dev gnuplot-nox
          fonts-freefont-otf octave-parallel debootstrap)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
