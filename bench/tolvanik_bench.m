## Times tolvanik in Octave on the benchmark workload against the vectorised
## reference and against Octave's exp over as many elements; prints the ratios.
function tolvanik_bench ()
  M = 1024;
  randn ("state", 3);
  [x, y] = meshgrid (linspace (0, 1, M));
  image = min (1, max (0, 0.5 + 0.3 * sin (6 * x) .* cos (4 * y) + 0.15 * (x > 0.5) + 0.03 * randn (M)));
  [subgrid, subRows, subCols, nbrIndex, nbrStart, nbrRow] = tolvanik_neighbours (M, M, 2, 5);
  args = {image, nbrIndex, nbrStart, 2, 4, 0.1, [], subgrid, subRows, subCols, nbrRow};
  entries = double (nbrStart(end));

  module = best_of (3, @() tolvanik (args{:}));
  oracle = best_of (1, @() tolvanik_oracle (args{:}));
  e = -rand (entries, 1);
  octexp = best_of (3, @() exp (e));

  printf ("workload          %d x %d image, %d columns, %d entries\n", M, M, numel (subgrid), entries);
  printf ("tolvanik          %8.1f ms  %6.2f ns per entry\n", 1e3 * module, 1e9 * module / entries);
  printf ("m-file reference  %8.1f ms  %6.2f ns per entry\n", 1e3 * oracle, 1e9 * oracle / entries);
  printf ("Octave exp        %8.1f ms  %6.2f ns per element\n", 1e3 * octexp, 1e9 * octexp / entries);
  printf ("reference / tolvanik  %6.1f\n", oracle / module);
  printf ("tolvanik / exp        %6.2f\n", module / octexp);
endfunction

function t = best_of (n, f)
  t = Inf;
  for k = 1:n
    tic;
    r = f ();
    t = min (t, toc);
    clear r;
  endfor
endfunction
