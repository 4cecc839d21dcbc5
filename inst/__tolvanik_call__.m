## -*- texinfo -*-
## @deftypefn {} {[@dots{}] =} __tolvanik_call__ (@var{name}, @dots{})
## Internal to tolvanik: the call of a help m-file, given to the compiled
## module @var{name} that it hides.
##
## A help m-file of tolvanik runs only where it comes before its compiled
## module on the path (a folder of copies of @file{inst/*.m} before the
## installed package, say).  It hands its call here, which calls the module
## that @code{__tolvanik_module__} finds, from that module's folder, where the
## module is what @var{name} means; the module's own messages and results
## come back.  With no module anywhere, the call ends with the message that
## says how to build it.
## @end deftypefn

function varargout = __tolvanik_call__ (name, varargin)
  file = __tolvanik_module__ (name);
  if (isempty (file))
    error ("%s: the compiled module (%s.oct or %s.mex) is not on the path; build it as the README says",
           name, name, name);
  endif
  ## The current folder comes first in Octave's search, before the help m-file's.
  ## Folders named relative to the caller's folder would not be found from the
  ## module's, and Octave would drop them from the path: they are named by
  ## their absolute names meanwhile, and the caller's path is put back as it was.
  here = pwd ();
  saved = path ();
  unwind_protect
    folders = strsplit (saved, pathsep ());
    relative = ! cellfun (@is_absolute_filename, folders) & ! strcmp (folders, ".");
    if (any (relative))
      folders(relative) = cellfun (@make_absolute_filename, folders(relative), "uniformoutput", false);
      path (strjoin (folders, pathsep ()));
    endif
    cd (fileparts (file));
    rehash ();
    if (! strcmp (canonicalize_file_name (which (name)), canonicalize_file_name (file)))
      ## Never the help m-file again, which would call itself.
      error ("%s: the help file %s hides the compiled module %s; put %s before it on the path",
             name, which (name), file, fileparts (file));
    endif
    [varargout{1:nargout}] = feval (name, varargin{:});
  unwind_protect_cleanup
    cd (here);
    if (! strcmp (path (), saved))
      path (saved);
    endif
  end_unwind_protect
endfunction

%!test
%! ## Through a help m-file first on the path: the module's results and
%! ## messages, and the caller's current folder as it was, also after an error.
%! if (! isempty (__tolvanik_module__ ("tolvanik_affinity")))
%!   I = magic (6) / 36;
%!   want = tolvanik_affinity (I, 1, 2, 1, 3, 0.5);
%!   folders = {tempname(), tempname()};
%!   cellfun (@mkdir, folders);
%!   copyfile (fullfile (fileparts (which ("__tolvanik_call__")), "tolvanik_affinity.m"), folders{1});
%!   here = pwd ();
%!   addpath (folders{1});
%!   unwind_protect
%!     cd (folders{2});
%!     assert (which ("tolvanik_affinity"), fullfile (folders{1}, "tolvanik_affinity.m"));
%!     ## The faulty call first: once a call has reached the module, Octave
%!     ## may go to it straight.
%!     try
%!       tolvanik_affinity (I, 0, 2, 1, 3, 0.5);
%!       error ("the faulty call returned");
%!     catch err
%!       assert (err.message, "tolvanik_affinity: STEP shall be a positive whole number");
%!     end_try_catch
%!     assert (pwd (), folders{2});
%!     assert (isequal (tolvanik_affinity (I, 1, 2, 1, 3, 0.5), want));
%!     assert (pwd (), folders{2});
%!     ## A folder on the path by a name relative to the current folder stays
%!     ## there, and Octave says nothing of it.
%!     mkdir ("relative");
%!     addpath ("relative");
%!     before = path ();
%!     said = evalc ("W = __tolvanik_call__ ('tolvanik_affinity', I, 1, 2, 1, 3, 0.5);");
%!     assert (said, "");
%!     assert (isequal (W, want));
%!     assert (path (), before);
%!     assert (pwd (), folders{2});
%!     rmpath ("relative");
%!   unwind_protect_cleanup
%!     cd (here);
%!     rmpath (folders{1});
%!     confirm_recursive_rmdir (false, "local");
%!     cellfun (@(f) rmdir (f, "s"), folders);
%!   end_unwind_protect
%! endif

%!test
%! ## Where the module found is not what its name means from the module's own
%! ## folder (here a stand-in finder names a module that is not there), the
%! ## call ends with a message, rather than calling the help m-file again,
%! ## which would call itself up to the recursion limit.
%! folders = {tempname(), tempname(), tempname()};
%! cellfun (@mkdir, folders);
%! name = "tolvanik_call_probe";
%! helpFile = fullfile (folders{1}, [name ".m"]);
%! fid = fopen (helpFile, "w");
%! fprintf (fid, "function varargout = %s (varargin)\n  [varargout{1:nargout}] = __tolvanik_call__ ('%s', varargin{:});\nendfunction\n", name, name);
%! fclose (fid);
%! module = fullfile (folders{2}, [name ".mex"]);
%! fid = fopen (fullfile (folders{3}, "__tolvanik_module__.m"), "w");
%! fprintf (fid, "function file = __tolvanik_module__ (name)\n  file = '%s';\nendfunction\n", module);
%! fclose (fid);
%! here = pwd ();
%! warning ("off", "Octave:shadowed-function", "local");
%! addpath (folders{[1 3]});
%! unwind_protect
%!   try
%!     tolvanik_call_probe (1);
%!     error ("the call returned");
%!   catch err
%!     assert (err.message, sprintf ("%s: the help file %s hides the compiled module %s; put %s before it on the path",
%!                                   name, helpFile, module, folders{2}));
%!   end_try_catch
%!   assert (pwd (), here);
%! unwind_protect_cleanup
%!   cd (here);
%!   rmpath (folders{[1 3]});
%!   clear __tolvanik_module__ tolvanik_call_probe;
%!   confirm_recursive_rmdir (false, "local");
%!   cellfun (@(f) rmdir (f, "s"), folders);
%! end_unwind_protect
