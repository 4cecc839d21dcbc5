## -*- texinfo -*-
## @deftypefn {} {@var{file} =} __tolvanik_module__ (@var{name})
## Internal to tolvanik: where the compiled module @var{name} is.
##
## The absolute file name of @file{@var{name}.oct} or @file{@var{name}.mex} in
## the first folder that has one, in the order in which Octave searches (the
## current folder, then the path; in one folder the @file{.oct} before the
## @file{.mex}), whatever help m-file of that name comes before it; @qcode{""}
## where no folder has one.  The help m-files call the module found so, and
## @code{tolvanik_segment} chooses its way by it.
## @end deftypefn

function file = __tolvanik_module__ (name)
  file = "";
  ## The path begins with "." (the current folder), as Octave searches it.
  for folder = strsplit (path (), pathsep ())
    for kind = {".oct", ".mex"}
      candidate = fullfile (folder{1}, [name kind{1}]);
      if (exist (candidate, "file") && ! isfolder (candidate))
        file = make_absolute_filename (candidate);
        return;
      endif
    endfor
  endfor
endfunction

%!test
%! folders = {tempname(), tempname()};
%! cellfun (@mkdir, folders);
%! touch = @(file) fclose (fopen (file, "w"));
%! name = "tolvanik_module_probe";
%! addpath (folders{:});
%! unwind_protect
%!   assert (__tolvanik_module__ (name), "");
%!   ## A help m-file first on the path hides nothing from it.
%!   touch (fullfile (folders{1}, [name ".m"]));
%!   touch (fullfile (folders{2}, [name ".mex"]));
%!   assert (__tolvanik_module__ (name), fullfile (folders{2}, [name ".mex"]));
%!   ## In one folder the .oct, as Octave takes it; an earlier folder first.
%!   touch (fullfile (folders{2}, [name ".oct"]));
%!   assert (__tolvanik_module__ (name), fullfile (folders{2}, [name ".oct"]));
%!   touch (fullfile (folders{1}, [name ".mex"]));
%!   assert (__tolvanik_module__ (name), fullfile (folders{1}, [name ".mex"]));
%!   ## The current folder before the path.
%!   here = pwd ();
%!   cd (folders{2});
%!   unwind_protect
%!     assert (__tolvanik_module__ (name), fullfile (folders{2}, [name ".oct"]));
%!   unwind_protect_cleanup
%!     cd (here);
%!   end_unwind_protect
%! unwind_protect_cleanup
%!   rmpath (folders{:});
%!   confirm_recursive_rmdir (false, "local");
%!   cellfun (@(f) rmdir (f, "s"), folders);
%! end_unwind_protect
