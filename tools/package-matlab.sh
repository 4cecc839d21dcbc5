#!/usr/bin/env bash
# Makes the folder for MATLAB users, tolvanik-matlab-VERSION.zip: the functions' .mexw32, .mexw64 and .mexa64
# with their help m-files and a short README, from the builds that tools/test-platforms.sh makes.
# tools/package-matlab.sh [OUT_DIR [WIN32_DIR WIN64_DIR LINUX64_DIR]] writes OUT_DIR/tolvanik-matlab-VERSION.zip
# (OUT_DIR build-matlab by default), then unpacks it again and checks that it holds those files and no other.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-build-matlab}
win32=${2:-build-windows-i686-alone/mex} win64=${3:-build-windows-x86_64-alone/mex} linux64=${4:-build-linux-x86_64/matlab}
version=$(sed -n 's/^Version: //p' "$top/package/DESCRIPTION")
name=tolvanik-matlab-$version
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/$name" "$out"
out=$(cd "$out" && pwd)
files=()
for function in tolvanik tolvanik_neighbours tolvanik_affinity tolvanik_segment_graph; do
  cp "$win32/$function.mexw32" "$win64/$function.mexw64" "$linux64/$function.mexa64" "$top/inst/$function.m" \
     "$stage/$name/"
  files+=("$function.mexw32" "$function.mexw64" "$function.mexa64" "$function.m")
done
cat >"$stage/$name/README.txt" <<TEXT
tolvanik $version for MATLAB

Add this folder to MATLAB's path and call the functions:

    addpath ("$name")
    help tolvanik
    help tolvanik_neighbours
    help tolvanik_affinity
    help tolvanik_segment_graph

Which file serves which MATLAB:
  *.mexw64  64-bit MATLAB on Windows x64 (R2017b's interface, 64-bit array dimensions)
  *.mexa64  64-bit MATLAB on Linux x86-64 (the same interface; needs glibc 2.34 or later)
  *.mexw32  32-bit MATLAB on Windows (the last was R2015b)
tolvanik_segment_graph.mexa64 alone binds to three routines that came with glibc 2.36 (through
the C++ runtime linked into it).

These modules were built with GCC (MinGW-w64 for Windows) and tested against a stand-in host
written from MATLAB's documented MEX interface, under Wine for Windows; they have not been run
in MATLAB itself. To build them with MATLAB's own mex instead, see the README of the sources.
TEXT
files+=(README.txt)
rm -f "$out/$name.zip"
(cd "$stage" && zip -q -X -r "$name.zip" "$name")
mv "$stage/$name.zip" "$out/"

# The zip as a user unpacks it: one folder, exactly these files, the modules as built.
check=$stage/check
mkdir "$check"
(cd "$check" && unzip -q "$out/$name.zip")
want=$(printf '%s\n' "${files[@]}" | sort)
got=$(cd "$check" && find . -type f | sed 's|^\./||' | sort)
if [ "$got" != "$(sed "s|^|$name/|" <<<"$want")" ]; then
  echo "package-matlab: the zip holds other files:"; echo "$got"; exit 1
fi
for function in tolvanik tolvanik_neighbours tolvanik_affinity tolvanik_segment_graph; do
  cmp "$win32/$function.mexw32" "$check/$name/$function.mexw32"
  cmp "$win64/$function.mexw64" "$check/$name/$function.mexw64"
  cmp "$linux64/$function.mexa64" "$check/$name/$function.mexa64"
done
echo "$out/$name.zip: $(wc -l <<<"$want") files"
