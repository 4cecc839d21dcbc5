#!/bin/sh
# check_matlab_readme.sh TOP FUNCTION...: the README's MATLAB section names each versioned routine that the modules
# bind to (tests/matlab64_names.txt, as NAME_730) and no other, and each function of the zip for MATLAB;
# doc/matlab.md names each of those routines too.
set -e
top=$1
shift
section=$(sed -n '/^## MATLAB$/,/^## /p' "$top/README.md")
[ -n "$section" ] || { echo "the README has no MATLAB section"; exit 1; }
wanted=$(grep -v '^#' "$top/tests/matlab64_names.txt" | sed 's/$/_730/' | sort)
named=$(printf '%s\n' "$section" | grep -o 'mx[A-Za-z]*_730' | sort -u)
status=0
[ "$named" = "$wanted" ] || { echo "the README's MATLAB table names:"; echo "$named"; echo "the modules bind to:"; echo "$wanted"; status=1; }
for function in "$@"; do
  printf '%s\n' "$section" | grep -q "\`$function\`" || { echo "the README's MATLAB section does not name $function"; status=1; }
done
for name in $(grep -v '^#' "$top/tests/matlab64_names.txt"); do
  grep -q "\`$name\`" "$top/doc/matlab.md" || { echo "doc/matlab.md does not name $name"; status=1; }
done
exit $status
