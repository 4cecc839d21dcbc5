## Times both tolvanik modules in Octave on the benchmark workload, against the
## vectorised reference, Octave's exp over as many elements, and the kernel's
## own time from the C++ benchmark; prints the figures and their ratios.
## build is the CMake build folder (default: build beside this folder).
function tolvanik_bench (build)
  here = fileparts (mfilename ("fullpath"));
  if (nargin < 1)
    build = fullfile (here, "..", "build");
  endif
  M = 1024;
  randn ("state", 3);
  [x, y] = meshgrid (linspace (0, 1, M));
  image = min (1, max (0, 0.5 + 0.3 * sin (6 * x) .* cos (4 * y) + 0.15 * (x > 0.5) + 0.03 * randn (M)));
  [subgrid, subRows, subCols, nbrIndex, nbrStart, nbrRow] = tolvanik_neighbours (M, M, 2, 5);
  args = {image, nbrIndex, nbrStart, 2, 4, 0.1, [], subgrid, subRows, subCols, nbrRow};
  entries = double (nbrStart(end));
  n = numel (subgrid);

  [t.mex, peak.mex] = time_module (fullfile (build, "mex"), args);
  [t.oct, peak.oct] = time_module (fullfile (build, "oct"), args);
  result_bytes = 8 * (n + 1) + 16 * entries;
  addpath (fullfile (build, "oct"));
  t.oracle = best_of (1, @() tolvanik_oracle (args{:}));
  rmpath (fullfile (build, "oct"));
  e = -rand (entries, 1);
  t.exp = best_of (3, @() exp (e));
  t.alloc = best_of (3, @() spalloc (n, n, entries));
  t.kernel = kernel_seconds (build, entries);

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
endfunction

## Best time of three calls, and the growth of resident memory during one
## call (NaN where the system cannot tell).
function [s, peak] = time_module (folder, args)
  addpath (folder);
  clear tolvanik;
  s = best_of (3, @() tolvanik (args{:}));
  peak = NaN;
  if (reset_peak ())
    before = status_kib ("VmRSS");
    W = tolvanik (args{:});
    peak = 1024 * (status_kib ("VmHWM") - before);
    clear W;
  endif
  rmpath (folder);
  clear tolvanik;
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

## The kernel's time on the same workload, from the C++ benchmark, or NaN.
function s = kernel_seconds (build, entries)
  s = NaN;
  bench = fullfile (build, "tolvanik_bench");
  if (exist (bench, "file"))
    [status, out] = system ([bench " --benchmark_filter=kernel/continuous --benchmark_format=json 2>/dev/null"]);
    tok = regexp (out, '"ns_per_entry":\s*([0-9.eE+-]+)', "tokens", "once");
    if (status == 0 && ! isempty (tok))
      s = str2double (tok{1}) * 1e-9 * entries;
    endif
  endif
endfunction

function t = best_of (n, f)
  t = Inf;
  for k = 1:n
    tic;
    r = f ();
    t = min (t, toc);
    clear r;
  endfor
endfunction
