## Benchmark of the graph in one call against a lattice-aware m-file: on the
## benchmark workload (1024 x 1024, every 2nd pixel, radius 5), the matrix of
## affinity_lattice.m (one sparse call over the disc's offsets) against
## tolvanik_affinity and against tolvanik_neighbours then tolvanik, each as
## .oct and as .mex; prints the best of three calls of each and the ratios.
## build is the CMake build folder (default, also when empty: build beside
## this folder).
##   octave-cli --eval "addpath ('bench'); lattice_bench"
function lattice_bench (build)
  here = fileparts (mfilename ("fullpath"));
  if (nargin < 1 || isempty (build))
    build = fullfile (here, "..", "build");
  endif
  M = 1024; step = 2; radius = 5; unitDist2 = 2; sigmaDist = 4; sigmaInt = 0.1;
  randn ("state", 3);
  [x, y] = meshgrid (linspace (0, 1, M));
  image = min (1, max (0, 0.5 + 0.3 * sin (6 * x) .* cos (4 * y) + 0.15 * (x > 0.5) + 0.03 * randn (M)));
  args = {image, step, radius, unitDist2, sigmaDist, sigmaInt};

  t.mfile = best_of (3, @() affinity_lattice (args{:}));
  lattice = affinity_lattice (args{:});
  entries = nnz (lattice);
  for form = {"oct", "mex"}
    folder = fullfile (build, form{1});
    addpath (folder);
    clear tolvanik tolvanik_neighbours tolvanik_affinity;
    W = tolvanik_affinity (args{:});
    ## The same weights, bit for bit, apart from those that came out 0.
    if (! isequal (W * 1, lattice))
      error ("lattice_bench: the %s module's matrix differs from the m-file's", form{1});
    endif
    entries = nnz (W);
    clear W;
    t.(["affinity_" form{1}]) = best_of (3, @() tolvanik_affinity (args{:}));
    t.(["two_" form{1}]) = best_of (3, @() two_calls (args{:}));
    rmpath (folder);
    clear tolvanik tolvanik_neighbours tolvanik_affinity;
  endfor
  clear lattice;

  printf ("workload                       %d x %d image, step %d, radius %g, %d entries\n", M, M, step, radius, entries);
  row = @(name, s) printf ("%-30s %8.1f ms %7.2f ns per entry   m-file / this %6.1f\n", name, 1e3 * s, ...
                           1e9 * s / entries, t.mfile / s);
  row ("lattice-aware m-file", t.mfile);
  row ("tolvanik_affinity.oct", t.affinity_oct);
  row ("tolvanik_affinity.mex", t.affinity_mex);
  row ("neighbours + tolvanik, .oct", t.two_oct);
  row ("neighbours + tolvanik, .mex", t.two_mex);
endfunction

function W = two_calls (I, step, radius, unitDist2, sigmaDist, sigmaInt)
  [subgrid, subRows, subCols, nbrIndex, nbrStart, nbrRow] = tolvanik_neighbours (rows (I), columns (I), step, radius);
  W = tolvanik (I, nbrIndex, nbrStart, unitDist2, sigmaDist, sigmaInt, [], subgrid, subRows, subCols, nbrRow);
endfunction

## Best time of n calls, each result freed after its call is timed.
function t = best_of (n, f)
  t = Inf;
  for k = 1:n
    start = tic ();
    result = f ();
    t = min (t, toc (start));
    clear result;
  endfor
endfunction
