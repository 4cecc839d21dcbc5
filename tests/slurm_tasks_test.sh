#!/usr/bin/env bash
# The SLURM job array example's tasks, run here as a scheduler would run them: a task per image
# of a folder with a tile of the demo's photograph and a broken file, and one task too many.
# Arguments: the build folder and the octave-cli to run.
set -euo pipefail
build=$(cd "$1" && pwd)
octave=$2
source=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in" "$work/tolvanik"
ln -s "$build" "$work/tolvanik/build"
ln -s "$source/examples" "$work/tolvanik/examples"
"$octave" --no-gui --no-history --no-window-system --norc --eval \
  "I = imread ('$build/data/coins.png'); imwrite (I(1:100, 1:120), '$work/in/tile.png')"
echo "not a picture" > "$work/in/broken.png"

fail() { echo "slurm_tasks_test: $*"; exit 1; }
task() { SLURM_ARRAY_TASK_ID=$1 "$source/examples/tolvanik_batch_slurm.sh" "$work/in" "$work/out" "$work/tolvanik" \
           > "$work/task$1.log" 2>&1; }

# Task 1 is broken.png, by name order: it fails, with the batch's lines, and leaves nothing.
! task 1 || fail "the task of a broken file did not fail"
grep -q '^tolvanik_batch: broken.png failed: .*broken.png' "$work/task1.log" || fail "task 1 printed: $(cat "$work/task1.log")"
[ ! -e "$work/out/broken-result.mat" ] && [ ! -e "$work/out/broken-segmentation.png" ] || fail "task 1 left a result"

# Task 2 is the tile: its picture and a result equal to the batch's own in this process.
task 2 || fail "the tile's task failed: $(cat "$work/task2.log")"
grep -q '^image 1 of 1  tile.png: 100 x 120 pixels' "$work/task2.log" || fail "task 2 printed: $(cat "$work/task2.log")"
[ -f "$work/out/tile-segmentation.png" ] || fail "task 2 wrote no picture"
"$octave" --no-gui --no-history --no-window-system --norc --eval \
  "addpath ('$build/module', '$source/examples'); load ('$work/out/tile-result.mat');
   mine = tolvanik_batch ('$work/in', '$work/mine', 1, 'files', {'tile.png'});
   exit (! isequal (result, mine))" > /dev/null || fail "task 2's result differs from the batch's"

# A task past the last image.
! task 3 || fail "task 3 of 2 images did not fail"
grep -qx "tolvanik_batch_slurm.sh: task 3, but $work/in has 2 images" "$work/task3.log" || fail "task 3 printed: $(cat "$work/task3.log")"
! SLURM_ARRAY_TASK_ID= "$source/examples/tolvanik_batch_slurm.sh" "$work/in" "$work/out" > "$work/none.log" 2>&1 ||
  fail "a run outside a job array did not fail"
grep -q "SLURM_ARRAY_TASK_ID: run this as a task of a job array (sbatch --array=1-N)" "$work/none.log" ||
  fail "outside a job array it printed: $(cat "$work/none.log")"
echo "slurm_tasks_test: a broken file's task failed, the tile's result as the batch's, task 3 of 2 refused"
