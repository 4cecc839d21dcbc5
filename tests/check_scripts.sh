#!/usr/bin/env bash
# Each of tools/test.sh, tools/fuzz.sh, tools/test-platforms.sh and tools/test-octave-versions.sh
# ends with a failing status when any one of its stages fails: each is run, as a copy in a
# scratch tree, with stand-ins for every stage (the build and test commands, the other scripts,
# Wine, qemu, the package tools, debootstrap, chroot and mount), one of which fails, a row per
# script and stage; and every mount is undone. Nothing real is built, installed, run or mounted.
# check_scripts.sh SOURCE_DIR [SCRIPT] checks the rows of SCRIPT (test, fuzz, test-platforms or
# test-octave-versions) or of all four.
set -euo pipefail
top=$(cd "$1" && pwd)
only=${2:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The stand-in of every stage: records its call, prints what the scripts read from the real
# ones, and then fails with status 3 (or STANDIN_STATUS) where the call matches STANDIN_FAIL, as a program that
# fails after its output would (so that only its status can tell the script).
cat >"$scratch/standin" <<'EOF'
#!/usr/bin/env bash
set -euo pipefail
name=${0#"$STANDIN_BIN"/}
name=${name#"$STANDIN_TREE"/}
call=$name
[ $# -eq 0 ] || call+=" $*"
printf '%s\n' "$call" >>"$STANDIN_LOG"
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
esac
# shellcheck disable=SC2053  # the patterns are globs
if [[ -n ${STANDIN_FAIL:-} && $call == $STANDIN_FAIL ]]; then
  printf 'FAILED %s\n' "$call" >>"$STANDIN_LOG"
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
# by their path, a seed in each corpus, and the files that the platform script lists at its end.
makeTree() {
  local tree=$1 script=$2 stage target corpus built
  mkdir -p "$tree/tools" "$tree/build-fuzz/fuzz" "$tree/build-linux-x86_64/tests"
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
  for built in build-windows-i686-alone/mex/tolvanik.mexw32 build-windows-x86_64-alone/mex/tolvanik.mexw64 \
               build-windows-i686-alone/mex/tolvanik_neighbours.mexw32 \
               build-windows-x86_64-alone/mex/tolvanik_neighbours.mexw64 build-linux-aarch64-alone/libtolvanik_kernel.a; do
    mkdir -p "$tree/$(dirname "$built")"
    : >"$tree/$built"
  done
}

# The rows: script | wanted outcome | the stage that fails (a glob on its call) | the stage whose
# digest differs | packages reported missing | a file of the tree taken away first | the failing
# stage's status (3 where none is given).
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
  "test-platforms|fail||||build-linux-aarch64-alone/libtolvanik_kernel.a"
  "test-platforms|fail||||build-windows-i686-alone/mex/tolvanik_neighbours.mexw32"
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

# The last stage of each script, which a passing run must have reached.
declare -A lastStage=([test]="tools/fuzz.sh *" [fuzz]="build-fuzz/fuzz/fuzz_affinity *"
                      [test-platforms]="qemu-aarch64 *" [test-octave-versions]="chroot */sid /usr/bin/env * ctest *")

failures=0
checked=0
for row in "${rows[@]}"; do
  IFS='|' read -r script want fail other missing remove failStatus <<<"$row"
  [ -z "$only" ] || [ "$only" = "$script" ] || continue
  checked=$((checked + 1))
  tree=$scratch/tree$checked
  makeTree "$tree" "$script"
  [ -z "$remove" ] || rm "$tree/$remove"
  log=$scratch/log$checked
  : >"$log"
  mkdir -p "$scratch/tmp$checked"
  status=0
  (cd "$tree" && env -i HOME="$scratch" TMPDIR="$scratch/tmp$checked" PATH="$bin:$scratch/base" \
     STANDIN_BIN="$bin" STANDIN_TREE="$tree" STANDIN_LOG="$log" STANDIN_FAIL="$fail" STANDIN_OTHER="$other" \
     STANDIN_MISSING="$missing" STANDIN_STATUS="${failStatus:-3}" TOLVANIK_PYTHON=python3 \
     TOLVANIK_OCTAVE_ROOTS="$tree/roots" "tools/$script.sh" >"$log.out" 2>&1) || status=$?
  problem=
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
    fi
  elif [ "$status" -eq 0 ]; then
    problem="ended with status 0"
  elif [ -n "$fail" ] && ! grep -q '^FAILED ' "$log"; then
    problem="ended with status $status but never ran the failing stage"
  elif [ -n "$other" ] && ! grep -q '^OTHER ' "$log"; then
    problem="ended with status $status but never ran the stage with the other digest"
  fi
  # Whatever failed, every /proc mounted in a root was unmounted, and nothing was left mounted.
  mounts=$(($(grep -c '^mount ' "$log" || true) - $(grep -c '^FAILED mount ' "$log" || true)))
  unmounts=$(($(grep -c '^umount ' "$log" || true) - $(grep -c '^FAILED umount ' "$log" || true)))
  [ "$mounts" -eq "$unmounts" ] || problem="${problem:+$problem; }mounted $mounts times, unmounted $unmounts times"
  if [ -n "$problem" ]; then
    failures=$((failures + 1))
    echo "tools/$script.sh, failing '$fail', other digest '$other', missing '$missing', without '$remove':" \
         "wanted to $want, $problem. Calls:"
    sed 's/^/    /' "$log"
    echo "  Output:"
    sed 's/^/    /' "$log.out"
  fi
  rm -rf "$tree" "$scratch/tmp$checked"
done
echo "check_scripts: $checked rows, $failures failed"
[ "$checked" -gt 0 ] && [ "$failures" -eq 0 ]
