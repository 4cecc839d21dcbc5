## Puts the help files tolvanik.m and tolvanik_neighbours.m beside the compiled
## modules, where Octave looks for the help of a module and for its tests.
function post_install (desc)
  modules = dir (fullfile (desc.archprefix, "**", "tolvanik.oct"));
  if (isempty (modules))
    error ("tolvanik: the compiled module was not installed");
  endif
  here = modules(1).folder;
  for name = {"tolvanik.m", "tolvanik_neighbours.m"}
    [ok, msg] = movefile (fullfile (desc.dir, name{1}), fullfile (here, name{1}));
    if (! ok)
      error ("tolvanik: cannot move the help file %s beside the module: %s", name{1}, msg);
    endif
  endfor
endfunction
