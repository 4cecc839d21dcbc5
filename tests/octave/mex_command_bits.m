## Builds the MEX modules with the README's own mex commands, exactly as a user
## types them (the host's default flags, nothing added), in a scratch copy of
## the sources, and checks the weights bit for bit against the whole-array
## reference on a workload where fused multiply-adds would change the last
## bits, and the neighbour lists against their reference.
function mex_command_bits (top)
  readme = fileread (fullfile (top, "README.md"));
  commands = unique (regexp (readme, '(?m)^mex -Ikernel[^\n]*', "match"));
  if (numel (commands) != 2)
    error ("mex_command_bits: the README has not the two mex commands");
  endif
  scratch = tempname ();
  mkdir (scratch);
  cleanup = onCleanup (@() remove_folder (scratch));
  copyfile (fullfile (top, "kernel"), fullfile (scratch, "kernel"));
  copyfile (fullfile (top, "gateway"), fullfile (scratch, "gateway"));
  copyfile (fullfile (top, "platform"), fullfile (scratch, "platform"));
  here = pwd ();
  cd (scratch);
  unwind_protect
    cellfun (@eval, commands);
  unwind_protect_cleanup
    cd (here);
  end_unwind_protect
  addpath (scratch);
  for name = {"tolvanik", "tolvanik_neighbours"}
    if (! strcmp (which (name{1}), fullfile (scratch, [name{1} ".mex"])))
      error ("mex_command_bits: the module %s just built is not the one on the path", name{1});
    endif
  endfor

  randn ("state", 3);
  [x, y] = meshgrid (linspace (0, 1, 64), linspace (0, 1, 64));
  image = 100 * sin (3 * x) .* cos (2 * y) + 5 * randn (64, 64);
  [subgrid, subRows, subCols, nbrIndex, nbrStart, nbrRow] = tolvanik_neighbours (64, 64, 1, 4);
  lists = cell (1, 6);
  [lists{:}] = tolvanik_neighbours_reference (64, 64, 1, 4);
  if (! isequal ({subgrid, subRows, subCols, nbrIndex, nbrStart, nbrRow}, lists))
    printf ("mex_command_bits: the neighbour lists differ from the reference\n");
    exit (1);
  endif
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
