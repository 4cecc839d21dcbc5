#!/usr/bin/env bash
# Builds and tests tolvanik for the other platforms on this Debian machine: 32- and 64-bit
# Windows with MinGW-w64 under Wine, and 64-bit ARM Linux under qemu-user. Installs what is
# missing first. For each target it builds the module (Windows) or the kernel (ARM) alone, as a
# user without GoogleTest would, then everything with the tests, and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

packages=(cmake make g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine64 wine32:i386
          g++-aarch64-linux-gnu qemu-user googletest)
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
export WINEDEBUG=-all
wine cmd.exe /c exit >/dev/null 2>&1 || true

for target in windows-i686 windows-x86_64 linux-aarch64; do
  echo "== $target"
  toolchain=cmake/toolchains/$target.cmake
  cmake -S . -B "build-$target-alone" --toolchain "$toolchain" -DTOLVANIK_TESTS=OFF -DTOLVANIK_BENCH=OFF >/dev/null
  cmake --build "build-$target-alone" -j "$jobs" >/dev/null
  cmake -S . -B "build-$target" --toolchain "$toolchain" >/dev/null
  cmake --build "build-$target" -j "$jobs" >/dev/null
  ctest --test-dir "build-$target" -j "$jobs" --output-on-failure
done
echo "== built alone:"
ls build-windows-i686-alone/mex/tolvanik.mexw32 build-windows-x86_64-alone/mex/tolvanik.mexw64 \
   build-linux-aarch64-alone/libtolvanik_kernel.a
