## Weights and segmentation, as the demo makes them, for every image of the
## folder IN (PNG, JPEG, TIFF, BMP), spread over PROCESSES Octave processes
## with parcellfun when the parallel package is installed, in this process
## otherwise. Prints a line per image as it is done, and then writes
## NAME-segmentation.png for each image into OUT. RESULTS holds, per image in name order, its
## file name, its segment labels and its number of stored weights.
##
## Each call of tolvanik keeps nothing, reads nothing global and starts no
## thread, so the images may go to any process in any order.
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
  if (processes > 1 && ! isempty (pkg ("list", "parallel")))
    pkg load parallel;
    results = parcellfun (processes, work, num2cell (1:count), "UniformOutput", false, "VerboseLevel", 0);
  else
    results = arrayfun (work, 1:count, "UniformOutput", false);
  endif
  results = [results{:}];
  ## The pictures here, in this process: the parallel package's workers
  ## cannot write image files.
  for k = 1:count
    [~, name] = fileparts (files{k});
    tolvanik_segmentation_picture (results(k).labels, grey_image (results(k).file), 2,
                                   fullfile (out, [name "-segmentation.png"]));
  endfor
endfunction

function I = grey_image (file)
  I = double (imread (file));
  if (ndims (I) == 3)
    I = mean (I, 3);
  endif
  I /= 255;
endfunction
