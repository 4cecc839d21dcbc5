#!/usr/bin/env bash
# Checks a Windows module's tables: check_windows_module.sh OBJDUMP MODULE HOSTDIR. It is a DLL
# for i386 or x86-64 whose only export is mexFunction, it imports only Windows system DLLs
# and, from the host's libmx.dll and libmex.dll, only the routines listed in HOSTDIR's .def files,
# and it moves no 32-byte register to or from the stack with an aligned move.
set -euo pipefail
objdump=$1 module=$2 host=$3
tables=$("$objdump" -p "$module")
format=$("$objdump" -f "$module" | sed -n 's/.*file format //p')
case "$format" in
  pei-i386|pei-x86-64) ;;
  *) echo "not a Windows DLL for i386 or x86-64: $format"; exit 1 ;;
esac
exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$tables" | sed -n 's/^\s*\[ *[0-9]*\] //p')
if [ "$exports" != mexFunction ]; then
  echo "exports other than mexFunction:"; echo "$exports"; exit 1
fi
status=0
dll=""
declare -A names=([libmx.dll]=0 [libmex.dll]=0)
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
        [ -n "$name" ] && names[$dll]=$((names[$dll] + 1))
        if [ -n "$name" ] && ! grep -qx "    $name" "$host/${dll%.dll}.def"; then
          echo "imports $name from $dll"; status=1
        fi
      fi ;;
  esac
done < <(sed -n '/^The Import Tables/,/^The Export Tables/p' <<<"$tables")
# A change of objdump's format must not let the check pass on nothing read.
for dll in libmx.dll libmex.dll; do
  if [ "${names[$dll]}" -eq 0 ]; then echo "no routine read from the imports of $dll"; status=1; fi
done
# GCC cannot align the stack to 32 bytes on 64-bit Windows, so an aligned move
# of a 32-byte register to or from the stack would fault in a host.
aligned=$("$objdump" -d "$module" | grep -E 'vmov(dqa|apd|aps)\s.*%ymm.*\(%[re]?(sp|bp)\)|vmov(dqa|apd|aps)\s.*\(%[re]?(sp|bp)\).*%ymm' || true)
if [ -n "$aligned" ]; then echo "aligned 32-byte moves on the stack:"; echo "$aligned" | head; status=1; fi
[ "$status" -eq 0 ] && echo "$format; exports mexFunction alone; imports: $(grep -o 'DLL Name: .*' <<<"$tables" | cut -d' ' -f3 | tr '\n' ' ')"
exit $status
