#!/usr/bin/env bash
# Builds both functions in both forms and runs their Octave tests with the Octave of Debian 13
# (trixie, Octave 9) and of Debian unstable (sid, Octave 11), each in a root made by debootstrap.
#
# The roots are kept between runs in one folder (TOLVANIK_OCTAVE_ROOTS, by default
# /var/tmp/tolvanik-octave-roots) and remade when missing or unfinished: a root is finished
# once its mark file, written last, exists. /proc is mounted in a root only for the length of
# each command that runs there, and no root is ever removed while anything is mounted in it.
set -euo pipefail
[ "$(id -u)" -eq 0 ] || exec sudo "$0" "$@"
top=$(cd "$(dirname "$0")/.." && pwd)
roots=$(realpath -m "${TOLVANIK_OCTAVE_ROOTS:-/var/tmp/tolvanik-octave-roots}")
mirror=${TOLVANIK_DEBIAN_MIRROR:-http://deb.debian.org/debian}
suites=(${TOLVANIK_OCTAVE_SUITES:-trixie sid})
packages=(octave octave-dev g++ cmake make)
mark=.tolvanik-root-complete
# The clone may belong to another user than root, whom git would not trust with it.
git=(git -c safe.directory="$top")
commit=$("${git[@]}" -C "$top" rev-parse HEAD)
command -v debootstrap >/dev/null || "$top/tools/setup.sh"
mkdir -p "$roots"
# One run at a time: another would clone into and unmount under the same roots.
exec 9>"$roots/.lock"
flock 9

# Mount points at or below a folder, deepest first.
mountsBelow() {
  awk -v dir="$(realpath -m "$1")" '{ p = $5; gsub(/\\040/, " ", p); if (p == dir || index(p, dir "/") == 1) print p }' \
    /proc/self/mountinfo | sort -r
}

# Unmounts what a run that was killed may have left in a root; fails if anything stays.
unmountAll() {
  local point
  while read -r point; do
    [ -n "$point" ] && umount "$point"
  done < <(mountsBelow "$1")
  if [ -n "$(mountsBelow "$1")" ]; then
    echo "test-octave-versions: still mounted under $1, not touching it" >&2
    return 1
  fi
}

# Runs a command in a root with /proc mounted for it alone and a clean environment;
# the trap unmounts it whatever the command does. (Callers may test its status, which turns
# off set -e inside, hence the explicit exit.)
inRoot() (
  root=$1
  shift
  mount -t proc proc "$root/proc" || exit 1
  trap 'umount "$root/proc"' EXIT
  trap 'exit 130' INT TERM HUP
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
)

# Makes a root for a suite with the packages, unless a finished one is there.
makeRoot() {
  local suite=$1 root=$roots/$1 cache=$roots/cache/$1
  unmountAll "$root"
  [ -f "$root/$mark" ] && return 0
  echo "test-octave-versions: making the $suite root in $root"
  # The packages of an unfinished root are kept for the next one.
  mkdir -p "$cache"
  if [ -d "$root/var/cache/apt/archives" ]; then
    find "$root/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -exec mv -f {} "$cache/" \;
  fi
  rm -rf --one-file-system "$root"
  debootstrap --variant=minbase --cache-dir="$cache" "$suite" "$root" "$mirror" >"$roots/$suite-debootstrap.log" 2>&1 ||
    { tail -20 "$roots/$suite-debootstrap.log" >&2; return 1; }
  if [ "$suite" = sid ]; then
    # The archive's snapshot here carries a Release file for unstable whose date has passed.
    echo 'Acquire::Check-Valid-Until "false";' >"$root/etc/apt/apt.conf.d/90tolvanik-valid-until"
  fi
  find "$cache" -maxdepth 1 -name '*.deb' -exec cp -f {} "$root/var/cache/apt/archives/" \;
  inRoot "$root" apt-get update -qq
  inRoot "$root" apt-get install -y -qq --no-install-recommends "${packages[@]}" >"$roots/$suite-install.log" 2>&1 ||
    { tail -20 "$roots/$suite-install.log" >&2; return 1; }
  find "$root/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -exec mv -f {} "$cache/" \;
  inRoot "$root" octave-cli --version | head -n 1 >"$root/$mark.tmp"
  mv "$root/$mark.tmp" "$root/$mark"
}

# Clones the committed HEAD into a root, builds both forms of both functions there without
# GoogleTest, and runs the Octave tests: each module's own tests and the neighbour tests,
# the malformed calls, the foreign values, the mex command's bits and the package install.
testRoot() {
  local suite=$1 root=$roots/$1
  rm -rf --one-file-system "$root/root/tolvanik"
  "${git[@]}" clone -q --no-hardlinks "$top" "$root/root/tolvanik"
  git -C "$root/root/tolvanik" checkout -q --detach "$commit"
  echo "test-octave-versions: $suite, $(cat "$root/$mark"), commit ${commit:0:12}"
  local tree=/root/tolvanik jobs
  jobs=$(nproc)
  inRoot "$root" cmake -S $tree -B $tree/build -DCMAKE_BUILD_TYPE=Release -DTOLVANIK_CXX_TESTS=OFF -DTOLVANIK_BENCH=OFF \
    >"$root/$tree.log" 2>&1 || { tail -40 "$root/$tree.log"; return 1; }
  inRoot "$root" cmake --build $tree/build -j "$jobs" >"$root/$tree.log" 2>&1 || { tail -40 "$root/$tree.log"; return 1; }
  # The soak and the batch example (which needs the parallel package and a photograph) stay on the host.
  inRoot "$root" ctest --test-dir $tree/build -j "$jobs" --output-on-failure -E "soak|batch"
}

# The roots are made side by side: most of that time is spent waiting for the archive.
pids=()
for suite in "${suites[@]}"; do
  makeRoot "$suite" &
  pids+=($!)
done
made=0
for pid in "${pids[@]}"; do wait "$pid" || made=1; done
[ "$made" -eq 0 ]
for suite in "${suites[@]}"; do testRoot "$suite"; done
