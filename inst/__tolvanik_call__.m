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
  here = pwd ();
  unwind_protect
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
  end_unwind_protect
endfunction
