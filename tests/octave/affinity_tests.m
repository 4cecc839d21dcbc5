## Tests of the compiled tolvanik_affinity in the real host, either form: against tolvanik_neighbours + tolvanik for one channel, against its reference m-file for several; run with test ("affinity_tests").

## The message with which a call ends, or "" if it does not.
%!function message = message_of (args, nout)
%!  message = "";
%!  try
%!    out = cell (1, max (nout, 1));
%!    if (nout == 0)
%!      tolvanik_affinity (args{:});
%!    else
%!      [out{1:nout}] = tolvanik_affinity (args{:});
%!    endif
%!  catch err
%!    message = err.message;
%!  end_try_catch
%!endfunction

## tolvanik on tolvanik_neighbours' lists of the image's size, on double (image).
%!function W = by_two_calls (image, step, radius, unitDist2, sigmaDist, sigmaInt)
%!  [g, r, c, ni, ns, nr] = tolvanik_neighbours (rows (image), columns (image), step, radius);
%!  W = tolvanik (double (image), ni, ns, unitDist2, sigmaDist, sigmaInt, [], g, r, c, nr);
%!endfunction

## Whether the module on the path is the MEX one (Octave copies its matrix once more).
%!function yes = is_mex ()
%!  [~, ~, extension] = fileparts (which ("tolvanik_affinity"));
%!  yes = strcmp (extension, ".mex");
%!endfunction

## Entries with their bits (the same stored zeros too) and the same pattern.
%!function assert_same_matrix (A, B, what)
%!  [ia, ja, va] = find (A);
%!  [ib, jb, vb] = find (B);
%!  same = isequal (size (A), size (B)) && nnz (A) == nnz (B) && isequal ({ia, ja}, {ib, jb}) ...
%!         && isequal (typecast (va, "uint64"), typecast (vb, "uint64"));
%!  assert (same, "%s: the matrices differ", what);
%!endfunction

%!shared photo, colour
%! photo = reshape (mod ((1:12*17) * 37, 101), 12, 17) / 100;
%! colour = cat (3, photo, photo .^ 2, flipud (photo));

## One channel: bit for bit tolvanik on tolvanik_neighbours' lists, each class taken as double takes it.
%!test
%! cases = {
%!   photo,                         1, 1,   0,  1,   0.1
%!   photo,                         2, 3,   2,  4,   0.3
%!   photo,                         3, 2.5, 0,  2,   0.05
%!   photo(1:7, :),                 1, 5,   9,  1.5, 1
%!   photo(:, 1),                   1, 4,   0,  3,   0.2
%!   photo(1, :),                   2, 1,   0,  3,   0.2
%!   photo,                         50, 1,  0,  1,   1
%!   single(photo),                1, 2,   0,  2,   0.1
%!   uint8(255 * photo),           2, 2,   1,  3,   20
%!   int16(1000 * photo - 500),    1, 2,   0,  3,   300
%!   uint16(60000 * photo),        1, 1.5, 0,  2,   5000
%!   int64(photo * 100),           1, 1,   0,  1,   30
%!   photo > 0.5,                   1, 2,   0,  2,   0.4
%!   true(3, 4),                   1, 2,   0,  2,   1
%!   7,                             1, 3,   0,  1,   1
%! };
%! for k = 1:rows (cases)
%!   args = cases(k, :);
%!   [W, subgrid] = tolvanik_affinity (args{:});
%!   assert_same_matrix (W, by_two_calls (args{:}), sprintf ("case %d", k));
%!   [M, N] = size (args{1});
%!   [r, c] = ndgrid (1:args{2}:M, 1:args{2}:N);
%!   assert (subgrid, [r(:), c(:)]);
%!   assert (class (subgrid), "double");
%! endfor

## The five scalars of any numeric class, sparse ones too, as their values.
%!test
%! want = by_two_calls (photo, 2, 2, 1, 3, 0.2);
%! assert_same_matrix (tolvanik_affinity (photo, int8 (2), single (2), uint16 (1), sparse (3), single (0.2)), ...
%!                     by_two_calls (photo, 2, 2, 1, 3, double (single (0.2))), "classes");
%! assert_same_matrix (tolvanik_affinity (photo, 2, 2, -Inf, 3, 0.2), by_two_calls (photo, 2, 2, -Inf, 3, 0.2), "-Inf");
%! assert_same_matrix (tolvanik_affinity (photo, 2, 2, Inf, 3, 0.2), by_two_calls (photo, 2, 2, Inf, 3, 0.2), "Inf");

## Several channels: bit for bit the reference m-file, each class as its values.
%!test
%! cases = {
%!   colour,                             1, 1,   0, 1,   0.1
%!   colour,                             2, 3,   2, 4,   0.3
%!   colour(:, :, 1:2),                  1, 2.5, 0, 2,   0.05
%!   colour(1:5, :, :),                  3, 6,   1, 1.5, 1
%!   uint8(255 * colour),               1, 2,   0, 3,   20
%!   single(colour),                    2, 2,   0, 2,   0.2
%!   int16(1000 * colour),              1, 1.5, 0, 3,   300
%!   colour > 0.4,                       1, 2,   0, 2,   0.8
%!   cat(4, colour, 1 - colour),        1, 2,   0, 2,   0.3
%!   rand(4, 3, 7),                     1, 3,   0, 2,   0.5
%!   colour(:, 1, :),                    1, 2,   0, 2,   0.2
%! };
%! for k = 1:rows (cases)
%!   args = cases(k, :);
%!   [W, subgrid] = tolvanik_affinity (args{:});
%!   [Wr, subgridr, pattern] = tolvanik_affinity_reference (args{:});
%!   [i, j] = find (W);
%!   [ir, jr] = find (pattern);
%!   assert (isequal ({i, j}, {ir, jr}), "case %d: another pattern", k);
%!   assert (isequal (typecast (full (W)(:), "uint64"), typecast (full (Wr)(:), "uint64")), "case %d: other weights", k);
%!   assert (subgrid, subgridr);
%! endfor

## An M x N x C x D image is M x N x (C * D): every further dimension a channel.
%!test
%! image = reshape (colour(:, :, [1 2 3 1 3 2]), 12, 17, 3, 2);
%! assert_same_matrix (tolvanik_affinity (image, 2, 2, 0, 2, 0.3), ...
%!                     tolvanik_affinity (reshape (image, 12, 17, 6), 2, 2, 0, 2, 0.3), "N-D");

## A second channel of zeros adds nothing: the colour way is the one-channel formula.
%!test
%! for args = {{1, 2, 0, 2, 0.1}, {2, 4, 3, 5, 0.03}}
%!   a = args{1};
%!   assert_same_matrix (tolvanik_affinity (cat (3, photo, zeros (size (photo))), a{:}), ...
%!                       by_two_calls (photo, a{:}), "zero channel");
%!   assert_same_matrix (tolvanik_affinity (cat (3, zeros (size (photo)), photo), a{:}), ...
%!                       by_two_calls (photo, a{:}), "zero first channel");
%! endfor

## "threads", N: the same W and subgrid, bit for bit, for every count, one
## channel and three, on an image large enough for several blocks.
%!test
%! big = reshape (mod ((1:200*230) * 37, 101), 200, 230) / 100;
%! for image = {big, cat(3, big, 1 - big, big .^ 2)}
%!   I = image{1};
%!   [W, sub] = tolvanik_affinity (I, 1, 2.5, 1, 2, 0.3);
%!   assert (nnz (W) > 4 * 2^15);
%!   for threads = {1, 2, 3, 7, int8(4), 1e6}
%!     [Wt, subt] = tolvanik_affinity (I, 1, 2.5, 1, 2, 0.3, "threads", threads{1});
%!     assert_same_matrix (Wt, W, sprintf ("%d threads", threads{1}));
%!     assert (isequal (subt, sub));
%!   endfor
%!   assert_same_matrix (tolvanik_affinity (I, 1, 2.5, 1, 2, 0.3, "THREADS", 2), W, "THREADS");
%! endfor

## Neighbours just within 2^31 - 1 squared pixels of each other get the
## formula's weight, of one channel and of three; a step further is refused
## (in the table of messages below).
%!test
%! for image = {zeros(46341, 2), zeros(2, 46341, 3)}
%!   W = tolvanik_affinity (image{1}, 46340, 1, 0, 1e5, 0.08);
%!   far = exp (-46340^2 * (1 / (1e5 * 1e5)));
%!   assert (size (W), [2 2]);
%!   assert (full (W) == [1 far; far 1]);
%! endfor

## Every message, with its prefix, in the order of the checks.
%!test
%! ok = {photo, 1, 1, 0, 1, 0.1};
%! with = @(k, v) [ok(1:k-1), {v}, ok(k+1:end)];
%! im = "IMAGE shall be a real full numeric or logical array";
%! st = "STEP shall be a positive whole number";
%! ra = "RADIUS shall be a finite number of at least 0";
%! un = "UNITDIST2 shall be a real number, not NaN";
%! sd = "SIGMADIST shall be a finite number above 0";
%! si = "SIGMAINT shall be a finite number above 0";
%! sdt = "SIGMADIST shall be large enough that 1 / (SIGMADIST * SIGMADIST) is finite";
%! sit = "SIGMAINT shall be large enough that 1 / (SIGMAINT * SIGMAINT) is finite";
%! far = "neighbours at a squared pixel distance above 2^31 - 1, beyond the weights' 32-bit arithmetic: STEP or RADIUS shall be smaller";
%! op = 'Options after SIGMAINT shall be "threads", N';
%! th = "THREADS shall be a positive whole number";
%! cases = {
%!   [ok, {"threads", 1, 1}],   1, "function called with too many inputs"
%!   ok,                        3, "function called with too many outputs"
%!   ok(1:5),                   1, "Invalid call to tolvanik_affinity"
%!   {},                        1, "Invalid call to tolvanik_affinity"
%!   with(1, photo + 1i),       1, im
%!   with(1, sparse(photo)),   1, im
%!   with(1, "abc"),            1, im
%!   with(1, {photo}),          1, im
%!   with(1, struct("a", 1)),  1, im
%!   with(1, @sin),             1, im
%!   with(1, []),               1, "IMAGE shall have at least one row, one column and one channel"
%!   with(1, zeros(3, 0)),     1, "IMAGE shall have at least one row, one column and one channel"
%!   with(1, zeros(3, 3, 0)),  1, "IMAGE shall have at least one row, one column and one channel"
%!   with(2, 0),                1, st
%!   with(2, 1.5),              1, st
%!   with(2, Inf),              1, st
%!   with(2, [1 2]),            1, st
%!   with(2, true),             1, st
%!   with(2, "a"),              1, st
%!   with(3, -1),               1, ra
%!   with(3, NaN),              1, ra
%!   with(3, Inf),              1, ra
%!   with(3, [1; 1]),           1, ra
%!   with(3, 1 + 1i),           1, ra
%!   {zeros(5e4, 1), 1, 1e5, 0, 1, 1}, 1, "more than 2^31 - 1 neighbour entries, the most that tolvanik takes"
%!   {zeros(46342, 2), 46341, 1, 0, 1e5, 0.08}, 1, far
%!   {zeros(2, 70001, 3), 70000, 1, 0, 1e5, 0.08}, 1, far
%!   with(4, NaN),              1, un
%!   with(4, []),               1, un
%!   with(4, [0 0]),            1, un
%!   with(4, true),             1, un
%!   with(4, {0}),              1, un
%!   with(5, 0),                1, [sd ", not 0"]
%!   with(5, -2),               1, [sd ", not -2"]
%!   with(5, Inf),              1, [sd ", not Inf"]
%!   with(5, NaN),              1, [sd ", not NaN"]
%!   with(5, 1e-160),           1, [sdt ", not 1e-160"]
%!   with(5, 7.4e-155),         1, [sdt ", not 7.4e-155"]
%!   with(5, [1 1]),            1, sd
%!   with(5, "1"),              1, sd
%!   with(5, 1i),               1, sd
%!   with(6, 0),                1, [si ", not 0"]
%!   with(6, -0.1),             1, [si ", not -0.1"]
%!   with(6, -Inf),             1, [si ", not -Inf"]
%!   with(6, Inf),              1, [si ", not Inf"]
%!   with(6, single(Inf)),      1, [si ", not Inf"]
%!   with(6, 1e-160),           1, [sit ", not 1e-160"]
%!   with(6, realmin),          1, [sit ", not 2.22507e-308"]
%!   with(6, NaN),              1, [si ", not NaN"]
%!   with(6, ones(2)),         1, si
%!   with(6, false),            1, si
%!   with(6, single(1e-46)),    1, [si ", not 0"]
%!   with(5, sparse(0)),        1, [sd ", not 0"]
%!   with(6, -1e-300),          1, [si ", not -1e-300"]
%!   with(6, int8(0)),         1, [si ", not 0"]
%!   [ok, {1}],                 1, op
%!   [ok, {"threads"}],         1, op
%!   [ok, {"thread", 2}],       1, op
%!   [ok, {"threadsx", 2}],     1, op
%!   [ok, {"", 2}],             1, op
%!   [ok, {["threads"; "threads"], 2}], 1, op
%!   [ok, {{"threads"}, 2}],    1, op
%!   [ok, {["threads" char(0)], 2}], 1, op
%!   [ok, {["threads" char(0) "xyz"], 2}], 1, op
%!   [ok, {@sin, 2}],           1, op
%!   [ok, {"threads", 0}],      1, [th ", not 0"]
%!   [ok, {"threads", -1}],     1, [th ", not -1"]
%!   [ok, {"threads", 2.5}],    1, [th ", not 2.5"]
%!   [ok, {"threads", Inf}],    1, [th ", not Inf"]
%!   [ok, {"threads", NaN}],    1, [th ", not NaN"]
%!   [ok, {"threads", [2 2]}],  1, th
%!   [ok, {"threads", []}],     1, th
%!   [ok, {"threads", true}],   1, th
%!   [ok, {"threads", "4"}],    1, th
%!   [ok, {"threads", 2i}],     1, th
%!   [ok, {"threads", {2}}],    1, th
%!   [ok, {"threads", struct("a", 1)}], 1, th
%!   [with(6, 0), {"speed"}],   1, [si ", not 0"]
%! };
%! for k = 1:rows (cases)
%!   got = message_of (cases{k, 1}, cases{k, 2});
%!   want = cases{k, 3};
%!   if (strncmp (want, "Invalid call", 12))
%!     ## The MEX module's message comes after the prefix, Octave's own usage without it.
%!     got = regexprep (got, "^tolvanik_affinity: ", "");
%!     assert (strncmp (got, want, numel (want)), "case %d: got '%s'", k, got);
%!   else
%!     assert (strcmp (got, ["tolvanik_affinity: " want]), "case %d: got '%s'", k, got);
%!   endif
%! endfor

## Beyond the memory left, the call ends with the numbers: all that it holds at
## once, counted here from the sizes of its parts.
%!test
%! saved = getenv ("TOLVANIK_MEMORY_LIMIT");
%! unwind_protect
%!   ## 4 x 4 pixels, radius 1: 16 columns, 64 entries.
%!   copies = 1 + is_mex ();
%!   lists = 8 * 64 + 12 * 16 + 4;
%!   matrix = copies * (16 * 64 + 8 * 17);
%!   for c = {{rand(4), 0}, {uint8(rand(4) * 255), 8 * 16}, {rand(4, 4, 3), 0}, {single(rand(4, 4, 3)), 8 * 48}}
%!     image = c{1}{1};
%!     bytes = c{1}{2} + lists + matrix + 16 * 16;
%!     setenv ("TOLVANIK_MEMORY_LIMIT", sprintf ("%d", bytes - 1));
%!     want = sprintf ("tolvanik_affinity: Not enough memory for the neighbour lists and the weight matrix: needs %.1f kB, %.1f kB left", bytes / 1000, (bytes - 1) / 1000);
%!     assert (message_of ({image, 1, 1, 0, 1, 50}, 1), want);
%!     setenv ("TOLVANIK_MEMORY_LIMIT", sprintf ("%d", bytes));
%!     assert (message_of ({image, 1, 1, 0, 1, 50}, 1), "");
%!   endfor
%!   ## One pixel: its one entry in the lists, the matrix and the subgrid.
%!   setenv ("TOLVANIK_MEMORY_LIMIT", "50");
%!   want = sprintf ("tolvanik_affinity: Not enough memory for the neighbour lists and the weight matrix: needs %d bytes, 50 bytes left", 24 + copies * 32 + 16);
%!   assert (message_of ({7, 1, 1, 0, 1, 1}, 1), want);
%!   ## The cap as users write it: each form taken ("0.05kB" is 50 bytes), and one
%!   ## that is not a size refuses the call with its own message.
%!   notsize = "tolvanik_affinity: TOLVANIK_MEMORY_LIMIT shall be a number of bytes, with k, M, G or T for powers of 1024 or kB, MB, GB or TB for powers of 1000 (such as 16G or 500MB), or unset";
%!   for c = {{"50 ", want}, {"0.05kB", want}, {" 0.05 KB ", want}, {"0.5kB", ""}, {"16G", ""}, {"16GB", ""}, ...
%!            {"16 gigs", notsize}, {"5e9", notsize}}
%!     setenv ("TOLVANIK_MEMORY_LIMIT", c{1}{1});
%!     got = message_of ({7, 1, 1, 0, 1, 1}, 1);
%!     assert (strcmp (got, c{1}{2}), "cap '%s': got '%s'", c{1}{1}, got);
%!   endfor
%! unwind_protect_cleanup
%!   setenv ("TOLVANIK_MEMORY_LIMIT", saved);
%! end_unwind_protect

## tolvanik_affinity ("memory") answers the figure that a call's own check
## compares with, for the checks of its callers: the cap where that is lower
## than what the system has left, and otherwise no more than the system's
## memory less the margin's least; with the cap's message where it is not a
## size. Any other call of one input is a call of too few.
%!test
%! saved = getenv ("TOLVANIK_MEMORY_LIMIT");
%! restore = onCleanup (@() restore_limit (saved));
%! unsetenv ("TOLVANIK_MEMORY_LIMIT");
%! left = tolvanik_affinity ("memory");
%! assert (isa (left, "double") && isscalar (left) && isreal (left) && left >= 0);
%! if (exist ("/proc/meminfo", "file"))
%!   info = fileread ("/proc/meminfo");
%!   kib = @(key) str2double (regexp (info, [key ":\\s*(\\d+) kB"], "tokens", "once"){1});
%!   assert (left <= 1024 * (kib ("MemTotal") + kib ("SwapTotal")) - 2 ^ 28);
%! endif
%! notsize = "tolvanik_affinity: TOLVANIK_MEMORY_LIMIT shall be a number of bytes, with k, M, G or T for powers of 1024 or kB, MB, GB or TB for powers of 1000 (such as 16G or 500MB), or unset";
%! usage = "Invalid call to tolvanik_affinity";
%! cases = {"100M",    {"memory"},    100 * 2 ^ 20, ""
%!          "1000kB",  {"MEMORY"},    1e6,          ""
%!          "0",       {"Memory"},    0,            ""
%!          "16 gigs", {"memory"},    [],           notsize
%!          "100M",    {"memories"},  [],           usage
%!          "100M",    {"memory", 1}, [],           usage
%!          "100M",    {{"memory"}},  [],           usage
%!          "100M",    {["memory" char(0)]},       [], usage
%!          "100M",    {["memory" char(0) "xyz"]}, [], usage};
%! for c = 1:rows (cases)
%!   setenv ("TOLVANIK_MEMORY_LIMIT", cases{c, 1});
%!   got = [];
%!   message = "";
%!   try
%!     got = tolvanik_affinity (cases{c, 2}{:});
%!   catch err
%!     message = regexprep (err.message, "^tolvanik_affinity: (Invalid call)", "$1");
%!   end_try_catch
%!   want = cases{c, 4};
%!   assert ((isempty (want) && isempty (message)) || (! isempty (want) && strncmp (message, want, numel (want))),
%!           "case %d: got '%s'", c, message);
%!   assert (isequal (got, cases{c, 3}), "case %d: got %s", c, mat2str (got));
%! endfor
%! setenv ("TOLVANIK_MEMORY_LIMIT", "100M");
%! assert (message_of ({"memory"}, 2), "tolvanik_affinity: function called with too many outputs");

## SIGMADIST far below the subgrid's spacing, as where it and SIGMAINT are
## swapped: one warning that names it, with its own id; W as without it.
%!test
%! cases = {
%!   2, 4, 0, 0.08, 6,    "SIGMADIST = 0.08 leaves every weight beyond the unit distance below 1.1e-16 (at most 3.68086e-272, at 2 pixels); were SIGMADIST and SIGMAINT swapped?"
%!   2, 4, 0, 6,    0.08, ""
%!   2, 4, -1, 0.08, 6,   "SIGMADIST = 0.08 leaves every weight beyond the unit distance below 1.1e-16 (at most 3.68086e-272, at 2 pixels); were SIGMADIST and SIGMAINT swapped?"
%!   1, 2, 1, 0.2,  0.3,  "SIGMADIST = 0.2 leaves every weight beyond the unit distance below 1.1e-16 (at most 1.92875e-22, at 1.41421 pixels); were SIGMADIST and SIGMAINT swapped?"
%!   1, 2, 1, 0.3,  0.3,  ""
%!   1, 1, 1, 0.01, 0.3,  ""
%! };
%! for k = 1:rows (cases)
%!   [step, radius, unitDist2, sigmaDist, sigmaInt, want] = cases{k, :};
%!   lastwarn ("", "");
%!   printed = evalc ("W = tolvanik_affinity (photo, step, radius, unitDist2, sigmaDist, sigmaInt);");
%!   [text, id] = lastwarn ();
%!   if (isempty (want))
%!     assert (isempty (text) && isempty (id), "case %d: warned '%s'", k, text);
%!   else
%!     assert ({text, id}, {["tolvanik_affinity: " want], "tolvanik:affinity:sigmaDist"});
%!   endif
%!   assert_same_matrix (W, by_two_calls (photo, step, radius, unitDist2, sigmaDist, sigmaInt), sprintf ("case %d", k));
%! endfor

## An image whose values span far more or far less than SIGMAINT: one warning,
## with the numbers and the count of weights that are 0, or, below, the most
## that the values take off a weight; W as without it.  For several channels
## the span is the largest colour difference that the channels' own spans
## allow (their squares summed), whatever the levels the channels sit at:
## constant channels at different levels have none.
%!test
%! image = uint8 (255 * photo);
%! cases = {
%!   image,            0.08, true
%!   photo,            0.08, false
%!   photo,            0.0099, true
%!   photo,            0.0101, false
%!   photo,            3.99, false
%!   photo,            4.01, true
%!   photo,            100, true
%!   photo,            101, true
%!   colour * 255,     0.5, true
%!   colour,           6.95, true
%!   colour,           6.9, false
%!   cat(3, ones(4), 2*ones(4)), 1, false
%!   cat(3, ones(4), 2*ones(4)), 0.001, false
%!   cat(3, photo, 200 + photo), 0.1, false
%!   cat(3, photo, 200 + photo), 0.005, true
%!   cat(3, 0.5 + 0.01 * photo, 0.9 + 0.01 * flipud(photo)), 0.08, true
%!   ones(5),         1e-9, false
%!   [0 Inf; NaN 1],   1e-3, true
%!   [0 Inf; NaN 1],   5, true
%! };
%! for k = 1:rows (cases)
%!   [I, sigmaInt, warns] = cases{k, :};
%!   lastwarn ("", "");
%!   printed = evalc ("W = tolvanik_affinity (I, 1, 2, 0, 2, sigmaInt);");
%!   [text, id] = lastwarn ();
%!   assert (numel (strfind (printed, "values span")) == warns, "case %d: printed '%s'", k, printed);
%!   if (! warns)
%!     assert (isempty (text) && isempty (id), "case %d: warned '%s'", k, text);
%!     continue;
%!   endif
%!   assert (id, "tolvanik:affinity:scale");
%!   spans = zeros (1, size (I, 3));
%!   for c = 1:size (I, 3)
%!     v = double (I(:, :, c));
%!     v = v(isfinite (v));
%!     spans(c) = max (v) - min (v);
%!   endfor
%!   span = sqrt (sumsq (spans));
%!   if (size (I, 3) == 1)
%!     spanText = sprintf ("%g (%g to %g)", span, min (v), max (v));
%!   else
%!     spanText = sprintf ("%g over %d channels (the largest colour difference they allow)", span, size (I, 3));
%!   endif
%!   [~, ~, stored] = find (W);
%!   if (span / sigmaInt > 100)
%!     want = sprintf ("tolvanik_affinity: the image's values span %s, %g times SIGMAINT = %g; %d of %d weights are 0", ...
%!                     spanText, span / sigmaInt, sigmaInt, nnz (W) - nnz (stored), nnz (W));
%!   else
%!     want = sprintf ("tolvanik_affinity: the image's values span %s, only %g times SIGMAINT = %g; they lower no weight by more than %.3g%%", ...
%!                     spanText, span / sigmaInt, sigmaInt, 100 * -expm1 (-sumsq (spans) / sigmaInt ^ 2));
%!   endif
%!   assert (strcmp (text, want), "case %d: warned '%s', not '%s'", k, text, want);
%! endfor

## Values that are not finite: one warning with their counts, the weights that
## are NaN (a NaN, or Inf - Inf of two infinite neighbours) and those that are
## 0 at such a pixel (an infinite value beside a finite one); none where no
## weight shows them (off the subgrid, or within the unit distance alone).
%!test
%! I = photo;
%! cases = {
%!   {3, 4},          NaN,  1, 2, 0, true
%!   {3, 4},          Inf,  1, 2, 0, true
%!   {3, 4},         -Inf,  1, 2, 0, true
%!   {3, 4:5},        Inf,  1, 2, 0, true
%!   {[3 9], [4 12]}, [NaN -Inf; Inf NaN], 1, 2, 0, true
%!   {3, 5},          Inf,  2, 2, 0, true
%!   {4, 4},          Inf,  2, 2, 0, false
%!   {3, 4},          Inf,  1, 1, 1, false
%!   {1, 1},          NaN,  1, 3, 0, true
%! };
%! for k = 1:rows (cases)
%!   [at, values, step, radius, unitDist2, warns] = cases{k, :};
%!   J = I;
%!   J(at{:}) = values;
%!   lastwarn ("", "");
%!   printed = evalc ("[W, s] = tolvanik_affinity (J, step, radius, unitDist2, 2, 0.3);");
%!   [text, id] = lastwarn ();
%!   assert (numel (strfind (printed, "non-finite")) == warns, "case %d: printed '%s'", k, printed);
%!   if (! warns)
%!     assert (isempty (text) && isempty (id), "case %d: warned '%s'", k, text);
%!     continue;
%!   endif
%!   assert (id, "tolvanik:affinity:nonFinite");
%!   [i, j] = find (W);
%!   bad = ! isfinite (J(sub2ind (size (J), s(:, 1), s(:, 2))));
%!   x = J(:);
%!   want = sprintf ("tolvanik_affinity: the image holds %d non-finite values (%d NaN, %d Inf, %d -Inf); %d of %d weights are NaN and %d are 0 at those pixels", ...
%!                   nnz (! isfinite (x)), nnz (isnan (x)), nnz (x == Inf), nnz (x == -Inf), nnz (isnan (W)), nnz (W), ...
%!                   nnz (W(sub2ind (size (W), i, j)) == 0 & (bad(i) | bad(j))));
%!   assert (strcmp (text, want), "case %d: warned '%s', not '%s'", k, text, want);
%!   assert_same_matrix (W, by_two_calls (J, step, radius, unitDist2, 2, 0.3), sprintf ("case %d", k));
%! endfor
%! ## A colour image: a pixel counts where any of its channels is not finite.
%! C = colour;
%! C(5, 6, 2) = Inf;
%! C(5, 7, 3) = Inf;
%! lastwarn ("", "");
%! evalc ("W = tolvanik_affinity (C, 1, 1, 0, 2, 0.3);");
%! assert (lastwarn (), sprintf ("tolvanik_affinity: the image holds 2 non-finite values (0 NaN, 2 Inf, 0 -Inf); 0 of %d weights are NaN and 14 are 0 at those pixels", nnz (W)));

