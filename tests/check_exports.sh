#!/bin/sh
# Fails unless the module's only defined dynamic symbol is mexFunction, the host's entry point.
set -e
symbols=$(nm -D --defined-only "$1" | awk '{print $3}')
[ "$symbols" = "mexFunction" ] || { echo "exported: $symbols"; exit 1; }
