#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds tolvanik and runs the demonstration in Octave.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
tools/build.sh >/dev/null
octave-cli --no-gui --no-history --norc \
  --eval "addpath ('$PWD/build/module', '$PWD/inst', '$PWD/examples'); tolvanik_demo"
