#!/usr/bin/env bash
# One image of a folder per task of a SLURM job array: its weights and segmentation by
# tolvanik_batch in one process, its picture and its result (NAME-result.mat) into OUT.
#
#   n=$(ls IN | grep -ciE '\.(png|jpe?g|tiff?|bmp)$')
#   sbatch --array=1-$n examples/tolvanik_batch_slurm.sh IN OUT [TOLVANIK]
#
# TOLVANIK is the folder of a built copy of tolvanik that every node reads (default: the
# folder sbatch was called from). Task K takes the K-th image in name order; a task whose
# image fails ends with a failure, and sbatch --array=K,... runs those again.
#SBATCH --job-name=tolvanik
#SBATCH --cpus-per-task=1
#SBATCH --output=tolvanik-%A-%a.log
set -euo pipefail
in=$1
out=$2
tolvanik=${3:-${SLURM_SUBMIT_DIR:-$PWD}}
task=${SLURM_ARRAY_TASK_ID:?"run this as a task of a job array (sbatch --array=1-N)"}

mapfile -t files < <(cd "$in" && ls | grep -iE '\.(png|jpe?g|tiff?|bmp)$' | LC_ALL=C sort)
if [ "$task" -lt 1 ] || [ "$task" -gt "${#files[@]}" ]; then
  echo "tolvanik_batch_slurm.sh: task $task, but $in has ${#files[@]} images" >&2
  exit 1
fi
file=${files[$((task - 1))]}
# One process per task: BLAS threads of its own, or tolvanik_affinity's, would contend with
# the node's other tasks.
export OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1
export TOLVANIK_IN=$in TOLVANIK_OUT=$out TOLVANIK_FILE=$file
octave-cli --no-gui --no-history --no-window-system --norc --eval "
  addpath ('$tolvanik/build/module', '$tolvanik/examples');
  [result, failed] = tolvanik_batch (getenv ('TOLVANIK_IN'), getenv ('TOLVANIK_OUT'), 1, 'files', {getenv('TOLVANIK_FILE')});
  [~, name] = fileparts (getenv ('TOLVANIK_FILE'));
  if (isempty (failed))
    save ('-binary', fullfile (getenv ('TOLVANIK_OUT'), [name '-result.mat']), 'result');
  endif
  exit (! isempty (failed));"
