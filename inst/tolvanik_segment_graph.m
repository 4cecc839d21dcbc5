## -*- texinfo -*-
## @deftypefn  {} {[@var{labels}, @var{made}, @var{seconds}] =} tolvanik_segment_graph (@var{W}, @var{subRows}, @var{subCols}, @var{segments}, @var{name}, @var{sigmaInt}, @var{step})
## @deftypefnx {} {[@dots{}] =} tolvanik_segment_graph (@dots{}, "threads", @var{n}, "progress", @var{tf})
## The segmentation of an image's graph into labels, compiled: the step of
## @code{tolvanik_segment} after its graph, in one call.
##
## @var{W} is the real double sparse symmetric matrix that
## @code{tolvanik_affinity} returns for a subgrid of @var{subRows} by
## @var{subCols} pixels, numbered down the subgrid's columns; @var{segments}
## (a whole number of at least 2) how many segments to make.  @var{labels} is
## the @var{subRows}-by-@var{subCols} array of segment numbers (double, from 1
## without gaps), @var{made} how many segments came out (fewer than asked
## where specks or small pieces of the graph joined others), and
## @var{seconds} a row of the steps' times: the search for the graph's
## pieces, the eigenvectors, the part of those spent on factors, and the
## clustering.  The segmentation is that of @code{tolvanik_segment} (whose
## help says what it does), the same labels bit for bit as Python's
## @code{tolvanik.segment} for the same graph, for every thread count.
##
## @var{name}, @var{sigmaInt} and @var{step} are what its messages name: the
## image (a string, @qcode{""} allowed), the scale and the step that made
## @var{W}.  The options, each name in any case and at most once:
## @table @asis
## @item @qcode{"threads"}, @var{n}
## the most threads its own steps use (a positive whole number; by default as
## @code{tolvanik_affinity}'s: @env{OMP_NUM_THREADS}, or the process's cores
## up to 8).
## @item @qcode{"progress"}, @var{tf}
## where true, a line after @samp{tolvanik_segment: } for each step done, with
## its time, printed at once.
## @end table
##
## Its arguments, checked in their order before anything is made, end the
## call with these messages (after @samp{tolvanik_segment_graph: }):
## @table @asis
## @item W shall be a real sparse matrix of type DOUBLE
## @item SUBROWS and SUBCOLS shall be positive whole numbers whose product is below 2^31
## @item W shall be a square matrix of SUBROWS * SUBCOLS rows
## @item SEGMENTS must be a whole number of at least 2
## @itemx SEGMENTS shall be below 2^32
## @item NAME must be a string
## @item SIGMAINT shall be a finite number above 0
## @item STEP shall be a positive whole number
## @item Options after STEP shall be "threads", N and "progress", true or false
## @itemx THREADS shall be a positive whole number
## @itemx PROGRESS shall be true or false
## @end table
## Where the graph gives no segmentation, the call ends with an error whose
## identifier is that of @code{tolvanik_segment}'s own message for it:
## @table @asis
## @item NAME has K subgrid pixels, fewer than the S segments asked for
## @itemx NAME has K subgrid pixels joined to others, fewer than the S segments asked for
## @qcode{"tolvanik_segment:size"}
## @item the affinity matrix of NAME has NaN weights in K columns (NaN pixels?)
## @qcode{"tolvanik_segment:nan"}
## @item the eigenvectors did not converge for NAME; ask for fewer segments (now S), give a larger "sigmaInt" (now X), which joins more pixels, or take a larger step (now T)
## @itemx the eigenvectors of NAME have NaN or Inf
## @qcode{"tolvanik_segment:eigs"}
## @item the affinity matrix of NAME is not a sparse matrix of its subgrid's pixels
## @itemx the affinity matrix of NAME has weights below 0 in K columns
## @qcode{"tolvanik_segment:graph"}
## @item Not enough memory for the segmentation of NAME
## @qcode{"tolvanik_segment:memory"}
## @end table
## @var{W} is taken as symmetric, as @code{tolvanik_affinity} makes it: its
## columns are read as its rows too.
## In Octave's own module (@file{.oct}) Ctrl-C stops the call within a tenth
## of a second or so; a MEX module answers it once the call has returned.
##
## @example
## @group
## [W, subgrid] = tolvanik_affinity (I, 2, 4, 0, 6, 0.08);
## labels = tolvanik_segment_graph (W, numel (1:2:size (I, 1)), numel (1:2:size (I, 2)), 8, 'the image', 0.08, 2);
## @end group
## @end example
## @seealso{tolvanik_segment, tolvanik_affinity}
## @end deftypefn

## Beside the compiled module this file only gives the help above.  Before
## it on the path (a folder of these files first), it hands the call to the
## module; with none on the path, it says that the module is missing.
function varargout = tolvanik_segment_graph (varargin)
  [varargout{1:max (nargout, 1)}] = __tolvanik_call__ ("tolvanik_segment_graph", varargin{:});
endfunction

## The labels of a shaded picture with a bright block, from its graph: the
## subgrid's shape, numbers from 1 without gaps, the count made and the steps'
## times; the same bits for every thread count, and tolvanik_segment's labels.
%!test
%! I = 0.5 + 0.3 * sin ((1:40)' / 4) * cos ((1:36) / 5);
%! I(8:16, 5:12) += 0.3;
%! W = tolvanik_affinity (I, 2, 3, 0, 6, 0.08);
%! [labels, made, seconds] = tolvanik_segment_graph (W, 20, 18, 3, "tile", 0.08, 2);
%! assert (class (labels), "double");
%! assert (size (labels), [20 18]);
%! assert (made, 3);
%! assert (unique (labels(:))', 1:3);
%! assert (size (seconds), [1 4]);
%! assert (all (seconds >= 0) && seconds(3) <= seconds(2));
%! for threads = [1 2 5]
%!   assert (isequal (tolvanik_segment_graph (W, 20, 18, 3, "tile", 0.08, 2, "THREADS", threads, "progress", false),
%!                    labels), "%d threads", threads);
%! endfor
%! assert (isequal (tolvanik_segment (I, 2, 3, 3), labels));
%! assert (isequal (tolvanik_segment (I, 2, 3, 3, "sigmaInt", 0.08, "threads", 3), labels));
%! ## One output alone; no progress is printed unless asked for, and what is
%! ## printed comes a line a step after tolvanik_segment's name.
%! assert (evalc ("tolvanik_segment_graph (W, 20, 18, 3, 'tile', 0.08, 2);"), "");
%! said = evalc ("tolvanik_segment_graph (W, 20, 18, 3, 'tile', 0.08, 2, 'progress', true);");
%! lines = strsplit (said, "\n");
%! assert (isempty (lines{end}) && all (strncmp (lines(1:end - 1), "tolvanik_segment: ", 18)), said);
%! said = evalc ("tolvanik_segment (I, 2, 3, 3, 'tile', 'progress', true);");
%! assert (regexp (said, "^tolvanik_segment: graph of 20 x 18 subgrid pixels, [0-9]+ weights: [0-9.]+ s\n", "once"), 1);

## Every faulty argument and option, with its message, before anything is
## made; the faults of the graph itself with tolvanik_segment's identifiers.
%!test
%! I = 0.5 + 0.3 * sin ((1:24)' / 3) * cos ((1:20) / 4);
%! W = tolvanik_affinity (I, 2, 3, 0, 6, 0.08);
%! good = {W, 12, 10, 3, "tile", 0.08, 2};
%! with = @(slot, value) [good(1:slot - 1), {value}, good(slot + 1:end)];
%! graph = "W shall be a real sparse matrix of type DOUBLE";
%! subgrid = "SUBROWS and SUBCOLS shall be positive whole numbers whose product is below 2^31";
%! segments = "SEGMENTS must be a whole number of at least 2";
%! options = "Options after STEP shall be \"threads\", N and \"progress\", true or false";
%! cases = {with(1, full (W)), graph;
%!          with(1, W * 1i), graph;
%!          with(1, W > 0.5), graph;
%!          with(1, int64 (full (W))), graph;
%!          with(1, {W}), graph;
%!          with(1, "W"), graph;
%!          with(2, 0), subgrid;
%!          with(2, 2.5), subgrid;
%!          with(3, NaN), subgrid;
%!          with(3, [10 10]), subgrid;
%!          with(2, 2^31), subgrid;
%!          with(2, 11), "W shall be a square matrix of SUBROWS * SUBCOLS rows";
%!          with(1, W(1:end - 1, :)), "W shall be a square matrix of SUBROWS * SUBCOLS rows";
%!          with(4, 1), segments;
%!          with(4, 2.5), segments;
%!          with(4, NaN), segments;
%!          with(4, true), segments;
%!          with(4, 2^32), "SEGMENTS shall be below 2^32";
%!          with(5, 3), "NAME must be a string";
%!          with(5, ["ab"; "cd"]), "NAME must be a string";
%!          with(5, {"tile"}), "NAME must be a string";
%!          with(6, 0), "SIGMAINT shall be a finite number above 0";
%!          with(6, Inf), "SIGMAINT shall be a finite number above 0";
%!          with(7, 0), "STEP shall be a positive whole number";
%!          with(7, 1.5), "STEP shall be a positive whole number";
%!          [good, {"threads"}], options;
%!          [good, {"thread", 2}], options;
%!          [good, {"threads", 2, "threads", 2}], options;
%!          [good, {2, "threads"}], options;
%!          [good, {"threads", 0}], "THREADS shall be a positive whole number, not 0";
%!          [good, {"threads", "2"}], "THREADS shall be a positive whole number";
%!          [good, {"progress", 2}], "PROGRESS shall be true or false";
%!          [good, {"progress", "yes"}], "PROGRESS shall be true or false";
%!          [good, {"progress", [true true]}], "PROGRESS shall be true or false";
%!          [good, {"threads", 1, "progress", 1, "x"}], "function called with too many inputs"};
%! for c = 1:rows (cases)
%!   try
%!     tolvanik_segment_graph (cases{c, 1}{:});
%!     error ("no error for case %d", c);
%!   catch err
%!     if (! strcmp (err.message, ["tolvanik_segment_graph: " cases{c, 2}]))
%!       error ("case %d gave: %s", c, err.message);
%!     endif
%!   end_try_catch
%! endfor
%! try
%!   [a, b, c, d] = tolvanik_segment_graph (good{:});
%!   error ("no error for four outputs");
%! catch err
%!   assert (err.message, "tolvanik_segment_graph: function called with too many outputs");
%! end_try_catch
%! try
%!   tolvanik_segment_graph (good{1:6});
%!   error ("no error for six inputs");
%! catch err
%!   assert (! isempty (strfind (err.message, "Invalid call to tolvanik_segment_graph")));
%! end_try_catch
%! ## The graph's own faults: more segments than pixels, NaN weights.
%! Wnan = W;
%! Wnan(5, 5) = NaN;
%! faults = {with(4, 121), "tolvanik_segment:size", "tile has 120 subgrid pixels, fewer than the 121 segments asked for";
%!           with(1, Wnan), "tolvanik_segment:nan", "the affinity matrix of tile has NaN weights in 1 columns (NaN pixels?)"};
%! for c = 1:rows (faults)
%!   try
%!     tolvanik_segment_graph (faults{c, 1}{:});
%!     error ("no error for fault %d", c);
%!   catch err
%!     assert ({err.identifier, err.message}, {faults{c, 2}, ["tolvanik_segment_graph: " faults{c, 3}]});
%!   end_try_catch
%! endfor
