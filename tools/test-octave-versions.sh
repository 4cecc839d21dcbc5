#!/usr/bin/env bash
# Builds both functions in both forms and runs their Octave tests with the Octave of Debian 13
# (trixie, Octave 9) and of Debian unstable (sid, Octave 11), each in a root made by debootstrap.
#
# The roots are kept between runs in one folder (TOLVANIK_OCTAVE_ROOTS, by default
# /var/tmp/tolvanik-octave-roots) and remade when missing or unfinished: a root is finished
# once its mark file, written last, exists. /proc is mounted in a root only for the length of
# each command that runs there, and no root is ever removed while anything is mounted in it.
# TOLVANIK_OCTAVE_SUITES names other suites (Debian's words, as "trixie sid"); one run at a
# time uses the roots, and another waits for it at most TOLVANIK_OCTAVE_LOCK_WAIT seconds
# (an hour by default). The mount table is read from TOLVANIK_MOUNTINFO, which a test sets.
set -euo pipefail
[ "$(id -u)" -eq 0 ] || exec sudo "$0" "$@"
top=$(cd "$(dirname "$0")/.." && pwd)
roots=$(realpath -m "${TOLVANIK_OCTAVE_ROOTS:-/var/tmp/tolvanik-octave-roots}")
mirror=${TOLVANIK_DEBIAN_MIRROR:-http://deb.debian.org/debian}
read -ra suites <<<"${TOLVANIK_OCTAVE_SUITES:-trixie sid}"
lockWait=${TOLVANIK_OCTAVE_LOCK_WAIT:-3600}
mountinfo=${TOLVANIK_MOUNTINFO:-/proc/self/mountinfo}
# Eigen and Spectra for the compiled segmentation (header-only).
packages=(octave octave-dev g++ cmake make libeigen3-dev libspectra-dev)
mark=.tolvanik-root-complete
# The packages installed in a root, as the list was when they were.
packagesNote=.tolvanik-root-packages
# Each suite names a folder under the roots that is removed and made anew, so only a plain
# suite word is taken, never a path; "cache" is the packages' folder.
[ ${#suites[@]} -gt 0 ] || { echo "test-octave-versions: TOLVANIK_OCTAVE_SUITES names no suite" >&2; exit 1; }
declare -A seen=()
for suite in "${suites[@]}"; do
  if [[ ! $suite =~ ^[a-z][a-z0-9-]*$ || $suite == cache ]]; then
    echo "test-octave-versions: TOLVANIK_OCTAVE_SUITES names '$suite', which is not a Debian suite" \
         "(lower-case letters, digits and '-', as trixie or sid)" >&2
    exit 1
  fi
  [ -z "${seen[$suite]:-}" ] || { echo "test-octave-versions: TOLVANIK_OCTAVE_SUITES names $suite twice" >&2; exit 1; }
  seen[$suite]=1
done
[[ $lockWait =~ ^[0-9]+$ ]] ||
  { echo "test-octave-versions: TOLVANIK_OCTAVE_LOCK_WAIT is '$lockWait', not a number of seconds" >&2; exit 1; }
# The clone may belong to another user than root, whom git would not trust with it.
git=(git -c safe.directory="$top")
commit=$("${git[@]}" -C "$top" rev-parse HEAD)
command -v debootstrap >/dev/null || "$top/tools/setup.sh"
mkdir -p "$roots"
# One run at a time: another would clone into and unmount under the same roots.
exec 9>"$roots/.lock"
if ! flock -n 9; then
  echo "test-octave-versions: another run is using $roots; waiting up to $lockWait s for it"
  flock -w "$lockWait" 9 ||
    { echo "test-octave-versions: another run still holds $roots/.lock after $lockWait s; giving up" >&2; exit 1; }
fi

# Mount points at or below a folder, deepest first, as the mount table writes them: with each
# space, tab, newline and backslash as a backslash and three octal digits (\040, \011, \012,
# \134), so one to a line.
mountsBelow() {
  local dir point decoded
  dir=$(realpath -m "$1")
  while read -r _ _ _ _ point _; do
    decodeMountPoint "$point" decoded
    if [[ $decoded == "$dir" || $decoded == "$dir"/* ]]; then printf '%s\n' "$point"; fi
  done <"$mountinfo" | sort -r
}

# Sets the variable named by $2 to the mount point written $1 in the mount table. Each
# backslash there begins an escape, which printf's %b reads when written \0 and the digits.
decodeMountPoint() {
  printf -v "$2" '%b' "${1//\\/\\0}"
}

# Unmounts what a run that was killed may have left in a root; fails if anything stays.
unmountAll() {
  local point decoded
  while read -r point; do
    decodeMountPoint "$point" decoded
    umount "$decoded"
  done < <(mountsBelow "$1")
  if [ -n "$(mountsBelow "$1")" ]; then
    echo "test-octave-versions: still mounted under $1, not touching it" >&2
    return 1
  fi
}

# Ends inRoot: unmounts its /proc, and fails the command's run, whatever its status, when that
# cannot be done (the root must not be removed or used with it mounted).
unmountProc() {
  local status=$1
  if ! umount "$root/proc"; then
    echo "test-octave-versions: could not unmount $root/proc" >&2
    [ "$status" -ne 0 ] || status=1
  fi
  exit "$status"
}

# Runs a command in a root with /proc mounted for it alone and a clean environment;
# the trap unmounts it whatever the command does. (Callers may test its status, which turns
# off set -e inside, hence the explicit exit.)
inRoot() (
  root=$1
  shift
  mount -t proc proc "$root/proc" || exit 1
  trap 'unmountProc $?' EXIT
  trap 'exit 130' INT TERM HUP
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
)

# The packages of a suite's root, one a line, as apt-get install takes them. Debian unstable's
# Eigen 5 does not build the segmentation (the build asks for 3.4, which Eigen 5's version file
# reads as 3.4.x, and a member of the LDL' factor that it reads is named otherwise there), so
# that root takes trixie's Eigen 3.4.
suitePackages() {
  local package
  for package in "${packages[@]}"; do
    if [ "$1" = sid ] && [ "$package" = libeigen3-dev ]; then package+=/trixie; fi
    printf '%s\n' "$package"
  done
}

# The archive of a root: for unstable, trixie's packages too, at a priority that installs none of
# them unless asked for by release.
configureArchive() {
  local suite=$1 root=$roots/$1
  [ "$suite" = sid ] || return 0
  # The archive's snapshot here carries a Release file for unstable whose date has passed.
  echo 'Acquire::Check-Valid-Until "false";' >"$root/etc/apt/apt.conf.d/90tolvanik-valid-until"
  echo "deb $mirror trixie main" >"$root/etc/apt/sources.list.d/tolvanik-trixie.list"
  printf 'Package: *\nPin: release n=trixie\nPin-Priority: 100\n' >"$root/etc/apt/preferences.d/tolvanik-trixie"
}

# Installs a root's packages and notes which, unless the note names them already: a root that an
# earlier run made with other packages is kept and given these.
installPackages() {
  local suite=$1 log=$2 root=$roots/$1 cache=$roots/cache/$1 list
  mapfile -t list < <(suitePackages "$suite")
  [ "$(cat "$root/$packagesNote" 2>/dev/null)" != "${list[*]}" ] || return 0
  echo "test-octave-versions: installing ${list[*]} in the $suite root"
  mkdir -p "$cache" "$root/etc/apt/apt.conf.d" "$root/etc/apt/sources.list.d" "$root/etc/apt/preferences.d"
  configureArchive "$suite"
  find "$cache" -maxdepth 1 -name '*.deb' -exec cp -f {} "$root/var/cache/apt/archives/" \;
  inRoot "$root" apt-get update -qq
  # A root kept from an earlier run may have unstable's Eigen, which trixie's replaces.
  inRoot "$root" apt-get install -y -qq --no-install-recommends --allow-downgrades "${list[@]}" >"$log" 2>&1 ||
    { tail -20 "$log" >&2; return 1; }
  find "$root/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -exec mv -f {} "$cache/" \;
  printf '%s\n' "${list[*]}" >"$root/$packagesNote"
}

# Makes a root for a suite with the packages, unless a finished one is there, which gets them
# where its note names others.
makeRoot() {
  local suite=$1 root=$roots/$1 cache=$roots/cache/$1
  unmountAll "$root"
  if [ -f "$root/$mark" ]; then
    installPackages "$suite" "$roots/$suite-add.log"
    return
  fi
  echo "test-octave-versions: making the $suite root in $root"
  # The packages of an unfinished root are kept for the next one.
  mkdir -p "$cache"
  if [ -d "$root/var/cache/apt/archives" ]; then
    find "$root/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -exec mv -f {} "$cache/" \;
  fi
  rm -rf --one-file-system "$root"
  debootstrap --variant=minbase --cache-dir="$cache" "$suite" "$root" "$mirror" >"$roots/$suite-debootstrap.log" 2>&1 ||
    { tail -20 "$roots/$suite-debootstrap.log" >&2; return 1; }
  installPackages "$suite" "$roots/$suite-install.log"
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
  # CMake leaves the segmentation out, with a note, where it finds no Eigen or Spectra; the roots
  # have both, so the note means that its tests would silently not run.
  if grep -q "Eigen 3.4 or Spectra not found" "$root/$tree.log"; then
    echo "test-octave-versions: $suite: the segmentation is not built: $(grep -m 1 "Eigen 3.4 or Spectra not found" "$root/$tree.log")" >&2
    return 1
  fi
  inRoot "$root" cmake --build $tree/build -j "$jobs" >"$root/$tree.log" 2>&1 || { tail -40 "$root/$tree.log"; return 1; }
  # The segmentation's and the README example's tests take crops of the photographs.
  "$top/tools/fetch-photo.sh" "$root$tree/build/data"
  # The soak and the batch example (which needs the parallel package) stay on the host.
  inRoot "$root" ctest --test-dir $tree/build -j "$jobs" --output-on-failure --no-tests=error -E "soak|batch"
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
