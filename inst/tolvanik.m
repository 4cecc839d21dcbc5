## -*- texinfo -*-
## @deftypefn {} {@var{W} =} tolvanik (@var{image}, @var{nbrIndex}, @var{nbrStart}, @var{unitDist2}, @var{sigmaDist}, @var{sigmaInt}, ~, @var{subgrid}, @var{subRows}, @var{subCols}, @var{nbrRow})
## Sparse weight matrix between the pixels of a subgrid of an image and the
## neighbours listed for each of them.
##
## For each subgrid pixel (one column of @var{W}) and each neighbour listed for
## it (one stored entry), the weight is exactly 1 when the squared pixel
## distance @math{d^2} is at or below @var{unitDist2}, and otherwise
## @code{exp (-d^2/sigmaDist^2 - delta^2/sigmaInt^2)}, where @var{delta} is the
## difference of the two pixels' values.  Pixels are one-based linear indices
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
## beyond @var{unitDist2} are NaN, as are those of a neighbour outside the image.
##
## A faulty argument list ends the call with one of these messages, after
## @samp{tolvanik: }, tested in this order:
## @samp{Eleven input arguments required},
## @samp{Too many output arguments},
## @samp{Subgrid dimensions shall be non-empty real numeric arrays},
## @samp{Error in the size of the subgrid},
## @samp{Index pair shall be of type UINT32},
## @samp{Wrong index representation},
## @samp{Index pair shall be real full arrays},
## @samp{Image shall be a real full array of type DOUBLE},
## @samp{Image shall be a two-dimensional array of one channel},
## @samp{Subgrid shall be a real full array of type DOUBLE},
## @samp{Neighbour rows shall be a real full array of type INT32 or UINT32},
## @samp{Distance limit and scales shall be non-empty numeric arrays},
## @samp{Input arrays shall have fewer than 2^31 elements},
## @samp{Image shall have at least one row for a non-empty subgrid},
## @samp{Index representation points past the end of the neighbour lists},
## @samp{Index representation holds more entries than its last position},
## @samp{Neighbour rows shall lie between 0 and the subgrid size minus 1},
## @samp{Not enough memory for the output matrix}.
##
## Example:
## @example
## @group
## I = double (rgb2gray (imread ("photo.png"))) / 255;
## [subgrid, subRows, subCols, nbrIndex, nbrStart, nbrRow] = ...
##   tolvanik_neighbours (rows (I), columns (I), 2, 4);
## W = tolvanik (I, nbrIndex, nbrStart, 4, 6, 0.1, [], ...
##               subgrid, subRows, subCols, nbrRow);
## @end group
## @end example
##
## @seealso{tolvanik_neighbours}
## @end deftypefn

## Beside the compiled module this file only gives the help above; alone on
## the path it says that the module is missing.
function W = tolvanik (varargin)
  error ("tolvanik: the compiled module (tolvanik.oct or tolvanik.mex) is not on the path; build it as the README says");
endfunction

%!test
%! W = tolvanik ([10 30; 20 50], uint32 ([1 4 1 4]), uint32 ([0 2 4]), 0, 1, 10, [], [1; 4], 2, 1, int32 ([0 1 0 1]));
%! assert (full (W), [1 exp(-18); exp(-18) 1], 0);

%!error <Eleven input arguments required> tolvanik (1, 2, 3)
%!error <two-dimensional array of one channel> tolvanik (rand (2, 2, 3), uint32 ([1 4 1 4]), uint32 ([0 2 4]), 0, 1, 10, [], [1; 4], 2, 1, int32 ([0 1 0 1]))
