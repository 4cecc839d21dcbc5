#!/usr/bin/env bash
# Checks a Windows module's tables: check_windows_module.sh OBJDUMP MODULE HOSTLIB STANDIN [matlab64].
# It is a DLL for i386 or x86-64 whose exports are mexFunction alone (for 64-bit MATLAB also
# mexfilerequiredapiversion), it imports only Windows system DLLs and, from the host's libmx.dll
# and libmex.dll, only routines in HOSTLIB's import lists (lib*.def) that the stand-in host's
# DLLs in STANDIN export, and it moves no 32-byte register to or from the stack with an aligned
# move. For 64-bit MATLAB it imports the index-width routines of matlab64_names.txt by their
# versioned names alone, which the stand-in exports, and whose plain names it does not.
set -euo pipefail
objdump=$1 module=$2 hostlib=$3 standin=$4 mode=${5:-}
tables=$("$objdump" -p "$module")
format=$("$objdump" -f "$module" | sed -n 's/.*file format //p')
case "$format" in
  pei-i386|pei-x86-64) ;;
  *) echo "not a Windows DLL for i386 or x86-64: $format"; exit 1 ;;
esac
exportsOf() { sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$1" | sed -n 's/^\s*\[ *[0-9]*\] //p'; }
want=mexFunction
[ "$mode" != matlab64 ] || want="mexFunction mexfilerequiredapiversion"
exports=$(exportsOf "$tables" | sort | tr '\n' ' ' | sed 's/ $//')
status=0
if [ "$exports" != "$want" ]; then
  echo "exports '$exports', not '$want'"; status=1
fi
dll=""
declare -A names=([libmx.dll]=0 [libmex.dll]=0) provided=() imported=()
for lib in libmx libmex; do
  while read -r name; do provided[$lib.dll:$name]=1; done < <(exportsOf "$("$objdump" -p "$standin/$lib.dll")")
done
while read -r line; do
  case "$line" in
    "DLL Name: "*)
      dll=${line#DLL Name: }
      case "$dll" in
        KERNEL32.dll|msvcrt.dll|api-ms-win-crt-*.dll|libmx.dll|libmex.dll) ;;
        *) echo "imports $dll"; status=1 ;;
      esac ;;
    *)
      if [ "$dll" = libmx.dll ] || [ "$dll" = libmex.dll ]; then
        name=$(awk 'NF == 3 && $2 ~ /^[0-9]+$/ { print $3 }' <<<"$line")
        [ -n "$name" ] || continue
        names[$dll]=$((names[$dll] + 1))
        imported[$name]=1
        if ! grep -qx "    $name" "$hostlib/${dll%.dll}.def"; then echo "imports $name from $dll, not in its list"; status=1; fi
        if [ -z "${provided[$dll:$name]:-}" ]; then echo "imports $name from $dll, which the stand-in does not export"; status=1; fi
      fi ;;
  esac
done < <(sed -n '/^The Import Tables/,/^The Export Tables/p' <<<"$tables")
# A change of objdump's format must not let the check pass on nothing read.
for dll in libmx.dll libmex.dll; do
  if [ "${names[$dll]}" -eq 0 ]; then echo "no routine read from the imports of $dll"; status=1; fi
done
if [ "$mode" = matlab64 ]; then
  versioned=0
  while read -r plain; do
    if [ -n "${imported[$plain]:-}" ]; then echo "imports $plain"; status=1; fi
    if [ -n "${imported[${plain}_730]:-}" ]; then versioned=$((versioned + 1)); fi
    if [ -n "${provided[libmx.dll:$plain]:-}" ]; then echo "the stand-in exports $plain"; status=1; fi
    if [ -z "${provided[libmx.dll:${plain}_730]:-}" ]; then echo "the stand-in does not export ${plain}_730"; status=1; fi
  done < <(grep -v '^#' "$(dirname "$0")/matlab64_names.txt")
  if [ "$versioned" -eq 0 ]; then echo "imports no versioned routine"; status=1; fi
fi
# GCC cannot align the stack to 32 bytes on 64-bit Windows, so an aligned move
# of a 32-byte register to or from the stack would fault in a host.
aligned=$("$objdump" -d "$module" | grep -E 'vmov(dqa|apd|aps)\s.*%ymm.*\(%[re]?(sp|bp)\)|vmov(dqa|apd|aps)\s.*\(%[re]?(sp|bp)\).*%ymm' || true)
if [ -n "$aligned" ]; then echo "aligned 32-byte moves on the stack:"; echo "$aligned" | head; status=1; fi
if [ "$status" -eq 0 ]; then
  echo "$format; exports $exports; imports: $(grep -o 'DLL Name: .*' <<<"$tables" | cut -d' ' -f3 | tr '\n' ' ')"
  echo "from libmx.dll and libmex.dll: $(printf "%s\n" "${!imported[@]}" | sort | tr "\n" " ")"
fi
exit $status
