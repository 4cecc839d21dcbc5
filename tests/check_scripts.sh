#!/usr/bin/env bash
# Each of tools/test.sh, tools/fuzz.sh, tools/test-platforms.sh, tools/test-octave-versions.sh and
# tools/setup.sh ends with a failing status when any one of its stages fails, and does what it is
# given to: each is run, as a copy in a scratch tree, with stand-ins for every stage (the build
# and test commands, the other scripts, Wine, qemu, the package tools, debootstrap, chroot, mount
# and umount over a mount table of the test's own), one of which fails, a row per script and
# stage; and every mount is undone. Every ctest run fails when it selects no test, and the Octave
# roots run every Octave test but those that stay on the host (checked with the real ctest, over
# a build configured here as the roots configure theirs). Nothing real is built, installed, run
# or mounted. check_scripts.sh SOURCE_DIR [SCRIPT] checks the rows of SCRIPT (test, fuzz,
# test-platforms, test-octave-versions or setup) or of all five.
set -euo pipefail
top=$(cd "$1" && pwd)
only=${2:-}
realCmake=$(command -v cmake)
realCtest=$(command -v ctest)
scratch=$(mktemp -d)
holder=
trap '[ -z "$holder" ] || kill "$holder" 2>/dev/null || true; rm -rf "$scratch"' EXIT

# A mount point as the mount table writes it: a space, tab, newline or backslash as \ and its
# three octal digits. For the stand-ins too.
escapeMountPoint() {
  local point=${1//\\/\\134}
  point=${point// /\\040}
  point=${point//$'\t'/\\011}
  printf '%s' "${point//$'\n'/\\012}"
}
declare -f escapeMountPoint >"$scratch/functions.sh"

# The stand-in of every stage: records its call (a line each, a newline in it written \n; the
# arguments of chroot's each in a file of its own), prints what the scripts read from the real
# ones, mounts and unmounts in the test's mount table, and then fails with status 3 (or
# STANDIN_STATUS) where the call matches STANDIN_FAIL, as a program that fails after its output
# would (so that only its status can tell the script), printing STANDIN_SAYS first where given.
# A failing umount leaves the mount.
cat >"$scratch/standin" <<'EOF'
#!/usr/bin/env bash
set -euo pipefail
source "$STANDIN_FUNCTIONS"
name=${0#"$STANDIN_BIN"/}
name=${name#"$STANDIN_TREE"/}
call=$name
[ $# -eq 0 ] || call+=" $*"
printf '%s\n' "${call//$'\n'/\\n}" >>"$STANDIN_LOG"
failing=0
# shellcheck disable=SC2053  # the patterns are globs
[[ -z ${STANDIN_FAIL:-} || $call != $STANDIN_FAIL ]] || failing=1
case $call in
  sudo\ *) exec "$@" ;;
  python3\ -m\ venv\ *)
    # The environment's interpreter, a stand-in too.
    mkdir -p "${!#}/bin"
    ln -sf "$STANDIN_BIN/python3" "${!#}/bin/python" ;;
  dpkg-query\ *)
    package=${!#}
    [[ " ${STANDIN_MISSING:-} " == *" $package "* ]] || printf 'install ok installed' ;;
  debootstrap\ *)
    # A root as debootstrap leaves it, as far as the Octave version script looks: SUITE DIR MIRROR.
    root=${*: -2:1}
    mkdir -p "$root/etc/apt/apt.conf.d" "$root/var/cache/apt/archives" "$root/proc" "$root/root" ;;
  chroot\ *)
    printf '%s\0' "$@" >"$(mktemp "$STANDIN_LOG.chroot.XXXXXX")" ;;
  mount\ *)
    exec 7>"$STANDIN_MOUNTINFO.lock"
    flock 7
    [ "$failing" -eq 1 ] ||
      printf '99 22 0:99 / %s rw,nosuid,nodev,noexec - proc proc rw\n' "$(escapeMountPoint "${!#}")" >>"$STANDIN_MOUNTINFO" ;;
  umount\ *)
    exec 7>"$STANDIN_MOUNTINFO.lock"
    flock 7
    point=$(escapeMountPoint "${!#}")
    kept=()
    found=0
    while IFS= read -r line; do
      read -r _ _ _ _ mounted _ <<<"$line"
      if [ "$found" -eq 0 ] && [ "$mounted" = "$point" ]; then found=1; else kept+=("$line"); fi
    done <"$STANDIN_MOUNTINFO"
    if [ "$found" -eq 0 ]; then
      printf 'NOT MOUNTED %s\n' "${!#}" >>"$STANDIN_LOG"
      echo "umount: ${!#}: not mounted." >&2
      exit 32
    fi
    if [ "$failing" -eq 0 ]; then
      { [ ${#kept[@]} -eq 0 ] || printf '%s\n' "${kept[@]}"; } >"$STANDIN_MOUNTINFO"
    fi ;;
  *platform_digest*)
    digest=5eed5eed5eed5eed
    if [[ -n ${STANDIN_OTHER:-} && $call == $STANDIN_OTHER ]]; then
      digest=0bad0bad0bad0bad
      printf 'OTHER %s\n' "$call" >>"$STANDIN_LOG"
    fi
    end=$'\n'
    [ "$name" != wine ] || end=$'\r\n'
    printf "digest %s entries 5242880 way four-lane$end" "$digest"
    printf "kernel 3.00 ns per entry$end" ;;
  *segment_digest*)
    labels=46992f137d6e1767
    if [[ -n ${STANDIN_OTHER:-} && $call == $STANDIN_OTHER ]]; then
      labels=0bad0bad0bad0bad
      printf 'OTHER %s\n' "$call" >>"$STANDIN_LOG"
    fi
    end=$'\n'
    [ "$name" != wine ] || end=$'\r\n'
    printf "segmentation %s$end" "$labels" ;;
esac
if [ "$failing" -eq 1 ]; then
  [ -z "${STANDIN_SAYS:-}" ] || printf '%s\n' "$STANDIN_SAYS"
  printf 'FAILED %s\n' "${call//$'\n'/\\n}" >>"$STANDIN_LOG"
  exit "${STANDIN_STATUS:-3}"
fi
EOF
chmod +x "$scratch/standin"

# Stand-ins first on the path, then only the plain tools that the scripts use, so that no real
# build, package or emulator command can be reached by mistake.
bin=$scratch/bin
mkdir -p "$bin" "$scratch/base"
for tool in cmake ctest wine qemu-aarch64 dpkg-query dpkg apt-get sudo git debootstrap chroot mount umount python3; do
  ln -s "$scratch/standin" "$bin/$tool"
done
for tool in awk bash env cat cp cut dirname find flock grep head id ln ls mkdir mktemp mv nproc realpath rm sed sort tail tr; do
  ln -s "$(command -v "$tool")" "$scratch/base/$tool"
done

# A tree for SCRIPT: its copy, stand-ins for the scripts it calls and for the programs it runs
# by their path, a seed in each corpus, the files that the platform script lists at its end,
# and a file beside them that no script may remove.
makeTree() {
  local tree=$1 script=$2 stage target corpus built
  mkdir -p "$tree/tools" "$tree/build-fuzz/fuzz" "$tree/build-linux-x86_64/tests" "$tree/victim"
  echo keep >"$tree/victim/keep"
  for stage in setup build fetch-photo test-platforms test-octave-versions fuzz package-matlab; do
    ln -s "$scratch/standin" "$tree/tools/$stage.sh"
  done
  rm -f "$tree/tools/$script.sh"
  cp "$top/tools/$script.sh" "$tree/tools/"
  for target in kernel kernel_plain gateway neighbours affinity; do
    ln -s "$scratch/standin" "$tree/build-fuzz/fuzz/fuzz_$target"
  done
  for corpus in kernel gateway neighbours affinity; do
    mkdir -p "$tree/fuzz/corpus/$corpus"
    echo seed >"$tree/fuzz/corpus/$corpus/seed"
  done
  ln -s "$scratch/standin" "$tree/build-linux-x86_64/tests/platform_digest"
  ln -s "$scratch/standin" "$tree/build-linux-x86_64/tests/segment_digest"
  for built in build-windows-i686-alone/mex/tolvanik.mexw32 build-windows-x86_64-alone/mex/tolvanik.mexw64 \
               build-windows-i686-alone/mex/tolvanik_neighbours.mexw32 \
               build-windows-x86_64-alone/mex/tolvanik_neighbours.mexw64 build-linux-aarch64-alone/libtolvanik_kernel.a; do
    mkdir -p "$tree/$(dirname "$built")"
    : >"$tree/$built"
  done
}

# The rows: script | wanted outcome | the stage that fails (a glob on its call) | the stage whose
# digest differs | packages reported missing | a file of the tree taken away first | the failing
# stage's status (3 where none is given). Where a run passes, each missing package was installed.
rows=(
  "test|pass||||"
  "test|fail|tools/setup.sh|||"
  "test|fail|tools/build.sh|||"
  "test|fail|tools/fetch-photo.sh *|||"
  "test|fail|ctest --test-dir build *|||"
  "test|fail|python3 -m venv *|||"
  "test|fail|build/python-venv/bin/python -m pip install *|||"
  "test|fail|build/python-venv/bin/python -m pytest *|||"
  "test|fail|build/python-venv/bin/python -m pytest *|||||5"
  "test|fail|tools/test-platforms.sh|||"
  "test|fail|tools/test-octave-versions.sh|||"
  "test|fail|tools/fuzz.sh *|||"
  "test-octave-versions|pass||||"
  "test-octave-versions|fail|debootstrap *|||"
  "test-octave-versions|fail|mount -t proc proc */sid/proc|||"
  "test-octave-versions|fail|chroot */sid /usr/bin/env * apt-get update *|||"
  "test-octave-versions|fail|mount -t proc proc */trixie/proc|||"
  "test-octave-versions|fail|chroot */trixie /usr/bin/env * apt-get install *|||"
  "test-octave-versions|fail|git * clone *|||"
  "test-octave-versions|fail|chroot */trixie /usr/bin/env * cmake -S *|||"
  "test-octave-versions|fail|chroot */sid /usr/bin/env * cmake --build *|||"
  "test-octave-versions|fail|chroot */trixie /usr/bin/env * ctest *|||"
  "test-octave-versions|fail|chroot */sid /usr/bin/env * ctest *|||"
  "fuzz|pass||||"
  "fuzz|fail|cmake -S . -B build-fuzz *|||"
  "fuzz|fail|cmake --build build-fuzz *|||"
  "test-platforms|pass||||"
  "test-platforms|pass|wine cmd.exe *|||"
  "test-platforms|pass|||wine32:i386 qemu-user|"
  "test-platforms|fail|dpkg --add-architecture i386||wine32:i386 qemu-user|"
  "test-platforms|fail|apt-get update *||wine32:i386 qemu-user|"
  "test-platforms|fail|apt-get install *||wine32:i386 qemu-user|"
  "test-platforms|fail|cmake -S . -B build-linux-x86_64 *|||"
  "test-platforms|fail|cmake --build build-linux-x86_64 *|||"
  "test-platforms|fail|ctest --test-dir build-linux-x86_64 *|||"
  "test-platforms|fail|tools/package-matlab.sh *|||"
  "test-platforms|fail|build-linux-x86_64/tests/platform_digest *|||"
  "test-platforms|fail|wine build-windows-i686/tests/platform_digest.exe *|||"
  "test-platforms|fail|wine build-windows-x86_64/tests/platform_digest.exe *|||"
  "test-platforms|fail|qemu-aarch64 *|||"
  "test-platforms|fail||wine build-windows-i686/tests/platform_digest.exe *||"
  "test-platforms|fail||wine build-windows-x86_64/tests/platform_digest.exe *||"
  "test-platforms|fail||qemu-aarch64 *||"
  "test-platforms|fail|build-linux-x86_64/tests/segment_digest|||"
  "test-platforms|fail|wine build-windows-x86_64/tests/segment_digest.exe|||"
  "test-platforms|fail||wine build-windows-i686/tests/segment_digest.exe||"
  "test-platforms|fail||qemu-aarch64 -L /usr/aarch64-linux-gnu build-linux-aarch64/tests/segment_digest||"
  "test-platforms|fail||||build-linux-aarch64-alone/libtolvanik_kernel.a"
  "test-platforms|fail||||build-windows-i686-alone/mex/tolvanik_neighbours.mexw32"
  "setup|pass||||"
  "setup|pass|||cmake python3-scipy|"
  "setup|fail|apt-get update *||cmake|"
  "setup|fail|apt-get install *||cmake|"
)
for build in sanitize tsan; do
  rows+=("test|fail|cmake -S . -B build-$build *|||" "test|fail|cmake --build build-$build *|||"
         "test|fail|ctest --test-dir build-$build *|||")
done
for target in kernel kernel_plain gateway neighbours affinity; do
  rows+=("fuzz|fail|build-fuzz/fuzz/fuzz_$target *|||")
done
for target in windows-i686 windows-x86_64 linux-aarch64; do
  for stage in "cmake -S . -B build-$target-alone" "cmake --build build-$target-alone" "cmake -S . -B build-$target" \
               "cmake --build build-$target" "ctest --test-dir build-$target"; do
    rows+=("test-platforms|fail|$stage *|||")
  done
done


# Runs with more to them: script | wanted outcome | a field each of fail=, other=, missing=,
# remove= and status= as above; arg= (an argument, in order) and env= (NAME=VALUE) that the
# script is given; roots= the folder of the Octave roots in the tree; before= what there is
# before the run (left-mount: /proc in the sid root, left mounted by a run that was killed;
# lock:SECONDS: another run holding the roots' lock that long; lock:waiting: one holding it until
# the script says that it waits, so that a slow start cannot find it free; old-roots: finished
# roots of both suites, as an earlier run with other packages left them); every="A => B": some
# call matches the glob A, and every call that does matches B; never= no call matches the glob;
# says= a text in the script's output.
# The odd roots' name has every character that the mount table escapes, and a backslash before
# digits.
oddRoots=$'roots with\ta tab, a\nnewline and a \\040 backslash'
more=(
  "fuzz|pass|arg=7|every=build-fuzz/fuzz/fuzz_* => build-fuzz/fuzz/fuzz_* -max_total_time=7 *"
  "fuzz|pass|every=build-fuzz/fuzz/fuzz_* => build-fuzz/fuzz/fuzz_* -max_total_time=60 *"
  "test|pass|env=FUZZ_SECONDS=7|every=tools/fuzz.sh* => tools/fuzz.sh 7"
  "test|pass|every=tools/fuzz.sh* => tools/fuzz.sh 60"
  "test-octave-versions|fail|fail=umount */sid/proc|says=test-octave-versions: could not unmount"
  "test-octave-versions|fail|fail=umount */trixie/proc|says=test-octave-versions: could not unmount"
  "test-octave-versions|pass|before=left-mount"
  "test-octave-versions|pass|roots=$oddRoots|before=left-mount"
  "test-octave-versions|fail|before=lock:600|env=TOLVANIK_OCTAVE_LOCK_WAIT=1|says=another run still holds"
  "test-octave-versions|pass|before=lock:waiting|env=TOLVANIK_OCTAVE_LOCK_WAIT=60|says=waiting up to 60 s"
  # Roots kept from an earlier run get the packages, unstable's with trixie's Eigen; a failing
  # install there fails the run.
  "test-octave-versions|pass|before=old-roots|never=debootstrap *|every=chroot */sid /usr/bin/env * apt-get install * => chroot */sid /usr/bin/env * apt-get install * libeigen3-dev/trixie libspectra-dev"
  "test-octave-versions|fail|before=old-roots|fail=chroot */trixie /usr/bin/env * apt-get install *"
  # A configure that leaves the segmentation out, for want of Eigen or Spectra, fails the run.
  "test-octave-versions|fail|fail=chroot */sid /usr/bin/env * cmake -S *|status=0|env=STANDIN_SAYS=-- Eigen 3.4 or Spectra not found: the segmentation library is not built|says=test-octave-versions: sid: the segmentation is not built"
)
# Suites that are not one word of Debian's, the packages' folder, one named twice, or none.
for suites in ../victim sid/../../victim .. '*' Sid cache 'sid sid' ' '; do
  more+=("test-octave-versions|fail|env=TOLVANIK_OCTAVE_SUITES=$suites|says=test-octave-versions: TOLVANIK_OCTAVE_SUITES names")
done

# The last stage of each script, which a passing run must have reached.
declare -A lastStage=([test]="tools/fuzz.sh *" [fuzz]="build-fuzz/fuzz/fuzz_affinity *"
                      [test-platforms]="qemu-aarch64 *" [test-octave-versions]="chroot */sid /usr/bin/env * ctest *"
                      [setup]="dpkg-query *")

# What the Octave roots run: every test of a build configured as theirs is, but the soak and
# the batch example, which stay on the host. The commands that ran in the roots are given to
# the real cmake and ctest here, with the tree and the build folder put in place of the
# root's: the configure once, and each ctest call with -N, to list what it selects.
hostOnly='^octave[.]([^.]+[.]soak|batch(_.*)?)$'
rootBuild=$scratch/rootbuild
configuredWith=
rootsRun() {
  local log=$1 file command configure=() tests=() argument selection replace i left extra problem=
  for file in "$log".chroot.*; do
    [ -e "$file" ] || continue
    mapfile -d '' command <"$file"
    # The root and env, with env's -i and settings, come before the command.
    command=("${command[@]:2}")
    while [[ ${command[0]} == -i || ${command[0]} == *=* ]]; do command=("${command[@]:1}"); done
    replace=
    argument=()
    for i in "${command[@]:1}"; do
      case $replace in
        source) argument+=("$top") ;;
        build) argument+=("$rootBuild") ;;
        *) argument+=("$i") ;;
      esac
      case $i in
        -S) replace=source ;;
        -B | --test-dir) replace=build ;;
        *) replace= ;;
      esac
    done
    if [ "${command[0]}" = cmake ] && [ "${command[1]}" = -S ]; then
      configure=("${argument[@]}")
    elif [ "${command[0]}" = ctest ]; then
      [[ " ${command[*]} " == *" --test-dir "* ]] || problem+="; ctest in a root without --test-dir"
      printf '%s\0' "${argument[@]}" >"$file.here"
      tests+=("$file.here")
    fi
  done
  if [ ${#configure[@]} -eq 0 ] || [ ${#tests[@]} -eq 0 ]; then
    echo "the roots never configured or never ran ctest"
    return
  fi
  if [ "$configuredWith" != "${configure[*]}" ]; then
    rm -rf "$rootBuild"
    if ! "$realCmake" "${configure[@]}" >"$scratch/configure.log" 2>&1; then
      echo "the roots' configure, cmake ${configure[*]}, fails here: $(tail -5 "$scratch/configure.log")"
      return
    fi
    configuredWith=${configure[*]}
  fi
  "$realCtest" --test-dir "$rootBuild" -N | sed -n 's/^ *Test *#[0-9]*: //p' | grep -Ev "$hostOnly" | sort >"$scratch/wanted" || true
  [ -s "$scratch/wanted" ] || problem+="; a build configured as the roots' has no test for them"
  for file in "${tests[@]}"; do
    mapfile -d '' selection <"$file"
    "$realCtest" "${selection[@]}" -N | sed -n 's/^ *Test *#[0-9]*: //p' | sort >"$scratch/selected"
    left=$(comm -23 "$scratch/wanted" "$scratch/selected" | tr '\n' ' ')
    extra=$(comm -13 "$scratch/wanted" "$scratch/selected" | tr '\n' ' ')
    [ -z "$left" ] || problem+="; ctest ${selection[*]} in a root leaves out ${left% }"
    [ -z "$extra" ] || problem+="; ctest ${selection[*]} in a root runs ${extra% }, which stay on the host"
  done
  [ -z "$problem" ] || echo "${problem#; }"
}

# Runs the row set in script, want, fail, other, missing, remove, failStatus, arguments,
# environment, roots, before, every and says, and reports what went wrong.
runRow() {
  checked=$((checked + 1))
  local suite tree=$scratch/tree$checked log=$scratch/log$checked table=$scratch/mountinfo$checked rootsDir status=0
  local problem='' reached line from to found package
  makeTree "$tree" "$script"
  [ -z "$remove" ] || rm "$tree/$remove"
  rootsDir=$tree/${roots:-roots}
  : >"$log"
  mkdir -p "$scratch/tmp$checked"
  # The mount table: what is mounted elsewhere, which must stay so (one of it beside a root
  # and named as it begins), and what a killed run left.
  {
    echo "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw"
    echo "23 22 0:5 / /proc rw,nosuid,nodev,noexec shared:2 - proc proc rw"
    printf '24 22 0:6 / %s rw - proc proc rw\n' "$(escapeMountPoint "$rootsDir/sid-old/proc")"
  } >"$table.elsewhere"
  cp "$table.elsewhere" "$table"
  case $before in
    left-mount)
      printf '25 22 0:7 / %s rw - proc proc rw\n' "$(escapeMountPoint "$rootsDir/sid/proc")" >>"$table" ;;
    lock:waiting)
      mkdir -p "$rootsDir"
      # At most a minute, should the script never say it.
      (exec 8>"$rootsDir/.lock" && flock 8 && : >"$scratch/held$checked" &&
        for ((i = 0; i < 1200; i++)); do
          ! grep -qF 'waiting up to' "$log.out" 2>/dev/null || break
          sleep 0.05
        done) &
      holder=$!
      while [ ! -e "$scratch/held$checked" ]; do sleep 0.05; done ;;
    old-roots)
      for suite in trixie sid; do
        mkdir -p "$rootsDir/$suite/etc/apt/apt.conf.d" "$rootsDir/$suite/var/cache/apt/archives" "$rootsDir/$suite/proc" \
                 "$rootsDir/$suite/root"
        echo "GNU Octave, version 0.1" >"$rootsDir/$suite/.tolvanik-root-complete"
      done ;;
    lock:*)
      mkdir -p "$rootsDir"
      (exec 8>"$rootsDir/.lock" && flock 8 && : >"$scratch/held$checked" && exec sleep "${before#lock:}") &
      holder=$!
      while [ ! -e "$scratch/held$checked" ]; do sleep 0.05; done ;;
  esac
  (cd "$tree" && env -i HOME="$scratch" TMPDIR="$scratch/tmp$checked" PATH="$bin:$scratch/base" \
     STANDIN_BIN="$bin" STANDIN_TREE="$tree" STANDIN_LOG="$log" STANDIN_FAIL="$fail" STANDIN_OTHER="$other" \
     STANDIN_MISSING="$missing" STANDIN_STATUS="${failStatus:-3}" STANDIN_FUNCTIONS="$scratch/functions.sh" \
     STANDIN_MOUNTINFO="$table" TOLVANIK_MOUNTINFO="$table" TOLVANIK_PYTHON=python3 \
     TOLVANIK_OCTAVE_ROOTS="$rootsDir" "${environment[@]}" "tools/$script.sh" "${arguments[@]}" >"$log.out" 2>&1) ||
    status=$?
  if [ -n "$holder" ]; then
    kill "$holder" 2>/dev/null || true
    wait "$holder" 2>/dev/null || true
    holder=
  fi
  if [ "$want" = pass ]; then
    if [ "$status" -ne 0 ]; then
      problem="ended with status $status"
    else
      reached=0
      while read -r line; do
        # shellcheck disable=SC2053
        [[ $line != ${lastStage[$script]} ]] || reached=1
      done <"$log"
      [ "$reached" -eq 1 ] || problem="never reached its last stage, ${lastStage[$script]}"
      for package in $missing; do
        found=0
        while read -r line; do
          [[ $line != "apt-get install "* || " ${line#apt-get install } " != *" $package "* ]] || found=1
        done <"$log"
        [ "$found" -eq 1 ] || problem="${problem:+$problem; }never installed $package, reported missing"
      done
      if [ "$script" = test-octave-versions ]; then
        line=$(rootsRun "$log")
        [ -z "$line" ] || problem="${problem:+$problem; }$line"
      fi
    fi
  elif [ "$status" -eq 0 ]; then
    problem="ended with status 0"
  elif [ -n "$fail" ] && ! grep -q '^FAILED ' "$log"; then
    problem="ended with status $status but never ran the failing stage"
  elif [ -n "$other" ] && ! grep -q '^OTHER ' "$log"; then
    problem="ended with status $status but never ran the stage with the other digest"
  fi
  if [ -n "$every" ]; then
    from=${every%% => *}
    to=${every#* => }
    found=0
    while read -r line; do
      # shellcheck disable=SC2053
      [[ $line == $from ]] || continue
      found=1
      # shellcheck disable=SC2053
      [[ $line == $to ]] || problem="${problem:+$problem; }called '$line', not '$to'"
    done <"$log"
    [ "$found" -eq 1 ] || problem="${problem:+$problem; }never called '$from'"
  fi
  if [ -n "$never" ]; then
    while read -r line; do
      # shellcheck disable=SC2053
      [[ $line != $never ]] || problem="${problem:+$problem; }called '$line'"
    done <"$log"
  fi
  if [ -n "$says" ] && ! grep -qF -- "$says" "$log.out"; then
    problem="${problem:+$problem; }never said '$says'"
  fi
  # Every ctest run fails when it selects no test.
  while read -r line; do
    # shellcheck disable=SC2053
    if [[ ($line == "ctest "* || $line == "chroot "*" ctest "*) && " $line " != *" --no-tests=error "* ]]; then
      problem="${problem:+$problem; }ran '$line' without --no-tests=error"
    fi
  done <"$log"
  # Whatever failed, every /proc mounted in a root was unmounted, also one left by a killed run,
  # and nothing else; but for a failing umount, which leaves its mount.
  if [[ $fail != "umount "* ]] && ! cmp -s "$table" "$table.elsewhere"; then
    problem="${problem:+$problem; }left the mount table with $( (diff "$table.elsewhere" "$table" || true) | sed -n 's/^[<>] //p' | tr '\n' ';')"
  fi
  [ -e "$tree/victim/keep" ] || problem="${problem:+$problem; }removed a file outside its folders"
  if [ -n "$problem" ]; then
    failures=$((failures + 1))
    echo "tools/$script.sh ${arguments[*]}, failing '$fail', other digest '$other', missing '$missing'," \
         "without '$remove', given '${environment[*]}', before '$before': wanted to $want, $problem. Calls:"
    sed 's/^/    /' "$log"
    echo "  Output:"
    sed 's/^/    /' "$log.out"
  fi
  rm -rf "$tree" "$scratch/tmp$checked" "$log" "$log".*
}

failures=0
checked=0
for row in "${rows[@]}"; do
  IFS='|' read -r script want fail other missing remove failStatus <<<"$row"
  [ -z "$only" ] || [ "$only" = "$script" ] || continue
  arguments=() environment=() roots='' before='' every='' never='' says=''
  runRow
done
for row in "${more[@]}"; do
  # Read whole, newlines and all.
  IFS='|' read -r -d '' script want fields < <(printf '%s' "$row") || true
  [ -z "$only" ] || [ "$only" = "$script" ] || continue
  fail='' other='' missing='' remove='' failStatus='' arguments=() environment=() roots='' before='' every='' never='' says=''
  IFS='|' read -r -d '' -a fields < <(printf '%s' "$fields") || true
  for field in "${fields[@]}"; do
    case $field in
      fail=* | other=* | missing=* | remove=* | roots=* | before=* | every=* | never=* | says=*) printf -v "${field%%=*}" '%s' "${field#*=}" ;;
      status=*) failStatus=${field#status=} ;;
      arg=*) arguments+=("${field#arg=}") ;;
      env=*) environment+=("${field#env=}") ;;
      *) echo "check_scripts: a row with '$field'" >&2; exit 2 ;;
    esac
  done
  runRow
done
echo "check_scripts: $checked rows, $failures failed"
[ "$checked" -gt 0 ] && [ "$failures" -eq 0 ]
