## A value of a kind that has no numeric data (KIND is "handle", "struct",
## "cell" or "object") in each slot of a tolvanik_neighbours call in turn, each
## call in an Octave process of its own, so that a call that ends the process
## shows as a failure. MODULEDIR holds the module under test. With a third
## argument, runs the call of that slot alone and prints its outcome.
function neighbours_foreign_values (moduleDir, kind, slot)
  here = fileparts (mfilename ("fullpath"));
  if (nargin == 3)
    addpath (moduleDir);
    printf ("outcome: %s\n", outcome (kind, slot));
    return;
  endif
  octave = fullfile (OCTAVE_HOME (), "bin", "octave-cli");
  failures = 0;
  for slot = 1:4
    command = sprintf ("%s --no-gui --no-history --norc --eval \"addpath ('%s'); neighbours_foreign_values ('%s', '%s', %d)\" 2>&1",
                       octave, here, moduleDir, kind, slot);
    [status, output] = system (command);
    got = regexp (output, 'outcome: ([^\n]*)', "tokens", "once");
    want = expected (slot);
    if (status != 0 || isempty (got) || ! strcmp (got{1}, want))
      printf ("%s in slot %d: exit status %d, wanted '%s', output:\n%s\n", kind, slot, status, want, output);
      ++failures;
    endif
  endfor
  printf ("neighbours_foreign_values: %s in 4 slots, %d failed\n", kind, failures);
  exit (failures > 0);
endfunction

## Each kind with one element, so that only its class keeps a gateway from
## reading it as a number.
function value = make_value (kind)
  switch (kind)
    case "handle"
      value = @sin;
    case "struct"
      value = struct ("a", 2);
    case "cell"
      value = {2};
    case "object"
      value = containers.Map ();
  endswitch
endfunction

function text = outcome (kind, slot)
  args = {7, 5, 2, 1.5};
  args{slot} = make_value (kind);
  try
    [subgrid, subRows, subCols, nbrIndex, nbrStart, nbrRow] = tolvanik_neighbours (args{:});
    text = "no error";
  catch err
    text = err.message;
  end_try_catch
endfunction

function text = expected (slot)
  messages = {"M and N shall be positive whole numbers", "M and N shall be positive whole numbers", ...
              "STEP shall be a positive whole number", "RADIUS shall be a finite number of at least 0"};
  text = ["tolvanik_neighbours: " messages{slot}];
endfunction
