#!/usr/bin/env bash
# Makes the Octave package, installs it offline for a throw-away user, and checks that after
# pkg load the module runs, its help prints and the package's own tests pass.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
tarball=$("$top/tools/make-package.sh" "$1")
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME=$home octave-cli --no-gui --no-history --norc --eval "
  pkg install -local '$tarball';
  describe = evalc ('pkg describe -verbose tolvanik');
  assert (! isempty (strfind (describe, 'Depends on')) && ! isempty (strfind (describe, 'tolvanik_neighbours')));
  provides = strtrim (strsplit (describe(strfind (describe, 'Provides:'):end), \"\\n\"));
  assert (sum (strcmp (provides, 'tolvanik')) == 1 && sum (strcmp (provides, 'tolvanik_neighbours')) == 1);
  assert (sum (strcmp (provides, 'tolvanik_affinity')) == 1);
  list = evalc ('pkg list');
  assert (! isempty (strfind (list, 'tolvanik')) && ! isempty (strfind (list, '0.1.0')));
  pkg load tolvanik;
  W = tolvanik ([10 30; 20 50], uint32 ([1 4 1 4]), uint32 ([0 2 4]), 0, 1, 10, [], [1; 4], 2, 1, int32 ([0 1 0 1]));
  assert (full (W), [1 exp(-18); exp(-18) 1], 0);
  [W, subgrid] = tolvanik_affinity ([10 30; 20 50], 3, 1, 0, 1, 10);
  assert ({full(W), subgrid}, {1, [1 1]});
  assert (! isempty (strfind (evalc ('help tolvanik'), 'Sparse weight matrix')));
  assert (! isempty (strfind (evalc ('help tolvanik_neighbours'), 'Neighbour structure')));
  exit (! (test ('tolvanik', 'quiet', stdout) && test ('tolvanik_neighbours', 'quiet', stdout) ...
           && test ('tolvanik_affinity', 'quiet', stdout)));"
