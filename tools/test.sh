#!/usr/bin/env bash
# Sets up a fresh Debian machine and runs the whole test suite: the release build with both
# modules and their Octave tests, the Python module against them, the C++ tests again under
# AddressSanitizer and UBSan, the tests of calls from many threads under ThreadSanitizer, the
# builds and tests for Windows and ARM, the Octave tests with Octave 9 and 11, and a minute of each fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
jobs=$(nproc)
# A cap of the caller's own on the modules' memory would refuse some tests' calls.
unset TOLVANIK_MEMORY_LIMIT

tools/build.sh
tools/fetch-photo.sh build/data
ctest --test-dir build -j "$jobs" --output-on-failure --no-tests=error

# The Python module, installed from this tree into a virtual environment over Debian's Python,
# NumPy and SciPy (no package index), and its tests against the Octave module just built. A run
# that finds no tests ends with pytest's status 5, which fails here like any other. Debian's own
# interpreter unless TOLVANIK_PYTHON names another: a python3 first on the path may be a build of
# its own (pyenv, conda) that sees none of Debian's packages. -rs prints why a test was skipped (the
# Dask batch on network namespaces needs root).
rm -rf build/python build/python-venv
"${TOLVANIK_PYTHON:-/usr/bin/python3}" -m venv --system-site-packages build/python-venv
build/python-venv/bin/python -m pip install --quiet --no-build-isolation --no-index --no-deps .
TOLVANIK_REQUIRE_OCTAVE=1 build/python-venv/bin/python -m pytest -q -rs -p no:cacheprovider tests/python

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DTOLVANIK_SANITIZE=ON -DTOLVANIK_MODULE=OFF >/dev/null
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize -j "$jobs" --output-on-failure --no-tests=error

# Calls from many threads at once, under ThreadSanitizer.
cmake -S . -B build-tsan -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANIK_THREAD_SANITIZE=ON \
  -DTOLVANIK_MODULE=OFF -DTOLVANIK_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$jobs" --target threads_test
ctest --test-dir build-tsan -j "$jobs" --no-tests=error -R Thread --output-on-failure

# The other platforms: Windows under Wine, ARM under qemu.
tools/test-platforms.sh

# The Octave tests with Octave 9 (Debian 13) and 11 (unstable), each in a root kept between runs.
tools/test-octave-versions.sh

# The fuzzers, a minute each from their corpus, as a regression.
tools/fuzz.sh "${FUZZ_SECONDS:-60}"
