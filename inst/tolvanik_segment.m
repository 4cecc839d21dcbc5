## -*- texinfo -*-
## @deftypefn  {} {@var{labels} =} tolvanik_segment (@var{I}, @var{step}, @var{radius}, @var{segments})
## @deftypefnx {} {[@var{labels}, @var{W}, @var{seconds}] =} tolvanik_segment (@var{I}, @var{step}, @var{radius}, @var{segments}, @var{name})
## Segmentation by spectral clustering (normalized cut) of an affinity matrix.
##
## The image's sparse affinity matrix made by @code{tolvanik}, split by the
## leading eigenvectors of its normalised form.
##
## @var{I} is an image with values in [0, 1]: one channel (for a colour
## photograph, @code{mean (double (rgb), 3) / 255}), or, where the compiled
## @code{tolvanik_affinity} is installed, several, such as
## @code{double (rgb) / 255}, whose differences are then summed over the
## channels.  The affinity matrix
## @var{W} joins every @var{step}-th pixel to the subgrid pixels within
## @var{radius} lattice steps (@code{tolvanik_neighbours}), with the weights of
## @code{tolvanik}: 1 for the pixel itself, otherwise
## @code{exp ((-d2) * (1 / (sigmaDist * sigmaDist)) - (delta * delta) * (1 / (sigmaInt * sigmaInt)))}
## with @code{sigmaDist = 3 * step} pixels and @code{sigmaInt = 0.08}.  Where
## the compiled @code{tolvanik_affinity} is installed, it makes @var{W} in one
## call instead, with the same weights.  The @var{segments} leading
## eigenvectors of the normalised matrix @code{D^-1/2 W D^-1/2} (@code{eigs}),
## their rows scaled to unit length, are clustered by k-means into
## @var{segments} segments.
##
## @var{labels} is the @code{subRows}-by-@code{subCols} array of segment
## numbers, one per subgrid pixel; @var{seconds} the time of each step
## (@code{graph}, and @code{neighbours} and @code{weights} where they are two
## calls; @code{eigenvectors}, @code{clustering}).  The same image gives the same
## labels in any process: @code{eigs} starts from a fixed vector.
##
## @var{name} (default @qcode{"the image"}) names the image in the messages.
## The function never returns a segmentation made of numbers that are not
## numbers; it ends with an error instead:
## @table @asis
## @item NAME has K subgrid pixels, fewer than the S segments asked for
## the image or the subgrid is too small.
## @item the affinity matrix of NAME has NaN weights in K columns (NaN pixels?)
## a pixel of @var{I} is NaN; @code{eigs} cannot use such a matrix.
## @item eigs did not converge for NAME (flag F); try fewer segments or a larger step
## @code{eigs} gave a flag other than 0.
## @item eigs gave eigenvectors with NaN or Inf for NAME
## @code{eigs} said it converged but its vectors are not all numbers.
## @end table
## Each message starts with @samp{tolvanik_segment: }.
##
## Run @code{demo tolvanik_segment} to see it draw a segmentation.
## @seealso{tolvanik_affinity, tolvanik, tolvanik_neighbours}
## @end deftypefn

function [labels, W, seconds] = tolvanik_segment (I, step, radius, segments, name)
  if (nargin < 4)
    print_usage ();
  endif
  if (nargin < 5)
    name = "the image";
  endif
  [M, N, ~] = size (I);
  subRows = numel (1:step:M);
  subCols = numel (1:step:N);
  n = subRows * subCols;
  if (n < segments)
    error ("tolvanik_segment:size", "tolvanik_segment: %s has %d subgrid pixels, fewer than the %d segments asked for",
           name, n, segments);
  endif

  sigmaDist = 3 * step;
  sigmaInt = 0.08;
  ## By what is compiled: a help m-file of the name, alone, is no module.
  if (! isempty (__tolvanik_module__ ("tolvanik_affinity")))
    t = tic ();
    W = tolvanik_affinity (I, step, radius, 0, sigmaDist, sigmaInt);
    seconds.graph = toc (t);
  else
    t = tic ();
    [subgrid, subRows, subCols, nbrIndex, nbrStart, nbrRow] = tolvanik_neighbours (M, N, step, radius);
    seconds.neighbours = toc (t);
    t = tic ();
    W = tolvanik (I, nbrIndex, nbrStart, 0, sigmaDist, sigmaInt, [], subgrid, subRows, subCols, nbrRow);
    seconds.weights = toc (t);
    seconds.graph = seconds.neighbours + seconds.weights;
  endif

  t = tic ();
  degree = full (sum (W, 2));
  unusable = ! isfinite (degree);
  if (any (unusable))
    error ("tolvanik_segment:nan", "tolvanik_segment: the affinity matrix of %s has NaN weights in %d columns (NaN pixels?)",
           name, nnz (unusable));
  endif
  scale = spdiags (1 ./ sqrt (degree), 0, n, n);
  A = scale * W * scale;
  opts.p = min (4 * segments, n);
  opts.maxit = 2000;
  ## A fixed start, so that eigs, which otherwise starts from a random vector,
  ## gives the same eigenvectors every time.
  opts.v0 = ones (n, 1) / sqrt (n);
  [V, ~, flag] = eigs ((A + A') / 2, segments, "la", opts);
  ## When eigs does not converge it warns and returns vectors of NaN; a
  ## clustering of those would look like a result.
  if (flag != 0)
    error ("tolvanik_segment:eigs", "tolvanik_segment: eigs did not converge for %s (flag %d); try fewer segments or a larger step",
           name, flag);
  endif
  if (! all (isfinite (V(:))))
    error ("tolvanik_segment:eigs", "tolvanik_segment: eigs gave eigenvectors with NaN or Inf for %s", name);
  endif
  seconds.eigenvectors = toc (t);
  t = tic ();
  V ./= sqrt (sum (V .^ 2, 2));
  labels = reshape (kmeans_rows (V, segments), subRows, subCols);
  seconds.clustering = toc (t);
endfunction

## Lloyd's k-means on the rows of X, started from rows far apart.
function labels = kmeans_rows (X, k)
  [~, middle] = min (sumsq (X - mean (X, 1), 2));
  centres = X(middle, :);
  for c = 2:k
    d = min (sumsq (permute (X, [1 3 2]) - permute (centres, [3 1 2]), 3), [], 2);
    [~, far] = max (d);
    centres(c, :) = X(far, :);
  endfor
  labels = zeros (rows (X), 1);
  for iteration = 1:100
    [~, next] = min (sumsq (permute (X, [1 3 2]) - permute (centres, [3 1 2]), 3), [], 2);
    if (isequal (next, labels))
      break;
    endif
    labels = next;
    for c = 1:k
      if (any (labels == c))
        centres(c, :) = mean (X(labels == c, :), 1);
      endif
    endfor
  endfor
endfunction

%!demo
%! ## A picture of a disc and a bar on a shaded ground, with a fine texture (the
%! ## same every time), split into four segments: the subgrid of every 2nd pixel,
%! ## each joined to those within 4 lattice steps.
%! [x, y] = meshgrid (linspace (0, 1, 160), linspace (0, 1, 120));
%! I = 0.15 + 0.2 * x;
%! I((x - 0.3) .^ 2 + (y - 0.45) .^ 2 < 0.04) = 0.85;
%! I(abs (x - 0.75) < 0.1 & abs (y - 0.5) < 0.3) = 0.55;
%! I += 0.04 * sin (97 * x) .* cos (61 * y);
%! [labels, W, seconds] = tolvanik_segment (I, 2, 4, 4, "the demo's picture");
%! printf ("%d x %d subgrid, %d weights; graph %.3f s, eigs %.2f s, k-means %.2f s\n",
%!         rows (labels), columns (labels), nnz (W), seconds.graph, seconds.eigenvectors, seconds.clustering);
%! colours = [0.9 0.3 0.2; 0.2 0.6 0.9; 0.95 0.8 0.2; 0.3 0.8 0.4];
%! perPixel = labels(ceil ((1:rows (I)) / 2), ceil ((1:columns (I)) / 2));
%! overlay = 0.4 * I + 0.6 * reshape (colours(perPixel, :), [size(I), 3]);
%! image ([repmat(I, [1 1 3]), ones(rows (I), 6, 3), overlay]);
%! axis image off;
%! title ("the image, and its four segments by spectral clustering of the affinity matrix");

## Stubs written into a folder of their own that comes first on the path.
%!function folder = stub_folder (name, body)
%!  folder = tempname ();
%!  mkdir (folder);
%!  fid = fopen (fullfile (folder, [name ".m"]), "w");
%!  fputs (fid, body);
%!  fclose (fid);
%!  warning ("off", "Octave:shadowed-function", "local");
%!  addpath (folder);
%!endfunction

%!function remove_stub (folder, name)
%!  rmpath (folder);
%!  clear (name);
%!  confirm_recursive_rmdir (false, "local");
%!  rmdir (folder, "s");
%!endfunction

## What eigs returns, and the message that it must give.
%!test
%! I = 0.5 + 0.3 * sin ((1:24)' / 3) * cos ((1:20) / 4);
%! cases = {"[V, D, flag] = deal (NaN (rows (A), k), NaN (k), 1);", "eigs did not converge for tile 3 (flag 1); try fewer segments or a larger step";
%!          "[V, D, flag] = deal (NaN (rows (A), k), NaN (k), 0);", "eigs gave eigenvectors with NaN or Inf for tile 3";
%!          "[V, D, flag] = deal (Inf (rows (A), k), ones (k), 0);", "eigs gave eigenvectors with NaN or Inf for tile 3";
%!          "[V, D, flag] = deal (ones (rows (A), k), ones (k), 2);", "eigs did not converge for tile 3 (flag 2); try fewer segments or a larger step"};
%! for c = 1:rows (cases)
%!   folder = stub_folder ("eigs", ["function [V, D, flag] = eigs (A, k, varargin)\n" cases{c, 1} "\nendfunction\n"]);
%!   unwind_protect
%!     try
%!       tolvanik_segment (I, 2, 3, 3, "tile 3");
%!       error ("no error for stub %d", c);
%!     catch err
%!       assert (err.message, ["tolvanik_segment: " cases{c, 2}]);
%!       assert (err.identifier, "tolvanik_segment:eigs");
%!     end_try_catch
%!   unwind_protect_cleanup
%!     remove_stub (folder, "eigs");
%!   end_unwind_protect
%! endfor

## Images that never reach eigs, and a default name.
%!test
%! withNaN = 0.5 * ones (10, 12);
%! withNaN(sub2ind (size (withNaN), [4 7], [5 7])) = NaN;
%! ## The columns that read a NaN: within the radius of one, on the subgrid.
%! [r, k] = ndgrid (1:10, 1:12);
%! near = (r - 4) .^ 2 + (k - 5) .^ 2 <= 4 | (r - 7) .^ 2 + (k - 7) .^ 2 <= 4;
%! nearOnLattice = (r - 7) .^ 2 + (k - 7) .^ 2 <= 16 & mod (r, 2) == 1 & mod (k, 2) == 1;
%! cases = {withNaN, 1, 2, 3, {"a.png"}, "tolvanik_segment:nan", ...
%!          sprintf("the affinity matrix of a.png has NaN weights in %d columns (NaN pixels?)", nnz (near));
%!          withNaN, 2, 2, 3, {}, "tolvanik_segment:nan", ...
%!          sprintf("the affinity matrix of the image has NaN weights in %d columns (NaN pixels?)", nnz (nearOnLattice));
%!          ones(2, 2), 1, 1, 6, {"tiny.png"}, "tolvanik_segment:size", "tiny.png has 4 subgrid pixels, fewer than the 6 segments asked for";
%!          ones(9, 9), 4, 1, 10, {}, "tolvanik_segment:size", "the image has 9 subgrid pixels, fewer than the 10 segments asked for"};
%! for c = 1:rows (cases)
%!   try
%!     tolvanik_segment (cases{c, 1:4}, cases{c, 5}{:});
%!     error ("no error for case %d", c);
%!   catch err
%!     assert ({err.identifier, err.message}, {cases{c, 6}, ["tolvanik_segment: " cases{c, 7}]});
%!   end_try_catch
%! endfor

## Where tolvanik_affinity is installed, the graph is its one call, and the
## segmentation that of the two calls it replaces.
%!test
%! I = 0.5 + 0.3 * sin ((1:30)' / 4) * cos ((1:26) / 5);
%! I(8:16, 5:12) += 0.3;
%! if (! isempty (__tolvanik_module__ ("tolvanik_affinity")))
%!   ## The real one: bit for bit the weights of the two calls.
%!   [~, W, s] = tolvanik_segment (I, 2, 3, 3);
%!   [g, r, c, i, st, n] = tolvanik_neighbours (rows (I), columns (I), 2, 3);
%!   assert (isequal (W, tolvanik (I, i, st, 0, 6, 0.08, [], g, r, c, n)) && ! isfield (s, "neighbours"));
%!   return;
%! endif
%! [before, Wbefore, s] = tolvanik_segment (I, 2, 3, 3);
%! assert (isfield (s, "neighbours") && isfield (s, "weights"));
%! folder = stub_folder ("tolvanik_affinity", strjoin ({
%!   "function [W, subgrid] = tolvanik_affinity (image, step, radius, unitDist2, sigmaDist, sigmaInt)"
%!   "  global tolvanik_affinity_calls"
%!   "  tolvanik_affinity_calls(end + 1, :) = [step, radius, unitDist2, sigmaDist, sigmaInt];"
%!   "  [g, r, c, i, s, n] = tolvanik_neighbours (rows (image), columns (image), step, radius);"
%!   "  W = tolvanik (image, i, s, unitDist2, sigmaDist, sigmaInt, [], g, r, c, n);"
%!   "  subgrid = [mod(g - 1, rows (image)) + 1, fix((g - 1) / rows(image)) + 1];"
%!   "endfunction"
%!   ""}, "\n"));
%! ## A compiled one, as tolvanik_segment looks for it.
%! fid = fopen (fullfile (folder, "__tolvanik_module__.m"), "w");
%! fputs (fid, "function file = __tolvanik_module__ (name)\n  file = [name \".mex\"];\nendfunction\n");
%! fclose (fid);
%! rehash ();
%! global tolvanik_affinity_calls
%! tolvanik_affinity_calls = zeros (0, 5);
%! unwind_protect
%!   [after, Wafter, s] = tolvanik_segment (I, 2, 3, 3);
%! unwind_protect_cleanup
%!   clear __tolvanik_module__;
%!   remove_stub (folder, "tolvanik_affinity");
%!   calls = tolvanik_affinity_calls;
%!   clear -global tolvanik_affinity_calls
%! end_unwind_protect
%! assert (calls, [2, 3, 0, 6, 0.08]);
%! assert (! isfield (s, "neighbours") && isfield (s, "graph"));
%! assert (isequal (Wafter, Wbefore) && isequal (after, before));
%! assert (numel (unique (after)), 3);
