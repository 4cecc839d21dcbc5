## The work of tolvanik_batch for a share of its images, in JOBS processes
## of the machine that runs it (a cluster server, or the caller's own): a cell
## per image, holding its result, or, where its work failed, its file and the
## error in a field "error". K are the images' places in the batch of COUNT.
function out = tolvanik_batch_share (files, k, count, jobs)
  work = @(file, k) tolvanik_batch_image (file, k, count);
  ## An image that fails leaves the others be: its error is its result.
  failure = @(err, file, k) struct ("file", file, "error", err.message);
  if (jobs > 1 && numel (files) > 1)
    pkg load parallel;
    blas = one_blas_thread ();
    out = parcellfun (min (jobs, numel (files)), work, files, num2cell (k), "UniformOutput", false,
                      "ErrorHandler", failure, "VerboseLevel", 0);
    clear blas;
  else
    out = cellfun (work, files, num2cell (k), "UniformOutput", false, "ErrorHandler", failure);
  endif
endfunction

## Starts the parallel package's workers anew with one BLAS thread each: they
## take the environment when they start, and the BLAS reads it when it loads.
## The returned object puts back the caller's settings when it is cleared,
## and stops those workers.
function restore = one_blas_thread ()
  names = {"OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS"};
  saved = cellfun (@getenv, names, "UniformOutput", false);
  for k = 1:numel (names)
    setenv (names{k}, "1");
  endfor
  restart_workers ();
  restore = onCleanup (@() put_back (names, saved));
endfunction

function put_back (names, saved)
  for k = 1:numel (names)
    if (isempty (saved{k}))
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
