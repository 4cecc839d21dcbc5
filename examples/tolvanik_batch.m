## Weights and segmentation, as the demo makes them, for every image of the
## folder IN (PNG, JPEG, TIFF, BMP), spread over PROCESSES Octave processes
## with parcellfun when the parallel package is installed, in this process
## otherwise. Prints a line per image as it is done, and then writes
## NAME-segmentation.png for each image segmented into OUT. RESULTS holds, per
## image in name order, its file name, its segment labels, its number of
## stored weights and, for an image that could not be read or segmented (eigs
## did not converge, say), the error's message, with empty labels; such an
## image is named in its line and at the end, and the others go on.
##
## Each call of tolvanik keeps nothing, reads nothing global and starts no
## thread, so the images may go to any process in any order. The worker
## processes are started with one BLAS thread each (OPENBLAS_NUM_THREADS and
## OMP_NUM_THREADS set to 1), or their eigs would contend for the same cores;
## the caller's settings are put back afterwards. In one process the BLAS is
## left as the caller started it.
function results = tolvanik_batch (in, out, processes)
  if (nargin < 3)
    processes = nproc ();
  endif
  files = {};
  for pattern = {"*.png", "*.jpg", "*.jpeg", "*.tif", "*.tiff", "*.bmp"}
    found = dir (fullfile (in, pattern{1}));
    files = [files, {found.name}];
  endfor
  files = sort (unique (files));
  [~] = mkdir (out);
  count = numel (files);
  ## The work of one image is a function file of its own: the parallel
  ## package's workers cannot call a subfunction.
  work = @(k) tolvanik_batch_image (fullfile (in, files{k}), k, count);
  if (processes > 1 && count > 1 && ! isempty (pkg ("list", "parallel")))
    pkg load parallel;
    blas = one_blas_thread ();
    results = parcellfun (processes, work, num2cell (1:count), "UniformOutput", false, "VerboseLevel", 0);
    clear blas;
  else
    results = arrayfun (work, 1:count, "UniformOutput", false);
  endif
  results = [results{:}];
  ## The pictures here, in this process: the parallel package's workers
  ## cannot write image files.
  for k = find (cellfun (@isempty, {results.error}))
    [~, name] = fileparts (files{k});
    tolvanik_segmentation_picture (results(k).labels, grey_image (results(k).file), 2,
                                   fullfile (out, [name "-segmentation.png"]));
  endfor
  failed = ! cellfun (@isempty, {results.error});
  if (any (failed))
    printf ("%d of %d images failed: %s\n", nnz (failed), count, strjoin (files(failed), ", "));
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

function I = grey_image (file)
  I = double (imread (file));
  if (ndims (I) == 3)
    I = mean (I, 3);
  endif
  I /= 255;
endfunction
