#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds tolvanik and runs the demonstration in Octave: the
# weight graph of a photograph, split into segments, written as PNG files into build/demo. It
# installs only what the demonstration needs (tools/setup.sh demo); the build leaves out the
# tests and benchmarks whose libraries are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh demo
tools/build.sh >/dev/null
tools/fetch-photo.sh build/data
# One BLAS thread: the eigenvector step is small, and many threads only contend for it.
OPENBLAS_NUM_THREADS=${OPENBLAS_NUM_THREADS:-1} octave-cli --no-gui --no-history --norc --eval \
  "addpath ('$PWD/build/module', '$PWD/inst', '$PWD/examples'); tolvanik_demo ('$PWD/build/data/coins.png', '$PWD/build/demo')"
