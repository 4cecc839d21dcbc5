#!/usr/bin/env bash
# Installs the Debian packages that building and testing tolvanik need, when any is missing:
# tools/setup.sh demo those that the demonstration needs, tools/setup.sh (or test) those of the
# whole test suite too. Names that differ between releases are chosen by what the release's
# package lists have, so that Debian 12, 13 and unstable all work.
set -euo pipefail
set_name=${1:-test}

# The demonstration: the build, Octave with the headers that compile its modules (octave-dev from
# Debian 13 on, liboctave-dev up to Debian 12, which has both), and gnuplot and a font to draw its
# pictures off screen.
demo=(cmake make g++ octave "octave-dev|liboctave-dev" gnuplot-nox fonts-freefont-otf)
# The tests too: clang with its runtime (sanitizers and fuzzers; the runtime's name carries clang's
# major version), GoogleTest and Google Benchmark; Eigen and Spectra (header-only) for the
# segmentation library and its tests; the batch example spreads its images over
# processes with the parallel package, and its test over servers on network namespaces made with
# iproute2; debootstrap makes the roots with newer Octave versions for
# tools/test-octave-versions.sh; the Python module is built and tested with Debian's Python,
# pybind11, NumPy, SciPy and pytest alone (its segmentation with Eigen and Spectra too); its
# benchmark with scikit-learn's img_to_graph, and its batch example (examples/batch.py) with Dask,
# imageio, threadpoolctl and matplotlib.
test=(clang clang-runtime libgtest-dev libbenchmark-dev libeigen3-dev libspectra-dev octave-parallel iproute2 debootstrap python3-dev
      python3-venv python3-pip python3-setuptools python3-wheel pybind11-dev python3-numpy python3-scipy
      python3-pytest python3-distributed python3-dask python3-imageio python3-threadpoolctl python3-matplotlib
      python3-sklearn)
case $set_name in
  demo) wanted=("${demo[@]}") ;;
  test) wanted=("${demo[@]}" "${test[@]}") ;;
  *) echo "usage: tools/setup.sh [demo|test]" >&2; exit 2 ;;
esac

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
candidate() { apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: //p' | grep -v '^(none)$' || true; }

# clang's runtime for the clang that is installed, or else for the one the release would install;
# nothing where there is neither.
clang_runtime() {
  local version
  version=$(dpkg-query -W -f='${Version}' clang 2>/dev/null) && installed clang || version=$(candidate clang)
  # "1:14.0-55.7~deb12u1": the epoch, then the major version.
  version=${version#*:}
  if [ -n "$version" ]; then echo "libclang-rt-${version%%.*}-dev"; fi
}

# The alternatives of an entry ("a|b"), the runtime's once clang's version is known.
alternatives() {
  if [ "$1" = clang-runtime ]; then clang_runtime; else tr '|' '\n' <<<"$1"; fi
}

# An entry is there when any of its alternatives is installed.
missing=()
for entry in "${wanted[@]}"; do
  there=false
  for p in $(alternatives "$entry"); do
    installed "$p" && there=true && break
  done
  $there || missing+=("$entry")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
"${sudo[@]}" apt-get update -qq
# Each missing entry as the first of its names that the release has; a name without
# alternatives as it is.
install=()
for entry in "${missing[@]}"; do
  chosen=""
  names=($(alternatives "$entry"))
  if [ ${#names[@]} -eq 0 ]; then
    echo "tools/setup.sh: cannot name clang's runtime (libclang-rt-VERSION-dev): clang is not installed and this release's package lists have no clang" >&2
    exit 1
  fi
  if [ ${#names[@]} -eq 1 ] && [ "$entry" != clang-runtime ]; then
    chosen=$entry
  fi
  for p in "${names[@]}"; do
    [ -z "$chosen" ] && [ -n "$(candidate "$p")" ] && chosen=$p && break
  done
  if [ -z "$chosen" ]; then
    echo "tools/setup.sh: this release's package lists have none of: $(alternatives "$entry" | tr '\n' ' ')" >&2
    exit 1
  fi
  install+=("$chosen")
done
echo "Installing: ${install[*]}"
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${install[@]}" >/dev/null
