## Builds the weight graph of a photograph with tolvanik, splits it with a
## normalized-cut style spectral clustering, and writes three PNG files into
## the folder out: the photograph, the weights of one pixel's column beside
## the photograph, and the segmentation. Prints what each step took.
function tolvanik_demo (photo, out)
  I = double (imread (photo));
  if (ndims (I) == 3)
    I = mean (I, 3);
  endif
  I /= 255;
  [M, N] = size (I);
  [~] = mkdir (out);

  ## Every 2nd pixel, each joined to the subgrid pixels within 4 lattice steps
  ## (8 image pixels), split into 26 segments.
  step = 2;
  radius = 4;
  segments = 26;
  [labels, W, seconds] = tolvanik_segment (I, step, radius, segments, photo);
  [subRows, subCols] = size (labels);
  n = columns (W);

  t = tic ();
  imwrite (uint8 (255 * I), fullfile (out, "photograph.png"));
  write_weights_picture (W, I, subRows, subCols, step, radius, fullfile (out, "weights.png"));
  tolvanik_segmentation_picture (labels, I, step, fullfile (out, "segmentation.png"));
  seconds.pictures = toc (t);

  sizes = accumarray (labels(:), 1)';
  printf ("photograph     %s, %d x %d pixels\n", photo, M, N);
  printf ("graph          %d x %d subgrid, %d weights (%.1f per pixel)\n", subRows, subCols, nnz (W), nnz (W) / n);
  printf ("weights        from %.3g to %.3g, symmetric: %s\n", min (nonzeros (W)), max (nonzeros (W)),
          merge (isequal (W, W'), "yes", "no"));
  printf ("segments       %d, sizes %s\n", segments, mat2str (sizes));
  if (isfield (seconds, "neighbours"))
    graph = sprintf ("neighbours %.2f s, weights %.3f s", seconds.neighbours, seconds.weights);
  else
    graph = sprintf ("graph %.3f s", seconds.graph);
  endif
  printf ("time           %s, eigenvectors %.1f s, clustering %.1f s, pictures %.1f s\n",
          graph, seconds.eigenvectors, seconds.clustering, seconds.pictures);
  printf ("pictures       %s\n", strjoin (fullfile (out, {"photograph.png", "weights.png", "segmentation.png"}),
                                         "\n               "));
endfunction

## The weights of one column, drawn beside the photograph that they come
## from: the photograph with the patch outlined, the patch with its centre
## marked, and the weights of the centre's neighbours on a colour scale, where
## pixels that are not neighbours stay white.
function write_weights_picture (W, I, subRows, subCols, step, radius, file)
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

  ## The patch: the subgrid pixels around the centre, one cell each.
  span = radius + 2;
  cells = 2 * span + 1;
  listed = sub2ind ([cells cells], ri - ci + span + 1, rj - cj + span + 1);
  map = viridis (256);
  colours = ones (cells * cells, 3);
  colours(listed, :) = map(round (255 * w) + 1, :);
  weights = reshape (colours, cells, cells, 3);
  pr = ((ci - 1 - span:ci - 1 + span) * step) + 1;
  pc = ((cj - 1 - span:cj - 1 + span) * step) + 1;
  patch = repmat (S(ci - span:ci + span, cj - span:cj + span), [1 1 3]);
  [y, x] = deal ((ci - 1) * step + 1, (cj - 1) * step + 1);

  ## Off screen, as octave-cli has no window: through gnuplot where it is
  ## installed, whose grumbles about it are not the demo's business.
  quiet = warning ("off", "all");
  format = "-dpng";
  if (any (strcmp (available_graphics_toolkits (), "gnuplot")))
    graphics_toolkit ("gnuplot");
    format = "-dpngcairo";
  endif
  figure_ = figure ("visible", "off", "position", [0 0 1500 520]);
  colormap (map);
  subplot (1, 3, 1);
  image (repmat (I, [1 1 3]));
  axis image;
  hold on;
  plot ([pc(1) pc(end) pc(end) pc(1) pc(1)], [pr(1) pr(1) pr(end) pr(end) pr(1)], "r-", "linewidth", 2);
  plot (x, y, "r+", "markersize", 8);
  title ("the photograph; the patch in red");
  subplot (1, 3, 2);
  image (patch);
  axis image;
  hold on;
  plot (span + 1, span + 1, "r+", "markersize", 14, "linewidth", 2);
  title (sprintf ("the patch (subgrid pixels); centre at row %d, column %d", y, x));
  subplot (1, 3, 3);
  image (weights);
  axis image;
  hold on;
  plot (span + 1, span + 1, "r+", "markersize", 14, "linewidth", 2);
  caxis ([0 1]);
  colorbar ();
  title (sprintf ("weights of the centre's %d neighbours; white: none", numel (w)));
  print (figure_, file, format, "-r80");
  close (figure_);
  warning (quiet);
endfunction
