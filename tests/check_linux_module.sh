#!/usr/bin/env bash
# Checks a module for 64-bit MATLAB on Linux: check_linux_module.sh MODULE STANDIN. Its dynamic
# symbols are mexFunction and mexfilerequiredapiversion alone; it needs only the C library (with
# its loader) and the host's libmx.so and libmex.so; each symbol it leaves to them is one that the stand-in's
# libraries in STANDIN define, and every other is the C library's (versioned GLIBC_*). It binds
# to the index-width routines of matlab64_names.txt by their versioned names alone, which the
# stand-in defines, and whose plain names it does not.
set -euo pipefail
module=$1 standin=$2
status=0
exports=$(nm -D --defined-only "$module" | awk '{print $3}' | sort | tr '\n' ' ' | sed 's/ $//')
if [ "$exports" != "mexFunction mexfilerequiredapiversion" ]; then echo "exports '$exports'"; status=1; fi
needed=$(objdump -p "$module" | awk '$1 == "NEEDED" {print $2}' | sort | tr '\n' ' ' | sed 's/ $//')
for lib in $needed; do
  case "$lib" in
    # The dynamic loader is in every process: a module whose linked-in C++ runtime throws
    # (tolvanik_segment_graph's) takes its thread-local and unwinding routines from it.
    libc.so.6|libm.so.6|libmx.so|libmex.so|ld-linux-x86-64.so.2) ;;
    *) echo "needs $lib"; status=1 ;;
  esac
done
declare -A provided=() bound=()
for lib in libmx libmex; do
  while read -r name; do provided[$name]=$lib; done < <(nm -D --defined-only "$standin/$lib.so" | awk '{print $3}')
done
host=0
while read -r kind name; do
  case "$name" in
    *@GLIBC_*) continue ;;
  esac
  if [ "$kind" = w ]; then continue; fi
  if [ -n "${provided[$name]:-}" ]; then
    bound[$name]=1
    host=$((host + 1))
  else
    echo "needs $name, which neither the C library nor the stand-in gives"; status=1
  fi
done < <(nm -D --undefined-only "$module" | awk '{print $(NF-1), $NF}')
# A change of nm's format must not let the check pass on nothing read.
if [ "$host" -eq 0 ]; then echo "no routine of the host's read"; status=1; fi
versioned=0
while read -r plain; do
  if [ -n "${bound[$plain]:-}" ]; then echo "binds to $plain"; status=1; fi
  if [ -n "${bound[${plain}_730]:-}" ]; then versioned=$((versioned + 1)); fi
  if [ -n "${provided[$plain]:-}" ]; then echo "the stand-in defines $plain"; status=1; fi
  if [ -z "${provided[${plain}_730]:-}" ]; then echo "the stand-in does not define ${plain}_730"; status=1; fi
done < <(grep -v '^#' "$(dirname "$0")/matlab64_names.txt")
if [ "$versioned" -eq 0 ]; then echo "binds to no versioned routine"; status=1; fi
if [ "$status" -eq 0 ]; then
  echo "exports $exports; needs $needed; binds to the host's: $(printf "%s\n" "${!bound[@]}" | sort | tr "\n" " ")"
fi
exit $status
