## Prints the time of tolvanik_affinity against tolvanik_neighbours followed by
## tolvanik on each photograph given (a file name of any image Octave reads),
## the median of REPEATS calls each, with the demo's graph: every 2nd pixel,
## radius 4, sigmaDist 6, unitDist2 0, sigmaInt 0.08 of values in [0, 1].
## For a colour photograph both run on its grey mean, and tolvanik_affinity
## also on its three channels.
##   octave-cli --eval "addpath ('build/module', 'bench'); affinity_bench ({'build/data/coins.png'})"
function affinity_bench (files, repeats = 9)
  step = 2; radius = 4; unitDist2 = 0; sigmaDist = 3 * step; sigmaInt = 0.08;
  printf ("%-16s %12s %9s %10s %10s %10s %10s\n", "photograph", "size", "columns", "entries", ...
          "affinity", "two calls", "colour");
  for f = files
    photo = double (imread (f{1})) / 255;
    [M, N, C] = size (photo);
    grey = mean (photo, 3);
    one = @() tolvanik_affinity (grey, step, radius, unitDist2, sigmaDist, sigmaInt);
    two = @() two_calls (grey, step, radius, unitDist2, sigmaDist, sigmaInt);
    W = one ();
    assert (isequal (W, two ()));
    tOne = median_time (one, repeats);
    tTwo = median_time (two, repeats);
    tColour = NaN;
    if (C > 1)
      tColour = median_time (@() tolvanik_affinity (photo, step, radius, unitDist2, sigmaDist, sigmaInt), repeats);
    endif
    [~, name, ext] = fileparts (f{1});
    printf ("%-16s %12s %9d %10d %8.1f ms %8.1f ms %8.1f ms\n", [name ext], sprintf ("%dx%dx%d", M, N, C), ...
            columns (W), nnz (W), 1e3 * tOne, 1e3 * tTwo, 1e3 * tColour);
  endfor
endfunction

function W = two_calls (I, step, radius, unitDist2, sigmaDist, sigmaInt)
  [subgrid, subRows, subCols, nbrIndex, nbrStart, nbrRow] = tolvanik_neighbours (rows (I), columns (I), step, radius);
  W = tolvanik (I, nbrIndex, nbrStart, unitDist2, sigmaDist, sigmaInt, [], subgrid, subRows, subCols, nbrRow);
endfunction

## The median of repeats calls, each timed by its own handle.
function t = median_time (f, repeats)
  times = zeros (repeats, 1);
  for k = 1:repeats
    start = tic;
    W = f ();
    times(k) = toc (start);
  endfor
  t = median (times);
endfunction
