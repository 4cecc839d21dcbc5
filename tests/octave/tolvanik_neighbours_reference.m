## The neighbour structure of a regular subgrid, computed by whole-array
## operations: the reference that the compiled tolvanik_neighbours is compared
## with.  Same call, outputs and messages; it builds candidate matrices of
## (disc size x subgrid size) doubles, so it suits small grids only.

function [subgrid, subRows, subCols, nbrIndex, nbrStart, nbrRow] = tolvanik_neighbours_reference (M, N, step, radius)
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
  inDisc = within_square (di .^ 2 + dj .^ 2, radius);
  di = di(inDisc);
  dj = dj(inDisc);

  ## One column of candidates per subgrid pixel; those inside the subgrid stay.
  ni = i(:)' + di;
  nj = j(:)' + dj;
  inside = ni >= 0 & ni < subRows & nj >= 0 & nj < subCols;
  if (sum (inside(:)) > double (intmax ("int32")))
    error ("tolvanik_neighbours: more than 2^31 - 1 neighbour entries, the most that tolvanik takes");
  endif
  position = ni(inside)(:) + nj(inside)(:) * subRows;
  nbrRow = int32 (position);
  nbrIndex = uint32 (subgrid(position + 1));
  nbrStart = uint32 ([0; cumsum(sum (inside, 1))']);
endfunction

