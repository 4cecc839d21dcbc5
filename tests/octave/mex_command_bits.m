## Builds the MEX modules with the README's own mex commands, exactly as a user
## types them (the host's default flags, nothing added), in a scratch copy of
## the sources, and checks the weights bit for bit against the whole-array
## reference on a workload where fused multiply-adds would change the last
## bits, and the neighbour lists against their reference.  Then, with
## inst/*.m copied beside the modules as the README says, tolvanik_segment
## makes its graph in one tolvanik_affinity call; and with a folder of those
## help m-files first on the path, every function still reaches its module.
function mex_command_bits (top)
  readme = fileread (fullfile (top, "README.md"));
  commands = unique (regexp (readme, '(?m)^mex -Ikernel[^\n]*', "match"));
  if (numel (commands) != 3)
    error ("mex_command_bits: the README has not the three mex commands");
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
  for name = {"tolvanik", "tolvanik_neighbours", "tolvanik_affinity"}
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
  if (! isequal (tolvanik_affinity (image, 1, 4, 1, 3, 17), tolvanik (args{:})))
    printf ("mex_command_bits: tolvanik_affinity differs from tolvanik on the same lists\n");
    exit (1);
  endif

  ## The help m-files and the segmentation beside the modules.
  arrayfun (@(f) copyfile (fullfile (f.folder, f.name), scratch), dir (fullfile (top, "inst", "*.m")));
  rehash ();
  I = 0.5 + 0.3 * sin ((1:30)' / 4) * cos ((1:26) / 5);
  I(8:16, 5:12) += 0.3;
  [labels, W, seconds] = tolvanik_segment (I, 2, 3, 3);
  if (! isfield (seconds, "graph") || isfield (seconds, "neighbours"))
    printf ("mex_command_bits: tolvanik_segment did not make its graph with tolvanik_affinity\n");
    exit (1);
  endif
  ## A folder of the help m-files before the modules: each call still reaches its module.
  helpFolder = fullfile (scratch, "help");
  mkdir (helpFolder);
  arrayfun (@(f) copyfile (fullfile (f.folder, f.name), helpFolder), dir (fullfile (top, "inst", "tolvanik*.m")));
  addpath (helpFolder);
  if (! strcmp (which ("tolvanik_affinity"), fullfile (helpFolder, "tolvanik_affinity.m")))
    printf ("mex_command_bits: the help m-file is not first on the path\n");
    exit (1);
  endif
  [labelsHidden, WHidden, secondsHidden] = tolvanik_segment (I, 2, 3, 3);
  lists = cell (1, 6);
  [lists{:}] = tolvanik_neighbours (rows (I), columns (I), 2, 3);
  [g, r, c, i, s, n] = lists{:};
  if (! isequal (labelsHidden, labels) || ! isequal (WHidden, W) || ! isfield (secondsHidden, "graph")
      || ! isequal (tolvanik (I, i, s, 0, 6, 0.08, [], g, r, c, n), W)
      || ! isequal (lists{1}, tolvanik_neighbours_reference (rows (I), columns (I), 2, 3)))
    printf ("mex_command_bits: with the help m-files first on the path, the results differ\n");
    exit (1);
  endif
  try
    tolvanik_affinity (I, 0, 3, 0, 6, 0.08);
    printf ("mex_command_bits: a faulty call through the help m-file returned\n");
    exit (1);
  catch err
    if (! strcmp (err.message, "tolvanik_affinity: STEP shall be a positive whole number"))
      printf ("mex_command_bits: a faulty call through the help m-file: '%s'\n", err.message);
      exit (1);
    endif
  end_try_catch
  printf ("mex_command_bits: the three modules, tolvanik_segment, and both behind help m-files first on the path\n");
endfunction

function remove_folder (folder)
  confirm_recursive_rmdir (false);
  rmdir (folder, "s");
endfunction
