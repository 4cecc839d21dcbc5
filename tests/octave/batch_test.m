## The batch example on the demo's photograph cut into tiles, in one process
## and in four: the same results, a picture per tile; a file that is not an
## image and an image too small to segment reported by name while the tiles
## go on; and the workers' BLAS at one thread, the caller's setting put back.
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
  names = sort ([tiles, bad]);

  [one, printedOne] = run_batch (folder, "one", 1);
  [four, printedFour] = run_batch (folder, "four", 4);
  assert (isequal (one, four), "the results of one process and of four differ");
  assert ({one.file}, fullfile (folder, names));
  for k = 1:numel (names)
    name = names{k};
    [~, stem] = fileparts (name);
    picture = exist (fullfile (folder, "four", [stem "-segmentation.png"]), "file") == 2;
    if (any (strcmp (name, bad)))
      assert (isempty (one(k).labels) && one(k).weights == 0 && ! picture, "%s gave a result", name);
    else
      assert (isempty (one(k).error), "%s failed: %s", name, one(k).error);
      assert (numel (unique (one(k).labels)) == 6 && picture, "%s has no segmentation", name);
    endif
  endfor
  ## The bad ones by name, with their errors, in the lines and at the end.
  tinyError = "tolvanik_segment: tiny.png has 1 subgrid pixels, fewer than the 6 segments asked for";
  assert (one(strcmp (names, "tiny.png")).error, tinyError);
  assert (strncmp (one(strcmp (names, "broken.png")).error, "tolvanik_batch: cannot read broken.png as an image: ", 52));
  ## Each image's line comes from the process that did it: in one process,
  ## the caller's own output.
  for b = bad
    line = regexp (printedOne, ["image \\d+ of 8  " regexptranslate("escape", b{1}) ": failed after [0-9.]+ s: ([^\n]*)"],
                   "tokens", "once");
    assert (numel (line) == 1 && strcmp (line{1}, one(strcmp (names, b{1})).error), "no line for %s", b{1});
  endfor
  for printed = {printedOne, printedFour}
    assert (! isempty (strfind (printed{1}, "2 of 8 images failed: broken.png, tiny.png\n")));
  endfor

  ## The workers' BLAS: an eigs of the test's own says what it sees.
  stubs = fullfile (folder, "stubs");
  mkdir (stubs);
  fid = fopen (fullfile (stubs, "eigs.m"), "w");
  fputs (fid, "function varargout = eigs (varargin)\n  error ('BLAS threads %s, OpenMP threads %s', getenv ('OPENBLAS_NUM_THREADS'), getenv ('OMP_NUM_THREADS'));\nendfunction\n");
  fclose (fid);
  warning ("off", "Octave:shadowed-function");
  addpath (stubs);
  setenv ("OPENBLAS_NUM_THREADS", "7");
  unsetenv ("OMP_NUM_THREADS");
  unwind_protect
    one = run_batch (folder, "stub-one", 1);
    four = run_batch (folder, "stub-four", 4);
    assert (getenv ("OPENBLAS_NUM_THREADS"), "7");
    assert (getenv ("OMP_NUM_THREADS"), "");
  unwind_protect_cleanup
    rmpath (stubs);
    clear eigs;
    setenv ("OPENBLAS_NUM_THREADS", "1");
  end_unwind_protect
  for k = find (! ismember (names, bad))
    assert (four(k).error, "BLAS threads 1, OpenMP threads 1");
    assert (one(k).error, "BLAS threads 7, OpenMP threads ");
  endfor
  printf ("batch_test: %d tiles, the same in one process and in four; %d bad files reported by name\n",
          numel (tiles), numel (bad));
endfunction

## The batch's results, and what it printed.
function [results, printed] = run_batch (folder, out, processes)
  printed = evalc ("results = tolvanik_batch (folder, fullfile (folder, out), processes);");
endfunction

function remove_folder (folder)
  confirm_recursive_rmdir (false);
  rmdir (folder, "s");
endfunction
