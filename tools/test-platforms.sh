#!/usr/bin/env bash
# Builds and tests tolvanik for the other platforms on this Debian machine: 32- and 64-bit
# Windows with MinGW-w64 under Wine, 64-bit ARM Linux under qemu-user, and the modules for
# 64-bit MATLAB on Linux x86-64. Installs what is missing first. For each cross target it builds
# the module (Windows) or the kernel (ARM) alone, as a user without GoogleTest would, then
# everything with the tests, and runs them; then it packs the MATLAB modules into the zip for
# MATLAB users (tools/package-matlab.sh, in build-matlab/). Then it checks
# that every target gives the same weights, bit for bit, as Linux x86-64 on a fixed workload,
# and prints the kernel's time on each against that platform's std::exp.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

packages=(cmake make g++ libgtest-dev libeigen3-dev libspectra-dev g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine64 wine32:i386
          g++-aarch64-linux-gnu qemu-user googletest zip unzip)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "Installing: ${missing[*]}"
  # 32-bit Wine comes from the i386 architecture.
  dpkg --print-foreign-architectures | grep -qx i386 || "${sudo[@]}" dpkg --add-architecture i386
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Wine makes its prefix on its first run, which takes a while; once, before the tests run in parallel.
# The prefix is this tree's own unless the caller names one: a prefix that Wine made before its
# 32-bit part was installed (the user's ~/.wine, say) runs no 32-bit program ("could not load
# kernel32.dll"), and this one is made only after the install above.
export WINEPREFIX=${WINEPREFIX:-$PWD/build-wine}
export WINEDEBUG=-all
wine cmd.exe /c exit >/dev/null 2>&1 || true

for target in windows-i686 windows-x86_64 linux-aarch64; do
  echo "== $target"
  toolchain=cmake/toolchains/$target.cmake
  cmake -S . -B "build-$target-alone" --toolchain "$toolchain" -DTOLVANIK_TESTS=OFF -DTOLVANIK_BENCH=OFF >/dev/null
  cmake --build "build-$target-alone" -j "$jobs" >/dev/null
  cmake -S . -B "build-$target" --toolchain "$toolchain" >/dev/null
  cmake --build "build-$target" -j "$jobs" >/dev/null
  ctest --test-dir "build-$target" -j "$jobs" --output-on-failure --no-tests=error
done
echo "== linux-x86_64: the modules for 64-bit MATLAB"
cmake -S . -B build-linux-x86_64 -DTOLVANIK_MODULE=OFF -DTOLVANIK_BENCH=OFF >/dev/null
cmake --build build-linux-x86_64 -j "$jobs" --target platform_digest segment_digest tolvanik_mexa64_test \
  tolvanik_neighbours_mexa64_test tolvanik_affinity_mexa64_test tolvanik_segment_graph_mexa64_test >/dev/null
ctest --test-dir build-linux-x86_64 -j "$jobs" --no-tests=error -R '^matlab64[.]' --output-on-failure
echo "== the folder for MATLAB users"
tools/package-matlab.sh build-matlab
echo "== the same weights everywhere"
declare -A digest
digest[linux-x86_64]=$(build-linux-x86_64/tests/platform_digest --time)
digest[windows-i686]=$(wine build-windows-i686/tests/platform_digest.exe --time | tr -d '\r')
digest[windows-x86_64]=$(wine build-windows-x86_64/tests/platform_digest.exe --time | tr -d '\r')
digest[linux-aarch64]=$(qemu-aarch64 -L /usr/aarch64-linux-gnu build-linux-aarch64/tests/platform_digest)
want=$(head -n 1 <<<"${digest[linux-x86_64]}" | cut -d' ' -f2)
status=0
for target in linux-x86_64 windows-i686 windows-x86_64 linux-aarch64; do
  echo "$target: ${digest[$target]}" | sed '2s/^/    /'
  got=$(head -n 1 <<<"${digest[$target]}" | cut -d' ' -f2)
  if [ "$got" != "$want" ]; then echo "$target gives other weights than Linux x86-64"; status=1; fi
done
[ "$status" -eq 0 ] || exit 1

# The segmentation's labels of fixed pictures, the exact way's and the levels', likewise.
declare -A labels
labels[linux-x86_64]=$(build-linux-x86_64/tests/segment_digest)
labels[windows-i686]=$(wine build-windows-i686/tests/segment_digest.exe | tr -d '\r')
labels[windows-x86_64]=$(wine build-windows-x86_64/tests/segment_digest.exe | tr -d '\r')
labels[linux-aarch64]=$(qemu-aarch64 -L /usr/aarch64-linux-gnu build-linux-aarch64/tests/segment_digest)
for target in linux-x86_64 windows-i686 windows-x86_64 linux-aarch64; do
  echo "$target: ${labels[$target]}"
  if [ "${labels[$target]}" != "${labels[linux-x86_64]}" ]; then echo "$target gives other labels than Linux x86-64"; status=1; fi
done
[ "$status" -eq 0 ] || exit 1

echo "== built alone:"
ls build-windows-i686-alone/mex/tolvanik.mexw32 build-windows-x86_64-alone/mex/tolvanik.mexw64 \
   build-windows-i686-alone/mex/tolvanik_neighbours.mexw32 build-windows-x86_64-alone/mex/tolvanik_neighbours.mexw64 \
   build-linux-aarch64-alone/libtolvanik_kernel.a
