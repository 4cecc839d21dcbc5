## Puts the help files of the compiled functions beside their modules, where
## Octave looks for the help of a module and for its tests (and lookfor then
## lists each function once).
function post_install (desc)
  modules = dir (fullfile (desc.archprefix, "**", "tolvanik.oct"));
  if (isempty (modules))
    error ("tolvanik: the compiled module was not installed");
  endif
  here = modules(1).folder;
  names = {"tolvanik.m", "tolvanik_neighbours.m", "tolvanik_affinity.m"};
  ## The compiled segmentation's, where it was built (Eigen and Spectra installed).
  if (exist (fullfile (here, "tolvanik_segment_graph.oct"), "file"))
    names{end + 1} = "tolvanik_segment_graph.m";
  endif
  for name = names
    [ok, msg] = movefile (fullfile (desc.dir, name{1}), fullfile (here, name{1}));
    if (! ok)
      error ("tolvanik: cannot move the help file %s beside the module: %s", name{1}, msg);
    endif
  endfor
endfunction
