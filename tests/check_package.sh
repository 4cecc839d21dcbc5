#!/usr/bin/env bash
# Makes the Octave package, installs it offline for a throw-away user, and checks that after
# pkg load the module runs, its help prints, lookfor finds the functions by the words users
# search for, demo tolvanik_segment and demo tolvanik_affinity draw their segmentations and the package's own tests pass;
# then that the README's uninstall line removes it, its folder and its functions.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
uninstall=$(sed -n '/^## Install$/,/^## /p' "$top/README.md" | grep -m 1 '^pkg uninstall ' || true)
[ -n "$uninstall" ] || { echo "the README's Install section has no pkg uninstall line"; exit 1; }
tarball=$("$top/tools/make-package.sh" "$1")
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# The tarball's path as data: pasted into the code, a quote in it would break it.
TOLVANIK_TARBALL=$tarball TOLVANIK_UNINSTALL=$uninstall HOME=$home octave-cli --no-gui --no-history --norc --eval "
  pkg ('install', '-local', getenv ('TOLVANIK_TARBALL'));
  describe = evalc ('pkg describe -verbose tolvanik');
  assert (! isempty (strfind (describe, 'Depends on')) && ! isempty (strfind (describe, 'tolvanik_neighbours')));
  provides = strtrim (strsplit (describe(strfind (describe, 'Provides:'):end), \"\\n\"));
  assert (sum (strcmp (provides, 'tolvanik')) == 1 && sum (strcmp (provides, 'tolvanik_neighbours')) == 1);
  assert (sum (strcmp (provides, 'tolvanik_affinity')) == 1);
  assert (sum (strcmp (provides, 'tolvanik_segment')) == 1);
  list = evalc ('pkg list');
  assert (! isempty (strfind (list, 'tolvanik')) && ! isempty (strfind (list, '0.1.0')));
  ## The machine may have packages of its own installed for every user.
  names = @(list) cellfun (@(p) p.name, list, 'uniformoutput', false);
  installed = pkg ('list');
  folder = installed{strcmp (names (installed), 'tolvanik')}.dir;
  pkg load tolvanik;
  W = tolvanik ([10 30; 20 50], uint32 ([1 4 1 4]), uint32 ([0 2 4]), 0, 1, 10, [], [1; 4], 2, 1, int32 ([0 1 0 1]));
  assert (full (W), [1 exp(-18); exp(-18) 1], 0);
  [W, subgrid] = tolvanik_affinity ([10 30; 20 50], 3, 1, 0, 1, 10);
  assert ({full(W), subgrid}, {1, [1 1]});
  assert (! isempty (strfind (evalc ('help tolvanik'), 'Sparse weight matrix')));
  assert (! isempty (strfind (evalc ('help tolvanik_neighbours'), 'Neighbour structure')));
  ## lookfor reads the first sentence, of which a package's cache keeps 80 characters.
  words = {'affinity', {'tolvanik', 'tolvanik_neighbours', 'tolvanik_segment', 'tolvanik_affinity'};
           'segmentation', {'tolvanik', 'tolvanik_neighbours', 'tolvanik_segment', 'tolvanik_affinity'};
           'spectral clustering', {'tolvanik_segment'};
           'normalized cut', {'tolvanik_segment'}};
  for k = 1:rows (words)
    found = regexp (evalc (['lookfor (\"' words{k, 1} '\")']), '(?m)^(tolvanik\\w*)', 'match');
    assert (all (ismember (words{k, 2}, found)), 'lookfor %s: %s', words{k, 1}, strjoin (found, ' '));
  endfor
  if (any (strcmp (available_graphics_toolkits (), 'gnuplot')))
    graphics_toolkit ('gnuplot');
  endif
  set (0, 'defaultfigurevisible', 'off');
  demos = {'tolvanik_segment', '60 x 80 subgrid, \\d+ weights';
           'tolvanik_affinity', '120 x 160 x 3 image: 4800 columns, 224108 weights'};
  for k = 1:rows (demos)
    shown = evalc (['demo ' demos{k, 1}]);
    assert (! isempty (regexp (shown, demos{k, 2})), shown);
    if (isempty (available_graphics_toolkits ()))
      ## An Octave without any (a bare root): the demo gets as far as drawing.
      assert (! isempty (strfind (shown, \"example 1: failed\\nno graphics toolkits are available!\")), shown);
    else
      assert (isempty (strfind (shown, 'failed')), shown);
      drawn = get (findobj (get (0, 'currentfigure'), 'type', 'image'), 'cdata');
      assert (size (drawn), [120, 326, 3]);
      close all;
    endif
  endfor
  ## The compiled segmentation, built where Eigen and Spectra are installed, and its help beside it.
  compiled = ! isempty (__tolvanik_module__ ('tolvanik_segment_graph'));
  if (compiled)
    assert (! isempty (strfind (evalc ('help tolvanik_segment_graph'), 'The segmentation of an image')));
    assert (sum (strcmp (provides, 'tolvanik_segment_graph')) == 1);
  endif
  passed = test ('tolvanik', 'quiet', stdout) && test ('tolvanik_neighbours', 'quiet', stdout) ...
           && test ('tolvanik_segment', 'quiet', stdout) && test ('tolvanik_affinity', 'quiet', stdout) ...
           && (! compiled || test ('tolvanik_segment_graph', 'quiet', stdout));
  eval (getenv ('TOLVANIK_UNINSTALL'));
  assert (! any (strcmp (names (pkg ('list')), 'tolvanik')), 'still listed after: %s', getenv ('TOLVANIK_UNINSTALL'));
  assert (! exist (folder, 'dir'), '%s is left after: %s', folder, getenv ('TOLVANIK_UNINSTALL'));
  assert (isempty (which ('tolvanik_affinity')) && isempty (which ('tolvanik')));
  assert (isempty (which ('tolvanik_segment_graph')));
  exit (! passed);"
