## W = affinity_lattice (image, step, radius, unitDist2, sigmaDist, sigmaInt):
## the matrix of tolvanik_affinity as a careful m-file makes it when it knows
## the lattice: for each offset of the disc, the pairs of subgrid pixels that
## far apart are two shifted blocks of the subgrid, their weights one
## whole-array expression, and all of them go into one sparse call.  The
## benchmark's yardstick for the compiled modules (bench/lattice_bench.m).
## Same weights as the modules' bit for bit (under glibc); sparse drops the
## weights that come out 0, which the modules store.
function W = affinity_lattice (image, step, radius, unitDist2, sigmaDist, sigmaInt)
  [M, N, C] = size (image);
  sub = double (image(1:step:M, 1:step:N, :));
  [R, S] = deal (rows (sub), columns (sub));
  n = R * S;
  position = reshape (1:n, R, S);
  reach = min (floor (radius), max (R, S));
  [di, dj] = ndgrid (-reach:reach);
  inDisc = di .^ 2 + dj .^ 2 <= radius ^ 2;
  di = di(inDisc);
  dj = dj(inDisc);
  recipDist = 1 / (sigmaDist * sigmaDist);
  recipInt = 1 / (sigmaInt * sigmaInt);
  [from, to, value] = deal (cell (numel (di), 1));
  for k = 1:numel (di)
    ## Centres whose neighbour at this offset lies in the subgrid.
    r = max (1, 1 - di(k)):min (R, R - di(k));
    c = max (1, 1 - dj(k)):min (S, S - dj(k));
    centre = position(r, c);
    to{k} = centre(:);
    from{k} = reshape (position(r + di(k), c + dj(k)), [], 1);
    d2 = step * step * (di(k) ^ 2 + dj(k) ^ 2);
    if (d2 <= unitDist2)
      value{k} = ones (numel (centre), 1);
    else
      delta = sub(r + di(k), c + dj(k), 1) - sub(r, c, 1);
      D2 = delta .* delta;
      for channel = 2:C
        delta = sub(r + di(k), c + dj(k), channel) - sub(r, c, channel);
        D2 += delta .* delta;
      endfor
      value{k} = exp ((-d2) * recipDist - D2(:) * recipInt);
    endif
  endfor
  W = sparse (vertcat (from{:}), vertcat (to{:}), vertcat (value{:}), n, n);
endfunction
