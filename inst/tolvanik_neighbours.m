## -*- texinfo -*-
## @deftypefn {} {[@var{subgrid}, @var{subRows}, @var{subCols}, @var{nbrIndex}, @var{nbrStart}, @var{nbrRow}] =} tolvanik_neighbours (@var{M}, @var{N}, @var{step}, @var{radius})
## Neighbour structure of a regular subgrid, in the form that @code{tolvanik}
## takes.
##
## The subgrid holds every @var{step}-th pixel of an @var{M}-by-@var{N} image in
## each direction, starting at pixel (1, 1): @var{subRows}-by-@var{subCols}
## pixels, listed column by column in @var{subgrid} as one-based linear
## indices.  The neighbours of a subgrid pixel are the subgrid pixels within
## @var{radius} of it on the subgrid lattice (lattice steps, not image pixels),
## the pixel itself included.  They are listed in subgrid order, so the rows in
## @var{nbrRow} (zero-based) increase within each column.
##
## @example
## @group
## [subgrid, subRows, subCols, nbrIndex, nbrStart, nbrRow] = tolvanik_neighbours (rows (I), columns (I), 2, 4);
## W = tolvanik (I, nbrIndex, nbrStart, 0, 6, 0.08, [], subgrid, subRows, subCols, nbrRow);   # I in [0, 1]
## @end group
## @end example
## @seealso{tolvanik}
## @end deftypefn

function [subgrid, subRows, subCols, nbrIndex, nbrStart, nbrRow] = tolvanik_neighbours (M, N, step, radius)
  if (nargin != 4)
    print_usage ();
  endif
  whole = @(x) isnumeric (x) && isreal (x) && isscalar (x) && x == fix (x);
  if (! whole (M) || ! whole (N) || M < 1 || N < 1)
    error ("tolvanik_neighbours: M and N shall be positive whole numbers");
  endif
  if (! whole (step) || step < 1)
    error ("tolvanik_neighbours: STEP shall be a positive whole number");
  endif
  if (! (isnumeric (radius) && isreal (radius) && isscalar (radius) && radius >= 0 && isfinite (radius)))
    error ("tolvanik_neighbours: RADIUS shall be a finite number of at least 0");
  endif
  M = double (M);
  N = double (N);
  step = double (step);
  radius = double (radius);
  if (M * N > double (intmax ("int32")))
    error ("tolvanik_neighbours: the image shall have fewer than 2^31 pixels");
  endif

  subRows = numel (1:step:M);
  subCols = numel (1:step:N);
  [i, j] = ndgrid (0:subRows-1, 0:subCols-1);
  subgrid = 1 + i(:) * step + j(:) * step * M;

  ## The lattice offsets of the disc, in the order of their subgrid positions.
  reach = min (floor (radius), max (subRows, subCols));
  [di, dj] = ndgrid (-reach:reach, -reach:reach);
  inDisc = di .^ 2 + dj .^ 2 <= radius ^ 2;
  di = di(inDisc);
  dj = dj(inDisc);

  ## One column of candidates per subgrid pixel; those inside the subgrid stay.
  ni = i(:)' + di;
  nj = j(:)' + dj;
  inside = ni >= 0 & ni < subRows & nj >= 0 & nj < subCols;
  if (sum (inside(:)) > double (intmax ("uint32")))
    error ("tolvanik_neighbours: more than 2^32 neighbour entries");
  endif
  position = ni(inside)(:) + nj(inside)(:) * subRows;
  nbrRow = int32 (position);
  nbrIndex = uint32 (subgrid(position + 1));
  nbrStart = uint32 ([0; cumsum(sum (inside, 1))']);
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
