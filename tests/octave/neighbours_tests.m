## Tests of the compiled tolvanik_neighbours against its reference m-file, in the real host; run with test ("neighbours_tests").

%!function out = six_outputs (f, args)
%!  out = cell (1, 6);
%!  [out{:}] = f (args{:});
%!endfunction

## The message with which a call with NOUT outputs ends, or "" if it does not.
%!function message = message_of (f, args, nout)
%!  message = "";
%!  try
%!    if (nout == 0)
%!      f (args{:});
%!    else
%!      out = cell (1, nout);
%!      [out{:}] = f (args{:});
%!    endif
%!  catch err
%!    message = err.message;
%!  end_try_catch
%!endfunction

## The double K representable numbers away from X (X at least 0).
%!function y = next_double (x, k)
%!  y = typecast (typecast (double (x), "int64") + k, "double");
%!endfunction

%!function text = describe (args)
%!  parts = cell (size (args));
%!  for k = 1:numel (args)
%!    a = args{k};
%!    if ((isnumeric (a) || islogical (a)) && isreal (a) && isscalar (a))
%!      parts{k} = sprintf ("%s %.17g", class (a), full (double (a)));
%!    else
%!      parts{k} = sprintf ("%s %s", class (a), mat2str (size (a)));
%!    endif
%!  endfor
%!  text = strjoin (parts, ", ");
%!endfunction

%!function expect_message (got, want, args)
%!  assert (strcmp (got, want), "for (%s): got '%s', wanted '%s'", describe (args), got, want);
%!endfunction

%!function yes = starts_with (text, start)
%!  yes = strncmp (text, start, numel (start));
%!endfunction

## Same values, classes, sizes and fullness.
%!function same = same_outputs (a, b)
%!  same = isequal (a, b) && isequal (cellfun (@class, a, "uniformoutput", false), cellfun (@class, b, "uniformoutput", false)) ...
%!         && isequal (cellfun (@issparse, a), cellfun (@issparse, b)) && isequal (cellfun (@size, a, "uniformoutput", false), cellfun (@size, b, "uniformoutput", false));
%!endfunction

## The form that the lists have whatever the call: columns of the documented
## classes, positions that start at 0 and end at the count, rows that rise
## within each column and name the subgrid pixels that nbrIndex lists.
%!function check_form (out, args)
%!  [subgrid, subRows, subCols, nbrIndex, nbrStart, nbrRow] = out{:};
%!  where = describe (args);
%!  assert (isequal (cellfun (@class, out, "uniformoutput", false), {"double", "double", "double", "uint32", "uint32", "int32"}), "%s", where);
%!  assert (! any (cellfun (@issparse, out)) && all (cellfun (@isreal, out)), "%s", where);
%!  assert (isequal (size (subgrid), [subRows * subCols, 1]), "%s", where);
%!  assert (isscalar (subRows) && isscalar (subCols), "%s", where);
%!  assert (isequal (size (nbrStart), [numel(subgrid) + 1, 1]), "%s", where);
%!  assert (isequal (size (nbrIndex), [double(nbrStart(end)), 1]), "%s", where);
%!  assert (isequal (size (nbrRow), size (nbrIndex)), "%s", where);
%!  assert (nbrStart(1) == 0 && all (diff (nbrStart) >= 1), "%s", where);
%!  rising = diff (double (nbrRow)) > 0;
%!  rising(double (nbrStart(2:end-1))) = true;
%!  assert (all (rising), "%s", where);
%!  assert (isequal (nbrIndex, uint32 (subgrid(nbrRow + 1))), "%s", where);
%!endfunction

%!function check_against_reference (args)
%!  got = six_outputs (@tolvanik_neighbours, args);
%!  assert (same_outputs (got, six_outputs (@tolvanik_neighbours_reference, args)), "differs from the reference for (%s)", describe (args));
%!  check_form (got, args);
%!endfunction

## Starts a measure of the peak resident size: afterwards the peak less the
## resident size now is at least what was taken since, and no more than that
## where what was taken since passes the peak so far. The kernel's reset of
## the peak, where it takes one; elsewhere, or when BALLAST is true, the
## resident size is raised to the peak by a ballast held until the next call.
%!function reset_peak (ballast)
%!  global neighbours_tests_ballast
%!  neighbours_tests_ballast = [];
%!  fid = fopen ("/proc/self/clear_refs", "w");
%!  reset = ! ballast && fid >= 0 && fputs (fid, "5") == 0;
%!  if (fid >= 0)
%!    reset = fclose (fid) == 0 && reset;
%!  endif
%!  gap = status_bytes ("VmHWM") - status_bytes ("VmRSS");
%!  if (! reset && gap > 0)
%!    neighbours_tests_ballast = ones (ceil ((gap + 2^20) / 8), 1);
%!  endif
%!endfunction

%!function bytes = status_bytes (field)
%!  text = fileread ("/proc/self/status");
%!  bytes = 1024 * str2double (regexp (text, [field ':\s*(\d+)'], "tokens", "once"){1});
%!endfunction

%!test
%! ## Grids of one row or column, steps past the image, radii at and beside
%! ## the squared distances of the lattice, the pixel-count limit from below.
%! below = @(x) next_double (x, -1);
%! above = @(x) next_double (x, 1);
%! cases = {{7, 5, 1, 1.5}, {9, 12, 2, 2}, {1, 1, 1, 0}, {1, 1, 1, 3}, {1, 9, 1, 2}, {9, 1, 2, 2}, {1, 9, 4, 1}, ...
%!          {6, 6, 10, 1}, {6, 6, 6, 1}, {6, 6, 5, 1}, {5, 8, 7, 1}, {3, 9, 4, 1.5}, {6, 6, 2, 10}, {8, 6, 3, 0}, {4, 4, 1, -0}, ...
%!          {10, 10, 1, sqrt(2)}, {10, 10, 1, sqrt(5)}, {10, 10, 1, sqrt(8)}, {12, 11, 1, sqrt(13)}, {11, 12, 1, sqrt(50)}, ...
%!          {10, 10, 1, below(sqrt(5))}, {10, 10, 1, above(sqrt(5))}, {10, 10, 1, below(2)}, {10, 10, 1, above(2)}, ...
%!          {10, 10, 1, 2 - eps(2)}, {10, 10, 1, 2 + eps(2)}, {10, 10, 1, below(3)}, {10, 10, 1, above(3)}, ...
%!          {10, 10, 1, below(1)}, {10, 10, 1, above(0)}, {10, 10, 1, realmin}, {4, 3, 1, realmax}, {4, 3, 1, 1e300}, ...
%!          {5, 4, 1e300, 2}, {5, 4, 2^31, 2}, {5, 4, 2^53, 2}, {2^31 - 1, 1, 2^20, 0}, {1, 2^31 - 1, 2^21, 0.5}, ...
%!          {46340, 46340, 4096, 3}, {46340, 46341, 46340, 1}, {46341, 1, 46340, 1}, {32769, 32769, 32768, 1}};
%! for k = 1:numel (cases)
%!   check_against_reference (cases{k});
%! endfor

%!test
%! ## Each argument of every numeric class, full or sparse, and integers past 2^53.
%! cases = {{int8(7), 5, 1, 1.5}, {7, uint64(5), 1, 1.5}, {7, 5, int16(2), 1.5}, {7, 5, 1, single(1.5)}, ...
%!          {7, 5, 1, single(sqrt(2))}, {7, 5, 1, single(sqrt(5))}, {7, 5, 1, int32(2)}, {7, 5, 1, uint8(0)}, ...
%!          {sparse(7), sparse(5), sparse(2), sparse(1.5)}, {sparse(9), 6, 1, sparse(0)}, {uint8(255), 1, uint8(7), uint8(3)}, ...
%!          {single(7), int64(5), uint16(3), int8(0)}, {uint32(6), int32(4), uint32(1), uint32(2)}, ...
%!          {7, 5, uint64(2^60), 1}, {7, 5, intmax("uint64"), 1}, {7, 5, intmax("int64"), 3}, {5, 4, 1, uint64(2^60)}, ...
%!          {5, 4, 1, intmax("int64")}, {int64(3), uint16(4), single(2), single(1e30)}};
%! for k = 1:numel (cases)
%!   check_against_reference (cases{k});
%! endfor

%!test
%! ## Small random grids, steps and radii, each argument now and then of another class.
%! rand ("twister", 20240601);
%! classes = {@single, @int8, @uint8, @int16, @uint16, @int32, @uint32, @int64, @uint64, @sparse};
%! for k = 1:300
%!   M = randi (12);
%!   N = randi (12);
%!   step = randi (5 + 10 * (rand () < 0.2));
%!   switch (randi (6))
%!     case 1
%!       radius = sqrt (randi ([0 40]));
%!     case 2
%!       radius = randi ([0 6]);
%!     case 3
%!       radius = next_double (randi ([1 6]), -randi (2));
%!     case 4
%!       radius = next_double (randi ([0 6]), randi (2));
%!     case 5
%!       radius = next_double (sqrt (randi ([1 40])), randi ([-2 2]));
%!     case 6
%!       radius = 6 * rand ();
%!   endswitch
%!   args = {M, N, step, radius};
%!   for slot = find (rand (1, 4) < 0.25)
%!     args{slot} = classes{randi (numel (classes))} (args{slot});
%!   endfor
%!   check_against_reference (args);
%! endfor

%!test
%! ## Fewer outputs are the first of the six; none sets ans to the subgrid.
%! args = {9, 7, 2, 2.5};
%! all_six = six_outputs (@tolvanik_neighbours, args);
%! for nout = 1:5
%!   out = cell (1, nout);
%!   [out{:}] = tolvanik_neighbours (args{:});
%!   assert (same_outputs (out, all_six(1:nout)));
%! endfor
%! tolvanik_neighbours (args{:});
%! assert (same_outputs ({ans}, all_six(1)));

%!test
%! ## Every kind of faulty argument in each slot, and two faulty ones, where
%! ## the earlier check wins: the message, and the reference's where the two
%! ## are meant to agree (the reference takes an infinite step).
%! mn = "M and N shall be positive whole numbers";
%! step = "STEP shall be a positive whole number";
%! radius = "RADIUS shall be a finite number of at least 0";
%! pixels = "the image shall have fewer than 2^31 pixels";
%! far = "neighbours at a squared pixel distance above 2^31 - 1, beyond the weights' 32-bit arithmetic: STEP or RADIUS shall be smaller";
%! slot_message = {mn, mn, step, radius};
%! refused = {complex(2, 1), complex(2, 0), complex(single(2), 1), NaN, single(NaN), -Inf, -2, int8(-2), [], zeros(1, 0), ...
%!            zeros(0, 3), sparse(0, 0), [2 2], [2; 2], [2 2; 2 2], ones(1, 1, 2), sparse([2 2]), true, false, "2", ...
%!            @sin, struct("a", 2), {2}, containers.Map()};
%! not_whole = {0, -0, uint8(0), 2.5, single(2.5), sparse(2.5), 1 - eps / 2, 2^51 + 0.5};
%! negative = {-eps, -realmin, -1e-300, sparse(-1), int64(-1)};
%! slot_refused = {not_whole, not_whole, not_whole, negative};
%! base = {7, 5, 2, 1.5};
%! table = {};
%! for slot = 1:4
%!   for v = [refused, slot_refused{slot}]
%!     args = base;
%!     args{slot} = v{1};
%!     table(end+1, :) = {args, slot_message{slot}, true};
%!   endfor
%! endfor
%! table = [table; {
%!   {Inf, 5, 2, 1.5}, pixels, true;
%!   {5, Inf, 2, 1.5}, pixels, true;
%!   {Inf, Inf, 2, 1.5}, pixels, true;
%!   {7, 5, Inf, 1.5}, step, false;
%!   {7, 5, 1, Inf}, radius, true;
%!   {uint64(2^60), 3, 1, 1}, pixels, true;
%!   {3, uint64(2^60), 1, 1}, pixels, true;
%!   {intmax("uint64"), 1, 1, 1}, pixels, true;
%!   {2^31, 1, 1, 0}, pixels, true;
%!   {1, 2^31, 1, 0}, pixels, true;
%!   {2^31, 1, 2^31, 0}, pixels, true;
%!   {46341, 46341, 1, 1}, pixels, true;
%!   {65536, 32768, 1, 0}, pixels, true;
%!   {0, 5, 0, 1.5}, mn, true;
%!   {7, -1, 2, -1}, mn, true;
%!   {"7", 5, {2}, 1.5}, mn, true;
%!   {7, 5, 0, NaN}, step, true;
%!   {7, 5, Inf, NaN}, step, false;
%!   {2^31, 1, 0, 1.5}, step, true;
%!   {Inf, 5, Inf, 1.5}, step, false;
%!   {Inf, 5, 2, -1}, radius, true;
%!   {65536, 65536, 1, 1e9}, pixels, true;
%!   {46342, 1, 46341, 1}, far, false;
%!   {1, 46342, 46341, 1}, far, false;
%!   {2^31 - 1, 1, 2^20, 1}, far, false;
%!   {1, 2^31 - 1, 2^21, 1.5}, far, false;
%!   {32769, 32769, 32768, 1.5}, far, false;
%!   {1, 46343, 23171, 1e6}, far, false;
%!   {1, 60000, 2, 1e6}, far, false}];
%! for k = 1:rows (table)
%!   [args, want, agrees] = table{k, :};
%!   got = message_of (@tolvanik_neighbours, args, 6);
%!   expect_message (got, ["tolvanik_neighbours: " want], args);
%!   if (agrees)
%!     expect_message (message_of (@tolvanik_neighbours_reference, args, 6), got, args);
%!   endif
%! endfor

%!test
%! ## The counts, before the values: too many inputs, then too many outputs,
%! ## then too few inputs. The reference's messages name the reference.
%! cases = {{7, 5, 2, 1.5, 1}, 1, "function called with too many inputs";
%!          {7, 5, 2, 1.5, 1}, 7, "function called with too many inputs";
%!          {0, 5, 2, 1.5, 1}, 0, "function called with too many inputs";
%!          {7, 5, 2, 1.5}, 7, "function called with too many outputs";
%!          {7, 5, 2}, 7, "function called with too many outputs";
%!          {0}, 7, "function called with too many outputs"};
%! for k = 1:rows (cases)
%!   [args, nout, want] = cases{k, :};
%!   got = message_of (@tolvanik_neighbours, args, nout);
%!   expect_message (got, ["tolvanik_neighbours: " want], args);
%!   expect_message (strrep (message_of (@tolvanik_neighbours_reference, args, nout), "tolvanik_neighbours_reference", "tolvanik_neighbours"), got, args);
%! endfor
%! [~, ~, form] = fileparts (which ("tolvanik_neighbours"));
%! for args = {{7, 5, 2}, {}, {0, "x"}}
%!   for nout = [0 6]
%!     got = message_of (@tolvanik_neighbours, args{1}, nout);
%!     if (strcmp (form, ".mex"))
%!       expect_message (got, ["tolvanik_neighbours: Invalid call to tolvanik_neighbours.  Correct usage is: " ...
%!                             "[subgrid, subRows, subCols, nbrIndex, nbrStart, nbrRow] = tolvanik_neighbours (M, N, STEP, RADIUS)"], args{1});
%!     else
%!       assert (starts_with (got, "Invalid call to tolvanik_neighbours.  Correct usage is:"), got);
%!     endif
%!     assert (starts_with (message_of (@tolvanik_neighbours_reference, args{1}, nout), "Invalid call to tolvanik_neighbours_reference."));
%!   endfor
%! endfor

%!test
%! ## Lists of more than 2^31 - 1 entries, more than tolvanik takes, are
%! ## refused at once, before anything is made, however far the radius
%! ## reaches: 2^31 + 2 entries, 2^32 exactly, and far more.
%! cases = {{1, 715827884, 1, 1}, {1, 1e9, 1, 1}, {46340, 46340, 1, 1}, {46340, 46340, 1, 1e9}, ...
%!          {46340, 46340, 1, realmax}, {65536, 1, 1, 1e9}, {1, 65536, 1, 65536}, {65536, 32767, 1, 1e9}, ...
%!          {2^31 - 1, 1, 1, 2^31}, {46340, 46340, 2, 1e5}};
%! for ballast = [true false]
%!   reset_peak (ballast);
%!   for k = 1:numel (cases)
%!     before = status_bytes ("VmRSS");
%!     t = tic ();
%!     got = message_of (@tolvanik_neighbours, cases{k}, 6);
%!     seconds = toc (t);
%!     expect_message (got, "tolvanik_neighbours: more than 2^31 - 1 neighbour entries, the most that tolvanik takes", cases{k});
%!     assert (seconds < 1, "%.3f s for (%s)", seconds, describe (cases{k}));
%!     growth = status_bytes ("VmHWM") - before;
%!     assert (growth < 4 * 2^20, "%d bytes for (%s)", growth, describe (cases{k}));
%!   endfor
%! endfor
%! clear -global neighbours_tests_ballast

%!test
%! ## A call takes no more memory than its outputs: 8 bytes per entry, 12 per
%! ## subgrid pixel and 4 more, with a tenth and 4 MB to spare; measured with
%! ## the kernel's reset of the peak and with the ballast.
%! tolvanik_neighbours (3, 3, 1, 1);
%! for ballast = [true false]
%!   reset_peak (ballast);
%!   before = status_bytes ("VmRSS");
%!   [subgrid, subRows, subCols, nbrIndex, nbrStart, nbrRow] = tolvanik_neighbours (1024, 1024, 1, 3);
%!   growth = status_bytes ("VmHWM") - before;
%!   bytes = 8 * numel (nbrIndex) + 12 * numel (subgrid) + 4;
%!   assert (bytes > 200e6);
%!   assert (growth <= 1.10 * bytes + 4 * 2^20, "growth %d bytes for outputs of %d bytes", growth, bytes);
%!   clear subgrid subRows subCols nbrIndex nbrStart nbrRow
%! endfor
%! clear -global neighbours_tests_ballast

## Outputs larger than the memory and swap left are refused before any is
## made, rather than leave the system to end the session while they are
## written: 2^31 - 1 pixels alone, 43 GB of lists, and, with the memory left
## lowered by TOLVANIK_MEMORY_LIMIT, lists of 3 x 3 pixels one byte beyond it.
%!test
%! limit = getenv ("TOLVANIK_MEMORY_LIMIT");
%! restore = onCleanup (@() restore_limit (limit));
%! [subgrid, ~, ~, nbrIndex] = tolvanik_neighbours (3, 3, 1, 1);
%! bytes = 8 * numel (nbrIndex) + 12 * numel (subgrid) + 4 + 16;
%! full = "tolvanik_neighbours: Not enough memory for the neighbour lists";
%! cases = {{3, 3, 1, 1}, bytes, "";
%!          {3, 3, 1, 1}, bytes - 1, full;
%!          {2^31 - 1, 1, 1, 0}, 40e9, full};
%! for k = 1:rows (cases)
%!   [args, left, want] = cases{k, :};
%!   setenv ("TOLVANIK_MEMORY_LIMIT", sprintf ("%d", left));
%!   expect_message (message_of (@tolvanik_neighbours, args, 6), want, args);
%! endfor

## tolvanik_neighbours ("memory") answers the same figure of what is left as
## tolvanik_affinity ("memory"), for callers that have this module alone: the
## cap, the cap's message where it is not a size; any other call of one input
## is a call of too few.
%!test
%! saved = getenv ("TOLVANIK_MEMORY_LIMIT");
%! restore = onCleanup (@() restore_limit (saved));
%! unsetenv ("TOLVANIK_MEMORY_LIMIT");
%! left = tolvanik_neighbours ("memory");
%! assert (isa (left, "double") && isscalar (left) && isreal (left) && left >= 0);
%! if (exist ("/proc/meminfo", "file"))
%!   info = fileread ("/proc/meminfo");
%!   kib = @(key) str2double (regexp (info, [key ":\\s*(\\d+) kB"], "tokens", "once"){1});
%!   assert (left <= 1024 * (kib ("MemTotal") + kib ("SwapTotal")) - 2 ^ 28);
%! endif
%! notsize = "tolvanik_neighbours: TOLVANIK_MEMORY_LIMIT shall be a number of bytes, with k, M, G or T for powers of 1024 or kB, MB, GB or TB for powers of 1000 (such as 16G or 500MB), or unset";
%! usage = "Invalid call to tolvanik_neighbours";
%! cases = {"100M",    {"memory"},    1, 100 * 2 ^ 20, ""
%!          "1000kB",  {"MEMORY"},    1, 1e6,          ""
%!          "0",       {"Memory"},    0, 0,            ""
%!          "16 gigs", {"memory"},    1, [],           notsize
%!          "100M",    {"memory"},    2, [],           "tolvanik_neighbours: function called with too many outputs"
%!          "100M",    {"memories"},  1, [],           usage
%!          "100M",    {"memory", 1}, 1, [],           usage
%!          "100M",    {{"memory"}},  1, [],           usage
%!          "100M",    {"memory"'},   1, [],           usage
%!          "100M",    {["memory" char(0)]},       1, [], usage
%!          "100M",    {["memory" char(0) "xyz"]}, 1, [], usage};
%! for c = 1:rows (cases)
%!   [limit, args, nout, want, fault] = cases{c, :};
%!   setenv ("TOLVANIK_MEMORY_LIMIT", limit);
%!   got = [];
%!   message = "";
%!   try
%!     out = cell (1, nout);
%!     if (nout == 0)
%!       tolvanik_neighbours (args{:});
%!       got = ans;
%!     else
%!       [out{:}] = tolvanik_neighbours (args{:});
%!       got = out{1};
%!     endif
%!   catch err
%!     message = regexprep (err.message, "^tolvanik_neighbours: (Invalid call)", "$1");
%!   end_try_catch
%!   assert ((isempty (fault) && isempty (message)) || (! isempty (fault) && strncmp (message, fault, numel (fault))),
%!           "case %d: got '%s'", c, message);
%!   assert (isequal (got, want), "case %d: got %s", c, mat2str (got));
%!   if (exist ("tolvanik_affinity") == 3 && isempty (fault))
%!     assert (tolvanik_affinity (args{:}), want);
%!   endif
%! endfor

## Radii whose square Octave's power operator rounds one unit below a sum of
## two squares, where the rounded product radius * radius lands on it: the
## count by the m-file's own disc test, and the centre's list, checked whole,
## on grids thin enough that the m-file itself would need gigabytes.
%!test
%! for n = [13810 27613 33218 34138 41693]
%!   radius = sqrt (n);
%!   M = ceil (radius) + 2;
%!   N = 12;
%!   out = six_outputs (@tolvanik_neighbours, {M, N, 1, radius});
%!   [di, dj] = ndgrid (-(M-1):(M-1), -(N-1):(N-1));
%!   reach = min (floor (radius), max (M, N));
%!   in = within_square (di .^ 2 + dj .^ 2, radius) & abs (di) <= reach & abs (dj) <= reach;
%!   assert (double (out{5}(end)), sum ((M - abs (di(in))) .* (N - abs (dj(in)))));
%!   s = 1 + floor (M / 2) + 5 * M;          # row M/2, column 5, zero-based position s - 1
%!   [ti, tj] = ndgrid (0:M-1, 0:N-1);
%!   near = find (within_square ((ti(:) - mod (s - 1, M)) .^ 2 + (tj(:) - fix ((s - 1) / M)) .^ 2, radius)) - 1;
%!   assert (double (out{6}(out{5}(s)+1:out{5}(s+1))), near);
%! endfor

## Host code that changes the rounding mode between the count and the fill:
## a user's builtin, through which the MEX module makes its outputs, that
## leaves upward rounding on. The lists are those of a call without it, and
## as long as counted (the .oct form makes its outputs itself: the same).
%!test
%! want = six_outputs (@tolvanik_neighbours, {119, 12, 1, sqrt(13810)});
%! scratch = tempname ();
%! mkdir (scratch);
%! here = pwd ();
%! unwind_protect
%!   cd (scratch);
%!   for mode = {"upward", "nearest"; "FE_UPWARD", "FE_TONEAREST"}
%!     fid = fopen (["round_" mode{1} ".c"], "w");
%!     fprintf (fid, "#include <fenv.h>\n#include \"mex.h\"\n");
%!     fprintf (fid, "void mexFunction (int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {\n");
%!     fprintf (fid, "  fesetround (%s);\n", mode{2});
%!     fprintf (fid, "  if (nrhs > 0) mexCallMATLAB (nlhs, plhs, nrhs, (mxArray **) prhs, \"zeros\");\n}\n");
%!     fclose (fid);
%!     mex (["round_" mode{1} ".c"]);
%!   endfor
%!   fid = fopen ("builtin.m", "w");
%!   fprintf (fid, "function varargout = builtin (name, varargin)\n");
%!   fprintf (fid, "  varargout = cell (1, max (1, nargout));\n");
%!   fprintf (fid, "  [varargout{:}] = round_upward (varargin{:});\nendfunction\n");
%!   fclose (fid);
%!   cd (here);
%!   addpath (scratch);
%!   got = six_outputs (@tolvanik_neighbours, {119, 12, 1, sqrt(13810)});
%!   round_nearest ();
%!   assert (numel (got{4}), double (got{5}(end)));
%!   assert (same_outputs (got, want));
%!   assert (numel (got{4}), 2038888);
%! unwind_protect_cleanup
%!   cd (here);
%!   if (any (strcmp (scratch, strsplit (path (), pathsep ()))))
%!     round_nearest ();
%!     rmpath (scratch);
%!   endif
%!   confirm_recursive_rmdir (false, "local");
%!   rmdir (scratch, "s");
%! end_unwind_protect


%!test
%! ## More entries than the runs of subgrid columns that the .oct module
%! ## writes between its checks for Ctrl-C (about 2^20 each): the reference's
%! ## lists, across the runs' edges.
%! check_against_reference ({200, 160, 1, 5});
%! [~, ~, ~, nbrIndex] = tolvanik_neighbours (200, 160, 1, 5);
%! assert (numel (nbrIndex) > 2 * 2^20);
