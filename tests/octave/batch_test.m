## The batch example on the demo's photograph cut into tiles, in one process
## and in four: the same results, a picture per tile; a file that is not an
## image and an image too small to segment reported by name with their
## errors while the tiles go on, and done again by name; the options'
## messages, a timeout and a number of jobs of every kind of value among
## them; images of other classes than uint8 in a folder of upper-case names,
## folders without images, names that would share one picture, and pictures
## that would replace images where OUT is their folder; and the
## workers' BLAS and OpenMP at one thread, set when they start, the caller's
## settings put back.
function batch_test (photo)
  if (isempty (pkg ("list", "parallel")))
    error ("batch_test: the parallel package is not installed");
  endif
  I = imread (photo);
  folder = tempname ();
  mkdir (folder);
  cleanup = onCleanup (@() remove_folder (folder));
  [M, N] = size (I);
  tiles = {};
  for r = 1:2
    for c = 1:3
      tile = I(1 + fix ((r - 1) * M / 2):fix (r * M / 2), 1 + fix ((c - 1) * N / 3):fix (c * N / 3));
      tiles{end + 1} = sprintf ("tile-%d-%d.png", r, c);
      imwrite (tile, fullfile (folder, tiles{end}));
    endfor
  endfor
  fid = fopen (fullfile (folder, "broken.png"), "w");
  fputs (fid, "not a picture");
  fclose (fid);
  imwrite (uint8 ([0 255; 255 0]), fullfile (folder, "tiny.png"));
  bad = {"broken.png", "tiny.png"};
  tiles = sort (tiles);

  [one, failedOne, printedOne] = run_batch (folder, "one", 1);
  [four, failedFour, printedFour] = run_batch (folder, "four", 4);
  assert (isequal (one, four), "the results of one process and of four differ");
  assert (isequal (failedOne, failedFour), "the failures of one process and of four differ");
  assert ({one.file}, fullfile (folder, tiles));
  for k = 1:numel (tiles)
    [~, stem] = fileparts (tiles{k});
    assert (numel (unique (one(k).labels)) == 6, "%s has no segmentation", tiles{k});
    assert (exist (fullfile (folder, "four", [stem "-segmentation.png"]), "file") == 2, "%s has no picture", tiles{k});
  endfor

  ## The bad ones by name, with their errors, in their lines and at the end.
  assert ({failedOne.file}, bad);
  assert ({failedOne.host}, {"", ""});
  assert (failedOne(2).error, "tolvanik_segment: tiny.png has 1 subgrid pixels, fewer than the 6 segments asked for");
  assert (strncmp (failedOne(1).error, "tolvanik_batch: cannot read broken.png as an image: ", 52), failedOne(1).error);
  for b = 1:numel (bad)
    [~, stem] = fileparts (bad{b});
    assert (exist (fullfile (folder, "four", [stem "-segmentation.png"]), "file") == 0, "%s has a picture", bad{b});
    ## Each image's line comes from the process that did it: in one process,
    ## the caller's own output.
    line = regexp (printedOne, ["image \\d+ of 8  " regexptranslate("escape", bad{b}) ": failed after [0-9.]+ s: ([^\n]*)"],
                   "tokens", "once");
    assert (numel (line) == 1 && strcmp (line{1}, failedOne(b).error), "no line for %s", bad{b});
    for printed = {printedOne, printedFour}
      assert (! isempty (strfind (printed{1}, ["tolvanik_batch: " bad{b} " failed: " failedOne(b).error "\n"])), printed{1});
    endfor
  endfor
  for printed = {printedOne, printedFour}
    assert (! isempty (strfind (printed{1}, "tolvanik_batch: 2 of 8 images failed; run them again with \"files\"\n")), printed{1});
  endfor

  ## Named files only: the broken one fails alone, in one process and in four,
  ## and the tiles' results are those of the whole batch.
  for processes = [1, 4]
    printed = evalc ("[kept, failed] = tolvanik_batch (folder, fullfile (folder, 'kept'), processes, 'files', [{'broken.png'}, tiles]);");
    assert (isequal (kept, one), "a broken file changed the other images' results");
    assert ({failed.file, failed.host}, {"broken.png", ""});
    assert (failed.error, failedOne(1).error);
    assert (! isempty (strfind (printed, "tolvanik_batch: 1 of 7 images failed; run them again with \"files\"\n")), printed);
  endfor

  ## Options that are not.
  cases = {{"hostz", {"a"}},         "tolvanik_batch: unknown option hostz; the options are hosts, path, jobs, tls, timeout and files"
           {"jobs", 1, 7, 1},        "tolvanik_batch: unknown option 7; the options are hosts, path, jobs, tls, timeout and files"
           {"hosts"},                "tolvanik_batch: options come as pairs of name and value"
           {1, "files", tiles, "tls"}, "tolvanik_batch: options come as pairs of name and value"};
  timeout = "tolvanik_batch: \"timeout\" is the seconds an image may take on a server: a number above 0, or Inf";
  for value = {0, -1, NaN, -Inf, 1i, [1 2], [], sparse(-1), int8(0), "10", {10}, true, @() 10, struct("s", 10)}
    cases(end + 1, :) = {{"timeout", value{1}}, timeout};
  endfor
  jobs = "tolvanik_batch: \"jobs\" is the processes per server: a whole number above 0";
  for value = {0, -1, 2.5, NaN, Inf, 1i, [1 2], [], sparse(-1), int8(0), "4", {4}, true, @() 4, struct("s", 4)}
    cases(end + 1, :) = {{"hosts", {"node1"}, "jobs", value{1}}, jobs};
  endfor
  for i = 1:rows (cases)
    try
      tolvanik_batch (folder, fullfile (folder, "none"), cases{i, 1}{:});
      error ("batch_test: options %d were taken", i);
    catch err
      assert (err.message, cases{i, 2});
    end_try_catch
  endfor

  classes_and_names (I, folder);
  clashing_names (folder);
  pictures_over_images (folder);
  grey_of_every_class (folder);

  ## The workers' libraries: an eigs of the test's own says what its process
  ## was started with (what the libraries read as they load; a setenv in the
  ## worker would show only in getenv) and what it sees now; so does a
  ## tolvanik_segment_graph of its own, which tolvanik_segment calls instead
  ## where the compiled segmentation is built.
  stubs = fullfile (folder, "stubs");
  mkdir (stubs);
  for stub = {"eigs", "tolvanik_segment_graph"}
    fid = fopen (fullfile (stubs, [stub{1} ".m"]), "w");
    fputs (fid, ["function varargout = " stub{1} " (varargin)\n", ...
                 "  environ = strsplit (fileread (sprintf ('/proc/%d/environ', getpid ())), char (0));\n", ...
                 "  names = {'OMP_NUM_THREADS', 'OMP_WAIT_POLICY', 'OPENBLAS_NUM_THREADS', 'MKL_NUM_THREADS'};\n", ...
                 "  started = cellfun (@(name) strjoin (environ(strncmp (environ, [name '='], numel (name) + 1)), ' '), names, 'UniformOutput', false);\n", ...
                 "  error ('started with %s; BLAS threads %s, OpenMP threads %s', strjoin (started, ' '), getenv ('OPENBLAS_NUM_THREADS'), getenv ('OMP_NUM_THREADS'));\n", ...
                 "endfunction\n"]);
    fclose (fid);
  endfor
  warning ("off", "Octave:shadowed-function");
  addpath (stubs);
  names = {"OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS", "OMP_WAIT_POLICY"};
  saved = cellfun (@getenv, names, "UniformOutput", false);
  setenv ("OPENBLAS_NUM_THREADS", "7");
  unsetenv ("OMP_NUM_THREADS");
  ## Set, but to nothing: put back as set, not unset.
  setenv ("MKL_NUM_THREADS", "");
  setenv ("OMP_WAIT_POLICY", "active");
  unwind_protect
    [~, failedOne] = run_batch (folder, "stub-one", 1, tiles);
    [~, failedFour] = run_batch (folder, "stub-four", 4, tiles);
    ## A share as a server runs it, in one process of its own.
    failedServer = tolvanik_batch_share (fullfile (folder, tiles(1:2)), 1:2, 2, 1, true);
    assert (cellfun (@getenv, names, "UniformOutput", false), {"7", "", "", "active"});
    [unset, ~] = system ("printenv OMP_NUM_THREADS");
    [empty, ~] = system ("printenv MKL_NUM_THREADS");
    assert (isequal ([unset, empty], [1, 0]), "the caller's unset and empty settings were not put back as they were");
  unwind_protect_cleanup
    rmpath (stubs);
    clear eigs tolvanik_segment_graph;
    for k = 1:numel (names)
      if (isempty (saved{k}))
        unsetenv (names{k});
      else
        setenv (names{k}, saved{k});
      endif
    endfor
  end_unwind_protect
  one = "started with OMP_NUM_THREADS=1 OMP_WAIT_POLICY=passive OPENBLAS_NUM_THREADS=1 MKL_NUM_THREADS=1; BLAS threads 1, OpenMP threads 1";
  assert ({failedFour.error}, repmat ({one}, 1, numel (tiles)));
  assert (cellfun (@(r) r.error, failedServer, "UniformOutput", false), {one, one});
  ## In one process, the caller's own settings, as it has them.
  assert (all (cellfun (@(e) ! isempty (regexp (e, "^started with .*; BLAS threads 7, OpenMP threads $", "once")), {failedOne.error})),
          failedOne(1).error);
  printf ("batch_test: %d tiles, the same in one process and in four; %d bad files reported by name\n",
          numel (tiles), numel (bad));
endfunction

## A folder as a camera writes it, upper-case extensions: the 8-bit tile, the
## same tile in 16 bits (its values times 257, the same fractions of the
## class's range), and a 1-bit picture, beside files that are not images by
## name (a text, a folder named as an image, a hidden file). The 16-bit tile
## gives the 8-bit one's segmentation and picture, the 1-bit one those of its
## values as 0 and 1. A folder without images, or none, stops the batch with
## a message, before any server is asked.
function classes_and_names (I, folder)
  camera = fullfile (folder, "camera");
  mkdir (camera);
  tile = I(1:fix (rows (I) / 2), 1:fix (columns (I) / 3));
  bits = tile > median (tile(:));
  names = {"DSC0001.PNG", "DSC0002.PNG", "DSC0003.Png"};
  imwrite (tile, fullfile (camera, names{1}));
  imwrite (uint16 (tile) * 257, fullfile (camera, names{2}));
  imwrite (bits, fullfile (camera, names{3}));
  assert ({class(imread (fullfile (camera, names{2}))), class(imread (fullfile (camera, names{3})))},
          {"uint16", "logical"});
  imwrite (tile, fullfile (camera, ".DSC0000.PNG"));
  mkdir (fullfile (camera, "ALBUM.JPG"));
  fid = fopen (fullfile (camera, "notes.txt"), "w");
  fputs (fid, "not a picture");
  fclose (fid);

  out = fullfile (folder, "camera-out");
  [done, failed] = tolvanik_batch (camera, out, 1);
  assert (isempty (failed), "failed: %s", strjoin (strcat ({failed.file}, ": ", {failed.error}), "; "));
  assert ({done.file}, fullfile (camera, names));
  assert (isequal (done(2), setfield (done(1), "file", done(2).file)), "the 16-bit tile is not segmented as the 8-bit one");
  assert (isequal (done(3).labels, tolvanik_segment (double (bits), 2, 4, 6)), "the 1-bit picture is not segmented as its 0/1 values");
  picture = @(name) imread (fullfile (out, [name "-segmentation.png"]));
  assert (picture ("DSC0002"), picture ("DSC0001"));
  tolvanik_segmentation_picture (done(3).labels, double (bits), 2, fullfile (out, "bits.png"));
  assert (picture ("DSC0003"), imread (fullfile (out, "bits.png")));

  none = fullfile (folder, "none");
  mkdir (none);
  mkdir (fullfile (none, "folder.png"));
  cases = {{none, 1},                               sprintf("tolvanik_batch: %s has no images (PNG, JPEG, TIFF or BMP files)", none)
           {none, "hosts", {"no-such-host"}},       sprintf("tolvanik_batch: %s has no images (PNG, JPEG, TIFF or BMP files)", none)
           {fullfile(folder, "missing"), 1},        sprintf("tolvanik_batch: %s is not a folder", fullfile (folder, "missing"))
           {fullfile(camera, "notes.txt"), 1},      sprintf("tolvanik_batch: %s is not a folder", fullfile (camera, "notes.txt"))};
  for i = 1:rows (cases)
    try
      tolvanik_batch (cases{i, 1}{1}, fullfile (folder, "none-out"), cases{i, 1}{2:end});
      error ("batch_test: folder case %d ran", i);
    catch err
      assert (err.message, cases{i, 2});
    end_try_catch
  endfor
endfunction

## Images whose names are alike but for their extension or the case of their
## letters would write one picture (and on a file system that ignores case,
## A-segmentation.png is a-segmentation.png): the batch refuses them, named,
## before any work, whether from the folder, from "files" or for servers (no
## server is asked). Their contents are no pictures: nothing is read.
function clashing_names (folder)
  cases = {{"a.png", "a.bmp"},             {"a.bmp", "a.png", "a"}
           {"a.JPG", "a.jpg", "b.png"},    {"a.JPG", "a.jpg", "a"}
           {"Photo.png", "x.png", "photo.TIF"}, {"Photo.png", "photo.TIF", "Photo"}
           {"a.b.png", "a.png", "A.B.tiff"},    {"A.B.tiff", "a.b.png", "A.B"}};
  for i = 1:rows (cases)
    in = fullfile (folder, sprintf ("clash-%d", i));
    mkdir (in);
    for name = cases{i, 1}
      fid = fopen (fullfile (in, name{1}), "w");
      fputs (fid, "not read");
      fclose (fid);
    endfor
    expected = sprintf ("tolvanik_batch: %s and %s would both write %s-segmentation.png (names alike but for their extension or case); rename one, or run each into an OUT of its own with \"files\"",
                        cases{i, 2}{:});
    out = fullfile (in, "out");
    for call = {{1}, {4}, {1, "files", cases{i, 1}(end:-1:1)}, {"hosts", {"no-such-host"}}}
      try
        tolvanik_batch (in, out, call{1}{:});
        error ("batch_test: clashing names %d ran", i);
      catch err
        assert (err.message, expected);
      end_try_catch
      assert (! isfolder (out), "clashing names %d made OUT", i);
    endfor
  endfor
endfunction

## Where OUT is the folder of an image, another image's picture would
## replace it (a.png's a-segmentation.png; a run again into its folder takes
## the earlier run's pictures for images): refused, named, before any work,
## in any way of running, leaving the image as it was. What counts is the
## folder the image lies in, so into another OUT (FREE) the same images are
## done (here: reported failed, being no pictures).
function pictures_over_images (folder)
  cases = {{"a.png", "a-segmentation.png"},           ".",      "../free", {"a.png", "a", "a-segmentation.png"}
           {"B.jpg", "b-Segmentation.PNG", "c.png"},  "sub/..", "sub",     {"B.jpg", "B", "b-Segmentation.PNG"}
           {"a.png", "sub/a-segmentation.png"},       "sub",    ".",       {"a.png", "a", "a-segmentation.png"}};
  for i = 1:rows (cases)
    in = fullfile (folder, sprintf ("over-%d", i));
    mkdir (fullfile (in, "sub"));
    for name = cases{i, 1}
      fid = fopen (fullfile (in, name{1}), "w");
      fputs (fid, "not read");
      fclose (fid);
    endfor
    expected = sprintf ("tolvanik_batch: %s would write %s-segmentation.png over the image %s (OUT is the images' folder); move %s out of it, or give an OUT of its own",
                        cases{i, 4}{:}, cases{i, 4}{3});
    named = {"files", cases{i, 1}};
    for call = {{1}, {4}, {1, named{:}}, {"hosts", {"no-such-host"}, named{:}}}
      if (i == 3 && numel (call{1}) < 3)
        continue;  # the image in sub is found only by name
      endif
      try
        tolvanik_batch (in, fullfile (in, cases{i, 2}), call{1}{:});
        error ("batch_test: pictures over images %d ran", i);
      catch err
        assert (err.message, expected);
      end_try_catch
    endfor
    assert (fileread (fullfile (in, cases{i, 1}{2})), "not read");
    evalc ("[~, failed] = tolvanik_batch (in, fullfile (in, cases{i, 3}), 1, named{:});");
    assert (numel (failed), numel (cases{i, 1}));
  endfor
endfunction

## Each class as tolvanik_batch_grey scales it, from its least to its greatest
## value (the signed ones too, which PNG cannot hold: a stand-in imread gives
## them), channels averaged first; floating point and logical as they are.
function grey_of_every_class (folder)
  stubs = fullfile (folder, "imread-stub");
  mkdir (stubs);
  fid = fopen (fullfile (stubs, "imread.m"), "w");
  fputs (fid, "function I = imread (file)\n  s = load (file);\n  I = s.I;\nendfunction\n");
  fclose (fid);
  rgb = cat (3, int16 ([-32768 100]), int16 ([-32768 200]), int16 ([-32768 600]));
  cases = {int16([-32768 0 32767]),   [0, 32768 / 65535, 1]
           int8([-128 0 127]),        [0, 128 / 255, 1]
           uint8([0 51 255]),         [0, 0.2, 1]
           uint16([0 13107 65535]),   [0, 0.2, 1]
           int32([intmin("int32") 0 intmax("int32")]), [0, 2147483648 / 4294967295, 1]
           single([0.25 0.5 2]),      [0.25, 0.5, 2]
           [0.1 -1 3],                [0.1, -1, 3]
           logical([0 1 1]),          [0, 1, 1]
           rgb,                       [0, 33068 / 65535]};
  warning ("off", "Octave:shadowed-function", "local");
  addpath (stubs);
  unwind_protect
    for k = 1:rows (cases)
      file = fullfile (folder, sprintf ("class-%d.mat", k));
      I = cases{k, 1};
      save ("-binary", file, "I");
      got = tolvanik_batch_grey (file);
      assert (class (got), "double");
      assert (got, cases{k, 2}, 4 * eps);
    endfor
  unwind_protect_cleanup
    rmpath (stubs);
    clear imread;
  end_unwind_protect
endfunction

## The batch's results, its failures, and what it printed; of the named files, or all.
function [results, failed, printed] = run_batch (folder, out, processes, files)
  if (nargin < 4)
    printed = evalc ("[results, failed] = tolvanik_batch (folder, fullfile (folder, out), processes);");
  else
    printed = evalc ("[results, failed] = tolvanik_batch (folder, fullfile (folder, out), processes, 'files', files);");
  endif
endfunction

function remove_folder (folder)
  confirm_recursive_rmdir (false);
  rmdir (folder, "s");
endfunction
