## A value of a kind that has no numeric data (KIND is "handle", "struct",
## "cell" or "object") in each slot of a call of NAME ("tolvanik", the default,
## or "tolvanik_neighbours") in turn, each call in an Octave process of its
## own, so that a call that ends the process shows as a failure; NAME may also
## be "tolvanik_affinity". MODULEDIR
## holds the module under test. With a fourth argument, runs the call of that
## slot alone and prints its outcome.
function foreign_values (moduleDir, kind, name = "tolvanik", slot)
  here = fileparts (mfilename ("fullpath"));
  if (nargin == 4)
    addpath (moduleDir);
    printf ("outcome: %s\n", outcome (name, kind, slot));
    return;
  endif
  octave = fullfile (OCTAVE_HOME (), "bin", "octave-cli");
  slots = numel (example (name));
  failures = 0;
  ## The folders reach each process as data, in its environment: pasted into
  ## its code, a folder whose name holds a quote would break it.
  setenv ("FOREIGN_VALUES_HERE", here);
  setenv ("FOREIGN_VALUES_MODULE", moduleDir);
  for slot = 1:slots
    command = sprintf ("%s --no-gui --no-history --norc --eval \"addpath (getenv ('FOREIGN_VALUES_HERE')); foreign_values (getenv ('FOREIGN_VALUES_MODULE'), '%s', '%s', %d)\" 2>&1",
                       octave, kind, name, slot);
    [status, output] = system (command);
    got = regexp (output, 'outcome: ([^\n]*)', "tokens", "once");
    want = expected (name, kind, slot);
    if (status != 0 || isempty (got) || ! strcmp (got{1}, want))
      printf ("%s in slot %d: exit status %d, wanted '%s', output:\n%s\n", kind, slot, status, want, output);
      ++failures;
    endif
  endfor
  printf ("foreign_values: %s in %d slots of %s, %d failed\n", kind, slots, name, failures);
  exit (failures > 0);
endfunction

## The worked example of each function.
function args = example (name)
  if (strcmp (name, "tolvanik"))
    args = {[10 30; 20 50], uint32([1 4 1 4]), uint32([0 2 4]), 0, 1, 10, [], [1; 4], 2, 1, int32([0 1 0 1])};
  elseif (strcmp (name, "tolvanik_affinity"))
    args = {[10 30; 20 50], 1, 1, 0, 1, 10};
  else
    args = {7, 5, 2, 1.5};
  endif
endfunction

## Each kind with two elements where it can have them, so that as the subgrid
## of tolvanik it passes the size check and meets the class check; with one
## for tolvanik_neighbours, so that only its class keeps it from being read as
## a number.
function value = make_value (name, kind)
  n = 1 + strcmp (name, "tolvanik");
  switch (kind)
    case "handle"
      value = @sin;
    case "struct"
      value = struct ("a", num2cell ([1; 4](1:n)));
    case "cell"
      value = num2cell ([1; 4](1:n));
    case "object"
      value = containers.Map ();
  endswitch
endfunction

function text = outcome (name, kind, slot)
  args = example (name);
  args{slot} = make_value (name, kind);
  try
    if (strcmp (name, "tolvanik"))
      W = tolvanik (args{:});
      if (isequal (full (W), [1 exp(-18); exp(-18) 1]))
        text = "the worked example's result";
      else
        text = "another result";
      endif
    elseif (strcmp (name, "tolvanik_affinity"))
      [W, subgrid] = tolvanik_affinity (args{:});
      text = "a result";
    else
      [subgrid, subRows, subCols, nbrIndex, nbrStart, nbrRow] = tolvanik_neighbours (args{:});
      text = "a result";
    endif
  catch err
    text = err.message;
  end_try_catch
endfunction

function text = expected (name, kind, slot)
  if (strcmp (name, "tolvanik_neighbours"))
    messages = {"M and N shall be positive whole numbers", "M and N shall be positive whole numbers", ...
                "STEP shall be a positive whole number", "RADIUS shall be a finite number of at least 0"};
    text = ["tolvanik_neighbours: " messages{slot}];
    return;
  endif
  if (strcmp (name, "tolvanik_affinity"))
    messages = {"IMAGE shall be a real full numeric or logical array", "STEP shall be a positive whole number", ...
                "RADIUS shall be a finite number of at least 0", "UNITDIST2 shall be a real number, not NaN", ...
                "SIGMADIST shall be a finite number above 0", "SIGMAINT shall be a finite number above 0"};
    text = ["tolvanik_affinity: " messages{slot}];
    return;
  endif
  one_element = any (strcmp (kind, {"handle", "object"}));
  switch (slot)
    case 1
      text = "Image shall be a real full array of type DOUBLE";
    case {2, 3}
      text = "Index pair shall be of type UINT32";
    case {4, 5, 6}
      text = "Distance limit and scales shall be non-empty numeric arrays";
    case 7
      text = "the worked example's result";
    case 8
      if (one_element)
        text = "Error in the size of the subgrid";
      else
        text = "Subgrid shall be a real full array of type DOUBLE";
      endif
    case {9, 10}
      text = "Subgrid dimensions shall be non-empty real numeric arrays";
    case 11
      text = "Neighbour rows shall be a real full array of type INT32 or UINT32";
  endswitch
  if (slot != 7)
    text = ["tolvanik: " text];
  endif
endfunction
