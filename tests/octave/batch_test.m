## The batch example on the demo's photograph cut into tiles, in one process
## and in four: the same results, and a picture per tile.
function batch_test (photo)
  if (isempty (pkg ("list", "parallel")))
    error ("batch_test: the parallel package is not installed");
  endif
  I = imread (photo);
  folder = tempname ();
  mkdir (folder);
  cleanup = onCleanup (@() remove_folder (folder));
  [M, N] = size (I);
  tiles = 0;
  for r = 1:2
    for c = 1:3
      tile = I(1 + fix ((r - 1) * M / 2):fix (r * M / 2), 1 + fix ((c - 1) * N / 3):fix (c * N / 3));
      imwrite (tile, fullfile (folder, sprintf ("tile-%d-%d.png", r, c)));
      ++tiles;
    endfor
  endfor
  one = tolvanik_batch (folder, fullfile (folder, "one"), 1);
  four = tolvanik_batch (folder, fullfile (folder, "four"), 4);
  assert (numel (one), tiles);
  assert (isequal (one, four), "the results of one process and of four differ");
  for k = 1:tiles
    [~, name] = fileparts (one(k).file);
    assert (exist (fullfile (folder, "four", [name "-segmentation.png"]), "file") == 2);
  endfor

  ## A file that is no picture fails alone, in one process and in four: it is
  ## reported, and the tiles' results are kept.
  fid = fopen (fullfile (folder, "broken.png"), "w");
  fputs (fid, "not a picture");
  fclose (fid);
  names = cellfun (@(file) [nthargout(2, @fileparts, file) ".png"], {one.file}, "UniformOutput", false);
  for processes = [1, 4]
    printed = evalc ("[kept, failed] = tolvanik_batch (folder, fullfile (folder, 'kept'), processes, 'files', [{'broken.png'}, names]);");
    assert (isequal (kept, one), "a broken file changed the other images' results");
    assert ({failed.file, failed.host}, {"broken.png", ""});
    assert (! isempty (strfind (failed.error, "broken.png")), failed.error);
    assert (! isempty (strfind (printed, ["tolvanik_batch: broken.png failed: " failed.error "\n"])), printed);
    assert (! isempty (strfind (printed, "tolvanik_batch: 1 of 7 images failed; run them again with \"files\"\n")), printed);
  endfor

  ## Options that are not.
  cases = {{"hostz", {"a"}},         "tolvanik_batch: unknown option hostz; the options are hosts, path, jobs, tls and files"
           {"jobs", 1, 7, 1},        "tolvanik_batch: unknown option 7; the options are hosts, path, jobs, tls and files"
           {"hosts"},                "tolvanik_batch: options come as pairs of name and value"
           {1, "files", names, "tls"}, "tolvanik_batch: options come as pairs of name and value"};
  for i = 1:rows (cases)
    try
      tolvanik_batch (folder, fullfile (folder, "none"), cases{i, 1}{:});
      error ("batch_test: options %d were taken", i);
    catch err
      assert (err.message, cases{i, 2});
    end_try_catch
  endfor
  printf ("batch_test: %d tiles, the same in one process and in four; a broken file reported alone\n", tiles);
endfunction

function remove_folder (folder)
  confirm_recursive_rmdir (false);
  rmdir (folder, "s");
endfunction
