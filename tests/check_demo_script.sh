#!/usr/bin/env bash
# tools/demo.sh from a clone whose folder's name holds a quote, a double quote, a dollar and
# spaces, with stand-ins for its set-up, build and photograph steps and for the demonstration
# itself: the real Octave runs, and the demonstration is given the clone's photograph and
# demo folder, with the clone's module, help files and examples on the path.
# check_demo_script.sh SOURCE_DIR
set -euo pipefail
source=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clone="$work/it's a \"clone\" of \$HOME"
mkdir -p "$clone/tools" "$clone/build/module" "$clone/inst" "$clone/examples"
cp "$source/tools/demo.sh" "$clone/tools/"
for step in setup.sh build.sh fetch-photo.sh; do
  printf '#!/bin/sh\necho "%s $*" >> "$(dirname "$0")/../steps.log"\n' "$step" > "$clone/tools/$step"
  chmod +x "$clone/tools/$step"
done
cat > "$clone/examples/tolvanik_demo.m" <<'OCTAVE'
function tolvanik_demo (photo, out)
  clone = fileparts (fileparts (mfilename ("fullpath")));
  folders = fullfile (clone, {"build/module", "inst", "examples"});
  fid = fopen (fullfile (clone, "demo.log"), "w");
  fprintf (fid, "%s\n%s\n%d\n", photo, out, all (ismember (folders, strsplit (path (), pathsep ()))));
  fclose (fid);
endfunction
OCTAVE
"$clone/tools/demo.sh" > "$work/demo.out" 2>&1 || { cat "$work/demo.out"; echo "check_demo_script: the demo failed"; exit 1; }
printf 'setup.sh demo\nbuild.sh \nfetch-photo.sh build/data\n' | diff - "$clone/steps.log" ||
  { echo "check_demo_script: the steps differ"; exit 1; }
printf '%s\n' "$clone/build/data/coins.png" "$clone/build/demo" 1 | diff - "$clone/demo.log" ||
  { echo "check_demo_script: the demonstration was given other folders"; exit 1; }
echo "check_demo_script: the demo's steps and folders from a clone with a quote in its folder's name"
