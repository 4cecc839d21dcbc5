## The work of tolvanik_batch for a share of its images, in JOBS processes
## of the machine that runs it (a cluster server, or the caller's own): a cell
## per image, holding its result, or, where its work failed, its file and the
## error in a field "error". K are the images' places in the batch of COUNT.
## With STARTED true (a server's share) the images go to processes started
## here even where there is one, so that each runs one thread in every library
## whatever the server was started with; otherwise one process does them in
## the caller's own, as it was started.
function out = tolvanik_batch_share (files, k, count, jobs, started)
  started = nargin > 4 && started;
  work = @(file, k) tolvanik_batch_image (file, k, count);
  ## An image that fails leaves the others be: its error is its result.
  failure = @(err, file, k) struct ("file", file, "error", err.message);
  if ((jobs > 1 && numel (files) > 1) || (started && numel (files) > 0))
    pkg load parallel;
    threads = one_thread_workers ();
    out = parcellfun (min (jobs, numel (files)), work, files, num2cell (k), "UniformOutput", false,
                      "ErrorHandler", failure, "VerboseLevel", 0);
    clear threads;
  else
    out = cellfun (work, files, num2cell (k), "UniformOutput", false, "ErrorHandler", failure);
  endif
endfunction

## Starts the parallel package's workers anew with one thread in each library
## they call: each is a new Octave process that takes the environment when it
## starts, and the libraries read it when they load, so it must be set before
## (a setenv in the worker would come too late). OpenBLAS and MKL take their
## counts, tolvanik its default count, from these; OpenMP (under CHOLMOD,
## which chol calls) takes both, and without OMP_WAIT_POLICY=passive its
## threads spin between parallel regions on the cores the other workers need:
## four processes on four cores then took several times one process's time.
## The returned object puts back the caller's settings when it is cleared,
## and stops those workers.
function restore = one_thread_workers ()
  names = {"OMP_NUM_THREADS", "OMP_WAIT_POLICY", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"};
  values = {"1", "passive", "1", "1"};
  saved = cellfun (@getenv, names, "UniformOutput", false);
  present = cellfun (@is_set, names);
  for k = 1:numel (names)
    setenv (names{k}, values{k});
  endfor
  restart_workers ();
  restore = onCleanup (@() put_back (names, saved, present));
endfunction

## Whether NAME is in the environment, set to "" too, which getenv cannot
## tell from unset: isenv where the host has it, else printenv's status (a
## POSIX shell's), else (Windows without isenv) whether it is not empty.
function present = is_set (name)
  if (exist ("isenv"))
    present = isenv (name);
  elseif (! ispc ())
    [status, ~] = system (["printenv " name]);
    present = status == 0;
  else
    present = ! isempty (getenv (name));
  endif
endfunction

function put_back (names, saved, present)
  for k = 1:numel (names)
    if (! present(k))
      unsetenv (names{k});
    else
      setenv (names{k}, saved{k});
    endif
  endfor
  restart_workers ();
endfunction

function restart_workers ()
  if (exist ("parcellfun_set_nproc"))
    parcellfun_set_nproc (0);
  endif
endfunction
