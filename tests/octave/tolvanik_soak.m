## Many calls in one session, valid ones mixed with every malformed call:
## every valid result must equal the first, every malformed call must end with
## its message, and resident memory must not grow. Errors out on the first fault.
function tolvanik_soak (calls)
  if (nargin < 1)
    calls = 10000;
  endif
  randn ("state", 5);
  image = rand (48, 40);
  [subgrid, subRows, subCols, nbrIndex, nbrStart, nbrRow] = tolvanik_neighbours (48, 40, 1, 3);
  valid = {image, nbrIndex, nbrStart, 1, 2, 0.1, [], subgrid, subRows, subCols, nbrRow};
  first = tolvanik (valid{:});
  cases = malformed_calls ();
  made = 1;
  k = 0;
  while (made < calls)
    for c = 1:rows (cases)
      args = cases{c, 1};
      try
        tolvanik (args{:});
        error ("soak: malformed call %d returned", c);
      catch err
        if (! strcmp (err.message, ["tolvanik: " cases{c, 2}]))
          error ("soak: malformed call %d ended with '%s'", c, err.message);
        endif
      end_try_catch
      W = tolvanik (valid{:});
      if (! isequal (W, first))
        error ("soak: valid call %d gave another result", made);
      endif
      made += 2;
      if (made >= 100 && ! exist ("settled", "var"))
        settled = resident_kib ();
      endif
    endfor
  endwhile
  grown = resident_kib () / settled;
  printf ("soak: %d calls, resident memory %.0f MB after the first 100, %.3f times that at the end\n",
          made, settled / 1024, grown);
  if (grown > 1.10)
    error ("soak: resident memory grew by %.0f %%", 100 * (grown - 1));
  endif
endfunction

function kib = resident_kib ()
  kib = str2double (regexp (fileread ("/proc/self/status"), 'VmRSS:\s*(\d+)', "tokens", "once"){1});
endfunction
