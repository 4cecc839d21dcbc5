## The help m-files in INSTDIR, alone on the path with no compiled module, as a
## user who has not built the modules has them: every call of tolvanik,
## tolvanik_neighbours and tolvanik_affinity, whatever its arguments and outputs, ends with the
## m-file's message telling how to get the module. Exits with 1 on a failure.
function without_module (instDir)
  addpath (instDir);
  failures = 0;
  for name = {"tolvanik", "tolvanik_neighbours", "tolvanik_affinity"}
    name = name{1};
    ## A compiled module found anywhere on the path would hide the m-file.
    want = fullfile (instDir, [name ".m"]);
    if (! strcmp (which (name), want))
      printf ("%s is %s, not the m-file %s\n", name, which (name), want);
      ++failures;
      continue;
    endif
    message = sprintf ("%s: the compiled module (%s.oct or %s.mex) is not on the path; build it as the README says",
                       name, name, name);
    for c = calls (name)
      [args, outputs] = deal (c{1}{:});
      try
        if (outputs == 0)
          feval (name, args{:});
        else
          out = cell (1, outputs);
          [out{:}] = feval (name, args{:});
        endif
        printf ("%s with %d arguments and %d outputs returned\n", name, numel (args), outputs);
        ++failures;
      catch err
        if (! strcmp (err.message, message))
          printf ("%s with %d arguments and %d outputs: '%s'\n", name, numel (args), outputs, err.message);
          ++failures;
        endif
      end_try_catch
    endfor
  endfor
  printf ("without_module: %d failed\n", failures);
  exit (failures > 0);
endfunction

## Argument lists and output counts to try, each as {args, outputs}: none, a
## valid call and a faulty one.
function c = calls (name)
  if (strcmp (name, "tolvanik"))
    valid = {[10 30; 20 50], uint32([1 4 1 4]), uint32([0 2 4]), 0, 1, 10, [], [1; 4], 2, 1, int32([0 1 0 1])};
    c = {{{}, 0}, {{}, 1}, {valid, 1}, {valid, 0}, {{1, 2, 3}, 1}};
  elseif (strcmp (name, "tolvanik_affinity"))
    c = {{{}, 0}, {{}, 2}, {{rand(4), 1, 1, 0, 1, 1}, 2}, {{rand(4), 1, 1, 0, 1, 1}, 0}, {{rand(4), 0, 1, 0, 1, 1}, 1}};
  else
    c = {{{}, 0}, {{}, 6}, {{4, 4, 1, 1}, 6}, {{4, 4, 1, 1}, 1}, {{-1, 4, 1, 1}, 6}};
  endif
endfunction
