#!/usr/bin/env bash
# A plain configure and build as on a machine without GoogleTest, Google Benchmark and Eigen, all
# hidden from CMake: the configure says in one line each that their tests, benchmarks and the
# segmentation library are left out, the modules and the Octave package build, and none of the
# test or benchmark programs does.
# check_plain_build.sh SOURCE_DIR SCRATCH_BUILD_DIR CMAKE
set -euo pipefail
source=$1 build=$2 cmake=${3:-cmake}
rm -rf "$build"
trap 'rm -rf "$build"' EXIT
fail() { echo "check_plain_build: $*" >&2; exit 1; }

configured=$("$cmake" -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release \
               -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
               -DCMAKE_DISABLE_FIND_PACKAGE_Eigen3=ON 2>&1) ||
  { echo "$configured"; fail "the configure failed without GoogleTest, Google Benchmark and Eigen"; }
for note in "GoogleTest not found: the C++ tests are not built" "Google Benchmark not found: the benchmarks are not built" \
            "Eigen 3.4 or Spectra not found: the segmentation library is not built"; do
  [ "$(grep -c "^-- $note" <<<"$configured")" -eq 1 ] || { echo "$configured"; fail "no one line '$note'"; }
done

"$cmake" --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-2}" >"$build/build.log" 2>&1 ||
  { tail -40 "$build/build.log"; fail "the build failed"; }
"$cmake" --build "$build" --target octave_package >>"$build/build.log" 2>&1 ||
  { tail -40 "$build/build.log"; fail "the package did not build"; }
for function in tolvanik tolvanik_neighbours tolvanik_affinity; do
  for file in "module/$function.oct" "module/$function.mex" "module/$function.m" module/__tolvanik_call__.m; do
    [ -f "$build/$file" ] || fail "no $file"
  done
done
ls "$build"/tolvanik-*.tar.gz >/dev/null 2>&1 || fail "no package tarball"
for program in kernel_test gateway_test_int64 tolvanik_bench platform_digest; do
  [ ! -e "$build/tests/$program" ] && [ ! -e "$build/$program" ] || fail "$program was built"
done
[ ! -e "$build/libtolvanik_segmentation.a" ] || fail "the segmentation library was built without Eigen"
echo "check_plain_build: the modules and the package built without GoogleTest, Google Benchmark and Eigen"
