#!/usr/bin/env bash
# The SLURM job array example's list and tasks, run here as a scheduler would run them, with a
# quote, a double quote, a dollar and spaces in every path: the list as the batch's folder mode
# takes the same folder; a task per image of a folder with a tile of the demo's photograph and a
# broken file, and one task too many; tasks writing into the folder they read while an image is
# added, each doing its own image of the list once; names alike but for their extension or case
# refused, and so are images whose results would replace another where OUT is IN; and each
# task's Octave started with one thread in every library.
# Arguments: the build folder and the octave-cli to run.
set -euo pipefail
build=$(cd "$1" && pwd)
octave=$2
source=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root="$work/it's a \"copy\" of \$HOME"
mkdir -p "$root/in" "$root/tolvanik" "$root/camera" "$root/empty/folder.png" "$root/photos"
ln -s "$build" "$root/tolvanik/build"
ln -s "$source/examples" "$root/tolvanik/examples"
script=$source/examples/tolvanik_batch_slurm.sh

fail() { echo "slurm_tasks_test: $*"; exit 1; }
# Octave with the paths as data: ROOT in its environment, the module and examples on its path.
run_octave() {
  ROOT=$root BUILD=$build SOURCE=$source "$octave" --no-gui --no-history --no-window-system --norc --eval \
    "root = getenv ('ROOT'); addpath (fullfile (getenv ('BUILD'), 'module'), fullfile (getenv ('SOURCE'), 'examples')); $1"
}
task() { SLURM_ARRAY_TASK_ID=$1 "$script" "$2" "$3" "$4" "$root/tolvanik" > "$work/task$1.log" 2>&1; }

run_octave "I = imread (fullfile (getenv ('BUILD'), 'data', 'coins.png'));
            imwrite (I(1:100, 1:120), fullfile (root, 'in', 'tile.png'));
            names = {'a.png', 'b.png', 'c.png'};
            for k = 1:3
              imwrite (I(60 * k + (1:60), 1:80), fullfile (root, 'photos', names{k}));
            endfor
            imwrite (I(1:60, 1:80), fullfile (root, 'camera', 'DSC0001.PNG'))"
echo "not a picture" > "$root/in/broken.png"

# The list against the batch's folder mode on the same folder: names in any case, with spaces,
# quotes and UTF-8, beside a hidden image, a folder named as one and a text. Every file but the
# first is no picture, so the batch reports it failed: its results and failures name them all.
for name in "b.jpg" "C d.TIFF" "it's.bmp" "e.Png" "ünï.jpeg" ".hidden.png" "notes.txt" "f.tif"; do
  echo "not a picture" > "$root/camera/$name"
done
mkdir "$root/camera/ALBUM.JPG"
"$script" --list "$root/camera" > "$work/camera.list" || fail "the list of a folder failed"
run_octave "[done, failed] = tolvanik_batch (fullfile (root, 'camera'), fullfile (root, 'camera-out'), 1);
            [~, names, exts] = cellfun (@fileparts, [{done.file}, fullfile(root, 'camera', {failed.file})], 'UniformOutput', false);
            fid = fopen (fullfile (root, 'camera.names'), 'w');
            fprintf (fid, '%s\n', sort (strcat (names, exts)){:});
            fclose (fid);" > "$work/camera.log" 2>&1 || fail "the batch over the list's folder failed: $(cat "$work/camera.log")"
printf '%s\n' "C d.TIFF" DSC0001.PNG b.jpg e.Png f.tif "it's.bmp" "ünï.jpeg" > "$work/camera.expected"
diff "$work/camera.expected" "$work/camera.list" > /dev/null || fail "the list is: $(cat "$work/camera.list")"
diff "$work/camera.list" "$root/camera.names" > /dev/null || fail "the batch took: $(cat "$root/camera.names")"

# Folders without images, and one that is not there.
for folder in empty missing; do
  ! "$script" --list "$root/$folder" > "$work/$folder.list" 2> "$work/$folder.err" || fail "the list of $folder did not fail"
done
grep -qxF "tolvanik_batch_slurm.sh: $root/empty has no images (PNG, JPEG, TIFF or BMP files)" "$work/empty.err" ||
  fail "an empty folder's list printed: $(cat "$work/empty.err")"
grep -qxF "tolvanik_batch_slurm.sh: $root/missing is not a folder" "$work/missing.err" ||
  fail "a missing folder's list printed: $(cat "$work/missing.err")"

# Names alike but for their extension or case would share one result: --list refuses them
# and prints no list; in a list made by hand, each of their tasks refuses before any work
# (no Octave, no OUT), while another task of the list goes on to the batch.
mkdir "$root/clash"
for name in b.png a.png A.bmp; do
  echo "not a picture" > "$root/clash/$name"
done
shared="(names alike but for their extension or case); rename one, or list each in a job with an OUT of its own"
! "$script" --list "$root/clash" > "$work/clash.list" 2> "$work/clash.err" || fail "the list of clashing names did not fail"
grep -qxF "tolvanik_batch_slurm.sh: A.bmp and a.png would both write A-segmentation.png and A-result.mat $shared" \
  "$work/clash.err" || fail "the list of clashing names printed: $(cat "$work/clash.err")"
[ ! -s "$work/clash.list" ] || fail "the list of clashing names listed: $(cat "$work/clash.list")"
printf '%s\n' a.png b.png a.JPG > "$root/clash.list"
for k in 1 3; do
  ! task $k "$root/clash" "$root/clash-out" "$root/clash.list" || fail "task $k of clashing names did not fail"
  grep -qxF "tolvanik_batch_slurm.sh: a.JPG and a.png would both write a-segmentation.png and a-result.mat $shared" \
    "$work/task$k.log" || fail "task $k of clashing names printed: $(cat "$work/task$k.log")"
done
[ ! -e "$root/clash-out" ] || fail "a refused task made its OUT"
! task 2 "$root/clash" "$root/clash-out" "$root/clash.list" || fail "the task of a broken file did not fail"
grep -q '^tolvanik_batch: b.png failed: ' "$work/task2.log" || fail "task 2 of the clashing list printed: $(cat "$work/task2.log")"
# Results are named after the file's own name, so a name with a folder part clashes with the
# same name without it: each row is a list by hand, the pair its tasks name, and the stem.
while IFS='|' read -r listed pair stem; do
  printf '%s\n' $listed > "$root/clash.list"
  for k in 1 2; do
    ! task $k "$root/clash" "$root/named-out" "$root/clash.list" || fail "task $k of $listed did not fail"
    grep -qxF "tolvanik_batch_slurm.sh: $pair would both write $stem-segmentation.png and $stem-result.mat $shared" \
      "$work/task$k.log" || fail "task $k of $listed printed: $(cat "$work/task$k.log")"
  done
done <<'ROWS'
sub/B.jpg B.PNG|B.PNG and sub/B.jpg|B
./B.PNG B.PNG|./B.PNG and B.PNG|B
x.d/b y.d/B.tif|x.d/b and y.d/B.tif|b
ROWS
[ ! -e "$root/named-out" ] || fail "a refused task made its OUT"
# A name listed again is one image: its first task does it, each later one ends as done,
# naming that task, before any work; a clash beside the repeated name still refuses them all.
printf '%s\n' b.png a.png b.png b.png > "$root/clash.list"
for k in 3 4; do
  task $k "$root/clash" "$root/named-out" "$root/clash.list" || fail "task $k of a name listed again failed: $(cat "$work/task$k.log")"
  grep -qxF "tolvanik_batch_slurm.sh: b.png is named more than once in $root/clash.list; done by task 1" "$work/task$k.log" ||
    fail "task $k of a name listed again printed: $(cat "$work/task$k.log")"
done
[ ! -e "$root/named-out" ] || fail "a task of a name listed again made its OUT"
! task 1 "$root/clash" "$root/named-out" "$root/clash.list" || fail "the first task of a broken file listed again did not fail"
grep -q '^tolvanik_batch: b.png failed: ' "$work/task1.log" || fail "the first task of b.png printed: $(cat "$work/task1.log")"
printf '%s\n' a.png a.png A.bmp > "$root/clash.list"
for k in 1 2; do
  ! task $k "$root/clash" "$root/named-out" "$root/clash.list" || fail "task $k of a.png listed again beside A.bmp did not fail"
  grep -qxF "tolvanik_batch_slurm.sh: A.bmp and a.png would both write A-segmentation.png and A-result.mat $shared" \
    "$work/task$k.log" || fail "task $k of a.png listed again beside A.bmp printed: $(cat "$work/task$k.log")"
done
# Where OUT is the folder of a listed image, the tasks of an image whose results would replace
# it and of that image both refuse, leaving it as it was: each row is a list, OUT under its
# folder, and what the tasks print; into another OUT, the image in sub is done (it fails,
# being no picture).
mkdir -p "$root/over/sub"
for name in a.png a-segmentation.png B.jpg b-Segmentation.PNG sub/a-segmentation.png; do
  echo "not a picture" > "$root/over/$name"
done
while IFS='|' read -r listed into message; do
  printf '%s\n' $listed > "$root/over.list"
  for k in 1 2; do
    ! task $k "$root/over" "$root/over/$into" "$root/over.list" || fail "task $k of $listed did not fail"
    grep -qxF "tolvanik_batch_slurm.sh: $message (OUT is the images' folder); move ${message##* } out of it, or give an OUT of its own" \
      "$work/task$k.log" || fail "task $k of $listed printed: $(cat "$work/task$k.log")"
  done
done <<'ROWS'
a.png a-segmentation.png|.|a.png would write a-segmentation.png over the image a-segmentation.png
b-Segmentation.PNG B.jpg|sub/..|B.jpg would write B-segmentation.png over the image b-Segmentation.PNG
a.png sub/a-segmentation.png|sub|a.png would write a-segmentation.png over the image a-segmentation.png
ROWS
grep -qx "not a picture" "$root/over/a-segmentation.png" || fail "a refused task wrote over an image"
! task 2 "$root/over" "$root/over" "$root/over.list" || fail "the task of a broken file did not fail"
grep -q '^tolvanik_batch: sub/a-segmentation.png failed: ' "$work/task2.log" ||
  fail "the task of an image outside OUT printed: $(cat "$work/task2.log")"

# Task 1 is broken.png, by name order: it fails, with the batch's lines, and leaves nothing.
"$script" --list "$root/in" > "$root/in.list"
! task 1 "$root/in" "$root/out" "$root/in.list" || fail "the task of a broken file did not fail"
grep -q '^tolvanik_batch: broken.png failed: .*broken.png' "$work/task1.log" || fail "task 1 printed: $(cat "$work/task1.log")"
[ ! -e "$root/out/broken-result.mat" ] && [ ! -e "$root/out/broken-segmentation.png" ] || fail "task 1 left a result"

# Task 2 is the tile: its picture and a result equal to the batch's own in this process.
task 2 "$root/in" "$root/out" "$root/in.list" || fail "the tile's task failed: $(cat "$work/task2.log")"
grep -q '^image 1 of 1  tile.png: 100 x 120 pixels' "$work/task2.log" || fail "task 2 printed: $(cat "$work/task2.log")"
[ -f "$root/out/tile-segmentation.png" ] || fail "task 2 wrote no picture"
run_octave "load (fullfile (root, 'out', 'tile-result.mat'));
            mine = tolvanik_batch (fullfile (root, 'in'), fullfile (root, 'mine'), 1, 'files', {'tile.png'});
            exit (! isequal (result, mine))" > /dev/null || fail "task 2's result differs from the batch's"

# A task past the last image, one outside a job array, and one without a list.
! task 3 "$root/in" "$root/out" "$root/in.list" || fail "task 3 of 2 images did not fail"
grep -qxF "tolvanik_batch_slurm.sh: task 3, but $root/in.list has 2 images" "$work/task3.log" ||
  fail "task 3 printed: $(cat "$work/task3.log")"
! SLURM_ARRAY_TASK_ID='' "$script" "$root/in" "$root/out" "$root/in.list" > "$work/none.log" 2>&1 ||
  fail "a run outside a job array did not fail"
grep -q "SLURM_ARRAY_TASK_ID: run this as a task of a job array (sbatch --array=1-N)" "$work/none.log" ||
  fail "outside a job array it printed: $(cat "$work/none.log")"
! task 1 "$root/in" "$root/out" "$root/tolvanik" || fail "a task with a folder for its list did not fail"
grep -qxF "tolvanik_batch_slurm.sh: $root/tolvanik is not a list of images; make one with: tolvanik_batch_slurm.sh --list IN > LIST" \
  "$work/task1.log" || fail "a task without a list printed: $(cat "$work/task1.log")"

# Tasks that write into the folder they read (OUT = IN), with an image added after the first:
# each does the image of its place in the list made at submission, and every image is done once.
"$script" --list "$root/photos" > "$root/photos.list"
task 1 "$root/photos" "$root/photos" "$root/photos.list" || fail "task 1 of the photos failed: $(cat "$work/task1.log")"
cp "$root/photos/a.png" "$root/photos/0-new.png"
for k in 2 3; do
  task $k "$root/photos" "$root/photos" "$root/photos.list" || fail "task $k of the photos failed: $(cat "$work/task$k.log")"
done
for k in 1 2 3; do
  name=$(sed -n "${k}p" "$root/photos.list")
  grep -q "^image 1 of 1  $name: 60 x 80 pixels" "$work/task$k.log" || fail "task $k of the photos printed: $(cat "$work/task$k.log")"
done
(cd "$root/photos" && LC_ALL=C ls) > "$work/photos.after"
printf '%s\n' 0-new.png a-result.mat a-segmentation.png a.png b-result.mat b-segmentation.png b.png \
  c-result.mat c-segmentation.png c.png | diff - "$work/photos.after" > /dev/null ||
  fail "the photos' folder holds: $(cat "$work/photos.after")"
# Each task's Octave starts with one thread in every library, whatever the job was given: a
# stand-in octave-cli first on the PATH prints what it was started with.
mkdir "$work/stand-in"
printf '%s\n' '#!/bin/sh' \
  'for name in OMP_NUM_THREADS OMP_WAIT_POLICY OPENBLAS_NUM_THREADS MKL_NUM_THREADS; do' \
  '  echo "$name=$(printenv "$name")"' \
  'done' > "$work/stand-in/octave-cli"
chmod +x "$work/stand-in/octave-cli"
OMP_NUM_THREADS=8 OMP_WAIT_POLICY=active OPENBLAS_NUM_THREADS=8 MKL_NUM_THREADS=8 PATH="$work/stand-in:$PATH" \
  task 2 "$root/in" "$root/out" "$root/in.list" || fail "the stand-in's task failed: $(cat "$work/task2.log")"
printf '%s\n' OMP_NUM_THREADS=1 OMP_WAIT_POLICY=passive OPENBLAS_NUM_THREADS=1 MKL_NUM_THREADS=1 |
  diff - "$work/task2.log" > /dev/null || fail "a task's Octave was started with: $(cat "$work/task2.log")"

echo "slurm_tasks_test: the list as the batch's folder mode, a broken file's task failed, the tile's result as the batch's," \
     "task 3 of 2 refused, tasks writing into their folder each did their own image once, names with one result refused," \
     "each task's Octave started with one thread in every library"
