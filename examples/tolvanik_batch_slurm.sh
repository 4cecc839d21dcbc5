#!/usr/bin/env bash
# One image of a folder per task of a SLURM job array: its weights and segmentation by
# tolvanik_batch in one process, its picture and its result (NAME-result.mat) into OUT.
#
#   examples/tolvanik_batch_slurm.sh --list IN > LIST &&
#     sbatch --array=1-$(wc -l < LIST) examples/tolvanik_batch_slurm.sh IN OUT LIST [TOLVANIK]
#
# (the && keeps a refused list, left empty, from being submitted as --array=1-0)
#
# --list writes the images of IN, one name a line in name order, as tolvanik_batch's folder
# mode takes them: files named .png, .jpg, .jpeg, .tif, .tiff or .bmp in any case, but for
# hidden ones; two images whose names are alike but for their extension or case (a.png and
# a.bmp, A.png and a.jpg) would write one result, and stop it with no list. Task K does the
# K-th name of LIST: the list is made once, at submission, so that images added to IN
# meanwhile (OUT's own pictures, where OUT is IN) move no task onto another image, and a task
# run again does the same image. A name listed again by hand is done by its first task; the
# later ones end at once, as done. Where OUT is IN, the tasks of an image whose results would
# replace another listed image (a.png and a-segmentation.png, as a list made again after a
# run into IN holds) refuse before any work. TOLVANIK is the folder of a built
# copy of tolvanik that every node reads (default: the folder sbatch was called from). A task
# whose image fails ends with a failure, and sbatch --array=K,... with the same LIST runs
# those again.
#SBATCH --job-name=tolvanik
#SBATCH --cpus-per-task=1
#SBATCH --output=tolvanik-%A-%a.log
set -euo pipefail
me=tolvanik_batch_slurm.sh

# Each image's picture and result are named after its file without the extension, so two
# images whose names are alike but for their extension (a.png, a.bmp), or, where OUT ignores
# case, for the case of their letters (A.png, a.bmp), would write one result, the second
# over the first. result_keys NAMES... sets the array keys, in the same order, to the part
# of each name that its results are named by: the file's own name (a list made by hand may
# name sub/B.jpg or ./B.png, whose results are B's all the same) without its extension, its
# ASCII letters in lower case (as tolvanik_batch and batch.py take case), after a "=" that
# keeps the key of ".png" from being empty.
result_keys() {
  mapfile -t keys < <(printf '%s\n' "$@" | tr ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz)
  local k
  for ((k = 0; k < ${#keys[@]}; k++)); do
    keys[k]=${keys[k]##*/}
    keys[k]==${keys[k]%.*}
  done
}
# The name that NAME's results are named after: its file's name without its extension.
stem() {
  local base=${1##*/}
  printf '%s' "${base%.*}"
}
# The refusal of two names with one result.
refuse_shared() {
  local name
  name=$(stem "$1")
  echo "$me: $1 and $2 would both write $name-segmentation.png and $name-result.mat (names alike but for their extension or case); rename one, or list each in a job with an OUT of its own" >&2
  exit 1
}

if [ "${1:-}" = --list ]; then
  in=${2:?"usage: $me --list IN > LIST"}
  [ -d "$in" ] || { echo "$me: $in is not a folder" >&2; exit 1; }
  shopt -s nullglob nocaseglob
  names=()
  for path in "$in"/*.png "$in"/*.jpg "$in"/*.jpeg "$in"/*.tif "$in"/*.tiff "$in"/*.bmp; do
    [ -d "$path" ] && continue
    name=${path##*/}
    if [[ $name == *$'\n'* ]]; then
      echo "$me: $in has an image whose name holds a line break; rename it to list it" >&2
      exit 1
    fi
    names+=("$name")
  done
  if [ "${#names[@]}" -eq 0 ]; then
    echo "$me: $in has no images (PNG, JPEG, TIFF or BMP files)" >&2
    exit 1
  fi
  mapfile -t names < <(printf '%s\n' "${names[@]}" | LC_ALL=C sort -u)
  result_keys "${names[@]}"
  declare -A seen=()
  for ((k = 0; k < ${#names[@]}; k++)); do
    [ -z "${seen["${keys[k]}"]+set}" ] || refuse_shared "${names[seen["${keys[k]}"]]}" "${names[k]}"
    seen["${keys[k]}"]=$k
  done
  printf '%s\n' "${names[@]}"
  exit 0
fi

in=${1:?"usage: sbatch --array=1-N $me IN OUT LIST [TOLVANIK]"}
out=${2:?"usage: sbatch --array=1-N $me IN OUT LIST [TOLVANIK]"}
list=${3:?"usage: sbatch --array=1-N $me IN OUT LIST [TOLVANIK]"}
tolvanik=${4:-${SLURM_SUBMIT_DIR:-$PWD}}
task=${SLURM_ARRAY_TASK_ID:?"run this as a task of a job array (sbatch --array=1-N)"}
if [ ! -f "$list" ]; then
  echo "$me: $list is not a list of images; make one with: $me --list IN > LIST" >&2
  exit 1
fi

mapfile -t files < "$list"
if [ "$task" -lt 1 ] || [ "$task" -gt "${#files[@]}" ]; then
  echo "$me: task $task, but $list has ${#files[@]} images" >&2
  exit 1
fi
# A list made by hand may hold two names with one result: their tasks would overwrite each
# other's, so each refuses before any work (the other tasks go on). The same name listed
# again is one image, not a clash: its first task does it (below).
file=${files[$((task - 1))]}
result_keys "${files[@]}"
first=$task
for ((k = 0; k < ${#files[@]}; k++)); do
  if [ "${files[k]}" = "$file" ]; then
    [ "$k" -ge "$first" ] || first=$((k + 1))
  elif [ "${keys[k]}" = "${keys[task - 1]}" ]; then
    mapfile -t pair < <(printf '%s\n' "${files[k]}" "$file" | LC_ALL=C sort)
    refuse_shared "${pair[@]}"
  fi
done
# Where OUT is the folder of an image of the list (OUT is IN), another image's results would
# replace it: a.png's a-segmentation.png over the image of that name, or, with a list made
# again after a run into IN, the earlier run's pictures taken for images. The task of either
# image refuses before any work. Names are compared as the file's own name, ASCII case folded;
# a folder is resolved only for a name that matches.
folder_of() { (cd "$1" 2> /dev/null && pwd -P) || true; }
out_folder=$(folder_of "$out")
if [ -n "$out_folder" ]; then
  mapfile -t bases < <(printf '%s\n' "${files[@]##*/}" | tr ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz)
  # over WRITER WRITTEN IMAGE: refuses when IMAGE, a name of the list, lies in OUT.
  over() {
    local path=$in/$3
    [ "$(folder_of "${path%/*}")" = "$out_folder" ] || return 0
    echo "$me: $1 would write $(stem "$1")$2 over the image ${3##*/} (OUT is the images' folder); move ${3##*/} out of it, or give an OUT of its own" >&2
    exit 1
  }
  mine=${keys[task - 1]#=}
  for ((k = 0; k < ${#files[@]}; k++)); do
    [ "$k" -ne $((task - 1)) ] || continue
    theirs=${keys[k]#=}
    for result in -segmentation.png -result.mat; do
      [ "${bases[k]}" != "$mine$result" ] || over "$file" "$result" "${files[k]}"
      [ "${bases[task - 1]}" != "$theirs$result" ] || over "${files[k]}" "$result" "$file"
    done
  done
fi
# A later task of a name listed again would write the same results at the same time as the
# first one: it leaves the image to that task and ends as done.
if [ "$first" -ne "$task" ]; then
  echo "$me: $file is named more than once in $list; done by task $first"
  exit 0
fi
# One thread per task in every library Octave calls, set before Octave starts (its libraries
# read them as they load): BLAS threads of its own (OpenBLAS, MKL), OpenMP's under the sparse
# Cholesky factor, or tolvanik_affinity's, would contend with the node's other tasks, and
# OpenMP's threads spin while they wait unless told to sleep.
export OMP_NUM_THREADS=1 OMP_WAIT_POLICY=passive OPENBLAS_NUM_THREADS=1 MKL_NUM_THREADS=1
# Every path goes to Octave as data, never pasted into its code.
export TOLVANIK_DIR=$tolvanik TOLVANIK_IN=$in TOLVANIK_OUT=$out TOLVANIK_FILE=$file
octave-cli --no-gui --no-history --no-window-system --norc --eval "
  home = getenv ('TOLVANIK_DIR');
  addpath (fullfile (home, 'build', 'module'), fullfile (home, 'examples'));
  [result, failed] = tolvanik_batch (getenv ('TOLVANIK_IN'), getenv ('TOLVANIK_OUT'), 1, 'files', {getenv('TOLVANIK_FILE')});
  [~, name] = fileparts (getenv ('TOLVANIK_FILE'));
  if (isempty (failed))
    save ('-binary', fullfile (getenv ('TOLVANIK_OUT'), [name '-result.mat']), 'result');
  endif
  exit (! isempty (failed));"
