## Puts the help file tolvanik.m beside the compiled modules, where Octave
## looks for the help of a module and for its tests.
function post_install (desc)
  modules = dir (fullfile (desc.archprefix, "**", "tolvanik.oct"));
  if (isempty (modules))
    error ("tolvanik: the compiled module was not installed");
  endif
  here = modules(1).folder;
  [ok, msg] = movefile (fullfile (desc.dir, "tolvanik.m"), fullfile (here, "tolvanik.m"));
  if (! ok)
    error ("tolvanik: cannot move the help file beside the module: %s", msg);
  endif
endfunction
