## Builds the MEX module with the README's own mex command, exactly as a user
## types it (the host's default flags, nothing added), in a scratch copy of the
## sources, and checks its weights bit for bit against the whole-array
## reference on a workload where fused multiply-adds would change the last bits.
function mex_command_bits (top)
  readme = fileread (fullfile (top, "README.md"));
  command = regexp (readme, '(?m)^mex -Ikernel[^\n]*', "match", "once");
  if (isempty (command))
    error ("mex_command_bits: no mex command in the README");
  endif
  scratch = tempname ();
  mkdir (scratch);
  cleanup = onCleanup (@() remove_folder (scratch));
  copyfile (fullfile (top, "kernel"), fullfile (scratch, "kernel"));
  copyfile (fullfile (top, "gateway"), fullfile (scratch, "gateway"));
  here = pwd ();
  cd (scratch);
  unwind_protect
    eval (command);
  unwind_protect_cleanup
    cd (here);
  end_unwind_protect
  addpath (scratch);
  if (! strcmp (which ("tolvanik"), fullfile (scratch, "tolvanik.mex")))
    error ("mex_command_bits: the module just built is not the one on the path");
  endif

  randn ("state", 3);
  [x, y] = meshgrid (linspace (0, 1, 64), linspace (0, 1, 64));
  image = 100 * sin (3 * x) .* cos (2 * y) + 5 * randn (64, 64);
  [subgrid, subRows, subCols, nbrIndex, nbrStart, nbrRow] = tolvanik_neighbours (64, 64, 1, 4);
  args = {image, nbrIndex, nbrStart, 1, 3, 17, [], subgrid, subRows, subCols, nbrRow};
  [~, ~, v] = find (tolvanik (args{:}));
  [~, ~, vo] = find (tolvanik_oracle (args{:}));
  differ = sum (v != vo);
  printf ("mex_command_bits: %d of %d weights differ from the formula\n", differ, numel (vo));
  if (numel (v) != numel (vo) || differ > 0)
    exit (1);
  endif
endfunction

function remove_folder (folder)
  confirm_recursive_rmdir (false);
  rmdir (folder, "s");
endfunction
