## in = within_square (n, radius): whether each whole number n (below 2^53)
## is at most radius^2, exactly:
## radius^2 is the rounded product p plus its rounding error e, both doubles
## (Dekker's product, exact under rounding to nearest), and n - p is exact
## wherever it is close enough to e to matter.
function in = within_square (n, radius)
  if (radius >= 2^32)
    in = true (size (n));
    return;
  endif
  p = radius * radius;
  split = 134217729 * radius;
  hi = split - (split - radius);
  lo = radius - hi;
  e = ((hi * hi - p) + 2 * hi * lo) + lo * lo;
  in = n - p <= e;
endfunction
