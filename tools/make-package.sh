#!/usr/bin/env bash
# Makes the Octave package tarball from the sources and the generated help header:
# tools/make-package.sh BUILD_DIR writes BUILD_DIR/tolvanik-VERSION.tar.gz.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
version=$(sed -n 's/^Version: //p' "$top/package/DESCRIPTION")
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
root="$stage/tolvanik"
mkdir -p "$root/inst" "$root/src"
cp "$top/package/DESCRIPTION" "$top/package/INDEX" "$top/package/post_install.m" "$top/COPYING" "$root/"
cp "$top/inst/"*.m "$root/inst/"
cp "$top/package/Makefile" "$top/kernel/"*.cpp "$top/kernel/"*.h "$top/gateway/"*.cpp "$top/gateway/"*.h \
   "$top/platform/"*.cpp "$top/platform/"*.h \
   "$build/generated/tolvanik_help.h" "$build/generated/tolvanik_neighbours_help.h" \
   "$build/generated/tolvanik_affinity_help.h" "$root/src/"
# The segmentation library in a folder of its own, and the help of its entry where the build made it.
mkdir -p "$root/src/segmentation"
cp "$top/segmentation/"*.cpp "$top/segmentation/"*.h "$root/src/segmentation/"
[ ! -f "$build/generated/tolvanik_segment_graph_help.h" ] || cp "$build/generated/tolvanik_segment_graph_help.h" "$root/src/"
tar -C "$stage" -czf "$build/tolvanik-$version.tar.gz" tolvanik
echo "$build/tolvanik-$version.tar.gz"
