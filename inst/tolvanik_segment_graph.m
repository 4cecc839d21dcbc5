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
## @qcode{"tolvanik_segment:graph"}
## @item Not enough memory for the segmentation of NAME
## @qcode{"tolvanik_segment:memory"}
## @end table
## In Octave's own module (@file{.oct}) Ctrl-C stops the call between its
## steps; a MEX module answers it once the call has returned.
##
## @example
## @group
## [W, subgrid] = tolvanik_affinity (I, 2, 4, 0, 6, 0.08);
## labels = tolvanik_segment_graph (W, numel (1:2:rows (I)), numel (1:2:columns (I)), 8, "the image", 0.08, 2);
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
