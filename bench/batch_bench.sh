#!/usr/bin/env bash
# The batch example over one process and over N processes, all held to the same N cores with
# taskset, on the same photographs: prints each run's seconds and the ratios. One process runs
# twice: as Octave starts by default (its libraries' threads over the N cores), and with one
# thread in every library, as the batch starts each of its N workers. Not a test: run it by
# hand on an otherwise idle machine, after a build and tools/fetch-photo.sh.
#
#   bench/batch_bench.sh [--python] [N [BUILD [PHOTO ...]]]
#
# N defaults to 4, BUILD to build, the photographs to camera, coins, moon and coffee of
# BUILD/data. The first N cores of this process's affinity mask are used (run it under
# taskset -c to choose them). With --python, examples/batch.py over a local Dask cluster of
# one worker and of N, through BUILD/python-venv (made as README.md and doc/python.md say), instead.
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
python=
if [ "${1:-}" = --python ]; then
  python=yes
  shift
fi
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
  if [ -n "$python" ]; then
    run_python "$@"
    return
  fi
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

# The same through examples/batch.py, with its own count of seconds.
run_python() {
  local processes=${1#PROCESSES=}
  shift
  env -u OMP_NUM_THREADS -u OMP_WAIT_POLICY -u OPENBLAS_NUM_THREADS -u MKL_NUM_THREADS "$@" \
    taskset -c "$cores" "$build/python-venv/bin/python" "$source/examples/batch.py" "$work/in" "$work/out" \
    --workers "$processes" --no-progress | sed -n 's/^batch.py: [0-9]* images in \([0-9.]*\) s$/\1/p'
}

echo "batch_bench: ${#photos[@]} photographs on cores $cores"
one=$(run PROCESSES=1)
if [ -n "$python" ]; then
  # batch.py starts its one worker with one thread in each library whatever it is given.
  single=$one
  echo "batch_bench: 1 worker process:                     $one s"
else
  echo "batch_bench: 1 process, libraries as they start:  $one s"
  single=$(run PROCESSES=1 OMP_NUM_THREADS=1 OMP_WAIT_POLICY=passive OPENBLAS_NUM_THREADS=1 MKL_NUM_THREADS=1)
  echo "batch_bench: 1 process, one thread in each library: $single s"
fi
many=$(run PROCESSES="$n")
echo "batch_bench: $n processes:                          $many s"
awk -v one="$one" -v single="$single" -v many="$many" -v n="$n" 'BEGIN {
  printf "batch_bench: %d processes take %.2f of the first one process'"'"'s time, %.2f of the second'"'"'s\n",
         n, many / one, many / single }'
