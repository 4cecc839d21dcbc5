## Benchmark of both forms of tolvanik and tolvanik_neighbours in Octave.
## First the weights on the benchmark workload, against the vectorised
## reference, Octave's exp over as many elements, and the kernel's own time;
## then the neighbour lists of two workloads, each form against tolvanik of
## the same form on the lists it has just made; prints figures and ratios.
## (bench/lattice_bench.m times the graph in one call and in two against an
## m-file that knows the lattice.)
## build is the CMake build folder (default, also when empty: build beside
## this folder); with_reference_b true also times the m-file reference of the
## neighbour lists on the second, large workload (half a minute or more and
## some 18 GB), which is skipped otherwise.
function tolvanik_bench (build, with_reference_b)
  here = fileparts (mfilename ("fullpath"));
  if (nargin < 1 || isempty (build))
    build = fullfile (here, "..", "build");
  endif
  if (nargin < 2)
    with_reference_b = false;
  endif
  M = 1024;
  image = test_image (M);
  addpath (fullfile (build, "oct"));
  clear tolvanik_neighbours;
  lists = neighbour_lists ("tolvanik_neighbours", M, 2, 5);
  rmpath (fullfile (build, "oct"));
  clear tolvanik_neighbours;
  args = weight_args (image, lists);
  clear lists;
  entries = double (args{3}(end));
  n = numel (args{8});

  weights = @() tolvanik (args{:});
  [t.mex, peak.mex] = time_module (fullfile (build, "mex"), {"tolvanik"}, weights);
  [t.oct, peak.oct] = time_module (fullfile (build, "oct"), {"tolvanik"}, weights);
  result_bytes = 8 * (n + 1) + 16 * entries;
  addpath (fullfile (build, "oct"));
  t.oracle = best_of (1, @() tolvanik_oracle (args{:}));
  rmpath (fullfile (build, "oct"));
  e = -rand (entries, 1);
  t.exp = best_of (3, @() exp (e));
  t.alloc = best_of (3, @() spalloc (n, n, entries));
  t.kernel = kernel_seconds (build, "kernel/continuous", entries);
  clear args e weights;

  printf ("workload             %d x %d image, %d columns, %d entries\n", M, M, n, entries);
  row = @(name, s) printf ("%-20s %8.1f ms %7.2f ns per entry\n", name, 1e3 * s, 1e9 * s / entries);
  row ("tolvanik.oct", t.oct);
  row ("tolvanik.mex", t.mex);
  row ("m-file reference", t.oracle);
  row ("Octave exp", t.exp);
  row ("spalloc of result", t.alloc);
  if (! isnan (t.kernel))
    row ("kernel (C++ bench)", t.kernel);
  endif
  printf ("peak memory of one call over the result's %.0f MB: oct %.2f x, mex %.2f x\n",
          result_bytes / 1e6, peak.oct / result_bytes, peak.mex / result_bytes);
  printf ("reference / mex        %6.1f\n", t.oracle / t.mex);
  printf ("reference / oct        %6.1f\n", t.oracle / t.oct);
  printf ("oct / mex              %6.2f\n", t.oct / t.mex);
  printf ("mex / Octave exp       %6.2f\n", t.mex / t.exp);
  printf ("oct / Octave exp       %6.2f\n", t.oct / t.exp);
  if (! isnan (t.kernel))
    printf ("oct / kernel           %6.2f\n", t.oct / t.kernel);
    printf ("oct / (kernel + alloc) %6.2f\n", t.oct / (t.kernel + t.alloc));
  endif

  neighbour_figures (build, "(a)", M, 2, 5, true, "");
  [Mb, note] = fitting_size (M, 1, 10);
  neighbour_figures (build, "(b)", Mb, 1, 10, with_reference_b, note);
endfunction

## Times tolvanik_neighbours of each form on one workload, each call followed
## by tolvanik of the same form on the lists it made, best of three runs of
## the pair; prints their times, ratios and the peak memory of one call, and
## optionally the reference m-file's time, once.
function neighbour_figures (build, label, M, step, radius, with_reference, note)
  image = test_image (M);
  [entries, n] = lattice_entries (M, step, radius);
  list_bytes = 8 * entries + 12 * n + 4;
  chain = {@() neighbour_lists ("tolvanik_neighbours", M, step, radius), ...
           @(lists) tolvanik (weight_args (image, lists){:})};
  names = {"tolvanik_neighbours", "tolvanik"};
  [t.oct, peak.oct] = time_module (fullfile (build, "oct"), names, chain{:});
  [t.mex, peak.mex] = time_module (fullfile (build, "mex"), names, chain{:});
  clear chain;
  t.ref = peak.ref = NaN;
  ## The reference's candidate matrices grow with the entries: it takes about
  ## 6.7 times the lists.
  need = 8 * list_bytes;
  reference_note = sprintf ("skipped: tolvanik_bench ([], true) runs it, in about %.0f GB", need / 1e9);
  if (with_reference)
    if (need < available_bytes ())
      [t.ref, peak.ref] = run_chain (true, @() neighbour_lists ("tolvanik_neighbours_reference", M, step, radius));
    else
      reference_note = sprintf ("skipped: it needs about %.1f GB, %.1f GB are free", need / 1e9, available_bytes () / 1e9);
    endif
  endif
  t.kernel = NaN;
  if (M == 1024)
    t.kernel = kernel_seconds (build, sprintf ("neighbours/step%d_radius%d", step, radius), entries);
  endif

  printf ("\nneighbour lists %s  %d x %d image, step %d, radius %g: %d columns, %d entries\n",
          label, M, M, step, radius, n, entries);
  if (! isempty (note))
    printf ("%s\n", note);
  endif
  row = @(name, s) printf ("%-26s %8.1f ms %7.2f ns per entry\n", name, 1e3 * s, 1e9 * s / entries);
  row ("tolvanik_neighbours.oct", t.oct(1));
  row ("tolvanik.oct on its lists", t.oct(2));
  row ("tolvanik_neighbours.mex", t.mex(1));
  row ("tolvanik.mex on its lists", t.mex(2));
  if (isnan (t.ref))
    printf ("%-26s %s\n", "m-file reference", reference_note);
  else
    row ("m-file reference", t.ref);
  endif
  if (! isnan (t.kernel))
    row ("kernel (C++ bench)", t.kernel);
  endif
  printf ("neighbours / tolvanik, oct   %6.3f   (goal: at most 0.35)\n", t.oct(1) / t.oct(2));
  printf ("neighbours / tolvanik, mex   %6.3f   (goal: at most 0.35)\n", t.mex(1) / t.mex(2));
  printf ("peak memory of one call over the lists' %.0f MB: oct %.2f x, mex %.2f x (goal: at most 1.10)",
          list_bytes / 1e6, peak.oct(1) / list_bytes, peak.mex(1) / list_bytes);
  if (! isnan (t.ref))
    printf (", m-file reference %.2f x", peak.ref / list_bytes);
  endif
  printf ("\n");
  if (! isnan (t.ref))
    printf ("reference / neighbours.oct %8.1f\n", t.ref / t.oct(1));
    printf ("reference / neighbours.mex %8.1f\n", t.ref / t.mex(1));
  endif
  if (! isnan (t.kernel))
    printf ("neighbours.oct / kernel      %6.2f\n", t.oct(1) / t.kernel);
    printf ("neighbours.mex / kernel      %6.2f\n", t.mex(1) / t.kernel);
  endif
endfunction

## The largest square image, down from M in steps of 64 pixels, whose
## neighbour lists and weights both forms can hold in the memory free now, and
## a line saying so when that is below M (empty otherwise).
function [fit, note] = fitting_size (M, step, radius)
  need = @(m) workload_bytes (m, step, radius);
  avail = available_bytes ();
  fit = M;
  while (fit > 64 && need (fit) > avail)
    fit -= 64;
  endwhile
  note = "";
  if (fit < M)
    note = sprintf ("scaled down from %d x %d: that needs about %.1f GB, %.1f GB are free",
                    M, M, need (M) / 1e9, avail / 1e9);
  endif
endfunction

## Memory one pair of calls takes at most: the lists, the weights and the
## copy Octave makes of a MEX module's result, and the image, with a tenth
## more for the rest of the session.
function bytes = workload_bytes (M, step, radius)
  [entries, n] = lattice_entries (M, step, radius);
  lists = 8 * entries + 12 * n + 4;
  result = 8 * (n + 1) + 16 * entries;
  bytes = 1.1 * (lists + 2 * result + 8 * M * M);
endfunction

## Number of neighbour entries and of subgrid pixels of an M x M image,
## counted from the disc's offsets without making the lists.
function [entries, n] = lattice_entries (M, step, radius)
  S = numel (1:step:M);
  reach = min (floor (radius), S);
  [di, dj] = ndgrid (-reach:reach);
  inDisc = di .^ 2 + dj .^ 2 <= radius ^ 2;
  entries = sum (max (S - abs (di(inDisc)), 0) .* max (S - abs (dj(inDisc)), 0));
  n = S * S;
endfunction

function bytes = available_bytes ()
  text = fileread ("/proc/meminfo");
  bytes = 1024 * str2double (regexp (text, 'MemAvailable:\s*(\d+)', "tokens", "once"){1});
endfunction

## The benchmark image: a smooth pattern with an edge and a little noise, the
## same for a given size on every run.
function image = test_image (M)
  randn ("state", 3);
  [x, y] = meshgrid (linspace (0, 1, M));
  image = min (1, max (0, 0.5 + 0.3 * sin (6 * x) .* cos (4 * y) + 0.15 * (x > 0.5) + 0.03 * randn (M)));
endfunction

## All six outputs of the named neighbour function, in a cell.
function lists = neighbour_lists (name, M, step, radius)
  lists = cell (1, 6);
  [lists{:}] = feval (name, M, M, step, radius);
endfunction

## Arguments of tolvanik for the image and the neighbour lists.
function args = weight_args (image, lists)
  [subgrid, subRows, subCols, nbrIndex, nbrStart, nbrRow] = lists{:};
  args = {image, nbrIndex, nbrStart, 2, 4, 0.1, [], subgrid, subRows, subCols, nbrRow};
endfunction

## Best times of three runs of a chain of calls (see run_chain) to the named
## functions of the modules in folder, and the growth of resident memory
## during each call of one more run (NaN where the system cannot tell).
function [s, peak] = time_module (folder, names, varargin)
  addpath (folder);
  clear (names{:});
  for k = 1:numel (names)
    if (! strcmp (fileparts (canonicalize_file_name (which (names{k}))), canonicalize_file_name (folder)))
      error ("tolvanik_bench: %s is not built in %s", names{k}, folder);
    endif
  endfor
  s = best_of (3, varargin{:});
  [~, peak] = run_chain (true, varargin{:});
  rmpath (folder);
  clear (names{:});
endfunction

## Times of one run of a chain of calls, each after the first taking the
## result of the one before, and with measure_peak the growth of resident
## memory during each call (NaN otherwise or where the system cannot tell).
## Only the call is timed: the result it replaces is freed afterwards.
function [s, peak] = run_chain (measure_peak, varargin)
  s = peak = NaN (1, numel (varargin));
  result = [];
  for k = 1:numel (varargin)
    ok = measure_peak && reset_peak ();
    if (ok)
      before = status_kib ("VmRSS");
    endif
    t = tic ();
    if (k == 1)
      out = varargin{k} ();
    else
      out = varargin{k} (result);
    endif
    s(k) = toc (t);
    if (ok)
      peak(k) = 1024 * (status_kib ("VmHWM") - before);
    endif
    result = out;
    clear out;
  endfor
endfunction

function ok = reset_peak ()
  fid = fopen ("/proc/self/clear_refs", "w");
  ok = fid >= 0;
  if (ok)
    fputs (fid, "5");
    fclose (fid);
  endif
endfunction

function kib = status_kib (field)
  text = fileread ("/proc/self/status");
  kib = str2double (regexp (text, [field ':\s*(\d+)'], "tokens", "once"){1});
endfunction

## The time of the C++ benchmark case that filter selects, for entries
## entries, or NaN.
function s = kernel_seconds (build, filter, entries)
  s = NaN;
  bench = fullfile (build, "tolvanik_bench");
  if (exist (bench, "file"))
    [status, out] = system ([bench " --benchmark_filter=" filter " --benchmark_format=json 2>/dev/null"]);
    tok = regexp (out, '"ns_per_entry":\s*([0-9.eE+-]+)', "tokens", "once");
    if (status == 0 && ! isempty (tok))
      s = str2double (tok{1}) * 1e-9 * entries;
    endif
  endif
endfunction

## Best time of n runs of each call of a chain (see run_chain), the runs one
## after another so that every call of the chain sees the same machine state.
function t = best_of (n, varargin)
  t = Inf (1, numel (varargin));
  for k = 1:n
    t = min (t, run_chain (false, varargin{:}));
  endfor
endfunction
