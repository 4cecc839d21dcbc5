## Builds the weight matrix of a built-in example image and prints what it holds.
function tolvanik_demo ()
  M = 256;
  N = 320;
  [x, y] = meshgrid (1:N, 1:M);
  image = 60 + 0.1 * x + 80 * ((x - 100) .^ 2 + (y - 128) .^ 2 < 60 ^ 2) ...
          + 120 * ((x - 230) .^ 2 + (y - 100) .^ 2 < 45 ^ 2);
  randn ("state", 1);
  image += 4 * randn (M, N);

  step = 2;
  radius = 4;
  [subgrid, subRows, subCols, nbrIndex, nbrStart, nbrRow] = tolvanik_neighbours (M, N, step, radius);
  tic;
  W = tolvanik (image, nbrIndex, nbrStart, 2 * step ^ 2, 3 * step, 20, [], ...
                subgrid, subRows, subCols, nbrRow);
  seconds = toc;

  w = nonzeros (W);
  printf ("image            %d x %d pixels, values %.1f to %.1f\n", M, N, min (image(:)), max (image(:)));
  printf ("subgrid          every %d-th pixel: %d x %d = %d columns\n", step, subRows, subCols, columns (W));
  printf ("neighbours       within radius %g on the subgrid: %d entries, %.1f per column\n",
          radius, nnz (W), nnz (W) / columns (W));
  printf ("weights          %d exactly 1, the rest from %.3g to %.3g\n", sum (w == 1), min (w), max (w(w < 1)));
  printf ("symmetric        %s\n", merge (isequal (W, W'), "yes", "no"));
  printf ("time             %.1f ms for the call (%.1f ns per entry)\n", 1e3 * seconds, 1e9 * seconds / nnz (W));
endfunction
