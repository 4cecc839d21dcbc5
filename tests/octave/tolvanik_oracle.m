## Reference weights by whole-array arithmetic and the host's own sparse
## constructor, for comparison with the module on well-formed inputs.
function W = tolvanik_oracle (image, nbrIndex, nbrStart, unitDist2, sigmaDist, sigmaInt, ~, subgrid, subRows, subCols, nbrRow)
  M = rows (image);
  subCount = fix (double (subRows(1))) * fix (double (subCols(1)));
  starts = double (nbrStart(:));
  counts = max (starts(2:end) - starts(1:end-1), 0);
  total = sum (counts);
  col = repelem ((1:subCount)', counts);
  first = repelem (cumsum ([0; counts(1:end-1)]), counts);
  pos = repelem (starts(1:end-1), counts) + ((0:total-1)' - first) + 1;

  centre = fix (subgrid(:)) - 1;
  c = centre(col);
  n = double (nbrIndex(pos)(:)) - 1;
  d2 = (fix (n / M) - fix (c / M)) .^ 2 + (rem (n, M) - rem (c, M)) .^ 2;

  w = ones (total, 1);
  far = d2 > unitDist2;
  delta = image(:)(n(far) + 1) - image(:)(c(far) + 1);
  w(far) = exp ((-d2(far)) * (1 / (sigmaDist * sigmaDist)) - (delta .* delta) * (1 / (sigmaInt * sigmaInt)));
  W = sparse (double (nbrRow(pos)(:)) + 1, col, w, subCount, subCount);
endfunction
