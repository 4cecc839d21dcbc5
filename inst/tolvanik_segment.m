## -*- texinfo -*-
## @deftypefn  {} {@var{labels} =} tolvanik_segment (@var{I}, @var{step}, @var{radius}, @var{segments})
## @deftypefnx {} {[@var{labels}, @var{W}, @var{seconds}] =} tolvanik_segment (@var{I}, @var{step}, @var{radius}, @var{segments}, @var{name})
## @deftypefnx {} {@dots{} =} tolvanik_segment (@dots{}, "sigmaDist", @var{sigmaDist}, "sigmaInt", @var{sigmaInt})
## @deftypefnx {} {@dots{} =} tolvanik_segment (@dots{}, "threads", @var{n}, "progress", @var{tf})
## Segmentation by spectral clustering (normalized cut) of an affinity matrix.
##
## The image's sparse affinity matrix made by @code{tolvanik}, split by the
## leading eigenvectors of its normalised form.
##
## @var{I} is an image of one channel or, where the compiled
## @code{tolvanik_affinity} is installed, of several (a colour photograph as
## @code{imread} gives it), whose differences are then summed over the
## channels.  It may be of the class a photograph comes in: an integer class
## is scaled from its whole range to [0, 1] (@code{uint8} by 255,
## @code{uint16} by 65535), @code{logical} is 0 and 1, and @code{double} and
## @code{single} are taken as they are, with values in [0, 1].  The affinity
## matrix @var{W} joins every @var{step}-th pixel to the subgrid pixels within
## @var{radius} lattice steps (@code{tolvanik_neighbours}), with the weights of
## @code{tolvanik}: 1 for the pixel itself, otherwise
## @code{exp ((-d2) * (1 / (sigmaDist * sigmaDist)) - (delta * delta) * (1 / (sigmaInt * sigmaInt)))},
## by default with @code{sigmaDist = 3 * step} pixels and
## @code{sigmaInt = 0.08}; the options @qcode{"sigmaDist"} and
## @qcode{"sigmaInt"}, each followed by a positive number, set them (after
## @var{name}, or without it).  A larger @var{sigmaInt} joins pixels across
## larger differences.  Where the compiled @code{tolvanik_affinity} is
## installed, it makes @var{W} in one call instead, with the same weights.
## The @var{segments} leading eigenvectors of the normalised matrix
## @code{A = D^-1/2 W D^-1/2}, their rows scaled to unit length, are
## clustered by k-means into @var{segments} segments.
##
## Where the compiled @code{tolvanik_segment_graph} is installed (built where
## Eigen and Spectra are), the labels come from one call of it, after the
## memory check below: the same segmentation, compiled, with the same labels
## bit for bit as Python's @code{tolvanik.segment} and for every thread
## count.  Elsewhere this file's own way, described below, makes them, with
## @code{eigs}, @code{chol} and a k-means of its own.  The two ways can give
## different labels for the same image.  The compiled one differs in a few
## more places: its eigenvector messages (below); its eigenvectors, for a
## piece of the graph of more than 12000 pixels, or of fewer whose sparse
## factor would take long (smooth pictures at large radii: a fixed bound on
## the factor's work, about 0.1 s here), by levels (each coarser level joins
## each 2 x 2 square's strongly joined pixels into one, down to a level of at
## most 12000 pixels whose eigenvectors are exact; each finer level refines
## those of the level above), in time linear in the pixels;
## and @var{seconds} has @code{factor} where a factor took any time.
##
## The option @qcode{"threads"}, followed by a positive whole number, is the
## most threads that @code{tolvanik_affinity} and the compiled segmentation
## use (by default as @code{tolvanik_affinity}'s); this file's own way
## ignores it.  @qcode{"progress"}, followed by true, prints a line for each
## step done, with its time, at once: the graph's
## (@samp{tolvanik_segment: graph of R x C subgrid pixels, K weights: T s}),
## then those of the compiled segmentation, each after
## @samp{tolvanik_segment: } (this file's own way prints one for its
## eigenvectors and one for its clustering, at the end).  Both come after
## @var{name}, or without it, like the scales.
##
## Regions that the graph does not join (levels so far apart that the weights
## between them vanish) are found first, as the pieces of the graph: its
## components once the entries of @var{A} below 1e-8 are taken as none.  Each
## such region would have an eigenvalue 1 of its own, and any mixture of
## their eigenvectors would split the regions across the segments.  Where the
## factor of a piece would be too large (below: its eigenvectors then come
## from @code{eigs} on @var{A}, whose tolerance of 1e-5 cannot tell weaker
## links from none), its entries below 1e-5 are taken as none too, and the
## piece is split into its components so, where that gives several that can
## make a segment.  That follows the factor's size alone, as the way does,
## not whether @code{chol} then succeeds.  A piece
## can make a segment where it has at least as many pixels joined to others as
## the smallest segment kept (below: 3, or 1/100 of an even share where that
## is more).  Where no more pieces can than there are segments, each of them
## is segmented by itself, however small beside the rest; where more can,
## those of at least a tenth of an even share are (all that can, where none
## is that large), the @var{segments} largest at most.  Each takes one
## segment, and any segments left are shared among them by their sizes (one
## at a time, to the piece with the most pixels per segment after it, none
## to a piece that would have fewer pixels per segment than the smallest
## segment kept).  Any other piece takes as a whole the segment it has the
## largest sum of weights to, as a group nearly cut off does (below).  So the
## segments of each region are its own.
##
## The eigenvectors are found in one of two ways.  Where a sparse Cholesky
## factor of @code{(1 + 1e-4) I - A} (in the order of @code{amd}, with the
## entries of @var{A} below 1e-8 left out) has at most 5e7 entries and its
## work (the sum of its columns' squared entries) is at most 5000 times the
## entries of @var{A}, @code{eigs} finds them as those of the largest
## eigenvalues of its inverse, by solves with the factor (shift and invert);
## the time of the factor is in @var{seconds}.  Elsewhere (large images, and
## smooth photographs whose factor fills most), or where @code{chol} fails or
## @code{eigs} does not converge on the solves, @code{eigs} works on @var{A}
## itself, with a subspace of @code{2 * segments + 1} vectors and a tolerance
## of 1e-5 (1e-3 where that does not converge).
##
## A subgrid pixel that nothing joins, whose weights to all other pixels sum
## to less than 1/100 of its own weight (a speck that differs from everything
## around it), would be a component of the graph by itself and take a
## leading eigenvector and a segment of its own; several such pixels can keep
## @code{eigs} from converging.  Such pixels are left out of the eigenvectors
## and then take the segment of the pixel they have the largest weight to.
## So are, on the factor's way, groups of pixels nearly cut off from the rest:
## of fewer than a tenth of an even share (10 times the smallest segment
## below), whose weights to all other pixels sum to less than 1/100 of their
## volume (the sum of their degrees), found as components of the graph
## without its weights below 1e-1, 1e-2, 1e-3, 1e-4 or 1e-6.  The factor
## resolves such a group exactly, as the leading eigenvector of a segment
## of its own, where @code{eigs} on @var{A} blurs it.  Such a group takes
## one segment as a whole, the one it has the largest sum of weights to.
## The pixels of a segment that k-means makes far smaller than an even share
## (under 1/100 of @code{n / segments} of the @code{n} subgrid pixels, and
## always one of one or two pixels: a speck, or a few joined only to each
## other)
## are left out in the same way and the segmentation made again without them,
## up to three times more; after that such a segment joins its neighbours',
## and there are fewer segments than asked for (a warning says so).
##
## @var{labels} is the @code{subRows}-by-@code{subCols} array of segment
## numbers, one per subgrid pixel; @var{seconds} the time of each step
## (@code{graph}, and @code{neighbours} and @code{weights} where they are two
## calls; @code{eigenvectors}, with the search for the pieces;
## @code{clustering}; @code{factor}, the part of @code{eigenvectors} spent on
## Cholesky factors, where there were any).  The
## same image gives the same labels in any process and on any machine:
## @code{eigs} starts from a fixed vector, and the choice of way depends on
## the image alone (but where @code{chol} fails for want of memory).
##
## @var{name} (default @qcode{"the image"}) names the image in the messages.
## The function never returns a segmentation made of numbers that are not
## numbers; it ends with an error instead:
## @table @asis
## @item STEP must be a positive whole number
## @itemx RADIUS must be a finite number of at least 0
## @itemx SEGMENTS must be a whole number of at least 2
## @var{step}, @var{radius} or @var{segments} is not one real finite number
## of a numeric class of that kind (checked in that order, before all else).
## @item NAME must be a non-empty real M x N or M x N x C image
## @var{I} is not a numeric or logical array of two or three dimensions.
## @item NAME must be a string
## the fifth argument, where there is an odd number after @var{segments}.
## @item options are "sigmaDist", "sigmaInt", "threads" and "progress", each followed by its value
## @item sigmaDist must be a positive finite number
## (or @code{sigmaInt}) a value that is not one real number above 0.
## @item threads must be a positive whole number
## @itemx progress must be true or false
## a value of another kind (a progress of 0 or 1 is false or true).
## @item NAME has K subgrid pixels, fewer than the S segments asked for
## the image or the subgrid is too small.
## @item NAME has K subgrid pixels joined to others, fewer than the S segments asked for
## too few are left once the pixels that nothing joins are set aside.
## @item the segmentation of NAME needs about X GB for its K weights and Y GB are left; take a smaller RADIUS (now R) or a larger STEP (now T)
## @itemx the segmentation of NAME needs about X GB for its K weights and S segments and Y GB are left; ask for fewer SEGMENTS (now S), take a smaller RADIUS (now R) or a larger STEP (now T)
## the segmentation would take more than is left (the second text on the
## compiled way, whose need grows with the segments): it is refused before it
## starts.  The compiled segmentation takes, beside @var{W}, about 8 bytes a
## weight and 80 * (@var{segments} + 2) + 200 bytes a subgrid pixel, and up
## to 0.1 GB more; this file's own way about ten times the memory of the
## matrix, and on its way through a Cholesky factor, once the factor's size
## is known, what that way holds while the factor is made (about seven times
## the matrix's memory and three times the factor's) is checked too, and
## refused with this message rather than taking the other way.  What is left is the compiled modules' own
## figure, @code{tolvanik_affinity ('memory')} or, without that module,
## @code{tolvanik_neighbours ('memory')} (the process's memory cgroups, a
## margin and @env{TOLVANIK_MEMORY_LIMIT} counted, as in their own checks);
## without either, what Octave's @code{memory ()} says (on Linux the memory
## available, swap included, alone).
## @item the affinity matrix of NAME has NaN weights in K columns (NaN pixels?)
## a pixel of @var{I} is NaN; @code{eigs} cannot use such a matrix.
## @item eigs did not converge for NAME (flag F); ask for fewer segments (now S), give a larger "sigmaInt" (now X), which joins more pixels, or take a larger step (now T)
## @code{eigs} gave a flag other than 0.
## @item eigs gave eigenvectors with NaN or Inf for NAME
## @code{eigs} said it converged but its vectors are not all numbers.
## @item the eigenvectors did not converge for NAME; ask for fewer segments (now S), give a larger "sigmaInt" (now X), which joins more pixels, or take a larger step (now T)
## @itemx the eigenvectors of NAME have NaN or Inf
## the same two faults of the compiled segmentation's eigensolver, with the
## same identifier, @qcode{"tolvanik_segment:eigs"}.
## @item Not enough memory for the segmentation of NAME
## the compiled segmentation ran out of memory
## (@qcode{"tolvanik_segment:memory"}).
## @end table
## One warning, with the identifier @qcode{"tolvanik_segment:fewer"}, says
## where the segmentation comes back with fewer segments than asked for
## (segments far smaller than an even share joined to their neighbours', or
## pieces of the graph too small to take the segments shared to them):
## @table @asis
## @item the segmentation of NAME has K segments, fewer than the S asked for
## @end table
## Each message starts with @samp{tolvanik_segment: }, but for those of
## @code{tolvanik_affinity}, which come with its own (a @code{sigmaDist} or
## @code{sigmaInt} so small that its reciprocal square is not finite, its
## check of the memory left for the matrix), and, where it is not compiled,
## those of @code{tolvanik_neighbours} and @code{tolvanik}, with theirs.
## Among them, by @var{step} and @var{radius} alone:
## @table @asis
## @item neighbours at a squared pixel distance above 2^31 - 1, beyond the weights' 32-bit arithmetic: STEP or RADIUS shall be smaller
## a disc so wide in pixels that its farthest pairs are beyond the weights'
## arithmetic (@code{tolvanik_segment (rand (46342, 2), 46341, 1, 2)}).
## @item more than 2^31 - 1 neighbour entries, the most that tolvanik takes
## the subgrid and the disc together hold more pairs than one matrix can.
## @end table
## Its warnings come through too; where it is not compiled, this function
## gives two of them itself, with the same texts and ids, after
## @samp{tolvanik_segment: }, and in the same order: for values that are not
## finite (@code{tolvanik:affinity:nonFinite}), NaN, Inf or -Inf values that
## made weights NaN or 0 (NaN weights are then refused, as above); and for
## the scale (@code{tolvanik:affinity:scale}), an image that, once scaled,
## spans more than 100 times @var{sigmaInt} or less than a quarter of it (an
## @code{int16} picture of 0..1000 spans 0.015, where the segments ignore the
## picture).
##
## Run @code{demo tolvanik_segment} to see it draw a segmentation.
## @seealso{tolvanik_affinity, tolvanik, tolvanik_neighbours}
## @end deftypefn

function [labels, W, seconds] = tolvanik_segment (I, step, radius, segments, varargin)
  if (nargin < 4)
    print_usage ();
  endif
  [step, radius, segments] = lattice_arguments (step, radius, segments);
  [name, sigmaDist, sigmaInt, threads, progress] = segment_options (step, varargin);
  I = image_values (I, name);
  [M, N, ~] = size (I);
  subRows = numel (1:step:M);
  subCols = numel (1:step:N);
  n = subRows * subCols;
  if (n < segments)
    error ("tolvanik_segment:size", "tolvanik_segment: %s has %d subgrid pixels, fewer than the %d segments asked for",
           name, n, segments);
  endif

  ## The thread count, where one is given, for the compiled steps.
  threading = {};
  if (! isempty (threads))
    threading = {"threads", threads};
  endif
  ## By what is compiled: a help m-file of the name, alone, is no module.
  if (! isempty (__tolvanik_module__ ("tolvanik_affinity")))
    t = tic ();
    W = tolvanik_affinity (I, step, radius, 0, sigmaDist, sigmaInt, threading{:});
    seconds.graph = toc (t);
  else
    t = tic ();
    [subgrid, subRows, subCols, nbrIndex, nbrStart, nbrRow] = tolvanik_neighbours (M, N, step, radius);
    seconds.neighbours = toc (t);
    t = tic ();
    W = tolvanik (I, nbrIndex, nbrStart, 0, sigmaDist, sigmaInt, [], subgrid, subRows, subCols, nbrRow);
    seconds.weights = toc (t);
    nonfinite_warning (I(:, :, 1), W, subgrid);
    scale_warning (I(:, :, 1), W, sigmaInt);
    seconds.graph = seconds.neighbours + seconds.weights;
  endif
  if (progress)
    say (sprintf ("graph of %d x %d subgrid pixels, %d weights: %.2f s", subRows, subCols, nnz (W), seconds.graph));
  endif

  ## Where the memory left cannot hold the segmentation, the call ends here
  ## with a message, not the session with the system out of memory.  The
  ## compiled segmentation holds, beside W, a copy of its rows and the graph
  ## of 2 x 2 squares (about 8 bytes a weight), and about nine blocks of
  ## SEGMENTS + 2 vectors with some arrays of its own (80 * (SEGMENTS + 2) +
  ## 200 bytes a pixel), and up to 0.1 GB for the factors of its small
  ## pieces.  This file's own way holds several matrices of W's size at once
  ## (its normalised matrix, that one's pattern and symmetric form, the parts
  ## kept): about ten times W at its peak.
  compiled = ! isempty (__tolvanik_module__ ("tolvanik_segment_graph")) && isempty (getenv ("TOLVANIK_SEGMENT_OWN_WAY"));
  if (compiled)
    check_memory (8 * nnz (W) + n * (80 * (segments + 2) + 200) + 1e8, nnz (W), name, radius, step, segments);
  else
    check_memory (segmentationCopies () * 16 * nnz (W), nnz (W), name, radius, step);
  endif

  ## The compiled segmentation, where it is built, in one call; the rest of
  ## this function is the way of its own where it is not.
  if (compiled)
    try
      [labels, made, steps] = tolvanik_segment_graph (W, subRows, subCols, segments, name, sigmaInt, step,
                                                      threading{:}, "progress", progress);
    catch err
      ## Its refusals of the graph, under this function's name.
      if (strncmp (err.identifier, "tolvanik_segment:", 17))
        error (err.identifier, "tolvanik_segment: %s", regexprep (err.message, "^tolvanik_segment_graph: ", ""));
      endif
      rethrow (err);
    end_try_catch
    seconds.eigenvectors = steps(1) + steps(2);
    seconds.clustering = steps(4);
    if (steps(3) > 0)
      seconds.factor = steps(3);
    endif
    fewer_warning (made, segments, name);
    return;
  endif

  seconds.eigenvectors = 0;
  seconds.clustering = 0;
  degree = full (sum (W, 2));
  unusable = ! isfinite (degree);
  if (any (unusable))
    error ("tolvanik_segment:nan", "tolvanik_segment: the affinity matrix of %s has NaN weights in %d columns (NaN pixels?)",
           name, nnz (unusable));
  endif
  ## A pixel that nothing joins (its column its self-weight and weights that
  ## vanish beside it) is a component of its own: it would take one of the
  ## leading eigenvectors, and a segment, for itself, and a graph with several
  ## such pixels has a repeated leading eigenvalue that eigs converges on
  ## slowly or not at all.  Such pixels are left out of the eigenvectors and
  ## take the segment of the pixel they are most strongly joined to.
  links = degree - full (diag (W));
  joined = links >= unjoinedLinks () * full (diag (W));
  ## A segment far smaller than an even share, down to one pixel, is a speck
  ## or a few specks joined to each other and hardly to anything else, whose
  ## rows of eigenvectors stand apart from all others; its pixels are left out
  ## like those that nothing joins, and the segmentation made again without
  ## them.
  smallest = max (3, ceil (nnz (joined) / (100 * segments)));
  if (nnz (joined) < segments)
    error ("tolvanik_segment:size", "tolvanik_segment: %s has %d subgrid pixels joined to others, fewer than the %d segments asked for",
           name, nnz (joined), segments);
  endif
  ## Regions that the graph does not join (a piece of its own for each) give
  ## the leading eigenvalue 1 once per region, and eigs any mixture of their
  ## eigenvectors, which k-means splits across the regions.  So the pieces
  ## are found first and each is segmented by itself, with its share of the
  ## segments.  A piece too small for a segment, or, where there are more
  ## pieces than segments, one of fewer than a tenth of an even share (like a
  ## group nearly cut off) or beyond the number of segments, takes as a whole
  ## the segment it is most joined to.
  t = tic ();
  [piece, shares, component] = graph_pieces (W, degree, joined, segments, smallest);
  seconds.eigenvectors += toc (t);
  labels = zeros (n, 1);
  ## The group of each pixel set aside as part of a group nearly cut off, or
  ## of a piece that takes a segment as a whole (0 for the others), numbered
  ## across the pieces and the attempts.
  group = zeros (n, 1);
  for p = 1:numel (shares)
    inside = piece == p;
    if (shares(p) == 1)
      labels(inside) = max (labels) + 1;
      continue;
    endif
    [labels, group, seconds] = segment_piece (W, degree, joined & inside, shares(p), smallest, labels, group, seconds,
                                              name, sigmaInt, step, radius);
    t = tic ();
    labels = join_unlabelled (labels, W, subRows, subCols, inside);
    seconds.clustering += toc (t);
  endfor
  t = tic ();
  aside = find (piece == 0);
  group(aside) = max (group) + component(aside);
  ## The pieces set aside, and any pixel that the lattice did not reach
  ## within its own piece, take the segment of the pixels around them.
  labels = join_unlabelled (labels, W, subRows, subCols, true (n, 1));
  ## Numbered from 1 without gaps where a segment has joined its neighbours'.
  [~, ~, labels] = unique (whole_groups (labels, W, group));
  labels = reshape (labels, subRows, subCols);
  seconds.clustering += toc (t);
  if (progress)
    say (sprintf ("eigenvectors: %.2f s", seconds.eigenvectors));
    say (sprintf ("clustering: %.2f s", seconds.clustering));
  endif
  fewer_warning (max (labels(:)), segments, name);
endfunction

## The warning where fewer segments came out than were asked for.
function fewer_warning (made, segments, name)
  if (made < segments)
    warning ("tolvanik_segment:fewer", "tolvanik_segment: the segmentation of %s has %d segments, fewer than the %d asked for",
             name, made, segments);
  endif
endfunction

## A line of progress, shown at once.
function say (text)
  printf ("tolvanik_segment: %s\n", text);
  fflush (stdout);
endfunction

## The segmentation of one piece of the graph, the pixels JOINED, into
## SEGMENTS segments numbered after those already in LABELS; the pixels it
## leaves out stay 0, and those of the groups nearly cut off that it sets
## aside get numbers in GROUP after those already there.
function [labels, group, seconds] = segment_piece (W, degree, joined, segments, smallest, labels, group, seconds,
                                                  name, sigmaInt, step, radius)
  first = max (labels);
  for attempt = 1:4
    t = tic ();
    [V, cutOff, cutGroup, factoring] = leading_eigenvectors (W(joined, joined), degree(joined), segments,
                                                             10 * smallest, name, sigmaInt, step, radius);
    if (! isempty (factoring))
      if (! isfield (seconds, "factor"))
        seconds.factor = 0;
      endif
      seconds.factor += factoring;
    endif
    ## Groups of pixels nearly cut off from the rest, left out of the
    ## eigenvectors, take their segments like the pixels that nothing joins.
    members = find (joined);
    joined(members(cutOff)) = false;
    group(members(cutOff)) = max (group) + cutGroup;
    seconds.eigenvectors += toc (t);
    t = tic ();
    ## Rows of length 0 have no direction to cluster by.
    lengths = sqrt (sum (V .^ 2, 2));
    usable = lengths > 0;
    clustered = zeros (nnz (joined), 1);
    clustered(usable) = kmeans_rows (V(usable, :) ./ lengths(usable), segments);
    counts = accumarray (clustered(usable), 1, [segments, 1]);
    members = find (joined);
    aside = find (ismember (clustered, find (counts < smallest)) | ! usable);
    seconds.clustering += toc (t);
    ## On a graph of a few pixels every segment can be too small: an attempt
    ## without them would have fewer pixels than segments.
    if (isempty (aside) || attempt == 4 || nnz (joined) - numel (aside) < segments)
      break;
    endif
    joined(members(aside)) = false;
  endfor
  ## After the last attempt, a segment still too small joins its neighbours',
  ## where there are any: on a graph of a few pixels every segment can be too
  ## small, and none would be left to join.
  kept = clustered;
  kept(aside) = 0;
  if (any (kept))
    clustered = kept;
  endif
  labelled = clustered > 0;
  labels(members(labelled)) = first + clustered(labelled);
endfunction

## How many times the memory of W the eigenvector step takes at its peak
## (measured: 9.7 to 10 times at radius 3 to 12).
function copies = segmentationCopies ()
  copies = 10;
endfunction

## Ends the call with the memory message where NEEDED bytes are more than
## the memory left.
function check_memory (needed, weights, name, radius, step, segments)
  left = memory_left ();
  if (needed > left && nargin > 5)
    ## The compiled segmentation's figure grows with the segments too.
    error ("tolvanik_segment:memory", ["tolvanik_segment: the segmentation of %s needs about %.3g GB for its %d weights ", ...
                                       "and %d segments and %.3g GB are left; ask for fewer SEGMENTS (now %d), take a smaller ", ...
                                       "RADIUS (now %g) or a larger STEP (now %d)"],
           name, needed / 1e9, weights, segments, left / 1e9, segments, radius, step);
  elseif (needed > left)
    error ("tolvanik_segment:memory", ["tolvanik_segment: the segmentation of %s needs about %.3g GB for its %d weights ", ...
                                       "and %.3g GB are left; take a smaller RADIUS (now %g) or a larger STEP (now %d)"],
           name, needed / 1e9, weights, left / 1e9, radius, step);
  endif
endfunction

## The bytes that arrays may still take: the compiled modules' own figure,
## the one their checks take (on Linux the memory and swap left, or what the
## process's memory cgroups have left where that is less, less their margin,
## within TOLVANIK_MEMORY_LIMIT), so that a container's or a job's limit and
## the cap hold here too; asked of tolvanik_affinity or, without it, of
## tolvanik_neighbours.  Without either (or with modules built before they
## answered the question), Octave's memory () (on Linux the memory
## available, swap included, alone); Inf where nothing can say.
function bytes = memory_left ()
  for name = {"tolvanik_affinity", "tolvanik_neighbours"}
    if (isempty (__tolvanik_module__ (name{1})))
      continue;
    endif
    try
      bytes = feval (name{1}, "memory");
      return;
    catch err
      ## A module that does not know the question takes it for a call of too
      ## few inputs; any other message (the cap's) is the caller's.
      if (isempty (strfind (err.message, "Invalid call to")))
        rethrow (err);
      endif
    end_try_catch
  endfor
  bytes = Inf;
  try
    user = memory ();
    bytes = user.MemAvailableAllArrays;
  catch
  end_try_catch
endfunction

## Links below this fraction of a pixel's self-weight join it to nothing:
## such a pixel is a component whose eigenvalue lies within that fraction of
## 1, above those of all but the most sharply separated segments.
function fraction = unjoinedLinks ()
  fraction = 1e-2;
endfunction

## STEP, RADIUS and SEGMENTS as doubles, each one real number of its kind;
## any other value would reach the subgrid, the graph or eigs and end there
## with a message that does not name it, or be rounded without a word.
function [step, radius, segments] = lattice_arguments (step, radius, segments)
  if (! (number (step) && step >= 1 && step == fix (step)))
    error ("tolvanik_segment:step", "tolvanik_segment: STEP must be a positive whole number");
  endif
  if (! (number (radius) && radius >= 0))
    error ("tolvanik_segment:radius", "tolvanik_segment: RADIUS must be a finite number of at least 0");
  endif
  if (! (number (segments) && segments >= 2 && segments == fix (segments)))
    error ("tolvanik_segment:segments", "tolvanik_segment: SEGMENTS must be a whole number of at least 2");
  endif
  step = double (step);
  radius = double (radius);
  segments = double (segments);
endfunction

## One real finite number of a numeric class (not logical or char).
function yes = number (value)
  yes = isnumeric (value) && isreal (value) && isscalar (value) && ! issparse (value) && isfinite (value);
endfunction

## The optional name of the image, the scales, the thread count (empty where
## none is given) and whether to print progress, given by name and value.
function [name, sigmaDist, sigmaInt, threads, progress] = segment_options (step, options)
  name = "the image";
  known = {"sigmaDist", "sigmaInt", "threads", "progress"};
  misnamed = "tolvanik_segment: options are \"sigmaDist\", \"sigmaInt\", \"threads\" and \"progress\", each followed by its value";
  if (mod (numel (options), 2) == 1)
    name = options{1};
    options(1) = [];
    ## An option's name alone, its value forgotten, would be taken for the
    ## image's name and the option for its default without a word.
    if (ischar (name) && any (strcmpi (name, known)))
      error ("tolvanik_segment:option", misnamed);
    endif
  endif
  if (! ischar (name) || ! (isrow (name) || isempty (name)))
    error ("tolvanik_segment:name", "tolvanik_segment: NAME must be a string");
  endif
  sigmaDist = 3 * step;
  sigmaInt = 0.08;
  threads = [];
  progress = false;
  for k = 1:2:numel (options)
    option = options{k};
    value = options{k + 1};
    if (! ischar (option) || ! any (strcmpi (option, known)))
      error ("tolvanik_segment:option", misnamed);
    endif
    which = known{strcmpi (option, known)};
    one = (isnumeric (value) || islogical (value)) && isreal (value) && isscalar (value) && ! issparse (value);
    switch (which)
      case "threads"
        if (! (one && isnumeric (value) && isfinite (value) && value >= 1 && value == fix (value)))
          error ("tolvanik_segment:option", "tolvanik_segment: threads must be a positive whole number");
        endif
        threads = double (value);
      case "progress"
        if (! (one && (value == 0 || value == 1)))
          error ("tolvanik_segment:option", "tolvanik_segment: progress must be true or false");
        endif
        progress = logical (value);
      otherwise
        if (! (one && isnumeric (value) && isfinite (value) && value > 0))
          error ("tolvanik_segment:option", "tolvanik_segment: %s must be a positive finite number", which);
        endif
        if (strcmp (which, "sigmaDist"))
          sigmaDist = double (value);
        else
          sigmaInt = double (value);
        endif
    endswitch
  endfor
endfunction

## The image as doubles in [0, 1]: an integer class scaled from its whole
## range (uint8 by 255, uint16 by 65535), logical as 0 and 1, others as given.
function I = image_values (I, name)
  if (! ((isnumeric (I) || islogical (I)) && isreal (I) && ! issparse (I) && ! isempty (I) && ndims (I) <= 3))
    error ("tolvanik_segment:image", "tolvanik_segment: %s must be a non-empty real M x N or M x N x C image", name);
  endif
  if (isinteger (I))
    low = double (intmin (class (I)));
    I = (double (I) - low) / (double (intmax (class (I))) - low);
  else
    I = double (I);
  endif
endfunction

## The warning of tolvanik_affinity (same text and id) for values far from the
## scale of sigmaInt, where the graph comes from tolvanik, which has none: a
## range over 100 times sigmaInt, or one whose square is below a sixteenth of
## sigmaInt^2, where the values lower no weight by more than about 6 % and the
## segmentation is a tiling that ignores the picture.  V is what tolvanik
## reads of the image, its first plane.
function scale_warning (V, W, sigmaInt)
  V = V(isfinite (V));
  if (isempty (V) || ! (max (V) > min (V)) || isinf (max (V) - min (V)))
    return;
  endif
  low = min (V);
  high = max (V);
  range = high - low;
  ratio = range / sigmaInt;
  if (ratio > 100)
    [~, ~, stored] = find (W);
    warning ("tolvanik:affinity:scale",
             "tolvanik_segment: the image's values span %g (%g to %g), %g times SIGMAINT = %g; %d of %d weights are 0",
             range, low, high, ratio, sigmaInt, nnz (W) - nnz (stored), nnz (W));
  elseif ((range * range) * (1 / (sigmaInt * sigmaInt)) < 1 / 16)
    warning ("tolvanik:affinity:scale",
             "tolvanik_segment: the image's values span %g (%g to %g), only %g times SIGMAINT = %g; they lower no weight by more than %.3g%%",
             range, low, high, ratio, sigmaInt, 100 * -expm1 (-(range * range) * (1 / (sigmaInt * sigmaInt))));
  endif
endfunction

## The warning of tolvanik_affinity (same text and id) for values that are
## not finite, where the graph comes from tolvanik, which has none: their
## counts, the weights that came out NaN (a NaN, or Inf - Inf), and those that
## came out 0 at such a pixel (an infinite value beside a finite one), before
## the segmentation refuses the NaN weights; none where no weight shows them.
## V is what tolvanik reads of the image, SUBGRID the pixel of each column of W.
function nonfinite_warning (V, W, subgrid)
  counts = [nnz(isnan (V)), nnz(V == Inf), nnz(V == -Inf)];
  if (! any (counts))
    return;
  endif
  bad = ! isfinite (V(subgrid(:)));
  ## The stored weights, those that came out 0 among them.
  [i, j, w] = find (W);
  notNumbers = nnz (isnan (w));
  vanished = nnz (w == 0 & (bad(i) | bad(j)));
  if (notNumbers == 0 && vanished == 0)
    return;
  endif
  warning ("tolvanik:affinity:nonFinite",
           "tolvanik_segment: the image holds %d non-finite values (%d NaN, %d Inf, %d -Inf); %d of %d weights are NaN and %d are 0 at those pixels",
           sum (counts), counts, notNumbers, nnz (W), vanished);
endfunction

## The k leading eigenvectors of D^-1/2 W D^-1/2, through a Cholesky factor
## where one fits, else by eigs on the matrix itself.  CUTOFF are the pixels
## (indices into W's columns) that the factor's way left out as groups nearly
## cut off from the rest, with fewer than GROUP pixels each; V has a row for
## each of the others.  CUTGROUP numbers the group of each of CUTOFF from 1.
## FACTORING is the time of the factor, empty where there was none.
function [V, cutOff, cutGroup, factoring] = leading_eigenvectors (W, degree, k, group, name, sigmaInt, step, radius)
  n = columns (W);
  A = normalised (W, degree);
  [V, cutOff, cutGroup, factoring] = factored_eigenvectors (A, W, degree, k, group, name, step, radius);
  if (! isempty (V))
    return;
  endif
  cutOff = zeros (0, 1);
  cutGroup = zeros (0, 1);
  factoring = [];
  ## A subspace of 2k + 1 vectors and a tolerance of 1e-5 give the segments
  ## of 4k vectors at machine precision in about half the time, which went
  ## into digits that the clustering ignores.
  ## Where leading eigenvalues lie within a millionth of each other (a
  ## photograph of a few flat regions with sharp edges between them), eigs
  ## may not separate them at that tolerance; it is then asked again at 1e-3,
  ## where vectors close to those eigenvalues' space come back, which is what
  ## k-means sees of them.
  opts.p = min (2 * k + 1, n);
  ## A fixed start, so that eigs, which otherwise starts from a random vector,
  ## gives the same eigenvectors every time.
  opts.v0 = ones (n, 1) / sqrt (n);
  for attempt = [1e-5, 300; 1e-3, 2000]'
    opts.tol = attempt(1);
    opts.maxit = attempt(2);
    ## The first attempt's note that it did not converge is not the caller's.
    quiet = warning ();
    if (attempt(1) == 1e-5)
      warning ("off", "all");
    endif
    unwind_protect
      [V, ~, flag] = eigs (A, k, "la", opts);
    unwind_protect_cleanup
      warning (quiet);
    end_unwind_protect
    if (flag == 0)
      break;
    endif
  endfor
  ## When eigs does not converge it warns and returns vectors of NaN; a
  ## clustering of those would look like a result.
  if (flag != 0)
    error ("tolvanik_segment:eigs", ["tolvanik_segment: eigs did not converge for %s (flag %d); ask for fewer segments ", ...
                                     "(now %d), give a larger \"sigmaInt\" (now %g), which joins more pixels, ", ...
                                     "or take a larger step (now %d)"], name, flag, k, sigmaInt, step);
  endif
  if (! all (isfinite (V(:))))
    error ("tolvanik_segment:eigs", "tolvanik_segment: eigs gave eigenvectors with NaN or Inf for %s", name);
  endif
endfunction

## The leading eigenvectors of A as those of the largest eigenvalues of
## (I - A + shift I)^-1, by eigs on solves with a Cholesky factor: the
## eigenvalues near 1 that eigs on A separates in some thousand products lie
## far apart there, and some fifty solves find them.  Empty where the factor
## would take too many entries, where it fails, or where eigs does not
## converge; a factor that the memory left cannot hold ends the call with
## the memory message.
function [V, cutOff, cutGroup, factoring] = factored_eigenvectors (A, W, degree, k, group, name, step, radius)
  V = [];
  cutOff = zeros (0, 1);
  cutGroup = zeros (0, 1);
  factoring = [];
  n = columns (A);
  ## The factor holds at least the lower half of the matrix: where that alone
  ## is too much, nothing is spent on finding out by how much.
  if (nnz (A) > 2 * factorEntries ())
    return;
  endif
  ## Entries below 1e-8 move no eigenvalue by more than their most in a
  ## column times that (5e-7 at radius 4), far less than the gaps between the
  ## leading ones (7e-5 between coins' 26th and 27th), but leaving them out
  ## splits the graph along sharp edges and spares much of the factor's fill.
  shift = 1e-4;
  strong = A >= pieceFloor ();
  order = amd (strong);
  count = symbfact (strong(order, order));
  if (sum (count) > factorEntries () || sumsq (count) > factorWork () * nnz (strong))
    return;
  endif
  ## The factor's way is chosen by the image alone, so where the memory left
  ## cannot hold it the call ends as it would before the eigenvector step,
  ## rather than taking the other way on a busier machine.
  check_memory (16 * (factorHeldCopies () * nnz (A) + factorCopies () * sum (count)), nnz (W), name, radius, step);
  S = (1 + shift) * speye (n) - A .* strong;
  clear strong;
  ## A group of pixels joined to each other and to the rest only by weights
  ## that vanish beside theirs is a component of the graph in all but name:
  ## its eigenvalue lies within its cut over its volume of 1, and the factor
  ## resolves it exactly, as it would a segment.  Such groups, far smaller
  ## than an even share, are left out like the pixels that nothing joins.
  [cutOff, cutGroup] = nearly_cut_off (W, degree, group);
  if (n - numel (cutOff) < k)
    cutOff = zeros (0, 1);
    cutGroup = zeros (0, 1);
  endif
  kept = true (n, 1);
  kept(cutOff) = false;
  ## The order of the whole graph, restricted to the pixels kept, fills no
  ## more than it did there.
  order = order(kept(order));
  renumber = cumsum (kept);
  order = renumber(order);
  S = S(kept, kept);
  n = columns (S);
  t = tic ();
  try
    [R, failed] = chol (S(order, order));
  catch
    return;
  end_try_catch
  if (failed)
    return;
  endif
  Rt = R';
  factoring = toc (t);
  opts.issym = true;
  opts.isreal = true;
  opts.p = min (2 * k + 1, n);
  opts.tol = 1e-5;
  opts.maxit = 300;
  opts.v0 = ones (n, 1) / sqrt (n);
  quiet = warning ("off", "all");
  unwind_protect
    try
      [U, ~, flag] = eigs (@(x) solved (x, R, Rt, order), n, k, "lm", opts);
    catch
      ## On a graph of a few pixels eigs asks for the matrix itself.
      flag = -1;
    end_try_catch
  unwind_protect_cleanup
    warning (quiet);
  end_unwind_protect
  if (flag == 0 && all (isfinite (U(:))))
    V = U;
  endif
endfunction

## (R' R)^-1 x in the order of the factor.
function y = solved (x, R, Rt, order)
  y = x;
  y(order) = R \ (Rt \ x(order));
endfunction

## The most entries of a Cholesky factor (and as many of its transpose) that
## the segmentation takes on, 1.6 GB with both at 16 bytes an entry: a fixed
## number, not the memory free at the time, so that the same image gives the
## same labels on any machine and in any state.
function entries = factorEntries ()
  entries = 5e7;
endfunction

## The factor's way is at its peak while chol makes the factor.  Then held:
## the matrices of the normalised matrix's size (W, the piece's copy of it,
## the normalised matrix, the shifted one and its reordering), about 7 times
## its memory with what making them leaves behind.
function copies = factorHeldCopies ()
  copies = 7;
endfunction

## And chol's own work and result: about 3 times the factor's memory
## (measured: 3.07 to 3.1 times on smooth images of 110 x 110 and 190 x 190
## at radius 4; with the copies above 0.208 GB counted against 0.207 GB
## taken, 0.805 GB against 0.802 GB).  The factor's transpose, made after,
## takes less than chol's work gave back.
function copies = factorCopies ()
  copies = 3;
endfunction

## The most work of a Cholesky factor (the sum of its columns' squared
## entries, about its multiplications) for each entry of the matrix that the
## segmentation takes on: beyond, on the photographs here, eigs on the matrix
## itself finished sooner (a smooth photograph, whose weights nearly all
## count, fills the factor most).
function work = factorWork ()
  work = 5000;
endfunction

## The pixels (indices into W's columns) of the groups of fewer than GROUP
## pixels whose weights to all other pixels sum to less than 1/100 of their
## volume (the sum of their degrees), as for a single pixel that nothing
## joins, and in CUTGROUP the group of each, numbered from 1.  Candidates
## are the components of the graph without its weights below 1e-1, 1e-2,
## 1e-3, 1e-4 and 1e-6 in turn: the pixels of such a group hold together by
## weights far above those that join them to the rest.
function [cutOff, cutGroup] = nearly_cut_off (W, degree, group)
  n = columns (W);
  aside = false (n, 1);
  ## The components at a lower floor are unions of those at a higher one: the
  ## last floor that sets a pixel aside gives the largest group it is in.
  owner = zeros (n, 1);
  floors = [1e-1, 1e-2, 1e-3, 1e-4, 1e-6];
  for level = 1:numel (floors)
    [p, ~, r] = dmperm (W >= floors(level));
    sizes = diff (r(:));
    small = find (sizes < group);
    if (isempty (small))
      continue;
    endif
    component = zeros (n, 1);
    component(p) = repelems (1:numel (sizes), [1:numel(sizes); sizes']);
    ## The weights within each small component, and its volume.
    candidates = find (sizes(component) < group);
    [a, b, w] = find (W(candidates, candidates));
    a = component(candidates(a));
    within = a == component(candidates(b));
    inner = accumarray (a(within), w(within), [numel(sizes), 1]);
    volume = accumarray (component(candidates), degree(candidates), [numel(sizes), 1]);
    nearly = small((volume(small) - inner(small)) < nearlyCutOff () * volume(small));
    chosen = candidates(ismember (component(candidates), nearly));
    aside(chosen) = true;
    owner(chosen) = n * level + component(chosen);
  endfor
  cutOff = find (aside);
  [~, ~, cutGroup] = unique (owner(cutOff));
  cutGroup = reshape (cutGroup, [], 1);
endfunction

## A group whose weights to the rest sum to less than this fraction of its
## volume is nearly cut off, as a pixel is (unjoinedLinks): the eigenvalue of
## its own segment would lie within that fraction of 1, among or above those
## of the photograph's segments (1 - 1e-5 to 1 - 1e-3 on coins).
function fraction = nearlyCutOff ()
  fraction = 1e-2;
endfunction

## Lloyd's k-means on the rows of X, started from rows far apart: the row
## nearest the mean, then each time the row farthest from the centres chosen.
function labels = kmeans_rows (X, k)
  [~, middle] = min (sumsq (X - mean (X, 1), 2));
  centres = X(middle, :);
  nearest = sumsq (X - centres, 2);
  for c = 2:k
    [~, far] = max (nearest);
    centres(c, :) = X(far, :);
    nearest = min (nearest, sumsq (X - centres(c, :), 2));
  endfor
  ## The squared distances as |x|^2 - 2 x.c + |c|^2: one product of the rows
  ## with the centres, rather than an array of every row against every centre.
  n = rows (X);
  lengths = sumsq (X, 2);
  labels = zeros (n, 1);
  for iteration = 1:100
    [~, next] = min (lengths - 2 * (X * centres') + sumsq (centres, 2)', [], 2);
    if (isequal (next, labels))
      break;
    endif
    labels = next;
    members = sparse (labels, 1:n, 1, k, n);
    sizes = full (sum (members, 2));
    some = sizes > 0;
    sums = members * X;
    centres(some, :) = sums(some, :) ./ sizes(some);
  endfor
endfunction

## Labels for the pixels left out (0) among those INSIDE: the label of the
## labelled pixel inside that each is most strongly joined to, or, where it
## has no weight to one, of the nearest labelled pixel inside on the subgrid
## lattice, reached through pixels inside; any that the lattice does not
## reach so stay 0.
function labels = join_unlabelled (labels, W, subRows, subCols, inside)
  open = find (labels == 0 & inside);
  if (isempty (open))
    return;
  endif
  done = find (labels != 0 & inside);
  [strongest, from] = max (W(done, open), [], 1);
  found = full (strongest) > 0;
  labels(open(found)) = labels(done(from(found)));
  grid = reshape (labels .* inside, subRows, subCols);
  inside = reshape (inside, subRows, subCols);
  while (any (grid(inside) == 0) && any (grid(:)))
    grown = grid;
    grown(2:end, :) += (grown(2:end, :) == 0 & inside(2:end, :)) .* grid(1:end - 1, :);
    grown(1:end - 1, :) += (grown(1:end - 1, :) == 0 & inside(1:end - 1, :)) .* grid(2:end, :);
    grown(:, 2:end) += (grown(:, 2:end) == 0 & inside(:, 2:end)) .* grid(:, 1:end - 1);
    grown(:, 1:end - 1) += (grown(:, 1:end - 1) == 0 & inside(:, 1:end - 1)) .* grid(:, 2:end);
    if (isequal (grown, grid))
      break;
    endif
    grid = grown;
  endwhile
  labels(inside) = grid(inside);
endfunction

## The pieces of the graph: its components once the entries of the
## normalised matrix below pieceFloor are taken as none (below
## matrixPieceFloor in a piece whose factor would not fit, where that splits
## it into several of SMALLEST joined pixels at least), numbered in the
## order of their first pixels (COMPONENT, for every pixel).  PIECE numbers
## from 1 those that are segmented, each by itself, into SHARES(p)
## segments: every piece with at least SMALLEST pixels JOINED where there are
## no more such pieces than SEGMENTS; where there are more, at most SEGMENTS
## of the largest with at least 10 * SMALLEST of them (with SMALLEST, where
## none has); the largest piece where none has SMALLEST.  The others, 0 in
## PIECE, are set aside as the groups nearly cut off are.  Each piece kept
## has one segment, and the rest go one at a time to the piece with the most
## joined pixels per segment after it, none to a piece left with fewer than
## SMALLEST per segment.
function [piece, shares, component] = graph_pieces (W, degree, joined, segments, smallest)
  n = columns (W);
  A = normalised (W, degree);
  component = components_of (A >= pieceFloor ());
  ## Where a piece's eigenvectors will come from eigs on the matrix (its
  ## factor too large), links below eigs' tolerance join regions no better
  ## than none: their eigenvalues lie within it of 1 and any mixture of their
  ## eigenvectors comes back.  Such a piece is split where it holds several
  ## regions of a segment's size at least without those links (each such
  ## region lies within one piece).  The factor resolves them, and the pieces
  ## it will take stay whole.
  weak = components_of (A >= matrixPieceFloor ());
  [~, firstWeak] = unique (weak, "first");
  large = accumarray (weak, joined) >= smallest;
  several = accumarray (component(firstWeak), large) > 1;
  for c = reshape (find (several), 1, [])
    inside = component == c;
    if (! factor_fits (A(inside & joined, inside & joined)))
      component(inside) = max (component) + weak(inside);
    endif
  endfor
  clear A;
  ## Numbered in the order of their first pixels, whatever order dmperm gave.
  [~, first, component] = unique (component, "first");
  [~, order] = sort (first);
  renumber(order) = 1:numel (order);
  component = reshape (renumber(component), [], 1);
  sizes = accumarray (component, 1);
  if (numel (sizes) == 1)
    piece = ones (n, 1);
    shares = segments;
    return;
  endif
  counts = accumarray (component, joined, [numel(sizes), 1]);
  ## The largest first, the earlier of two of one size first.
  [~, byCount] = sort (counts, "descend");
  ## Where no more pieces could make a segment (of SMALLEST pixels at least)
  ## than there are segments, each has one of its own, however small beside
  ## the rest: a disc on a flat ground is a region, not a speck.  Where there
  ## are more, those under a tenth of an even share are the first to go, as
  ## the groups nearly cut off do.
  eligible = byCount(counts(byCount) >= smallest);
  if (numel (eligible) <= segments)
    standing = eligible;
  else
    standing = byCount(counts(byCount) >= 10 * smallest);
    if (isempty (standing))
      standing = eligible;
    endif
  endif
  if (isempty (standing))
    standing = byCount(1);
  endif
  standing = sort (standing(1:min (segments, end)));
  number = zeros (numel (sizes), 1);
  number(standing) = 1:numel (standing);
  piece = number(component);
  counts = counts(standing);
  shares = ones (numel (standing), 1);
  for s = numel (standing) + 1:segments
    room = (shares + 1) * smallest <= counts;
    if (! any (room))
      break;
    endif
    perSegment = counts ./ (shares + 1);
    perSegment(! room) = -Inf;
    [~, most] = max (perSegment);
    shares(most) += 1;
  endfor
endfunction

## The components of the graph of the pattern S, numbered from 1 in no
## particular order.
function component = components_of (S)
  n = columns (S);
  [p, ~, r] = dmperm (S | speye (n));
  sizes = diff (r(:));
  component = zeros (n, 1);
  component(p) = repelems (1:numel (sizes), [1:numel(sizes); sizes']);
endfunction

## Whether the eigenvectors of the normalised matrix A will come from its
## factor: the test that factored_eigenvectors makes of the factor's size
## before it factors (the image's pattern alone; chol may still fail).
function fits = factor_fits (A)
  fits = false;
  if (nnz (A) > 2 * factorEntries ())
    return;
  endif
  strong = A >= pieceFloor ();
  order = amd (strong);
  count = symbfact (strong(order, order));
  fits = sum (count) <= factorEntries () && sumsq (count) <= factorWork () * nnz (strong);
endfunction

## Where eigs works on the normalised matrix itself, its entries below this
## are taken as no link between pieces: eigs' tolerance (1e-5) tells no
## eigenvalue within about it of 1 from 1.
function level = matrixPieceFloor ()
  level = 1e-5;
endfunction

## Entries of the normalised matrix below this are taken as no link between
## pixels, as the factor leaves them out: a region joined to the rest only by
## such entries has an eigenvalue within this of 1, which no eigenvector
## found at eigs' tolerances tells apart from the rest's.
function level = pieceFloor ()
  level = 1e-8;
endfunction

## D^-1/2 W D^-1/2, made symmetric in its last bits.
function A = normalised (W, degree)
  n = columns (W);
  scale = spdiags (1 ./ sqrt (degree), 0, n, n);
  A = scale * W * scale;
  A = (A + A') / 2;
endfunction

## A group of pixels nearly cut off from the rest takes one segment as a
## whole: the one it has the most weight to outside the groups, else (a group
## joined to nothing) the one most of its pixels took on the lattice.
function labels = whole_groups (labels, W, group)
  pixels = find (group);
  if (isempty (pixels))
    return;
  endif
  [~, ~, id] = unique (group(pixels));
  id = reshape (id, [], 1);
  [a, b, w] = find (W(:, pixels));
  outside = group(a) == 0;
  weights = accumarray ([id(b(outside)), labels(a(outside))], w(outside), [max(id), max(labels)]);
  votes = accumarray ([id, labels(pixels)], 1, [max(id), max(labels)]);
  [most, choice] = max (weights, [], 2);
  [~, voted] = max (votes, [], 2);
  choice(most <= 0) = voted(most <= 0);
  labels(pixels) = choice(id);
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

## tolvanik_segment by its own way, as where the compiled segmentation is not
## built: the tests of its eigs, its factor and its checks of them take it.
%!function varargout = own_way (varargin)
%!  setenv ("TOLVANIK_SEGMENT_OWN_WAY", "1");
%!  unwind_protect
%!    [varargout{1:max (nargout, 1)}] = tolvanik_segment (varargin{:});
%!  unwind_protect_cleanup
%!    unsetenv ("TOLVANIK_SEGMENT_OWN_WAY");
%!  end_unwind_protect
%!endfunction

## What eigs returns, and the message that it must give.
%!test
%! I = 0.5 + 0.3 * sin ((1:24)' / 3) * cos ((1:20) / 4);
%! advice = "ask for fewer segments (now 3), give a larger \"sigmaInt\" (now 0.08), which joins more pixels, or take a larger step (now 2)";
%! cases = {"[V, D, flag] = deal (NaN (rows (A), k), NaN (k), 1);", ["eigs did not converge for tile 3 (flag 1); " advice];
%!          "[V, D, flag] = deal (NaN (rows (A), k), NaN (k), 0);", "eigs gave eigenvectors with NaN or Inf for tile 3";
%!          "[V, D, flag] = deal (Inf (rows (A), k), ones (k), 0);", "eigs gave eigenvectors with NaN or Inf for tile 3";
%!          "[V, D, flag] = deal (ones (rows (A), k), ones (k), 2);", ["eigs did not converge for tile 3 (flag 2); " advice]};
%! for c = 1:rows (cases)
%!   folder = stub_folder ("eigs", ["function [V, D, flag] = eigs (A, k, varargin)\n" cases{c, 1} "\nendfunction\n"]);
%!   unwind_protect
%!     try
%!       own_way (I, 2, 3, 3, "tile 3");
%!       error ("no error for stub %d", c);
%!     catch err
%!       assert (err.message, ["tolvanik_segment: " cases{c, 2}]);
%!       assert (err.identifier, "tolvanik_segment:eigs");
%!     end_try_catch
%!   unwind_protect_cleanup
%!     remove_stub (folder, "eigs");
%!   end_unwind_protect
%! endfor

## An eigs that does not converge at the first tolerance is asked again at a
## looser one, and its vectors then make the segmentation.
%!test
%! I = 0.5 + 0.3 * sin ((1:24)' / 3) * cos ((1:20) / 4);
%! I(5:12, 4:10) += 0.3;
%! folder = stub_folder ("eigs", strjoin ({
%!   "function [V, D, flag] = eigs (A, k, which, opts, varargin)"
%!   "  ## The factor's call, on solves, does not converge either."
%!   "  if (is_function_handle (A))"
%!   "    [V, D, flag] = deal (NaN (k, which), NaN (which), 1);"
%!   "    return;"
%!   "  endif"
%!   "  global eigs_calls"
%!   "  eigs_calls(end + 1, :) = [opts.tol, opts.maxit];"
%!   "  [V, D] = eig (full (A));"
%!   "  [~, order] = sort (diag (D), 'descend');"
%!   "  V = V(:, order(1:k));"
%!   "  D = D(order(1:k), order(1:k));"
%!   "  flag = opts.tol < 1e-4;"
%!   "  if (flag)"
%!   "    V(:) = NaN;"
%!   "  endif"
%!   "endfunction"
%!   ""}, "\n"));
%! global eigs_calls
%! eigs_calls = zeros (0, 2);
%! unwind_protect
%!   labels = own_way (I, 2, 3, 3, "tile");
%! unwind_protect_cleanup
%!   remove_stub (folder, "eigs");
%!   calls = eigs_calls;
%!   clear -global eigs_calls
%! end_unwind_protect
%! assert (calls, [1e-5, 300; 1e-3, 2000]);
%! assert (numel (unique (labels)), 3);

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

## Values far from the scale of sigmaInt, either way: tolvanik_affinity's
## warning with its id where it is compiled, the same text and id from this
## function where the graph comes from tolvanik instead; none on the scale.
## An int16 picture of 0..1000 is 0.50 to 0.52 once scaled, where its values
## hardly change a weight.
%!test
%! I = 0.5 + 0.3 * sin ((1:30)' / 4) * cos ((1:26) / 5);
%! below = "the image's values span 0.0091249 (0.503075 to 0.5122), only 0.114061 times SIGMAINT = 0.08; they lower no weight by more than 1.29%";
%! cases = {
%!   int16(round (1000 * I)),  {},               below
%!   I,                        {"sigmaInt", 20}, "the image's values span 0.598015 (0.201262 to 0.799277), only 0.0299007 times SIGMAINT = 20; they lower no weight by more than 0.0894%"
%!   20 * I,                   {},               "the image's values span 11.9603 (4.02524 to 15.9855), 149.504 times SIGMAINT = 0.08; %d of %d weights are 0"
%!   I,                        {},               ""
%!   I,                        {"sigmaInt", 2.3}, ""
%! };
%! ## The compiled module where there is one, then tolvanik's way: a stub that
%! ## finds no module, in the current folder, which comes before the path.
%! folder = stub_folder ("__tolvanik_module__", "function file = __tolvanik_module__ (name)\n  file = \"\";\nendfunction\n");
%! rmpath (folder);
%! ## What the current folder holds stays found from the stub's.
%! here = pwd ();
%! onPath = any (strcmp (here, strsplit (path (), pathsep ())));
%! if (! onPath)
%!   addpath (here);
%! endif
%! unwind_protect
%!   for way = {"tolvanik_affinity", "tolvanik_segment"}
%!     if (strcmp (way{1}, "tolvanik_segment"))
%!       cd (folder);
%!       clear __tolvanik_module__;
%!       assert (isempty (__tolvanik_module__ ("tolvanik_affinity")));
%!     elseif (isempty (__tolvanik_module__ ("tolvanik_affinity")))
%!       continue;
%!     endif
%!     for k = 1:rows (cases)
%!       [J, options, want] = cases{k, :};
%!       ## What the call prints, not lastwarn: Octave 11 sets lastwarn also for
%!       ## the warnings that are off, which its own m-files give.
%!       printed = evalc ("[labels, W] = tolvanik_segment (J, 2, 3, 3, options{:});");
%!       if (isempty (want))
%!         assert (isempty (strfind (printed, "warning:")), "%s, case %d: printed '%s'", way{1}, k, printed);
%!         continue;
%!       endif
%!       if (any (strfind (want, "%d")))
%!         [~, ~, stored] = find (W);
%!         want = sprintf (want, nnz (W) - nnz (stored), nnz (W));
%!       endif
%!       want = ["warning: " way{1} ": " want "\n"];
%!       assert (numel (strfind (printed, want)) == 1, "%s, case %d: printed '%s'", way{1}, k, printed);
%!       assert (numel (unique (labels)), 3);
%!       ## Its identifier: with that warning off, nothing is printed.
%!       warning ("off", "tolvanik:affinity:scale");
%!       unwind_protect
%!         assert (isempty (strfind (evalc ("tolvanik_segment (J, 2, 3, 3, options{:});"), "warning:")), "%s, case %d: id", way{1}, k);
%!       unwind_protect_cleanup
%!         warning ("on", "tolvanik:affinity:scale");
%!       end_unwind_protect
%!     endfor
%!   endfor
%! unwind_protect_cleanup
%!   cd (here);
%!   if (! onPath)
%!     rmpath (here);
%!   endif
%!   addpath (folder);
%!   remove_stub (folder, "__tolvanik_module__");
%! end_unwind_protect

## Values that are not finite: tolvanik_affinity's warning with its id where
## it is compiled, the same text and id from this function where the graph
## comes from tolvanik instead, printed once, and before the refusal of NaN
## weights (a NaN, or two Inf side by side); an infinite value beside finite
## ones gives weights of 0 and a segmentation; none off the subgrid.  On the
## subgrid of every 2nd pixel, an inner pixel has 28 neighbours within 3.
%!test
%! I = 0.5 + 0.3 * sin ((1:30)' / 4) * cos ((1:26) / 5);
%! cases = {
%!   [11 9],        NaN,         "1 non-finite values (1 NaN, 0 Inf, 0 -Inf); 56 of %d weights are NaN and 0"
%!   [11 9],        Inf,         "1 non-finite values (0 NaN, 1 Inf, 0 -Inf); 0 of %d weights are NaN and 56"
%!   [11 9; 13 9],  [Inf; -Inf], "2 non-finite values (0 NaN, 1 Inf, 1 -Inf); 0 of %d weights are NaN and 110"
%!   [11 9; 13 9],  [Inf; Inf],  "2 non-finite values (0 NaN, 2 Inf, 0 -Inf); 2 of %d weights are NaN and 108"
%!   [12 9],        -Inf,        ""
%! };
%! [~, clean] = tolvanik_segment (I, 2, 3, 3);
%! folder = stub_folder ("__tolvanik_module__", "function file = __tolvanik_module__ (name)\n  file = \"\";\nendfunction\n");
%! rmpath (folder);
%! here = pwd ();
%! onPath = any (strcmp (here, strsplit (path (), pathsep ())));
%! if (! onPath)
%!   addpath (here);
%! endif
%! unwind_protect
%!   for way = {"tolvanik_affinity", "tolvanik_segment"}
%!     if (strcmp (way{1}, "tolvanik_segment"))
%!       cd (folder);
%!       clear __tolvanik_module__;
%!       assert (isempty (__tolvanik_module__ ("tolvanik_affinity")));
%!     elseif (isempty (__tolvanik_module__ ("tolvanik_affinity")))
%!       continue;
%!     endif
%!     for k = 1:rows (cases)
%!       [at, values, want] = cases{k, :};
%!       J = I;
%!       J(sub2ind (size (J), at(:, 1), at(:, 2))) = values;
%!       fault = [];
%!       ## What the call prints, not lastwarn, which Octave 11 sets also for
%!       ## the warnings that are off.
%!       printed = evalc ("try, labels = tolvanik_segment (J, 2, 3, 3); catch fault, end");
%!       assert (numel (strfind (printed, "non-finite")) == ! isempty (want), "%s, case %d: printed '%s'", way{1}, k, printed);
%!       if (isempty (want))
%!         assert (isempty (strfind (printed, "warning:")) && isempty (fault), "%s, case %d: printed '%s'", way{1}, k, printed);
%!         continue;
%!       endif
%!       text = ["warning: " way{1} ": the image holds " sprintf(want, nnz (clean)) " are 0 at those pixels\n"];
%!       assert (numel (strfind (printed, text)) == 1, "%s, case %d: printed '%s'", way{1}, k, printed);
%!       ## Its identifier: with that warning off, it is not printed.
%!       warning ("off", "tolvanik:affinity:nonFinite");
%!       unwind_protect
%!         assert (isempty (strfind (evalc ("try, tolvanik_segment (J, 2, 3, 3); catch, end"), "non-finite")), "%s, case %d: id", way{1}, k);
%!       unwind_protect_cleanup
%!         warning ("on", "tolvanik:affinity:nonFinite");
%!       end_unwind_protect
%!       if (any (isnan (values)) || nnz (values == Inf) > 1)
%!         assert (fault.identifier, "tolvanik_segment:nan");
%!       else
%!         assert (isempty (fault) && numel (unique (labels)) == 3, "%s, case %d", way{1}, k);
%!       endif
%!     endfor
%!   endfor
%! unwind_protect_cleanup
%!   cd (here);
%!   if (! onPath)
%!     rmpath (here);
%!   endif
%!   addpath (folder);
%!   remove_stub (folder, "__tolvanik_module__");
%! end_unwind_protect

## A picture with specks that nothing joins: single subgrid pixels far
## brighter than all around them, on the ground and inside the disc, whose
## weights to every neighbour vanish beside their self-weight, and a pair of
## pixels side by side, joined to each other and hardly to the rest.  Each
## takes the segment of pixels around it, and no segment is one pixel or the
## pair.
%!test
%! [x, y] = meshgrid (linspace (0, 1, 48), linspace (0, 1, 40));
%! I = 0.1 + 0.1 * x;
%! disc = (x - 0.3) .^ 2 + (y - 0.5) .^ 2 < 0.05;
%! I(disc) = 0.6;
%! ## On the subgrid of every 2nd pixel: odd rows and columns.
%! specks = [5 7; 21 41; 35 13; 9 31; 21 15];
%! I(sub2ind (size (I), specks(:, 1), specks(:, 2))) = 1;
%! I(29, [33 35]) = 0.5;
%! assert (disc(21, 15));
%! [labels, W] = tolvanik_segment (I, 2, 3, 3, "specks");
%! degree = full (sum (W, 2));
%! at = sub2ind (size (labels), (specks(:, 1) + 1) / 2, (specks(:, 2) + 1) / 2);
%! assert (degree(at) - 1 < 1e-8);
%! assert (numel (unique (labels)), 3);
%! assert (min (accumarray (labels(:), 1)) > 2);
%! ## Each speck takes the segment of a pixel that it has weights to, within
%! ## the radius of 3 lattice steps.
%! [r, c] = ind2sub (size (labels), at);
%! for k = 1:numel (at)
%!   around = labels(max (r(k) - 3, 1):min (r(k) + 3, end), max (c(k) - 3, 1):min (c(k) + 3, end));
%!   assert (nnz (around == labels(at(k))) > 1, "speck %d", k);
%! endfor

## Groups of 2 x 2 subgrid pixels on the ground, joined to each other
## strongly and to the ground by weights of about 1e-9: the factor resolves
## each as a segment of its own, far below the normalised cut of the disc and
## the bar.  They are left out before the eigenvectors and take the ground's
## segment, and the three segments are the ground, the disc and the bar.
%!test
%! [x, y] = meshgrid (linspace (0, 1, 60), linspace (0, 1, 48));
%! I = 0.15 + 0 * x;
%! disc = (x - 0.25) .^ 2 + (y - 0.5) .^ 2 < 0.03;
%! bar = abs (x - 0.8) < 0.08 & abs (y - 0.5) < 0.3;
%! I(disc) = 0.75;
%! I(bar) = 0.45;
%! corners = [ones(6, 1), (1:10:51)'; 45 * ones(6, 1), (5:10:55)'];
%! groups = zeros (4, rows (corners));
%! for g = 1:rows (corners)
%!   I(corners(g, 1) + (0:2), corners(g, 2) + (0:2)) = 0.15 + 0.08 * sqrt (log (1e9));
%!   [r, c] = ndgrid ((corners(g, 1) + 1) / 2 + (0:1), (corners(g, 2) + 1) / 2 + (0:1));
%!   groups(:, g) = sub2ind ([24 30], r(:), c(:));
%! endfor
%! [labels, W, seconds] = tolvanik_segment (I, 2, 3, 3, "groups");
%! assert (isfield (seconds, "factor"));
%! rest = true (numel (labels), 1);
%! rest(groups(:)) = false;
%! out = nonzeros (W(groups(:), rest));
%! assert (max (out) < 1e-8 && min (out) > 0);
%! assert (min (nonzeros (W(groups(:), groups(:)))) > 0.5);
%! sub = @(mask) mask(1:2:end, 1:2:end);
%! ground = sub (! (disc | bar));
%! ground(groups(:)) = false;
%! assert (numel (unique (labels)), 3);
%! assert (numel (unique (labels(sub (disc)))), 1);
%! assert (numel (unique (labels(sub (bar)))), 1);
%! assert (numel (unique (labels(ground))), 1);
%! assert (numel (unique (labels([find(sub (disc), 1), find(sub (bar), 1), find(ground, 1)]))), 3);
%! assert (all (labels(groups(:)) == labels(find (ground, 1))));

## A flat disc of 45 pixels on a shaded ground, far under an even share of
## the 1600 and joined to the ground by weights that vanish, is a piece of
## the graph, and there are as many pieces as segments: the disc takes one
## segment as a whole and the ground the other (the disc's pixels, each by
## its own strongest weight, used to take both).  Both ways.
%!test
%! [x, y] = meshgrid (1:40, 1:40);
%! I = 0.2 + 0.1 * x / 40;
%! disc = (x - 14) .^ 2 + (y - 20) .^ 2 < 16;
%! I(disc) = 0.8;
%! assert (nnz (disc), 45);
%! for way = {@tolvanik_segment, @own_way}
%!   labels = way{1} (I, 1, 3, 2);
%!   assert (numel (unique (labels(disc))), 1);
%!   assert (numel (unique (labels(! disc))), 1);
%!   assert (unique (labels(:))', [1 2]);
%! endfor

## Where the factor would be too large, or chol ends with an error or finds
## the matrix not positive definite, eigs on the matrix itself makes the
## segments, as it does without the factor.
%!test
%! [x, y] = meshgrid (linspace (0, 1, 60), linspace (0, 1, 48));
%! I = 0.15 + 0.1 * x;
%! I((x - 0.25) .^ 2 + (y - 0.5) .^ 2 < 0.03) = 0.75;
%! I(abs (x - 0.8) < 0.08 & abs (y - 0.5) < 0.3) = 0.45;
%! [factored, ~, seconds] = own_way (I, 2, 3, 3);
%! assert (isfield (seconds, "factor"));
%! stubs = {"symbfact", "function count = symbfact (S)\n  count = repmat (1e8, columns (S), 1);\nendfunction\n";
%!          "chol", "function varargout = chol (S)\n  error (\"Octave:bad-alloc\", \"out of memory or dimension too large for Octave's index type\");\nendfunction\n";
%!          "chol", "function [R, failed] = chol (S)\n  [R, failed] = deal (sparse (1, 1), 2);\nendfunction\n";
%!          ## A factor of few entries but too much work for them.
%!          "symbfact", "function count = symbfact (S)\n  count = repmat (ceil (sqrt (5001 * nnz (S) / columns (S))), columns (S), 1);\nendfunction\n"};
%! for c = 1:rows (stubs)
%!   folder = stub_folder (stubs{c, :});
%!   unwind_protect
%!     [labels, ~, seconds] = own_way (I, 2, 3, 3);
%!   unwind_protect_cleanup
%!     remove_stub (folder, stubs{c, 1});
%!   end_unwind_protect
%!   assert (! isfield (seconds, "factor"), "stub %d", c);
%!   if (c == 1)
%!     fallback = labels;
%!   endif
%!   assert (isequal (labels, fallback), "stub %d", c);
%! endfor
%! assert (numel (unique (fallback)), 3);
%! assert (numel (unique (factored)), 3);

## Two shaded halves whose levels lie 0.28 to 0.32 apart, joined by weights
## of about 1e-6 to 1e-8 beside their own: where the factor is too large
## (the image's counts say so) eigs on the matrix cannot tell such links from
## none at its tolerance, and used to put segments on both halves.  Each
## segment now lies in one half, and each half has its share.
%!test
%! [x, y] = meshgrid (1:100, 1:100);
%! left = x <= 50;
%! folder = stub_folder ("symbfact", "function count = symbfact (S)\n  count = repmat (1e8, columns (S), 1);\nendfunction\n");
%! unwind_protect
%!   ## Level step, segments, and the segments of the left half.
%!   for c = [0.28, 2, 1; 0.30, 3, 2; 0.32, 3, 2; 0.30, 4, 2]'
%!     [gap, segments, share] = num2cell (c){:};
%!     I = 0.3 + gap * ! left + 0.05 * x / 100 + 0.01 * sin (x / 2) .* cos (y / 3);
%!     [labels, W, seconds] = own_way (I, 1, 3, segments);
%!     assert (! isfield (seconds, "factor"));
%!     scale = spdiags (1 ./ sqrt (full (sum (W, 2))), 0, 10000, 10000);
%!     across = nonzeros ((scale * W * scale)(left(:), ! left(:)));
%!     assert (max (across) < 1e-5 && max (across) > 1e-8, "step %g", gap);
%!     ours = unique (labels(left));
%!     theirs = unique (labels(! left));
%!     assert (numel (ours) == share && numel (theirs) == segments - share && isempty (intersect (ours, theirs)),
%!             "step %g, %d segments: %s on the left, %s on the right", gap, segments, mat2str (ours'), mat2str (theirs'));
%!   endfor
%! unwind_protect_cleanup
%!   remove_stub (folder, "symbfact");
%! end_unwind_protect

## On a graph of a few pixels every segment can come out too small to be one
## (under 3 pixels here) in every attempt, and eigs on the solves asks for
## the matrix itself: the segmentation still ends, with the segments that
## k-means made.  (It used to wait for ever for a labelled pixel to join.)
%!test
%! I = [0.5867 0.5166 0.5893; 0.5913 0.5741 0.5150; 0.5094 0.5762 0.5895];
%! labels = tolvanik_segment (I, 1, 2, 3);
%! assert (size (labels), [3 3]);
%! assert (numel (unique (labels)), 3);
%! ## Nor is it made again with fewer pixels than segments, which would end
%! ## saying that fewer pixels are joined to others than segments asked for.
%! for shape = {[5 1], [2 1], [2 2], [1 7]}
%!   labels = tolvanik_segment (0.5 * ones (shape{1}), 1, 1, 2);
%!   assert (size (labels), shape{1});
%!   assert (all (labels(:) >= 1) && max (labels(:)) <= 2);
%! endfor

## A segmentation whose eigenvector step would take more memory than is left
## is refused with a message before it starts; here on the way without the
## compiled tolvanik_affinity, where what is left is Octave's memory ().
%!test
%! I = 0.5 + 0.3 * sin ((1:24)' / 3) * cos ((1:20) / 4);
%! folder = stub_folder ("memory", "function user = memory ()\n  user.MemAvailableAllArrays = 1e5;\nendfunction\n");
%! without = stub_folder ("__tolvanik_module__", "function file = __tolvanik_module__ (name)\n  file = \"\";\nendfunction\n");
%! unwind_protect
%!   try
%!     tolvanik_segment (I, 2, 3, 3, "tile");
%!     error ("no error");
%!   catch err
%!     assert (err.identifier, "tolvanik_segment:memory");
%!     assert (regexp (err.message, ["^tolvanik_segment: the segmentation of tile needs about [0-9.e+-]+ GB for its [0-9]+ weights ", ...
%!                                   "and 0.0001 GB are left; take a smaller RADIUS \\(now 3\\) or a larger STEP \\(now 2\\)$"], "once"), 1);
%!   end_try_catch
%! unwind_protect_cleanup
%!   remove_stub (without, "__tolvanik_module__");
%!   remove_stub (folder, "memory");
%! end_unwind_protect
%! assert (numel (unique (tolvanik_segment (I, 2, 3, 3))), 3);

## The memory left is the compiled module's own figure, the one its check
## takes (the process's memory cgroups, its margin, TOLVANIK_MEMORY_LIMIT):
## under a cap of 100 MiB a 200 x 200 image at step 1, radius 4 passes
## tolvanik_affinity's check (the call holds 48 MB, 79 MB as a .mex) but not the
## segmentation's, and is refused before the eigenvector step.  (Octave's
## memory (), which the check read, knows neither cgroups nor the cap.)
%!test
%! if (isempty (__tolvanik_module__ ("tolvanik_affinity")))
%!   return;
%! endif
%! I = 0.5 + 0.3 * sin ((1:200)' / 9) * cos ((1:200) / 11);
%! saved = getenv ("TOLVANIK_MEMORY_LIMIT");
%! folder = stub_folder ("eigs", "function varargout = eigs (varargin)\n  error (\"the eigenvector step was reached\");\nendfunction\n");
%! unwind_protect
%!   setenv ("TOLVANIK_MEMORY_LIMIT", "100M");
%!   try
%!     tolvanik_segment (I, 1, 4, 3, "the photograph");
%!     error ("no error");
%!   catch err
%!     assert (err.identifier, "tolvanik_segment:memory");
%!     ## The compiled segmentation's figure, or that of this file's own way.
%!     needed = "0.308 GB for its 1928108 weights and";
%!     advice = "";
%!     if (! isempty (__tolvanik_module__ ("tolvanik_segment_graph")))
%!       needed = "0.139 GB for its 1928108 weights and 3 segments and";
%!       advice = "ask for fewer SEGMENTS \\(now 3\\), ";
%!     endif
%!     assert (regexp (err.message, ["^tolvanik_segment: the segmentation of the photograph needs about " needed " 0.105 GB are left; ", ...
%!                                   advice "take a smaller RADIUS \\(now 4\\) or a larger STEP \\(now 1\\)$"], "once"), 1);
%!   end_try_catch
%! unwind_protect_cleanup
%!   remove_stub (folder, "eigs");
%!   if (isempty (saved))
%!     unsetenv ("TOLVANIK_MEMORY_LIMIT");
%!   else
%!     setenv ("TOLVANIK_MEMORY_LIMIT", saved);
%!   endif
%! end_unwind_protect

## The Cholesky factor's way is checked too, once the factor's entries are
## known: a smooth image, whose factor fills most, of 110 x 110 at radius 4
## passes the check of the eigenvector step's copies of W (0.092 GB) under a
## cap of 100 MiB, but its factor's way takes about 0.2 GB at its peak, and
## the call is refused, not sent to eigs on the matrix.
%!test
%! if (isempty (__tolvanik_module__ ("tolvanik_affinity")) && isempty (__tolvanik_module__ ("tolvanik_neighbours")))
%!   return;
%! endif
%! [x, y] = meshgrid (linspace (0, 1, 110));
%! I = 0.3 + 0.4 * x .* y;
%! saved = getenv ("TOLVANIK_MEMORY_LIMIT");
%! unwind_protect
%!   setenv ("TOLVANIK_MEMORY_LIMIT", "100M");
%!   try
%!     own_way (I, 1, 4, 3, "the ramp");
%!     error ("no error");
%!   catch err
%!     assert (err.identifier, "tolvanik_segment:memory");
%!     assert (regexp (err.message, ["^tolvanik_segment: the segmentation of the ramp needs about 0.208 GB for its 575408 weights ", ...
%!                                   "and 0.105 GB are left; take a smaller RADIUS \\(now 4\\) or a larger STEP \\(now 1\\)$"], "once"), 1);
%!   end_try_catch
%! unwind_protect_cleanup
%!   if (isempty (saved))
%!     unsetenv ("TOLVANIK_MEMORY_LIMIT");
%!   else
%!     setenv ("TOLVANIK_MEMORY_LIMIT", saved);
%!   endif
%! end_unwind_protect

## The memory left is asked of whichever module is compiled and answers:
## with tolvanik_neighbours alone, or with a tolvanik_affinity built before it
## answered the question (its usage message), tolvanik_neighbours' figure,
## under the cap; with neither answering, Octave's memory ().
%!test
%! if (isempty (__tolvanik_module__ ("tolvanik_neighbours")) || isempty (__tolvanik_module__ ("tolvanik")))
%!   return;
%! endif
%! I = 0.5 + 0.3 * sin ((1:24)' / 3) * cos ((1:20) / 4);
%! saved = getenv ("TOLVANIK_MEMORY_LIMIT");
%! folder = stub_folder ("tolvanik_affinity", strjoin ({
%!   "function [W, subgrid] = tolvanik_affinity (image, step, radius, unitDist2, sigmaDist, sigmaInt)"
%!   "  if (nargin == 1)"
%!   "    error (\"tolvanik_affinity: Invalid call to tolvanik_affinity.  Correct usage is: [W, subgrid] = tolvanik_affinity (image, step, radius, unitDist2, sigmaDist, sigmaInt)\");"
%!   "  endif"
%!   "  [g, r, c, i, s, n] = tolvanik_neighbours (rows (image), columns (image), step, radius);"
%!   "  W = tolvanik (image, i, s, unitDist2, sigmaDist, sigmaInt, [], g, r, c, n);"
%!   "endfunction"
%!   ""}, "\n"));
%! fid = fopen (fullfile (folder, "__tolvanik_module__.m"), "w");
%! fputs (fid, ["function file = __tolvanik_module__ (name)\n  global tolvanik_segment_compiled\n  file = \"\";\n", ...
%!              "  if (any (strcmp (name, tolvanik_segment_compiled)))\n    file = [name \".mex\"];\n  endif\nendfunction\n"]);
%! fclose (fid);
%! fid = fopen (fullfile (folder, "memory.m"), "w");
%! fputs (fid, "function user = memory ()\n  user.MemAvailableAllArrays = 1e5;\nendfunction\n");
%! fclose (fid);
%! rehash ();
%! global tolvanik_segment_compiled
%! ## Which modules are compiled, and the figure of what is left in GB.
%! cases = {{"tolvanik", "tolvanik_neighbours"},                      "0.000205"
%!          {"tolvanik", "tolvanik_neighbours", "tolvanik_affinity"}, "0.000205"
%!          {"tolvanik", "tolvanik_affinity"},                        "0.0001"};
%! unwind_protect
%!   setenv ("TOLVANIK_MEMORY_LIMIT", "200k");
%!   for c = 1:rows (cases)
%!     tolvanik_segment_compiled = cases{c, 1};
%!     message = "";
%!     try
%!       tolvanik_segment (I, 2, 3, 3, "tile");
%!     catch err
%!       message = err.message;
%!     end_try_catch
%!     assert (! isempty (regexp (message, ["^tolvanik_segment: the segmentation of tile needs about [0-9.e+-]+ GB for its [0-9]+ ", ...
%!                                          "weights and (3 segments and )?" strrep(cases{c, 2}, ".", "\\.") " GB are left;"], "once")),
%!             "case %d: '%s'", c, message);
%!   endfor
%! unwind_protect_cleanup
%!   clear -global tolvanik_segment_compiled
%!   clear __tolvanik_module__ memory;
%!   remove_stub (folder, "tolvanik_affinity");
%!   if (isempty (saved))
%!     unsetenv ("TOLVANIK_MEMORY_LIMIT");
%!   else
%!     setenv ("TOLVANIK_MEMORY_LIMIT", saved);
%!   endif
%! end_unwind_protect

## An image of any natural class gives the segments of its values in [0, 1].
%!test
%! [x, y] = meshgrid (linspace (0, 1, 40), linspace (0, 1, 36));
%! grey = uint8 (round (255 * (0.2 + 0.2 * x + 0.4 * ((x - 0.6) .^ 2 + (y - 0.4) .^ 2 < 0.06))));
%! expected = tolvanik_segment (double (grey) / 255, 2, 3, 3);
%! assert (numel (unique (expected)), 3);
%! cases = {grey, uint16(grey) * 257, int16(int32 (grey) * 257 - 32768), single(grey) / 255};
%! for c = 1:numel (cases)
%!   assert (isequal (tolvanik_segment (cases{c}, 2, 3, 3), expected), class (cases{c}));
%! endfor
%! mask = grey > 120;
%! assert (tolvanik_segment (mask, 2, 3, 2), tolvanik_segment (double (mask), 2, 3, 2));

## The scales given by name and value, with the name of the image or without.
%!test
%! I = 0.5 + 0.3 * sin ((1:30)' / 4) * cos ((1:26) / 5);
%! I(8:16, 5:12) += 0.3;
%! [labels, W] = tolvanik_segment (I, 2, 3, 3);
%! [named, Wnamed] = tolvanik_segment (I, 2, 3, 3, "tile", "sigmaDist", 6, "sigmaInt", 0.08);
%! assert (isequal (named, labels) && isequal (Wnamed, W));
%! [g, r, c, i, st, nr] = tolvanik_neighbours (rows (I), columns (I), 2, 3);
%! [other, Wother] = tolvanik_segment (I, 2, 3, 3, "SIGMAINT", 0.2, "sigmadist", 2.5);
%! assert (isequal (Wother, tolvanik (I, i, st, 0, 2.5, 0.2, [], g, r, c, nr)));
%! [unnamed, Wunnamed] = tolvanik_segment (I, 2, 3, 3, "sigmaInt", 0.2, "sigmaDist", 2.5);
%! assert (isequal (unnamed, other) && isequal (Wunnamed, Wother));
%! [~, Wone] = tolvanik_segment (I, 2, 3, 3, "sigmaInt", 0.2);
%! assert (isequal (Wone, tolvanik (I, i, st, 0, 6, 0.2, [], g, r, c, nr)));

## Options, names and images that are refused, each with its message.
%!test
%! I = 0.5 + 0.3 * sin ((1:24)' / 3) * cos ((1:20) / 4);
%! options = "options are \"sigmaDist\", \"sigmaInt\", \"threads\" and \"progress\", each followed by its value";
%! cases = {I, {"tile", "sigmaInt"}, "tolvanik_segment:option", options;
%!          I, {"sigmaInt"}, "tolvanik_segment:option", options;
%!          I, {"SIGMADIST"}, "tolvanik_segment:option", options;
%!          I, {"sigmaRange", 1}, "tolvanik_segment:option", options;
%!          I, {"tile", 2, 0.1}, "tolvanik_segment:option", options;
%!          I, {"tile", {"sigmaInt"}, 0.1}, "tolvanik_segment:option", options;
%!          I, {3}, "tolvanik_segment:name", "NAME must be a string";
%!          I, {42}, "tolvanik_segment:name", "NAME must be a string";
%!          I, {struct()}, "tolvanik_segment:name", "NAME must be a string";
%!          I, {{"tile"}}, "tolvanik_segment:name", "NAME must be a string";
%!          I, {["ab"; "cd"]}, "tolvanik_segment:name", "NAME must be a string";
%!          I, {"sigmaInt", 0}, "tolvanik_segment:option", "sigmaInt must be a positive finite number";
%!          I, {"sigmaDist", -1}, "tolvanik_segment:option", "sigmaDist must be a positive finite number";
%!          I, {"t", "SIGMADIST", Inf}, "tolvanik_segment:option", "sigmaDist must be a positive finite number";
%!          I, {"sigmaInt", NaN}, "tolvanik_segment:option", "sigmaInt must be a positive finite number";
%!          I, {"sigmaInt", [0.1 0.2]}, "tolvanik_segment:option", "sigmaInt must be a positive finite number";
%!          I, {"sigmaInt", 0.1i}, "tolvanik_segment:option", "sigmaInt must be a positive finite number";
%!          I, {"sigmaInt", sparse(0.1)}, "tolvanik_segment:option", "sigmaInt must be a positive finite number";
%!          I, {"sigmaInt", true}, "tolvanik_segment:option", "sigmaInt must be a positive finite number";
%!          I, {"sigmaInt", "0.1"}, "tolvanik_segment:option", "sigmaInt must be a positive finite number";
%!          I, {"sigmaInt", {0.1}}, "tolvanik_segment:option", "sigmaInt must be a positive finite number";
%!          I, {"tile", "threads"}, "tolvanik_segment:option", options;
%!          I, {"PROGRESS"}, "tolvanik_segment:option", options;
%!          I, {"threads", 0}, "tolvanik_segment:option", "threads must be a positive whole number";
%!          I, {"tile", "threads", 2.5}, "tolvanik_segment:option", "threads must be a positive whole number";
%!          I, {"threads", Inf}, "tolvanik_segment:option", "threads must be a positive whole number";
%!          I, {"threads", "2"}, "tolvanik_segment:option", "threads must be a positive whole number";
%!          I, {"threads", true}, "tolvanik_segment:option", "threads must be a positive whole number";
%!          I, {"progress", 2}, "tolvanik_segment:option", "progress must be true or false";
%!          I, {"progress", "yes"}, "tolvanik_segment:option", "progress must be true or false";
%!          I, {"progress", [true false]}, "tolvanik_segment:option", "progress must be true or false";
%!          I, {"progress", NaN}, "tolvanik_segment:option", "progress must be true or false";
%!          I + 0.1i, {"tile"}, "tolvanik_segment:image", "tile must be a non-empty real M x N or M x N x C image";
%!          sparse(I), {"tile"}, "tolvanik_segment:image", "tile must be a non-empty real M x N or M x N x C image";
%!          zeros(0, 4), {}, "tolvanik_segment:image", "the image must be a non-empty real M x N or M x N x C image";
%!          ones(6, 6, 3, 2), {}, "tolvanik_segment:image", "the image must be a non-empty real M x N or M x N x C image";
%!          {I}, {}, "tolvanik_segment:image", "the image must be a non-empty real M x N or M x N x C image";
%!          struct("I", I), {}, "tolvanik_segment:image", "the image must be a non-empty real M x N or M x N x C image";
%!          @sin, {}, "tolvanik_segment:image", "the image must be a non-empty real M x N or M x N x C image";
%!          "picture", {}, "tolvanik_segment:image", "the image must be a non-empty real M x N or M x N x C image"};
%! for c = 1:rows (cases)
%!   try
%!     tolvanik_segment (cases{c, 1}, 2, 3, 3, cases{c, 2}{:});
%!     error ("no error for case %d", c);
%!   catch err
%!     assert ({err.identifier, err.message}, {cases{c, 3}, ["tolvanik_segment: " cases{c, 4}]});
%!   end_try_catch
%! endfor

## Steps, radii and numbers of segments that are refused, each with its
## message, before the image or the name is looked at; those of a numeric class
## other than double give the segmentation of their values.
%!test
%! I = 0.5 + 0.3 * sin ((1:24)' / 3) * cos ((1:20) / 4);
%! step = {"tolvanik_segment:step", "STEP must be a positive whole number"};
%! radius = {"tolvanik_segment:radius", "RADIUS must be a finite number of at least 0"};
%! segments = {"tolvanik_segment:segments", "SEGMENTS must be a whole number of at least 2"};
%! foreign = {@sin, struct("s", 2), {2}, "2", true, [], [2 3], 2i, sparse(2), NaN, Inf, -Inf};
%! cases = {};
%! for value = [foreign, {0, -1, 2.5, int8(-2)}]
%!   cases(end + 1, :) = {{I, value{1}, 4, 3}, step};
%! endfor
%! for value = [foreign, {-1, -0.5}]
%!   cases(end + 1, :) = {{I, 2, value{1}, 3}, radius};
%! endfor
%! for value = [foreign, {0, 1, -3, 2.5, uint8(1)}]
%!   cases(end + 1, :) = {{I, 2, 4, value{1}}, segments};
%! endfor
%! ## In the order of the arguments, and before the image and the name.
%! cases(end + 1, :) = {{I, 0, -1, 0}, step};
%! cases(end + 1, :) = {{I, 2, -1, 0}, radius};
%! cases(end + 1, :) = {{@sin, 2, 4, 0, 42}, segments};
%! cases(end + 1, :) = {{I, 2, 4, 0, "tile", "sigmaInt", -1}, segments};
%! for c = 1:rows (cases)
%!   try
%!     tolvanik_segment (cases{c, 1}{:});
%!     error ("no error for case %d", c);
%!   catch err
%!     if (! isequal ({err.identifier, err.message}, {cases{c, 2}{1}, ["tolvanik_segment: " cases{c, 2}{2}]}))
%!       error ("case %d gave %s: %s", c, err.identifier, err.message);
%!     endif
%!   end_try_catch
%! endfor
%! [labels, W] = tolvanik_segment (I, 2, 1.5, 3);
%! [other, Wother] = tolvanik_segment (I, int32 (2), single (1.5), uint8 (3));
%! assert (isequal (other, labels) && isequal (Wother, W));

## Regions that the graph does not join (levels far apart, so that the weights
## between them vanish beside those within) each come out whole: every
## segment lies in one region, and a region that takes several segments has
## them to itself.  Given per case: the regions (the last is the rest of the
## image) and how many segments each takes.  As many regions as segments give
## one each, fewer share them by size, more put the smallest with a neighbour.
%!test
%! band = @(levels, r, c) repmat (kron (levels, ones (1, c)), r, 1);
%! bands = band ([0 0.5 1], 40, 30);
%! [x, y] = meshgrid (1:80, 1:60);
%! disc1 = (x - 20) .^ 2 + (y - 30) .^ 2 < 120;
%! disc2 = (x - 58) .^ 2 + (y - 28) .^ 2 < 150;
%! halves = [true(100, 50), false(100, 50)];
%! unequal = [true(40, 36), false(40, 24)];
%! runs = kron (repmat ([0 1], 1, 5), ones (1, 20));
%! pieceRuns = arrayfun (@(k) kron ((1:10) == k, ones (1, 20)) > 0, 1:10, "uniformoutput", false);
%! [x100, y100] = meshgrid (1:100);
%! small = (x100 - 50) .^ 2 + (y100 - 50) .^ 2 < 64;
%! cases = {"halves", double(! halves), 1, 3, 2, {halves}, [1 1];
%!          "a row of three levels", band([0 0.5 1], 1, 300), 1, 3, 3, {band([1 0 0], 1, 300) > 0, band([0 1 0], 1, 300) > 0}, [1 1 1];
%!          "two discs of one level", double(disc1 | disc2), 1, 3, 3, {disc1, disc2}, [1 1 1];
%!          "three bands", bands, 1, 3, 3, {bands == 0, bands == 0.5}, [1 1 1];
%!          "fewer regions than segments", double(! unequal), 1, 3, 3, {unequal}, [2 1];
%!          "more regions than segments", bands, 1, 3, 2, {bands == 0, bands == 0.5}, [1 1 1];
%!          ## Pieces far smaller than a tenth of an even share, as many as
%!          ## the segments or fewer: each still takes a segment of its own.
%!          "halves on a 7 x 7 subgrid", double(! halves), 16, 3, 2, {halves}, [1 1];
%!          "ten runs of 20", runs, 1, 1, 10, pieceRuns(1:9), ones(1, 10);
%!          "ten runs of 20, 11 segments", runs, 1, 1, 11, pieceRuns(1:9), [2 ones(1, 9)];
%!          "a disc of 193 on a flat ground", double(small), 1, 3, 2, {small}, [1 1]};
%! if (! isempty (__tolvanik_module__ ("tolvanik_affinity")))
%!   ## The colour picture of tolvanik_affinity's demo: a red disc and a blue
%!   ## bar on a shaded, textured grey ground.
%!   [x, y] = meshgrid (linspace (0, 1, 160), linspace (0, 1, 120));
%!   grey = 0.15 + 0.2 * x + 0.04 * sin (97 * x) .* cos (61 * y);
%!   disc = (x - 0.3) .^ 2 + (y - 0.45) .^ 2 < 0.04;
%!   bar = abs (x - 0.75) < 0.1 & abs (y - 0.5) < 0.3;
%!   I = repmat (grey, [1 1 3]) + cat (3, 0.7 * disc, 0.05 * disc + 0.15 * bar, 0.5 * bar);
%!   cases(end + 1, :) = {"colour", I, 2, 4, 4, {disc, bar}, [1 1 2]};
%! endif
%! ## Each case by the m-file's own way and by the compiled segmentation.
%! for c = reshape ([1:rows(cases); -(1:rows(cases))], 1, [])
%!   [name, I, step, radius, segments, regions, expected] = cases{abs (c), :};
%!   if (c > 0)
%!     labels = own_way (I, step, radius, segments, name);
%!   else
%!     labels = tolvanik_segment (I, step, radius, segments, name);
%!     name = [name " (compiled)"];
%!   endif
%!   sub = @(mask) mask(1:step:end, 1:step:end);
%!   rest = true (size (labels));
%!   taken = zeros (1, numel (expected));
%!   for r = 1:numel (regions)
%!     taken(r) = numel (unique (labels(sub (regions{r}))));
%!     rest &= ! sub (regions{r});
%!   endfor
%!   taken(end) = numel (unique (labels(rest)));
%!   assert (isequal (taken, expected), "%s: the regions took %s segments", name, mat2str (taken));
%!   assert (max (labels(:)) == segments, "%s: %d segments", name, max (labels(:)));
%!   assert (min (accumarray (labels(:), 1)) >= 3, "%s: a segment of fewer than 3 pixels", name);
%!   if (sum (expected) == segments)
%!     assert (numel (unique (labels)) == segments, "%s: a segment on two regions", name);
%!   endif
%! endfor
%! assert (isequal (tolvanik_segment (cases{end, 2:5}), labels));

## Progress where asked for, a line a step after the function's name, on
## either way: the graph's first, with its time; nothing without it.  The thread count changes no label.
%!test
%! I = 0.5 + 0.3 * sin ((1:30)' / 4) * cos ((1:26) / 5);
%! I(8:16, 5:12) += 0.3;
%! labels = tolvanik_segment (I, 2, 3, 3);
%! assert (isequal (tolvanik_segment (I, 2, 3, 3, "tile", "threads", 3, "progress", false), labels));
%! assert (evalc ("tolvanik_segment (I, 2, 3, 3, 'progress', false);"), "");
%! for way = {@tolvanik_segment, @own_way}
%!   said = evalc ("[again, W] = way{1} (I, 2, 3, 3, 'tile', 'Progress', true, 'threads', 2);");
%!   lines = strsplit (said, "\n");
%!   assert (isempty (lines{end}) && numel (lines) >= 2, said);
%!   assert (regexp (lines{1}, sprintf ("^tolvanik_segment: graph of 15 x 13 subgrid pixels, %d weights: [0-9]+[.][0-9]{2} s$", nnz (W)), "once"), 1);
%!   assert (all (strncmp (lines(1:end - 1), "tolvanik_segment: ", 18)), said);
%! endfor
%! assert (isequal (again, own_way (I, 2, 3, 3)));

## Where fewer segments come out than asked for (segments far smaller than an
## even share, joined to their neighbours'), a warning says so with both
## counts; where all come out, nothing is said.
%!test
%! I = 0.5 + 0.3 * sin ((1:20)' / 4) * cos ((1:15) / 5);
%! ## Segments asked of the 300 pixels, and whether fewer come out.
%! for c = {100, true; 50, false}'
%!   [segments, fewer] = c{:};
%!   ## What the call prints, not lastwarn, which Octave 11 sets also for the
%!   ## warnings that are off.
%!   said = evalc ("labels = tolvanik_segment (I, 1, 3, segments, 'tile');");
%!   made = max (labels(:));
%!   assert (made, numel (unique (labels)));
%!   assert ((made < segments) == fewer, "%d of %d segments", made, segments);
%!   if (fewer)
%!     text = sprintf ("warning: tolvanik_segment: the segmentation of tile has %d segments, fewer than the %d asked for\n", made, segments);
%!     assert (numel (strfind (said, text)), 1);
%!     ## Its identifier: with that warning off, nothing is printed.
%!     warning ("off", "tolvanik_segment:fewer");
%!     unwind_protect
%!       assert (evalc ("tolvanik_segment (I, 1, 3, segments, 'tile');"), "");
%!     unwind_protect_cleanup
%!       warning ("on", "tolvanik_segment:fewer");
%!     end_unwind_protect
%!   else
%!     assert (said, "");
%!   endif
%! endfor

## A row of runs of five pixels, each joined to the next only by weights of
## about 1e-5: every run is a group nearly cut off, and were they all left
## out, no pixel would be left for the eigenvectors.  They are kept, and the
## factor's eigenvectors make segments of consecutive runs.
%!test
%! I = kron (repmat ([0.3 0.55], 1, 4), ones (1, 5));
%! [labels, ~, seconds] = own_way (I, 1, 2, 3);
%! assert (isfield (seconds, "factor"));
%! assert (max (labels), 3);
%! assert (all (diff (reshape (labels, 5, 8)) == 0));
%! ## Each segment once along the row.
%! assert (nnz (diff (labels)), 2);

## Two pixels at the end of a row, joined only to the two before them, which
## are joined to the rest by weights that vanish: both pairs are set aside,
## and the end pair, with no weight to any pixel kept, takes the segment that
## its pixels reach on the lattice (through the other pair), not segment 1.
%!test
%! I = [zeros(1, 40), 0.5 * ones(1, 40), 1, 1, 0.5, 0.5];
%! labels = tolvanik_segment (I, 1, 1, 2);
%! assert (labels, [ones(1, 40), 2 * ones(1, 44)]);

## Two halves that the graph does not join, each shaded and split into two
## segments by itself, and in each a group of 2 x 2 pixels joined to the rest
## of its half by weights of about 1e-4, left out of its half's
## eigenvectors: each group takes a segment of its own half.
%!test
%! [x, y] = meshgrid (1:64, 1:40);
%! I = 0.2 + 0.1 * y / 40;
%! I(:, 33:end) = 0.9 - 0.1 * y(:, 33:end) / 40;
%! groups = {10:11, 12:13; 25:26, 50:51};
%! for g = 1:rows (groups)
%!   I(groups{g, :}) += 0.25;
%! endfor
%! [labels, ~, seconds] = tolvanik_segment (I, 1, 3, 4);
%! assert (isfield (seconds, "factor"));
%! left = unique (labels(:, 1:32));
%! right = unique (labels(:, 33:end));
%! assert (numel (left) == 2 && numel (right) == 2 && isempty (intersect (left, right)));
%! for g = 1:rows (groups)
%!   [r, c] = groups{g, :};
%!   taken = unique (labels(r, c));
%!   assert (isscalar (taken) && nnz (labels(r(1) + (-3:3), c(1) + (-3:3)) == taken) > 4, "group %d", g);
%! endfor
