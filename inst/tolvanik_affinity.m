## -*- texinfo -*-
## @deftypefn  {} {[@var{W}, @var{subgrid}] =} tolvanik_affinity (@var{image}, @var{step}, @var{radius}, @var{unitDist2}, @var{sigmaDist}, @var{sigmaInt})
## @deftypefnx {} {[@var{W}, @var{subgrid}] =} tolvanik_affinity (@dots{}, "threads", @var{n})
## @deftypefnx {} {@var{left} =} tolvanik_affinity ('memory')
## Sparse affinity matrix of an image graph in one call, for segmentation by
## normalized cut or spectral clustering.
##
## The graph's nodes are every @var{step}-th pixel of @var{image} in each
## direction from pixel (1, 1), its edges join the nodes within @var{radius}
## steps of the subgrid (each node to itself too), as @code{tolvanik_neighbours}
## lists them; the neighbour lists are made and dropped inside the call.
## @var{W} is the S-by-S weight matrix of those edges, and @var{subgrid} an
## S-by-2 array that gives each column's pixel as its one-based row and column
## in @var{image}.
##
## A pair of pixels at squared distance @code{d2} (in image pixels), whose values
## have the squared difference @code{D2}, gets the weight 1 where
## @code{d2 <= unitDist2}, otherwise
## @example
## exp (-d2 * (1 / (sigmaDist * sigmaDist)) - D2 * (1 / (sigmaInt * sigmaInt)))
## @end example
## with the two reciprocals computed once per call.  For an image of one
## channel @code{D2 = delta * delta}, @var{delta} the difference of the two
## values, and @var{W} is bit for bit that of
## @example
## @group
## [sg, sr, sc, ni, ns, nr] = tolvanik_neighbours (rows (image), columns (image), step, radius);
## W = tolvanik (double (image), ni, ns, unitDist2, sigmaDist, sigmaInt, [], sg, sr, sc, nr);
## @end group
## @end example
## For an M-by-N-by-C image (a colour photograph, C = 3) @code{D2} is the sum,
## in channel order, of each channel's difference times itself; every
## dimension after the second counts as a channel.
##
## @var{image} may be of any real numeric class or logical, full, and is taken
## as its values, as @code{double} takes them; choose @var{sigmaInt} on the
## scale of those values (about 0.1 for an image in [0, 1], about 20 for one of
## class uint8).  @var{step} is a positive whole number and @var{radius} a
## finite number of at least 0, as for @code{tolvanik_neighbours};
## @var{unitDist2} a real number, not NaN; @var{sigmaDist} and @var{sigmaInt}
## finite numbers above 0, and large enough (about 7.5e-155 or more) that
## the reciprocal of their square is finite.  Each of the five is a real
## scalar of any numeric class; logicals and characters are refused.
##
## The weights are computed on several threads at once, the result bit for
## bit the same for every count: the columns go to blocks of about equal
## work, one block a thread, the calling thread among them.  By default as
## many threads as @env{OMP_NUM_THREADS} says where it is set to a positive
## whole number (so a worker started with @code{OMP_NUM_THREADS=1} takes one),
## otherwise the cores that the process may run on, at most 8 (beyond about
## 8 the memory's write bandwidth, which bounds the fill, grows little).
## @code{"threads", @var{n}} after the six arguments sets the count: a
## positive whole number of any numeric class, in any case of the name;
## counts above 256 are taken as 256, and a call too small to gain from
## threads (below about 32768 entries a thread) takes fewer.  Nothing is
## printed from the other threads.  The @file{.oct} module answers Octave's
## interrupt (Ctrl-C) within milliseconds, between groups of columns, and
## gives back what the call made; the @file{.mex} module answers it when the
## call returns.
##
## Where the span of the image's finite values is more than 100 times
## @var{sigmaInt}, the call warns once (id @code{tolvanik:affinity:scale})
## with the numbers and how many weights came out 0, for instance
## @example
## tolvanik_affinity: the image's values span 255 (0 to 255), 3187.5 times SIGMAINT = 0.08; 1075022 of 1402604 weights are 0
## @end example
## and where the values span so little that they hardly change a weight (a
## span below a quarter of @var{sigmaInt}: no weight lowered by more than
## about 6 %, the distances alone shaping the graph), it warns with the same
## id and the most that they take off a weight, for instance
## @example
## tolvanik_affinity: the image's values span 1 (0 to 1), only 0.05 times SIGMAINT = 20; they lower no weight by more than 0.25%
## @end example
## For several channels the span is the largest colour difference that the
## channels' own ranges allow (the square root of their squares' sum), not the
## range of all the values together, which channels at different levels would
## widen though no weight sees it; the text then reads
## @example
## tolvanik_affinity: the image's values span 0.0141421 over 2 channels (the largest colour difference they allow), only 0.176777 times SIGMAINT = 0.08; they lower no weight by more than 3.08%
## @end example
## and still returns @var{W}.
##
## Where the image holds NaN, Inf or -Inf values that make weights NaN (a NaN
## value, or two infinite ones of the same sign in the same channel, whose
## difference is NaN) or 0 (an infinite value beside a finite one, beside one
## of the other sign, or beside an infinite one in another channel, where
## each difference is infinite), the call warns once, before any
## scale warning (id @code{tolvanik:affinity:nonFinite}), with their counts,
## for instance
## @example
## tolvanik_affinity: the image holds 1 non-finite values (0 NaN, 1 Inf, 0 -Inf); 0 of 420 weights are NaN and 24 are 0 at those pixels
## @end example
## and still returns @var{W}; a value in no pixel of the subgrid, or one whose
## weights are all within the unit distance, gives no warning.
##
## Where @var{sigmaDist} is so small beside the subgrid's spacing that every
## weight beyond the unit distance is below 1.1e-16 (2^-53) whatever the image
## (but for a pixel's own, 1 whatever @var{sigmaDist}, where @var{unitDist2} is
## below 0), as when @var{sigmaDist} and @var{sigmaInt} are given the other way round,
## the call warns once (id @code{tolvanik:affinity:sigmaDist}), for instance
## @example
## tolvanik_affinity: SIGMADIST = 0.08 leaves every weight beyond the unit distance below 1.1e-16 (at most 3.68086e-272, at 2 pixels); were SIGMADIST and SIGMAINT swapped?
## @end example
## and still returns @var{W}.  Such weights are lost beside each pixel's own 1
## in its degree; those that underflow to 0 are stored zeros, which
## @code{W = W * 1} drops, keeping @var{W} sparse.
##
## A faulty call ends with one of these messages, after
## @samp{tolvanik_affinity: }, tested in this order:
## @table @asis
## @item function called with too many inputs
## more than eight inputs.
## @item function called with too many outputs
## more than two outputs.
## @item Invalid call to tolvanik_affinity
## fewer than six inputs.
## @item IMAGE shall be a real full numeric or logical array
## a complex, sparse or character image, a cell, struct, handle or object.
## @item IMAGE shall have at least one row, one column and one channel
## an empty image.
## @item IMAGE shall have fewer than 2^31 elements, not 2147483648
## a larger image, with its count.
## @item STEP shall be a positive whole number
## @itemx RADIUS shall be a finite number of at least 0
## @itemx more than 2^31 - 1 neighbour entries, the most that tolvanik takes
## @itemx neighbours at a squared pixel distance above 2^31 - 1, beyond the weights' 32-bit arithmetic: STEP or RADIUS shall be smaller
## as for @code{tolvanik_neighbours}.
## @item UNITDIST2 shall be a real number, not NaN
## @item SIGMADIST shall be a finite number above 0, not 0
## @item SIGMAINT shall be a finite number above 0, not -Inf
## each with the value given where it is a real numeric scalar (to six
## digits), and without one where it is not a real numeric scalar.
## @item SIGMADIST shall be large enough that 1 / (SIGMADIST * SIGMADIST) is finite, not 1e-160
## @itemx SIGMAINT shall be large enough that 1 / (SIGMAINT * SIGMAINT) is finite, not 1e-160
## a scale below about 7.5e-155, which would make weights NaN.
## @item TOLVANIK_MEMORY_LIMIT shall be a number of bytes, with k, M, G or T for powers of 1024 or kB, MB, GB or TB for powers of 1000 (such as 16G or 500MB), or unset
## the environment variable is set to what is not a size (as below).
## @item Options after SIGMAINT shall be "threads", N
## a seventh input that is not the name @code{"threads"}, or the name
## without its value.
## @item THREADS shall be a positive whole number, not 2.5
## with the value given where it is a real numeric scalar, and without one
## where it is not.
## @item Not enough memory for the neighbour lists and the weight matrix: needs 23.1 GB, 18.9 GB left
## the image as doubles (where it is of another class), the lists, the matrix
## and @var{subgrid}, all held at once, are larger than what counts as left;
## the numbers are the call's own.  Also, without the numbers, where the host
## cannot make the outputs.
## @end table
##
## What counts as left, on Linux: the memory and swap that the system has
## left (@code{MemAvailable} and @code{SwapFree} of @file{/proc/meminfo}), or,
## where the process is in a memory cgroup with a limit (a container, a SLURM
## job), the group's limit less its usage if that is less; then a tenth of it,
## and at least 256 MiB, is kept back as a margin, since the system's figure
## is an estimate, Octave holds more than the outputs while it makes and
## returns them, and other processes take memory meanwhile (a call of 20.4 GB
## let through without it was killed).  Elsewhere the system is not asked.
## The environment variable @env{TOLVANIK_MEMORY_LIMIT} lowers what counts as
## left further, to a size written as a number of bytes, or with k, M, G or T
## for powers of 1024 (16G is 16 * 2^30 bytes, as SLURM's @option{--mem}
## counts) or kB, MB, GB or TB for powers of 1000 (16GB is 16e9 bytes, as
## these messages print sizes); blanks around it are allowed, a blank value
## is as unset, and a fraction (1.5G) is rounded down to whole bytes.
##
## @code{@var{left} = tolvanik_affinity ('memory')} (the name in any case;
## @code{tolvanik_neighbours ('memory')} gives the same) gives that figure
## now, the system asked whatever the size, for a check of the caller's own
## (@code{tolvanik_segment}'s of its eigenvector step): the bytes as a double,
## @code{Inf} where neither the system nor the cap says.  Where
## @env{TOLVANIK_MEMORY_LIMIT} is not a size, it ends with that message; with
## two outputs, with @samp{function called with too many outputs}.
##
## From MATLAB the names @code{'threads'} and @code{'memory'} are written in
## single quotes: a double-quoted text there is a string object, not
## characters, which the module takes for no name.
##
## @example
## @group
## I = im2double (imread ("coins.png"));   # in [0, 1] by its class's range
## [W, subgrid] = tolvanik_affinity (I, 2, 5, 0, 6, 0.08);
## @end group
## @end example
## Run @code{demo tolvanik_affinity} to see it segment a colour picture.
## @seealso{tolvanik, tolvanik_neighbours, tolvanik_segment}
## @end deftypefn

## Beside the compiled module this file only gives the help above.  Before
## it on the path (a folder of these files first), it hands the call to the
## module; with none on the path, it says that the module is missing.
function varargout = tolvanik_affinity (varargin)
  [varargout{1:max (nargout, 1)}] = __tolvanik_call__ ("tolvanik_affinity", varargin{:});
endfunction

%!test
%! ## The help of whichever form is on the path, as the module carries it or as this file gives it.
%! text = evalc ("help tolvanik_affinity");
%! for word = {"affinity", "segmentation", "normalized cut", "spectral clustering", "(1 / (sigmaDist * sigmaDist))"}
%!   assert (! isempty (strfind (text, word{1})), word{1});
%! endfor

%!demo
%! ## A colour picture, a red disc and a blue bar on a shaded grey ground, with
%! ## a fine texture (the same every time), split into four segments by
%! ## spectral clustering of its affinity matrix, made in one call from all
%! ## three channels: every 2nd pixel, joined to those within 4 lattice steps.
%! [x, y] = meshgrid (linspace (0, 1, 160), linspace (0, 1, 120));
%! grey = 0.15 + 0.2 * x + 0.04 * sin (97 * x) .* cos (61 * y);
%! disc = (x - 0.3) .^ 2 + (y - 0.45) .^ 2 < 0.04;
%! bar = abs (x - 0.75) < 0.1 & abs (y - 0.5) < 0.3;
%! I = repmat (grey, [1 1 3]);
%! for c = 1:3
%!   plane = I(:, :, c);
%!   plane(disc) += [0.7 0.05 0.0](c);
%!   plane(bar) += [0.0 0.15 0.5](c);
%!   I(:, :, c) = plane;
%! endfor
%! t = tic ();
%! [W, subgrid] = tolvanik_affinity (I, 2, 4, 0, 6, 0.08);
%! printf ("%d x %d x 3 image: %d columns, %d weights in %.3f s\n", rows (I), columns (I), rows (subgrid), nnz (W), toc (t));
%! labels = tolvanik_segment (I, 2, 4, 4, "the demo's picture");
%! colours = [0.9 0.3 0.2; 0.2 0.6 0.9; 0.95 0.8 0.2; 0.3 0.8 0.4];
%! perPixel = labels(ceil ((1:rows (I)) / 2), ceil ((1:columns (I)) / 2));
%! overlay = 0.4 * I + 0.6 * reshape (colours(perPixel, :), [rows(I), columns(I), 3]);
%! image (min (max ([I, ones(rows (I), 6, 3), overlay], 0), 1));
%! axis image off;
%! title ("a colour image, and its four segments by spectral clustering of its affinity matrix");
