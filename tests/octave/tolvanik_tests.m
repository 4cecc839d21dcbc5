## Tests of the tolvanik module in the real host; run with test ("tolvanik_tests").

%!function args = worked_example ()
%!  args = {[10 30; 20 50], uint32([1 4 1 4]), uint32([0 2 4]), 0, 1, 10, [], [1; 4], 2, 1, int32([0 1 0 1])};
%!endfunction

%!function image = smooth_image (M, N)
%!  [x, y] = meshgrid (linspace (0, 1, N), linspace (0, 1, M));
%!  image = 100 * sin (3 * x) .* cos (2 * y) + 40 * (x > 0.5) + 5 * randn (M, N);
%!endfunction

%!test
%! args = worked_example ();
%! W = tolvanik (args{:});
%! assert (issparse (W) && isreal (W) && isa (W, "double"));
%! assert (size (W), [2 2]);
%! [i, j, v] = find (W);
%! assert ([i j], [1 1; 2 1; 1 2; 2 2]);
%! assert (v, [1; exp(-18); exp(-18); 1], 0);
%! assert (W(2, 1), 1.522997974471263e-08, 1e-23);

%!test
%! ## No output requested, extra inputs, other classes in the slots that take any.
%! args = worked_example ();
%! tolvanik (args{:});
%! assert (ans, tolvanik (args{:}));
%! args{7} = {"anything"};
%! args{9} = int8 (2);
%! args{10} = single (1.5);
%! args{11} = uint32 (args{11});
%! args{3} = args{3}';
%! args{12} = "ignored";
%! assert (tolvanik (args{:}), tolvanik (worked_example (){:}));

%!test
%! ## The distance limit and the scales are what the host's scalar read gives
%! ## of any number, logical or character: true is 1.
%! args = worked_example ();
%! args{4} = false;
%! args{5} = true;
%! args{6} = char (10);
%! assert (tolvanik (args{:}), tolvanik (worked_example (){:}));
%! args{4} = true;
%! args{6} = int8 ([10 99]);
%! assert (tolvanik (args{:}), tolvanik (worked_example (){:}));
%! args{4} = single (2);
%! assert (full (tolvanik (args{:})), ones (2));

%!test
%! args = worked_example ();
%! args{9} = 0;
%! args{8} = zeros (0, 1);
%! args{3} = uint32 (0);
%! args{2} = uint32 ([]);
%! args{11} = int32 ([]);
%! W = tolvanik (args{:});
%! assert (size (W), [0 0]);
%! assert (issparse (W));
%! assert (nzmax (W), nzmax (sparse (0, 0)));

%!test
%! ## A centre outside the image warns once per column and the call goes on.
%! args = worked_example ();
%! args{8} = [0; 4.5];
%! out = evalc ("W = tolvanik (args{:});");
%! assert (out, "badddddd!");
%! assert (isnan (full (W(:, 1))));
%! assert (full (W(:, 2)), [exp(-18); 1], 0);

%!test
%! ## Rows out of order or repeated are put in order and merged.
%! args = worked_example ();
%! args{11} = int32 ([1 0 1 1]);
%! W = tolvanik (args{:});
%! assert (nnz (W), 3);
%! assert (full (W), [exp(-18) 0; 1 1 + exp(-18)], 0);
%! assert (W' * [1; 1], full (W)' * [1; 1], 0);

%!test
%! ## Rows repeated and out of order, with weights of many magnitudes: the
%! ## repeats are added in the order listed, as sparse adds them.
%! rand ("state", 11);
%! for trial = 1:20
%!   image = 7 * rand (1, 40);
%!   counts = randi ([0 12], 30, 1);
%!   nbrStart = uint32 ([0; cumsum(counts)]);
%!   total = sum (counts);
%!   nbrIndex = uint32 (randi (40, total, 1));
%!   nbrRow = int32 (randi ([0 3], total, 1));
%!   subgrid = randi (40, 30, 1);
%!   args = {image, nbrIndex, nbrStart, 0, 1e3, 1, [], subgrid, 30, 1, nbrRow};
%!   [i, j, v] = find (tolvanik (args{:}));
%!   [io, jo, vo] = find (tolvanik_oracle (args{:}));
%!   assert (isequal ([i j], [io jo]) && isequal (v, vo), sprintf ("trial %d", trial));
%! endfor

%!test
%! ## The six messages, in the order of their checks.
%! ex = worked_example ();
%! cases = {
%!   {ex{1:10}}, 2, "Eleven input arguments required"
%!   ex, 2, "Too many output arguments"
%!   [ex(1), {double(ex{2})}, ex(3:7), {[1; 2; 3]}, ex(9:11)], 1, "Error in the size of the subgrid"
%!   [ex(1), {double(ex{2})}, ex(3:11)], 1, "Index pair shall be of type UINT32"
%!   [ex(1:2), {double(ex{3})}, ex(4:11)], 1, "Index pair shall be of type UINT32"
%!   [ex(1:2), {uint32([0 2])}, ex(4:11)], 1, "Wrong index representation"
%! };
%! for k = 1:rows (cases)
%!   args = cases{k, 1};
%!   try
%!     if (cases{k, 2} == 2)
%!       [a, b] = tolvanik (args{:});
%!     else
%!       a = tolvanik (args{:});
%!     endif
%!     error ("no error for case %d", k);
%!   catch err
%!     assert (err.message, ["tolvanik: " cases{k, 3}]);
%!   end_try_catch
%! endfor

%!test
%! ## Malformed calls end with a clear message and the session goes on.
%! cases = malformed_calls ();
%! for k = 1:rows (cases)
%!   args = cases{k, 1};
%!   try
%!     W = tolvanik (args{:});
%!     error ("no error for case %d", k);
%!   catch err
%!     assert (err.message, ["tolvanik: " cases{k, 2}], sprintf ("case %d", k));
%!   end_try_catch
%! endfor
%! ex = worked_example ();
%! assert (full (tolvanik (ex{:})), [1 exp(-18); exp(-18) 1], 0);

%!test
%! ## Bit for bit what an independent whole-array computation gives.
%! randn ("state", 42);
%! for trial = 1:4
%!   M = 40 + 7 * trial;
%!   N = 31 + 5 * trial;
%!   step = 1 + mod (trial, 3);
%!   radius = 2 + trial / 2;
%!   image = smooth_image (M, N);
%!   [subgrid, subRows, subCols, nbrIndex, nbrStart, nbrRow] = tolvanik_neighbours (M, N, step, radius);
%!   args = {image, nbrIndex, nbrStart, 2, 1.5 * step, 12, [], subgrid, subRows, subCols, nbrRow};
%!   W = tolvanik (args{:});
%!   O = tolvanik_oracle (args{:});
%!   assert (nnz (W), nnz (O));
%!   [i, j, v] = find (W);
%!   [io, jo, vo] = find (O);
%!   assert (isequal (i, io) && isequal (j, jo) && isequal (v, vo), sprintf ("trial %d", trial));
%!   assert (isequal (W, W'));
%! endfor

%!test
%! ## An 8-bit photograph-like image and a limit that makes every entry 1.
%! M = 64; N = 48;
%! image = round (255 * rand (M, N)) / 255;
%! [subgrid, subRows, subCols, nbrIndex, nbrStart, nbrRow] = tolvanik_neighbours (M, N, 2, 3);
%! args = {image, nbrIndex, nbrStart, 2, 2, 0.1, [], subgrid, subRows, subCols, nbrRow};
%! assert (isequal (tolvanik (args{:}), tolvanik_oracle (args{:})));
%! args{4} = 1e9;
%! W = tolvanik (args{:});
%! assert (nonzeros (W), ones (numel (nbrIndex), 1));

%!test
%! ## The module's help page, with its messages, whichever module is loaded.
%! text = regexprep (evalc ("help tolvanik"), "\\s+", " ");
%! assert (! isempty (strfind (text, "tolvanik (IMAGE, NBRINDEX, NBRSTART")));
%! assert (! isempty (strfind (text, "Neighbour rows shall lie between 0 and the subgrid size minus 1")));
%! assert (exist ("tolvanik") == 3);

%!test
%! ## Equal start positions past the end of empty lists name no entry: an
%! ## empty result, not a message.
%! W = tolvanik (ones (2), uint32 ([]), uint32 ([5 5 0]), 0, 1, 1, [], [1; 2], 2, 1, int32 ([]));
%! assert (size (W), [2 2]);
%! assert (nnz (W), 0);

%!test
%! ## A result larger than the memory left is refused before it is made:
%! ## 16 bytes per entry and 8 per column start, twice that for the MEX
%! ## module, whose result Octave copies on return. TOLVANIK_MEMORY_LIMIT
%! ## lowers the memory left to the byte.
%! limit = getenv ("TOLVANIK_MEMORY_LIMIT");
%! restore = onCleanup (@() restore_limit (limit));
%! [~, ~, form] = fileparts (which ("tolvanik"));
%! bytes = (16 * 4 + 8 * 3) * (1 + strcmp (form, ".mex"));
%! args = worked_example ();
%! for left = [bytes, bytes - 1, 1]
%!   setenv ("TOLVANIK_MEMORY_LIMIT", sprintf ("%d", left));
%!   try
%!     W = tolvanik (args{:});
%!     assert (left, bytes);
%!     assert (nnz (W), 4);
%!   catch err
%!     assert (left < bytes, err.message);
%!     assert (err.message, "tolvanik: Not enough memory for the output matrix");
%!   end_try_catch
%! endfor

%!test
%! ## More entries than one block of columns that the .oct module computes
%! ## between its checks for Ctrl-C (2^20): the oracle's matrix bit for bit,
%! ## across the blocks' edges.
%! M = 200; N = 160;
%! image = smooth_image (M, N);
%! [subgrid, subRows, subCols, nbrIndex, nbrStart, nbrRow] = tolvanik_neighbours (M, N, 1, 5);
%! assert (numel (nbrIndex) > 2 * 2^20);
%! args = {image, nbrIndex, nbrStart, 0, 3, 20, [], subgrid, subRows, subCols, nbrRow};
%! [i, j, v] = find (tolvanik (args{:}));
%! [io, jo, vo] = find (tolvanik_oracle (args{:}));
%! assert (isequal (i, io) && isequal (j, jo) && isequal (v, vo));
