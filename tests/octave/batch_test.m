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
  printf ("batch_test: %d tiles, the same in one process and in four\n", tiles);
endfunction

function remove_folder (folder)
  confirm_recursive_rmdir (false);
  rmdir (folder, "s");
endfunction
