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
