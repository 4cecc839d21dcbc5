#!/usr/bin/env bash
# tools/setup.sh against stand-ins for dpkg-query, apt-cache and apt-get that play a release's
# package lists: for each case, what it installs (or that it installs nothing, or fails) for the
# demonstration's set or the test suite's, on Debian 12, 13 and unstable.
# check_setup_names.sh SOURCE_DIR
set -euo pipefail
setup=$1/tools/setup.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# Each release's lists: "name version" for each package it has (the rest it has not).
common="cmake 3 make 4 g++ 12 octave 7 gnuplot-nox 5 fonts-freefont-otf 1 libgtest-dev 1 libbenchmark-dev 1
libeigen3-dev 3 libspectra-dev 1 octave-parallel 4 iproute2 6 debootstrap 1 python3-dev 3 python3-venv 3 python3-pip 23 python3-setuptools 66
python3-wheel 0 pybind11-dev 2 python3-numpy 1 python3-scipy 1 python3-pytest 7 python3-distributed 2022
python3-dask 2022 python3-imageio 2 python3-threadpoolctl 3 python3-matplotlib 3 python3-sklearn 1"
bookworm="$common clang 1:14.0-55.7~deb12u1 libclang-rt-14-dev 1:14.0.6-12 liboctave-dev 7.3.0-2 octave-dev 7.3.0-2"
trixie="$common clang 1:19.0-63 libclang-rt-19-dev 1:19.1.7-3 octave-dev 9.4.0-1"
sid="$common clang 1:21.0-65 libclang-rt-21-dev 1:21.1.8-1 libclang-rt-19-dev 1:19.1.7-9 octave-dev 11.3.0-1"
no_headers="$common clang 1:19.0-63 libclang-rt-19-dev 1:19.1.7-3"
no_clang="$common octave-dev 9.4.0-1"

demo_names="cmake make g++ octave octave-dev gnuplot-nox fonts-freefont-otf"
test_rest="libgtest-dev libbenchmark-dev libeigen3-dev libspectra-dev octave-parallel iproute2 debootstrap python3-dev python3-venv python3-pip"
test_rest+=" python3-setuptools python3-wheel pybind11-dev python3-numpy python3-scipy python3-pytest"
test_rest+=" python3-distributed python3-dask python3-imageio python3-threadpoolctl python3-matplotlib"
test_rest+=" python3-sklearn"
all_bookworm="clang 1:14.0-55.7~deb12u1 $(for p in cmake make g++ octave liboctave-dev gnuplot-nox fonts-freefont-otf \
                                              libclang-rt-14-dev $test_rest; do printf '%s 1 ' "$p"; done)"

# release|set|installed ("name version" pairs)|what apt-get installs, "nothing", or "fails: MESSAGE"
cases=(
  "bookworm|demo||$demo_names"
  "trixie|demo||$demo_names"
  "sid|demo||$demo_names"
  "bookworm|test||$demo_names clang libclang-rt-14-dev $test_rest"
  "trixie|test||$demo_names clang libclang-rt-19-dev $test_rest"
  "sid|test||$demo_names clang libclang-rt-21-dev $test_rest"
  # Debian 12's liboctave-dev counts as the headers; with all there, apt-get is never run.
  "bookworm|test|$all_bookworm|nothing"
  "bookworm|demo|cmake 3 make 4 g++ 12 octave 7 liboctave-dev 7 gnuplot-nox 5 fonts-freefont-otf 1|nothing"
  # The runtime of the clang that is installed, not of the release's newest.
  "sid|test|clang 1:19.0-63|$demo_names libclang-rt-19-dev $test_rest"
  "no_headers|demo||fails: this release's package lists have none of: octave-dev liboctave-dev"
  # No clang to take the runtime's version from: the demonstration needs neither.
  "no_clang|test||fails: cannot name clang's runtime (libclang-rt-VERSION-dev): clang is not installed and this release's package lists have no clang"
  "no_clang|demo||$demo_names"
)

for c in "${cases[@]}"; do
  IFS='|' read -r release set installed want <<<"$c"
  bin=$work/bin
  rm -rf "$bin" && mkdir -p "$bin"
  tr -s ' \n' '\n' <<<"${!release}" | paste -d ' ' - - >"$work/lists"
  tr -s ' \n' '\n' <<<"$installed" | sed '/^$/d' | paste -d ' ' - - >"$work/installed"
  : >"$work/apt-get.log"
  cat >"$bin/dpkg-query" <<EOF
#!/bin/sh
# dpkg-query -W -f=FORMAT NAME
version=\$(awk -v n="\$3" '\$1 == n { print \$2 }' "$work/installed")
[ -n "\$version" ] || exit 1
case \$2 in *Status*) printf 'install ok installed' ;; *) printf '%s' "\$version" ;; esac
EOF
  cat >"$bin/apt-cache" <<EOF
#!/bin/sh
# apt-cache policy NAME
version=\$(awk -v n="\$2" '\$1 == n { print \$2 }' "$work/lists")
[ -n "\$version" ] || exit 0
printf '%s:\n  Installed: (none)\n  Candidate: %s\n' "\$2" "\$version"
EOF
  cat >"$bin/apt-get" <<EOF
#!/bin/sh
echo "\$@" >>"$work/apt-get.log"
EOF
  printf '#!/bin/sh\necho 0\n' >"$bin/id"
  chmod +x "$bin"/*
  status=0
  PATH=$bin:$PATH bash "$setup" "$set" >"$work/out" 2>&1 || status=$?
  got=$(sed -n 's/^install -y -qq --no-install-recommends //p' "$work/apt-get.log" | tr ' ' '\n' | sort | tr '\n' ' ')
  if [ "$want" = nothing ]; then
    [ "$status" -eq 0 ] && [ ! -s "$work/apt-get.log" ] && continue
  elif [ "${want%%:*}" = fails ]; then
    [ "$status" -ne 0 ] && grep -qF "tools/setup.sh: ${want#fails: }" "$work/out" && [ -z "$got" ] && continue
  else
    [ "$status" -eq 0 ] && [ "$got" = "$(tr -s ' \n' '\n' <<<"$want" | sort | tr '\n' ' ')" ] &&
      [ "$(head -n 1 "$work/apt-get.log")" = "update -qq" ] && continue
  fi
  echo "check_setup_names: $release, $set set, installed '$installed': want $want, got status $status, installs '$got'"
  cat "$work/out" "$work/apt-get.log"
  failures=$((failures + 1))
done
echo "check_setup_names: ${#cases[@]} cases, $failures failed"
[ "$failures" -eq 0 ]
