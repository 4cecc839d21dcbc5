#!/bin/sh
# check_glibc_words.sh TOP MODULE...: the glibc that the README's MATLAB section, doc/matlab.md and the zip's README
# (written by tools/package-matlab.sh) say the modules for 64-bit MATLAB need is the newest GLIBC_ version that any
# of the given modules binds to, and each of them says it.
set -e
top=$1
shift
need=$(for module in "$@"; do objdump -T "$module"; done | grep -o 'GLIBC_[0-9.]*[0-9]' | sed 's/^GLIBC_//' |
       sort -u -V | tail -n 1)
[ -n "$need" ] || { echo "the modules bind to no versioned routine of the C library"; exit 1; }
status=0
# Every "glibc X.Y or later" of the text, its lines joined, is the one needed, and there is one.
check() {
  said=$(printf '%s\n' "$2" | tr '\n' ' ' | grep -o 'glibc  *[0-9][0-9.]*[0-9] or later' |
         grep -o '[0-9][0-9.]*[0-9]' | sort -u | tr '\n' ' ' | sed 's/ $//')
  [ "$said" = "$need" ] || { echo "$1 says glibc ${said:-nothing} or later; the modules need $need"; status=1; }
}
check "the README's MATLAB section" "$(sed -n '/^## MATLAB$/,/^## /p' "$top/README.md")"
check doc/matlab.md "$(cat "$top/doc/matlab.md")"
check "the zip's README" "$(sed -n '/README.txt" <<TEXT$/,/^TEXT$/p' "$top/tools/package-matlab.sh")"
exit $status
