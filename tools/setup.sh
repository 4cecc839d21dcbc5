#!/usr/bin/env bash
# Installs the Debian packages that building and testing tolvanik need, when any is missing.
set -euo pipefail

# gnuplot and a font draw the demonstration's pictures off screen; the batch
# example spreads its images over processes with the parallel package, and its test over
# servers on network namespaces made with iproute2; debootstrap makes the roots with newer
# Octave versions for tools/test-octave-versions.sh; the Python module is built and tested
# with Debian's Python, pybind11, NumPy, SciPy and pytest alone.
packages=(cmake make g++ clang libclang-rt-14-dev libgtest-dev libbenchmark-dev octave liboctave-dev gnuplot-nox
          fonts-freefont-otf octave-parallel iproute2 debootstrap python3-dev python3-venv python3-pip
          python3-setuptools python3-wheel pybind11-dev python3-numpy python3-scipy python3-pytest)
packages+=(python3-distributed python3-dask python3-imageio python3-threadpoolctl python3-matplotlib)  # examples/batch.py on Dask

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
