#!/bin/sh
# check_exports.sh MODULE SYMBOL...: fails unless the module's defined dynamic symbols are exactly
# the listed ones, the host's entry point and what the host asks of a module (Octave 10's SOVERSION).
set -e
module=$1
shift
symbols=$(nm -D --defined-only "$module" | awk '{print $3}' | sort)
wanted=$(printf '%s\n' "$@" | sort)
[ "$symbols" = "$wanted" ] || { echo "exported: $symbols; wanted: $wanted"; exit 1; }
