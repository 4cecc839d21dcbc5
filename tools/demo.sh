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
# One BLAS thread: the eigenvector step is small, and many threads only contend for it. The
# clone's folder goes to Octave as data, so that any characters in its name (a quote) are fine.
TOLVANIK_CLONE=$PWD OPENBLAS_NUM_THREADS=${OPENBLAS_NUM_THREADS:-1} octave-cli --no-gui --no-history --norc --eval \
  "clone = getenv ('TOLVANIK_CLONE');
   addpath (fullfile (clone, 'build', 'module'), fullfile (clone, 'inst'), fullfile (clone, 'examples'));
   tolvanik_demo (fullfile (clone, 'build', 'data', 'coins.png'), fullfile (clone, 'build', 'demo'))"
