## -*- texinfo -*-
## @deftypefn {} {[@var{subgrid}, @var{subRows}, @var{subCols}, @var{nbrIndex}, @var{nbrStart}, @var{nbrRow}] =} tolvanik_neighbours (@var{M}, @var{N}, @var{step}, @var{radius})
## @deftypefnx {} {@var{left} =} tolvanik_neighbours ('memory')
## Neighbour structure of a regular subgrid, for segmentation's affinity matrix.
##
## The neighbour lists in the form that @code{tolvanik} takes to make the
## affinity matrix of an image, for segmentation by normalized cut or spectral
## clustering.
##
## The subgrid holds every @var{step}-th pixel of an @var{M}-by-@var{N} image in
## each direction, starting at pixel (1, 1): @var{subRows}-by-@var{subCols}
## pixels, listed column by column in @var{subgrid} as one-based linear
## indices.  The neighbours of a subgrid pixel are the subgrid pixels within
## @var{radius} of it on the subgrid lattice (lattice steps, not image pixels),
## the pixel itself included: those @var{di} rows and @var{dj} columns of the
## subgrid away with @code{di^2 + dj^2 <= radius^2}, decided exactly: the
## square of the given @var{radius}, not its rounded value, so the lists are
## the same on every platform and in any rounding mode (@code{radius^2} in
## Octave may round to a whole number that the exact square lies below or
## above, as for @code{sqrt (13810)}).  They are listed in subgrid order, so
## the rows in @var{nbrRow} (zero-based) increase within each column.
##
## @var{M}, @var{N} and @var{step} are whole numbers of at least 1 and
## @var{radius} a finite number of at least 0, each a real scalar of any
## numeric class (full or sparse); logicals and characters are refused.  A step
## beyond both dimensions gives the one-pixel subgrid.
##
## Outputs: @var{subgrid} double, @code{subRows*subCols}-by-1;
## @var{subRows} and @var{subCols} double scalars; @var{nbrIndex} uint32 and
## @var{nbrRow} int32, one element per listed neighbour; @var{nbrStart}
## uint32, @code{subRows*subCols + 1}-by-1, zero-based positions of each
## column's first neighbour and, last, their number.  A call takes no more
## memory than its outputs: 8 bytes per neighbour and 12 per subgrid pixel.
##
## A faulty call ends with one of these messages, after
## @samp{tolvanik_neighbours: }, tested in this order:
## @table @asis
## @item function called with too many inputs
## more than four inputs.
## @item function called with too many outputs
## more than six outputs.
## @item Invalid call to tolvanik_neighbours
## fewer than four inputs (from the Octave-native module, Octave's usage
## message, without the prefix).
## @item M and N shall be positive whole numbers
## @var{M} or @var{N}.
## @item STEP shall be a positive whole number
## @var{step} (an infinite one too).
## @item RADIUS shall be a finite number of at least 0
## @var{radius}.
## @item the image shall have fewer than 2^31 pixels
## @code{M*N} is 2^31 or more.
## @item more than 2^31 - 1 neighbour entries, the most that tolvanik takes
## the lists would hold 2^31 entries or more, which @code{tolvanik} refuses;
## nothing has been allocated then.
## @item neighbours at a squared pixel distance above 2^31 - 1, beyond the weights' 32-bit arithmetic: STEP or RADIUS shall be smaller
## two listed neighbours lie more than 2^31 - 1 squared pixels apart (the
## step times their offset in lattice steps, squared), where the 32-bit
## distance of @code{tolvanik} would wrap; nothing has been allocated then.
## @item TOLVANIK_MEMORY_LIMIT shall be a number of bytes, with k, M, G or T for powers of 1024 or kB, MB, GB or TB for powers of 1000 (such as 16G or 500MB), or unset
## the environment variable is set to what is not a size (as below).
## @item Not enough memory for the neighbour lists
## the host cannot make the outputs, or (on Linux) they are larger than what
## counts as left, when writing them would end the session: the memory and
## swap that the system has left (@code{MemAvailable} and @code{SwapFree}), or
## the limit less the usage of the process's memory cgroup (a container's, a
## SLURM job's) where that is less, less a margin of a tenth of it and at
## least 256 MiB (the system's figure is an estimate, and Octave and other
## processes take memory meanwhile).  The environment variable
## @env{TOLVANIK_MEMORY_LIMIT} lowers what counts as left further, to a number
## of bytes or one with k, M, G or T for powers of 1024 (16G is 16 * 2^30
## bytes) or kB, MB, GB or TB for powers of 1000 (16GB is 16e9 bytes).  Where
## Octave's own @code{zeros}, which makes the MEX module's outputs, runs out of
## memory, the call ends with Octave's message instead.
## @item the neighbour lists came out other than counted
## the lists would have been longer or shorter than their count; nothing is
## returned.  It is not known to happen: a guard, not a limit.
## @end table
##
## @code{@var{left} = tolvanik_neighbours ('memory')} (the name in any case)
## gives what counts as left now, as @code{tolvanik_affinity ('memory')} does,
## for a check of the caller's own (@code{tolvanik_segment}'s, where
## @code{tolvanik_affinity} is not compiled): the bytes as a double,
## @code{Inf} where neither the system nor the cap says.  Where
## @env{TOLVANIK_MEMORY_LIMIT} is not a size, it ends with that message; with
## two outputs, with @samp{function called with too many outputs}.  From
## MATLAB the name is written in single quotes: a double-quoted text there is
## a string object, not characters, which the module takes for no name.
##
## Example:
## @example
## @group
## [subgrid, subRows, subCols, nbrIndex, nbrStart, nbrRow] = tolvanik_neighbours (rows (I), columns (I), 2, 4);
## W = tolvanik (I, nbrIndex, nbrStart, 0, 6, 0.08, [], subgrid, subRows, subCols, nbrRow);   # I in [0, 1]
## @end group
## @end example
## @seealso{tolvanik, tolvanik_affinity, tolvanik_segment}
## @end deftypefn

## Beside the compiled module this file only gives the help above.  Before
## it on the path (a folder of these files first), it hands the call to the
## module; with none on the path, it says that the module is missing.
function varargout = tolvanik_neighbours (varargin)
  [varargout{1:max (nargout, 1)}] = __tolvanik_call__ ("tolvanik_neighbours", varargin{:});
endfunction

%!function [subgrid, subRows, subCols, nbrIndex, nbrStart, nbrRow] = by_loops (M, N, step, radius)
%!  rowsOf = 1:step:M;
%!  colsOf = 1:step:N;
%!  subRows = numel (rowsOf);
%!  subCols = numel (colsOf);
%!  subgrid = [];
%!  for c = colsOf
%!    for r = rowsOf
%!      subgrid(end+1, 1) = r + (c - 1) * M;
%!    endfor
%!  endfor
%!  nbrIndex = nbrRow = [];
%!  nbrStart = 0;
%!  for s = 0:numel (subgrid) - 1
%!    si = mod (s, subRows);
%!    sj = fix (s / subRows);
%!    for t = 0:numel (subgrid) - 1
%!      ti = mod (t, subRows);
%!      tj = fix (t / subRows);
%!      if ((ti - si) ^ 2 + (tj - sj) ^ 2 <= radius ^ 2)
%!        nbrIndex(end+1) = subgrid(t + 1);
%!        nbrRow(end+1) = t;
%!      endif
%!    endfor
%!    nbrStart(end+1) = numel (nbrIndex);
%!  endfor
%!  nbrIndex = uint32 (nbrIndex(:));
%!  nbrRow = int32 (nbrRow(:));
%!  nbrStart = uint32 (nbrStart(:));
%!endfunction

%!test
%! for c = {{7, 5, 1, 1.5}, {9, 12, 2, 2}, {10, 4, 3, 0}, {6, 6, 2, 10}, {1, 1, 1, 3}, {5, 8, 7, 1}}
%!   a = c{1};
%!   [g1, r1, c1, i1, s1, n1] = tolvanik_neighbours (a{:});
%!   [g2, r2, c2, i2, s2, n2] = by_loops (a{:});
%!   assert ({g1, r1, c1, i1, s1, n1}, {g2, r2, c2, i2, s2, n2});
%!   assert (class (i1), "uint32");
%!   assert (class (n1), "int32");
%! endfor

%!error <M and N shall be positive whole numbers> tolvanik_neighbours (0, 5, 1, 1)
%!error <M and N shall be positive whole numbers> tolvanik_neighbours (4.5, 5, 1, 1)
%!error <M and N shall be positive whole numbers> tolvanik_neighbours ([4 4], 5, 1, 1)
%!error <STEP shall be a positive whole number> tolvanik_neighbours (4, 5, 0, 1)
%!error <RADIUS shall be a finite number of at least 0> tolvanik_neighbours (4, 5, 1, -1)
%!error <RADIUS shall be a finite number of at least 0> tolvanik_neighbours (4, 5, 1, Inf)
%!error <fewer than 2\^31 pixels> tolvanik_neighbours (65536, 65536, 1, 1)
%!error <Invalid call> tolvanik_neighbours (4, 5, 1)

%!test
%! ## The help of whichever form is on the path, as the module carries it or as this file gives it.
%! text = evalc ("help tolvanik_neighbours");
%! assert (! isempty (strfind (text, "Neighbour structure of a regular subgrid")));
%! assert (! isempty (strfind (text, "more than 2^31 - 1 neighbour entries")));
