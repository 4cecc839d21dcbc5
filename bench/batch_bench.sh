#!/usr/bin/env bash
# The batch example over one process and over N processes, all held to the same N cores with
# taskset, on the same photographs: prints each run's seconds and the ratios. One process runs
# twice: as Octave starts by default (its libraries' threads over the N cores), and with one
# thread in every library, as the batch starts each of its N workers. Not a test: run it by
# hand on an otherwise idle machine, after a build and tools/fetch-photo.sh.
#
#   bench/batch_bench.sh [N [BUILD [PHOTO ...]]]
#
# N defaults to 4, BUILD to build, the photographs to camera, coins, moon and coffee of
# BUILD/data. The first N cores of this process's affinity mask are used.
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
n=${1:-4}
build=$(cd "${2:-$source/build}" && pwd)
shift $(($# < 2 ? $# : 2))
photos=("$@")
[ ${#photos[@]} -gt 0 ] || photos=("$build"/data/{camera,coins,moon,coffee}.png)
cores=$(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' |
          awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); c++) print c }' | head -n "$n" | paste -sd,)
[ "$(echo "$cores" | tr ',' '\n' | wc -l)" -eq "$n" ] || { echo "batch_bench: fewer than $n cores here" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in"
for photo in "${photos[@]}"; do
  cp "$photo" "$work/in/"
done

# One run of the batch over PROCESSES processes on the chosen cores; prints its seconds.
# Octave starts without any thread setting of the caller's: they would change the one process.
run() {
  env -u OMP_NUM_THREADS -u OMP_WAIT_POLICY -u OPENBLAS_NUM_THREADS -u MKL_NUM_THREADS "$@" WORK="$work" BUILD="$build" SOURCE="$source" \
    taskset -c "$cores" \
    octave-cli --no-gui --no-history --no-window-system --norc --eval "
      addpath (fullfile (getenv ('BUILD'), 'module'), fullfile (getenv ('SOURCE'), 'examples'));
      pkg load parallel;
      started = tic ();
      [~, failed] = tolvanik_batch (fullfile (getenv ('WORK'), 'in'), fullfile (getenv ('WORK'), 'out'),
                                    str2double (getenv ('PROCESSES')));
      seconds = toc (started);
      if (! isempty (failed))
        error ('batch_bench: %s failed: %s', failed(1).file, failed(1).error);
      endif
      printf ('%.1f\n', seconds);" | tail -n 1
}

echo "batch_bench: ${#photos[@]} photographs on cores $cores"
one=$(run PROCESSES=1)
echo "batch_bench: 1 process, libraries as they start:  $one s"
single=$(run PROCESSES=1 OMP_NUM_THREADS=1 OMP_WAIT_POLICY=passive OPENBLAS_NUM_THREADS=1 MKL_NUM_THREADS=1)
echo "batch_bench: 1 process, one thread in each library: $single s"
many=$(run PROCESSES="$n")
echo "batch_bench: $n processes:                          $many s"
awk -v one="$one" -v single="$single" -v many="$many" -v n="$n" 'BEGIN {
  printf "batch_bench: %d processes take %.2f of the first one process'"'"'s time, %.2f of the second'"'"'s\n",
         n, many / one, many / single }'
