#!/usr/bin/env bash
# check_octave_versions_count.sh TOP CMAKE CTEST: the count of Octave tests that the README's and
# doc/octave-versions.md's tables of Octave versions give ("N of N pass") is the count that
# tools/test-octave-versions.sh runs in each root: the tests of a tree configured with that script's
# options, less those it leaves out, counted here in a scratch build without building it.
set -euo pipefail
top=$1
cmake=$2
ctest=$3
script=$top/tools/test-octave-versions.sh
options=$(grep -m 1 'cmake -S \$tree' "$script" | grep -o -- '-D[A-Z_]*=[A-Za-z0-9]*' | tr '\n' ' ')
excluded=$(grep -m 1 'ctest --test-dir \$tree' "$script" | sed -n 's/.* -E "\([^"]*\)".*/\1/p')
[ -n "$options" ] && [ -n "$excluded" ] ||
  { echo "no cmake options or ctest exclusions found in tools/test-octave-versions.sh"; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# shellcheck disable=SC2086
"$cmake" -S "$top" -B "$scratch" $options >"$scratch.log" 2>&1 || { cat "$scratch.log"; rm -f "$scratch.log"; exit 1; }
rm -f "$scratch.log"
runs=$("$ctest" --test-dir "$scratch" -N -E "$excluded" | sed -n 's/^Total Tests: //p')
status=0
for page in README.md doc/octave-versions.md; do
  said=$(sed -n '/^| Octave | from |/,/^$/p' "$top/$page" | grep -o '[0-9]* of [0-9]* pass' || true)
  [ -n "$said" ] || { echo "$page has no table of Octave versions with a count"; status=1; continue; }
  while read -r passed _ of _; do
    [ "$passed" = "$runs" ] && [ "$of" = "$runs" ] ||
      { echo "$page says $passed of $of; tools/test-octave-versions.sh runs $runs"; status=1; }
  done <<<"$said"
done
exit $status
