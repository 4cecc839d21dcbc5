#!/usr/bin/env bash
# Line and branch coverage of kernel and gateway that the fuzz corpora reach, from a build
# with clang's source-based coverage in build-coverage.
set -euo pipefail
cd "$(dirname "$0")/.."
flags="-fprofile-instr-generate -fcoverage-mapping"
cmake -S . -B build-coverage -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DTOLVANIK_FUZZ=ON \
  -DTOLVANIK_MODULE=OFF -DTOLVANIK_TESTS=OFF -DTOLVANIK_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build build-coverage -j "$(nproc)" >/dev/null
for target in kernel kernel_plain gateway neighbours affinity; do
  LLVM_PROFILE_FILE="build-coverage/$target.profraw" build-coverage/fuzz/fuzz_$target -runs=0 fuzz/corpus/${target%_plain} \
    >/dev/null 2>&1
done
llvm-profdata merge -o build-coverage/fuzz.profdata build-coverage/*.profraw
llvm-cov report build-coverage/fuzz/fuzz_gateway -object build-coverage/fuzz/fuzz_kernel \
  -object build-coverage/fuzz/fuzz_kernel_plain -object build-coverage/fuzz/fuzz_neighbours \
  -object build-coverage/fuzz/fuzz_affinity \
  -instr-profile=build-coverage/fuzz.profdata kernel/*.cpp kernel/*.h \
  gateway/weights_arguments.cpp gateway/weights_mex.cpp gateway/neighbours_arguments.cpp gateway/neighbours_mex.cpp \
  gateway/affinity_arguments.cpp gateway/affinity_memory.cpp gateway/affinity_image.cpp gateway/affinity_warnings.cpp \
  gateway/affinity_lists.cpp gateway/affinity_mex.cpp
