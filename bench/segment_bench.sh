#!/usr/bin/env bash
# Builds tolvanik and prints the segmentation's benchmark table (markdown, doc/speed.md): the
# demonstration's photograph (and tools/demo.sh's Octave command, timed from Octave's start to
# its end), the README's photographs and one enlarged to 2048 x 2048 and 4000 x 3000, then the
# time per pixel from 512 x 512 to 4096 x 4096. The photographs come out of Debian's
# python3-skimage (tools/fetch-photo.sh) and go through Octave's imread into raw files in
# BUILD/bench-data, which the C++ program reads. Arguments go to BUILD/segment_table (-j THREADS,
# -t SECONDS, -m GB, -e PIXELS, -c GROUPS, -v; see bench/segment_table.cpp).
# TOLVANIK_BENCH_OCTAVE=0 leaves the Octave command out; BUILD is build, or TOLVANIK_BUILD.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TOLVANIK_BUILD:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
# Not every core: the table measures the machine, and a build beside it would too.
cmake --build "$build" -j "${TOLVANIK_BUILD_JOBS:-6}" >/dev/null
tools/fetch-photo.sh "$build/data"
buildDir=$(cd "$build" && pwd)

# Each photograph as imread gives it: three uint32 (rows, columns, channels), then its uint8
# values in Octave's order (down the columns, one channel's plane after another).
mkdir -p "$build/bench-data"
TOLVANIK_DATA=$build/data TOLVANIK_RAW=$build/bench-data octave-cli --no-gui --no-history --norc --eval \
  "warning ('off', 'all');
   for name = {'coins', 'astronaut', 'camera', 'coffee', 'horse', 'chelsea', 'moon'}
     raw = fullfile (getenv ('TOLVANIK_RAW'), [name{1} '.raw']);
     if (exist (raw, 'file'))
       continue;
     endif
     I = imread (fullfile (getenv ('TOLVANIK_DATA'), [name{1} '.png']));
     if (! isa (I, 'uint8'))
       error ('%s is not uint8', name{1});
     endif
     f = fopen ([raw '.part'], 'w');
     fwrite (f, [size(I, 1), size(I, 2), size(I, 3)], 'uint32');
     fwrite (f, I, 'uint8');
     fclose (f);
     rename ([raw '.part'], raw);
   endfor"

octave=()
if [ "${TOLVANIK_BENCH_OCTAVE:-1}" != 0 ]; then
  # tools/demo.sh's command as it is there (one BLAS thread), its pictures into a folder of
  # the benchmark's own; its output, the demonstration's summary, goes to a log beside them.
  out=$build/bench-demo
  mkdir -p "$out"
  TOLVANIK_CLONE=$PWD TOLVANIK_BUILD_DIR=$buildDir TOLVANIK_OUT=$out OPENBLAS_NUM_THREADS=${OPENBLAS_NUM_THREADS:-1} \
    /usr/bin/time -f '%e:%M' -o "$out/time.txt" octave-cli --no-gui --no-history --norc --eval \
    "clone = getenv ('TOLVANIK_CLONE');
     built = getenv ('TOLVANIK_BUILD_DIR');
     addpath (fullfile (built, 'module'), fullfile (clone, 'inst'), fullfile (clone, 'examples'));
     tolvanik_demo (fullfile (built, 'data', 'coins.png'), getenv ('TOLVANIK_OUT'))" >"$out/octave.log" 2>&1 ||
    { echo "the demonstration's Octave command failed: see $out/octave.log" >&2; exit 1; }
  octave=(-O "$(tail -n 1 "$out/time.txt")")
  echo "the demonstration's output: $out/octave.log" >&2
fi
"$build/segment_table" -d "$build/bench-data" "${octave[@]}" "$@"
