## The weights of tolvanik_affinity by whole-array operations, for images of
## any number of channels: the reference that the compiled module's colour way
## is compared with.  Its pairs are every two subgrid pixels within RADIUS
## lattice steps; it builds (S x S) matrices, so it suits small images only.
function [W, subgrid, pattern] = tolvanik_affinity_reference (image, step, radius, unitDist2, sigmaDist, sigmaInt)
  [M, N, ~] = size (image);
  C = numel (image) / (M * N);
  planes = reshape (double (image), M * N, C);
  [r, c] = ndgrid (1:step:M, 1:step:N);
  subgrid = [r(:), c(:)];
  pixel = r(:) + (c(:) - 1) * M;
  S = numel (pixel);
  ## Lattice positions for the disc, image positions for the distance.
  [li, lj] = ndgrid (0:rows (r) - 1, 0:columns (r) - 1);
  within = (li(:) - li(:).') .^ 2 + (lj(:) - lj(:).') .^ 2 <= radius ^ 2;
  d2 = (r(:) - r(:).') .^ 2 + (c(:) - c(:).') .^ 2;
  D2 = zeros (S, S);
  for k = 1:C
    delta = planes(pixel, k) - planes(pixel, k).';
    D2 += delta .* delta;
  endfor
  w = exp (-d2 * (1 / (sigmaDist * sigmaDist)) - D2 * (1 / (sigmaInt * sigmaInt)));
  w(d2 <= unitDist2) = 1;
  [i, j] = find (within);
  ## sparse drops the weights that are 0, which the module stores: the pairs apart.
  W = sparse (i, j, w(within), S, S);
  pattern = sparse (i, j, true, S, S);
endfunction
