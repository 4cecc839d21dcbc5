## Splits a one-channel image I (values in [0, 1]) into SEGMENTS segments: the
## weight graph of every STEP-th pixel and its subgrid neighbours within RADIUS
## lattice steps, the leading eigenvectors of its normalised weight matrix
## D^-1/2 W D^-1/2, and k-means on their rows scaled to unit length (a
## normalized-cut style spectral clustering). LABELS has one segment number
## per subgrid pixel; SECONDS the time of each step. The same image gives the
## same result in any process.
function [labels, W, seconds] = tolvanik_segment (I, step, radius, segments)
  [M, N] = size (I);
  tic;
  [subgrid, subRows, subCols, nbrIndex, nbrStart, nbrRow] = tolvanik_neighbours (M, N, step, radius);
  seconds.neighbours = toc;
  tic;
  W = tolvanik (I, nbrIndex, nbrStart, 0, 3 * step, 0.08, [], subgrid, subRows, subCols, nbrRow);
  seconds.weights = toc;
  n = columns (W);

  tic;
  scale = spdiags (1 ./ sqrt (full (sum (W, 2))), 0, n, n);
  A = scale * W * scale;
  opts.p = min (4 * segments, n);
  opts.maxit = 2000;
  ## A fixed start, so that eigs, which otherwise starts from a random vector,
  ## gives the same eigenvectors every time.
  opts.v0 = ones (n, 1) / sqrt (n);
  [V, ~] = eigs ((A + A') / 2, segments, "la", opts);
  seconds.eigenvectors = toc;
  tic;
  V ./= sqrt (sum (V .^ 2, 2));
  labels = reshape (kmeans_rows (V, segments), subRows, subCols);
  seconds.clustering = toc;
endfunction
