#!/usr/bin/env bash
# The fuzz build's configure with clang: -DTOLVANIK_FUZZ=ON alone gives the fuzz targets and the C++
# tests, and no module (whose sanitized kernel a host could not load, and whose link fails); with
# -DTOLVANIK_MODULE=ON as well, the configure refuses with its message. Configures only, in scratch
# folders: a few seconds. Skipped (77) where clang++ is missing.
# check_fuzz_configure.sh SOURCE_DIR SCRATCH_DIR CMAKE
set -euo pipefail
source=$1 scratch=$2 cmake=${3:-cmake}
command -v clang++ >/dev/null || { echo "check_fuzz_configure: no clang++, skipped"; exit 77; }
rm -rf "$scratch"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "check_fuzz_configure: $*" >&2; exit 1; }

configured=$("$cmake" -S "$source" -B "$scratch/alone" -DCMAKE_CXX_COMPILER=clang++ -DTOLVANIK_FUZZ=ON 2>&1) ||
  { echo "$configured"; fail "-DTOLVANIK_FUZZ=ON alone did not configure"; }
targets=$("$cmake" --build "$scratch/alone" --target help | sed -n 's/^\.\.\. //p')
for target in fuzz_kernel fuzz_gateway fuzz_neighbours fuzz_affinity; do
  grep -qx "$target" <<<"$targets" || fail "-DTOLVANIK_FUZZ=ON alone has no $target"
done
modules=$(grep -E '_(mex|oct|module|own_header|mexa64)$|^octave_package$' <<<"$targets" || true)
[ -z "$modules" ] || fail "-DTOLVANIK_FUZZ=ON alone builds modules: $(tr '\n' ' ' <<<"$modules")"

refused=$("$cmake" -S "$source" -B "$scratch/with-module" -DCMAKE_CXX_COMPILER=clang++ -DTOLVANIK_FUZZ=ON \
            -DTOLVANIK_MODULE=ON 2>&1) && fail "-DTOLVANIK_FUZZ=ON -DTOLVANIK_MODULE=ON configured"
grep -q "The fuzz build has no modules" <<<"$refused" || { echo "$refused"; fail "no message for the modules"; }
grep -q -- "-DTOLVANIK_MODULE=OFF" <<<"$refused" || { echo "$refused"; fail "the message does not name -DTOLVANIK_MODULE=OFF"; }
