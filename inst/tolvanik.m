## -*- texinfo -*-
## @deftypefn {} {@var{W} =} tolvanik (@var{image}, @var{nbrIndex}, @var{nbrStart}, @var{unitDist2}, @var{sigmaDist}, @var{sigmaInt}, ~, @var{subgrid}, @var{subRows}, @var{subCols}, @var{nbrRow})
## Sparse weight matrix: an image graph's affinity matrix, for segmentation.
##
## The matrix that segmentation by normalized cut or spectral clustering
## starts from: the weights between the pixels of a subgrid of an image and
## the neighbours listed for each of them.
##
## For each subgrid pixel (one column of @var{W}) and each neighbour listed for
## it (one stored entry), the weight is exactly 1 when the squared pixel
## distance @var{d2} (a whole number) is at or below @var{unitDist2}, and
## otherwise
## @code{exp ((-d2) * (1 / (sigmaDist * sigmaDist)) - (delta * delta) * (1 / (sigmaInt * sigmaInt)))},
## where @var{delta} is the neighbour's value less the subgrid pixel's.  It is
## computed as written: the two reciprocals once per call, each of a square,
## then per entry two products and their difference, so under glibc the
## weights are those of that Octave expression, bit for bit (see below for
## other platforms).  Pixels are one-based linear indices
## into @var{image}; a pixel @var{p} lies at row @code{mod (p-1, M)} and column
## @code{fix ((p-1) / M)} of the M-row image.
##
## Arguments:
## @table @var
## @item image
## real full double M-by-N image of one channel.  For a colour picture, take
## one channel or a mix of them first: @code{I = double (rgb(:, :, 2))},
## @code{I = mean (double (rgb), 3)} or @code{I = double (rgb2gray (rgb))}.
## @item nbrIndex
## uint32 one-based pixel index of each listed neighbour.
## @item nbrStart
## uint32, @code{subRows*subCols + 1} zero-based positions: the neighbours of
## column @var{j} are at positions @code{nbrStart(j)} to
## @code{nbrStart(j+1) - 1} of @var{nbrIndex} and @var{nbrRow}.
## @item unitDist2
## squared distance at or below which the weight is exactly 1.
## @item sigmaDist
## spatial scale.
## @item sigmaInt
## intensity scale.
## @item ~
## the seventh argument is not used and may hold anything.
## @item subgrid
## real full double, one-based pixel index of the pixel of each column.
## @item subRows, subCols
## the subgrid's dimensions; their product is the order of @var{W}.
## @item nbrRow
## int32 or uint32 zero-based row of @var{W} for each listed neighbour.
## @end table
##
## Of @var{unitDist2}, @var{sigmaDist} and @var{sigmaInt} the first element is
## taken as a double, whatever their numeric class (of a sparse array, its
## first stored value); a logical or a character reads as its number
## (@code{true} as 1).
##
## @var{W} is a real sparse double matrix of order @code{subRows*subCols}, its
## rows in order within each column; a row listed more than once in one column
## holds the sum of its weights, added in the order listed, as @code{sparse}
## adds them.  A subgrid pixel outside the image prints
## @samp{badddddd!} once for its column and the call goes on; its weights
## beyond @var{unitDist2} are NaN, as are those of a neighbour outside the image
## (an index of 0 or above M*N).  Within @var{unitDist2} both are 1: the
## distance comes from the index as for any pixel, row @code{mod (p-1, M)} and
## column @code{fix ((p-1) / M)}, which may lie past the image.
##
## @var{d2}, like all of the function's index arithmetic, is a 32-bit signed
## integer with wrap-around: for a pair more than 2^31 - 1 squared pixels apart
## (more than 46340 pixels along a row or column, say) it is the wrapped
## value, which may be negative, and the weight is 1 where that value is at
## or below @var{unitDist2} and the Gaussian of it otherwise, above 1 where it
## is negative.  @code{tolvanik_neighbours} and @code{tolvanik_affinity}
## refuse lattices whose neighbours lie that far apart.
##
## @code{tolvanik} runs on the calling thread alone and starts no threads,
## whatever @env{OMP_NUM_THREADS} says; @code{tolvanik_affinity}, which makes
## its own lists, fills its weights on several (its @code{"threads"} option).
##
## Scales and units: @var{sigmaDist} and @var{sigmaInt} must be above 0.
## With @var{sigmaDist} = 0 every weight beyond @var{unitDist2} is 0; with
## @var{sigmaInt} = 0 a pair of equal pixels gets NaN (0 times Inf), which
## @code{eigs} later refuses ("invalid sigma value").  @var{sigmaInt} is on the
## scale of the image's values: about 0.05 to 0.2 for an image in [0, 1], 10 to
## 50 for one in [0, 255].  @var{sigmaDist} and @var{unitDist2} are in image
## pixels (@var{unitDist2} a squared distance), whereas the radius of
## @code{tolvanik_neighbours} counts steps of its lattice: with a step of 2, a
## radius of 4 reaches pixels 8 apart.
##
## Stored zeros: every listed entry is stored, so a weight that underflows to
## 0 (or every weight beyond @var{unitDist2} when @var{sigmaDist} is 0) is an
## explicit zero, which @code{nnz}, @code{find} and @code{spy} count;
## @code{W = W * 1} drops them and keeps @var{W} sparse (@code{W + 0} gives a full matrix, and
## @code{sparse (W)} keeps them).
##
## NaN: a weight that reads a NaN pixel is NaN, and so is the degree
## @code{sum (W)} of its column.
##
## The same weights across platforms: on processors with AVX2 and FMA the
## exponentials are those of glibc 2.28 or later, bit for bit, both under
## glibc on Linux and in Windows builds made with MinGW-w64's GCC, which
## compute them by glibc's steps rather than with MinGW's @code{exp}.  Builds
## with other compilers (MSVC), on other systems (macOS) or for older
## processors use their own library's @code{exp}, whose last bits may differ.
##
## A faulty argument list ends the call with one of these messages, after
## @samp{tolvanik: }, tested in this order:
## @table @asis
## @item Eleven input arguments required
## fewer than 11 arguments.
## @item Too many output arguments
## more than one output.
## @item Subgrid dimensions shall be non-empty real numeric arrays
## @var{subRows} or @var{subCols}.
## @item Error in the size of the subgrid
## @var{subgrid} does not have @code{subRows*subCols} elements.
## @item Index pair shall be of type UINT32
## @var{nbrIndex} or @var{nbrStart} is not uint32.
## @item Wrong index representation
## @var{nbrStart} does not have @code{subRows*subCols + 1} elements.
## @item Index pair shall be real full arrays
## @var{nbrIndex} or @var{nbrStart} is complex or sparse.
## @item Image shall be a real full array of type DOUBLE
## @var{image}.
## @item Image shall be a two-dimensional array of one channel
## @var{image} has more than two dimensions, as a colour picture has.
## @item Subgrid shall be a real full array of type DOUBLE
## @var{subgrid}.
## @item Neighbour rows shall be a real full array of type INT32 or UINT32
## @var{nbrRow}.
## @item Distance limit and scales shall be non-empty numeric arrays
## @var{unitDist2}, @var{sigmaDist} or @var{sigmaInt} is empty, or not a
## number, logical or character.
## @item Input arrays shall have fewer than 2^31 elements
## @var{image}, @var{nbrIndex}, @var{nbrStart}, @var{subgrid} or @var{nbrRow}.
## @item Image shall have at least one row for a non-empty subgrid
## @var{image}.
## @item Index representation points past the end of the neighbour lists
## @var{nbrStart} names positions that @var{nbrIndex} or @var{nbrRow} lacks.
## @item Index representation holds more entries than its last position
## @var{nbrStart} decreases so that its columns hold more than its last
## element.
## @item Neighbour rows shall lie between 0 and the subgrid size minus 1
## a value of @var{nbrRow}.
## @item Not enough memory for the output matrix
## the host cannot make the result, or (on Linux) it is larger than what
## counts as left, when writing it would end the session: 16 bytes per entry of @code{nbrStart(end)} and 8 per column, twice
## that for the MEX module (Octave copies its result on return; it is counted
## so under any host).  What counts as left, and the environment variable
## @env{TOLVANIK_MEMORY_LIMIT} that lowers it (16G, 500MB), are as for
## @code{tolvanik_neighbours}; a value of it that is not a size ends the call
## with @samp{TOLVANIK_MEMORY_LIMIT shall be a number of bytes, ...}.
## @end table
##
## Example:
## @example
## @group
## I = mean (im2double (imread ("photo.png")), 3);   # one channel, in [0, 1]
## [subgrid, subRows, subCols, nbrIndex, nbrStart, nbrRow] = ...
##   tolvanik_neighbours (rows (I), columns (I), 2, 4);
## W = tolvanik (I, nbrIndex, nbrStart, 0, 6, 0.08, [], ...
##               subgrid, subRows, subCols, nbrRow);
## @end group
## @end example
##
## @code{tolvanik_segment} makes such a matrix and segments the image with it;
## @code{demo tolvanik_segment} draws a segmentation.
## @seealso{tolvanik_affinity, tolvanik_neighbours, tolvanik_segment}
## @end deftypefn

## Beside the compiled module this file only gives the help above.  Before
## it on the path (a folder of these files first), it hands the call to the
## module; with none on the path, it says that the module is missing.
function varargout = tolvanik (varargin)
  [varargout{1:max (nargout, 1)}] = __tolvanik_call__ ("tolvanik", varargin{:});
endfunction

%!test
%! W = tolvanik ([10 30; 20 50], uint32 ([1 4 1 4]), uint32 ([0 2 4]), 0, 1, 10, [], [1; 4], 2, 1, int32 ([0 1 0 1]));
%! assert (full (W), [1 exp(-18); exp(-18) 1], 0);

## Stored zeros, and the way above to drop them: W * 1 stays sparse, with the
## same values and no zero stored.
%!test
%! [g, r, c, i, s, n] = tolvanik_neighbours (20, 20, 1, 3);
%! I = mod ((1:400)' * 37, 101) / 100;
%! W = tolvanik (reshape (I, 20, 20), i, s, 0, 0.3, 0.01, [], g, r, c, n);
%! [~, ~, v] = find (W);
%! assert (nnz (W) == numel (i) && any (v == 0));
%! dropped = W * 1;
%! [~, ~, kept] = find (dropped);
%! assert (issparse (dropped) && all (kept != 0) && nnz (dropped) == nnz (v));
%! assert (isequal (full (dropped), full (W)));

## A neighbour outside the image: 1 within unitDist2 by the distance of its
## index (index 5 of a 2-by-2 image: row 0 of column 2, 2 pixels from pixel 1;
## index 0: row -1 of column 0, 1 pixel away), NaN beyond it.
%!test
%! one = @(p, unit) full (tolvanik ([10 30; 20 50], uint32 (p), uint32 ([0 1]), unit, 1, 10, [], 1, 1, 1, int32 (0)));
%! assert ([one(5, 4), one(5, 3), one(0, 1), one(0, 0.5), one(9, 15)], [1, NaN, 1, NaN, NaN]);

%!error <Eleven input arguments required> tolvanik (1, 2, 3)
%!error <two-dimensional array of one channel> tolvanik (rand (2, 2, 3), uint32 ([1 4 1 4]), uint32 ([0 2 4]), 0, 1, 10, [], [1; 4], 2, 1, int32 ([0 1 0 1]))

%!demo
%! ## The weights of one column: every 2nd pixel of a picture with an edge, each
%! ## joined to the subgrid pixels within 4 lattice steps; the edge cuts them off.
%! [x, y] = meshgrid (1:80, 1:60);
%! I = 0.2 + 0.6 * (x > 40) + 0.02 * sin (x + 2 * y);
%! [subgrid, subRows, subCols, nbrIndex, nbrStart, nbrRow] = tolvanik_neighbours (rows (I), columns (I), 2, 4);
%! W = tolvanik (I, nbrIndex, nbrStart, 0, 6, 0.08, [], subgrid, subRows, subCols, nbrRow);
%! centre = sub2ind ([subRows, subCols], 15, 20);   # image row 29, column 39: left of the edge
%! imagesc (reshape (full (W(:, centre)), subRows, subCols), [0 1]);
%! axis image;
%! colorbar ();
%! title ("the weights of one subgrid pixel's column, on the subgrid");
