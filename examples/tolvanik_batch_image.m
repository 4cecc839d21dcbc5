## The work of tolvanik_batch for one image: its weights and segmentation,
## with a line of progress. K of COUNT is the image's place in the batch. An
## image that cannot be read or segmented (eigs did not converge, say) gives
## a result that holds its file and the error's message in a field "error",
## and a line that names it: the batch goes on.
function result = tolvanik_batch_image (file, k, count)
  started = tic ();
  [~, name, ext] = fileparts (file);
  try
    try
      I = tolvanik_batch_grey (file);
    catch err
      error ("tolvanik_batch: cannot read %s as an image: %s", [name ext], err.message);
    end_try_catch
    [labels, W] = tolvanik_segment (I, 2, 4, 6, [name ext]);
    result = struct ("file", file, "labels", labels, "weights", nnz (W));
    printf ("image %d of %d  %s: %d x %d pixels, %d weights, %d segments, %.1f s\n", k, count, [name ext],
            rows (I), columns (I), nnz (W), numel (unique (labels)), toc (started));
  catch err
    result = struct ("file", file, "error", err.message);
    printf ("image %d of %d  %s: failed after %.1f s: %s\n", k, count, [name ext], toc (started), err.message);
  end_try_catch
  fflush (stdout);
endfunction
