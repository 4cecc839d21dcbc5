## The work of tolvanik_batch for one image: its weights and segmentation,
## with a line of progress. K of COUNT is the image's place in the batch.
function result = tolvanik_batch_image (file, k, count)
  started = tic;
  I = double (imread (file));
  if (ndims (I) == 3)
    I = mean (I, 3);
  endif
  [labels, W] = tolvanik_segment (I / 255, 2, 4, 6);
  [~, name] = fileparts (file);
  result = struct ("file", file, "labels", labels, "weights", nnz (W));
  printf ("image %d of %d  %s: %d x %d pixels, %d weights, %d segments, %.1f s\n", k, count, name,
          rows (I), columns (I), nnz (W), numel (unique (labels)), toc (started));
  fflush (stdout);
endfunction
