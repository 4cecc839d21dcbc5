## The subgrid of every step-th pixel of an M-by-N image and, for each of its
## pixels, the subgrid pixels within radius on the subgrid lattice, in the
## argument order of tolvanik: rows in subgrid order, increasing in each column.
function [subgrid, subRows, subCols, nbrIndex, nbrStart, nbrRow] = tolvanik_neighbours (M, N, step, radius)
  subRows = numel (1:step:M);
  subCols = numel (1:step:N);
  [i, j] = ndgrid (0:subRows-1, 0:subCols-1);
  subgrid = 1 + i(:) * step + j(:) * step * M;

  r = floor (radius);
  [di, dj] = ndgrid (-r:r, -r:r);
  keep = di .^ 2 + dj .^ 2 <= radius ^ 2;
  di = di(keep);
  dj = dj(keep);

  ni = i(:)' + di;
  nj = j(:)' + dj;
  inside = ni >= 0 & ni < subRows & nj >= 0 & nj < subCols;
  rowOf = ni + nj * subRows;
  nbrRow = int32 (rowOf(inside));
  nbrIndex = uint32 (subgrid(rowOf(inside) + 1));
  nbrStart = uint32 ([0; cumsum(sum (inside, 1))']);
endfunction
