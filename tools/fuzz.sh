#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and both sanitizers in build-fuzz, and runs each
# for the given seconds (default 60) from a copy of its corpus; fails on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANIK_FUZZ=ON \
  -DTOLVANIK_MODULE=OFF -DTOLVANIK_TESTS=OFF -DTOLVANIK_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" >/dev/null
findings=$PWD/build-fuzz/findings
mkdir -p "$findings"
# fuzz_kernel_plain is the kernel with std::exp alone, from the kernel's corpus.
for target in kernel kernel_plain gateway neighbours affinity; do
  work=$(mktemp -d)
  cp fuzz/corpus/${target%_plain}/* "$work/"
  echo "fuzz_$target: $seconds s"
  status=0
  (cd "$work" && "$OLDPWD/build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
     -close_fd_mask=1 -artifact_prefix="$findings/$target-" . >"$work.log" 2>&1) || status=$?
  grep -E '^stat::number_of_executed_units|^==|ERROR|SUMMARY|runtime error|Test unit' "$work.log" || true
  rm -rf "$work" "$work.log"
  # libFuzzer ends with a non-zero status on a crash, a leak, a time-out or a sanitizer's finding.
  if [ "$status" -ne 0 ]; then
    echo "fuzz_$target found a fault (exit status $status); the input is in build-fuzz/findings"
    exit 1
  fi
done
