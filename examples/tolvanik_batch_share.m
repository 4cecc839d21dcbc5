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
    out = parcellfun (min (jobs, numel (files)), work, files, num2cell (k), "UniformOutput", false,
                      "ErrorHandler", failure, "VerboseLevel", 0);
  else
    out = cellfun (work, files, num2cell (k), "UniformOutput", false, "ErrorHandler", failure);
  endif
endfunction
