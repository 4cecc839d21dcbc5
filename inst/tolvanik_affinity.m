## -*- texinfo -*-
## @deftypefn  {} {[@var{W}, @var{subgrid}] =} tolvanik_affinity (@var{image}, @var{step}, @var{radius}, @var{unitDist2}, @var{sigmaDist}, @var{sigmaInt})
## @deftypefnx {} {[@var{W}, @var{subgrid}] =} tolvanik_affinity (@dots{}, "threads", @var{n})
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
## A pair of pixels at squared distance @var{d2} (in image pixels) whose values
## differ by @var{D2} gets the weight 1 where @code{d2 <= unitDist2}, otherwise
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
## For an M-by-N-by-C image (a colour photograph, C = 3) @var{D2} is the sum,
## in channel order, of each channel's difference times itself; every
## dimension after the second counts as a channel.
##
## @var{image} may be of any real numeric class or logical, full, and is taken
## as its values, as @code{double} takes them; choose @var{sigmaInt} on the
## scale of those values (about 0.1 for an image in [0, 1], about 20 for one of
## class uint8).  @var{step} is a positive whole number and @var{radius} a
## finite number of at least 0, as for @code{tolvanik_neighbours};
## @var{unitDist2} a real number, not NaN; @var{sigmaDist} and @var{sigmaInt}
## finite numbers above 0.  Each of the five is a real scalar of any numeric
## class; logicals and characters are refused.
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
## printed from the other threads; Octave's interrupt (Ctrl-C) is answered
## when the call returns.
##
## Where the range of the image's finite values is more than 100 times
## @var{sigmaInt}, or less than a hundredth of it, the call warns once (id
## @code{tolvanik:affinity:scale}) with the numbers and how many weights came
## out 0, for instance
## @example
## tolvanik_affinity: the image's values span 255 (0 to 255), 3187.5 times SIGMAINT = 0.08; 1075022 of 1402604 weights are 0
## @end example
## and still returns @var{W}.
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
## as for @code{tolvanik_neighbours}.
## @item UNITDIST2 shall be a real number, not NaN
## @item SIGMADIST shall be a finite number above 0, not 0
## @item SIGMAINT shall be a finite number above 0, not -Inf
## each with the value given where it is a real numeric scalar (to six
## digits), and without one where it is not a real numeric scalar.
## @item Options after SIGMAINT shall be "threads", N
## a seventh input that is not the name @code{"threads"}, or the name
## without its value.
## @item THREADS shall be a positive whole number, not 2.5
## with the value given where it is a real numeric scalar, and without one
## where it is not.
## @item Not enough memory for the neighbour lists and the weight matrix: needs 23.1 GB, 20.4 GB left
## the image as doubles (where it is of another class), the lists, the matrix
## and @var{subgrid}, all held at once, are larger than what the system has
## left in memory and swap (on Linux) or than @env{TOLVANIK_MEMORY_LIMIT} (a
## whole number of bytes); the numbers are the call's own.  Also, without the
## numbers, where the host cannot make the outputs.
## @end table
##
## @example
## @group
## I = double (imread ("coins.png")) / 255;
## [W, subgrid] = tolvanik_affinity (I, 2, 5, 0, 6, 0.08);
## @end group
## @end example
## Run @code{demo tolvanik_affinity} to see it segment a colour picture.
## @seealso{tolvanik, tolvanik_neighbours, tolvanik_segment}
## @end deftypefn

## Beside the compiled module this file only gives the help above; alone on
## the path it says that the module is missing.
function [W, subgrid] = tolvanik_affinity (varargin)
  error ("tolvanik_affinity: the compiled module (tolvanik_affinity.oct or tolvanik_affinity.mex) is not on the path; build it as the README says");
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
