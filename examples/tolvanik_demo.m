## Builds the weight graph of a photograph with tolvanik, splits it with a
## normalized-cut style spectral clustering, and writes three PNG files into
## the folder out: the photograph, the weights around one pixel as a heat
## map, and the segmentation.
function tolvanik_demo (photo, out)
  I = double (imread (photo));
  if (ndims (I) == 3)
    I = mean (I, 3);
  endif
  I /= 255;
  [M, N] = size (I);
  [~] = mkdir (out);

  ## Every 2nd pixel, each joined to the subgrid pixels within 4 lattice steps.
  step = 2;
  radius = 4;
  [subgrid, subRows, subCols, nbrIndex, nbrStart, nbrRow] = tolvanik_neighbours (M, N, step, radius);
  tic;
  W = tolvanik (I, nbrIndex, nbrStart, 0, 3 * step, 0.08, [], subgrid, subRows, subCols, nbrRow);
  seconds = toc;
  n = columns (W);

  ## Leading eigenvectors of the normalised weight matrix D^-1/2 W D^-1/2; their
  ## rows, scaled to unit length, are clustered into the segments.
  segments = 26;
  scale = spdiags (1 ./ sqrt (full (sum (W, 2))), 0, n, n);
  A = scale * W * scale;
  opts.p = 4 * segments;
  opts.maxit = 2000;
  [V, ~] = eigs ((A + A') / 2, segments, "la", opts);
  V ./= sqrt (sum (V .^ 2, 2));
  labels = reshape (kmeans_rows (V, segments), subRows, subCols);

  imwrite (uint8 (255 * I), fullfile (out, "photograph.png"));
  write_heat_map (W, I, subRows, subCols, step, radius, fullfile (out, "weights.png"));
  write_segmentation (labels, I, step, fullfile (out, "segmentation.png"));

  printf ("photograph     %s, %d x %d pixels\n", photo, M, N);
  printf ("graph          %d x %d subgrid, %d weights (%.1f per pixel), built in %.0f ms\n",
          subRows, subCols, nnz (W), nnz (W) / n, 1e3 * seconds);
  printf ("weights        from %.3g to %.3g, symmetric: %s\n", min (nonzeros (W)), max (nonzeros (W)),
          merge (isequal (W, W'), "yes", "no"));
  printf ("segments       %d, sizes %s\n", segments, mat2str (accumarray (labels(:), 1)'));
  printf ("pictures       %s\n", strjoin (fullfile (out, {"photograph.png", "weights.png", "segmentation.png"}),
                                         "\n               "));
endfunction

## Lloyd's k-means on the rows of X, started from rows far apart.
function labels = kmeans_rows (X, k)
  [~, middle] = min (sumsq (X - mean (X, 1), 2));
  centres = X(middle, :);
  for c = 2:k
    d = min (sumsq (permute (X, [1 3 2]) - permute (centres, [3 1 2]), 3), [], 2);
    [~, far] = max (d);
    centres(c, :) = X(far, :);
  endfor
  labels = zeros (rows (X), 1);
  for iteration = 1:100
    [~, next] = min (sumsq (permute (X, [1 3 2]) - permute (centres, [3 1 2]), 3), [], 2);
    if (isequal (next, labels))
      break;
    endif
    labels = next;
    for c = 1:k
      if (any (labels == c))
        centres(c, :) = mean (X(labels == c, :), 1);
      endif
    endfor
  endfor
endfunction

## The weights of one pixel's column, on the photograph around that pixel.
function write_heat_map (W, I, subRows, subCols, step, radius, file)
  ## A pixel on an edge, away from the border: about half of its neighbours
  ## differ much from it in intensity.
  S = I(1:step:end, 1:step:end);
  [r, c] = find (W);
  differs = accumarray (c, abs (S(r) - S(c)) > 0.15) ./ accumarray (c, 1);
  [i, j] = ndgrid (1:subRows, 1:subCols);
  interior = i > radius + 2 & i < subRows - radius - 1 & j > radius + 2 & j < subCols - radius - 1;
  differs(! interior(:)) = Inf;
  [~, centre] = min (abs (differs - 0.5));
  [ci, cj] = ind2sub ([subRows, subCols], centre);
  [rowsOf, ~, w] = find (W(:, centre));
  [ri, rj] = ind2sub ([subRows, subCols], rowsOf);
  span = radius + 2;
  heat = zeros (2 * span + 1);
  heat(sub2ind (size (heat), ri - ci + span + 1, rj - cj + span + 1)) = w;
  map = hot (256);
  picture = reshape (map(round (255 * heat) + 1, :), [size(heat), 3]);

  ## The photograph under it, in grey, at the same place and scale.
  ii = min (max ((ci - 1 - span:ci - 1 + span) * step + 1, 1), rows (I));
  jj = min (max ((cj - 1 - span:cj - 1 + span) * step + 1, 1), columns (I));
  grey = repmat (I(ii, jj), [1 1 3]);
  zoom = 24;
  up = @(x) x(ceil ((1:rows (x) * zoom) / zoom), ceil ((1:columns (x) * zoom) / zoom), :);
  both = [up(grey), ones(rows (heat) * zoom, zoom, 3), up(picture)];
  imwrite (uint8 (255 * both), file);
endfunction

function write_segmentation (labels, I, step, file)
  count = max (labels(:));
  colours = hsv (count)(mod ((0:count - 1) * 7, count) + 1, :);
  full_labels = labels(ceil ((1:rows (I)) / step), ceil ((1:columns (I)) / step));
  overlay = reshape (colours(full_labels, :), [size(I), 3]);
  picture = 0.45 * repmat (I, [1 1 3]) + 0.55 * overlay;
  imwrite (uint8 (255 * [repmat(I, [1 1 3]), ones(rows (I), 8, 3), picture]), file);
endfunction
