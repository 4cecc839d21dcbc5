## Segments crops of photographs of several kinds (grey and colour; 8-bit, 16-bit, logical and
## double), each in its natural class, and checks that every segmentation comes back with the
## segments asked for and none of one pixel. FOLDER holds the photographs that
## tools/fetch-photo.sh puts there.
function segment_photographs (folder)
  photo = @(name) read_photo (fullfile (folder, [name ".png"]));
  grey = @(rgb) mean (double (rgb), 3) / 255;
  horse = photo ("horse");
  ## name, image, step, radius, segments
  cases = {"camera, grey 8-bit", photo("camera")(81:144, 201:264), 2, 4, 5;
           "coins, grey 8-bit, its corner", photo("coins")(1:64, 1:80), 2, 4, 6;
           "moon, grey 16-bit", uint16(photo ("moon")(201:264, 201:264)) * 257, 2, 3, 4;
           "astronaut, colour 8-bit", photo("astronaut")(101:164, 171:234, :), 2, 3, 6;
           "coffee, colour 16-bit", uint16(photo ("coffee")(101:164, 201:264, :)) * 257, 2, 4, 5;
           "chelsea, colour double", double(photo ("chelsea")(51:114, 151:214, :)) / 255, 2, 3, 4;
           "horse, colour 8-bit, with isolated pixels", horse(101:164, 1:64, :), 2, 4, 4;
           "horse, grey double", grey(horse(101:164, 1:64, :)), 3, 3, 3;
           "horse, logical", grey(horse(81:160, 1:80, :)) > 0.5, 2, 4, 3};
  for c = 1:rows (cases)
    [name, I, step, radius, segments] = cases{c, :};
    t = tic ();
    [labels, W] = tolvanik_segment (I, step, radius, segments, name);
    sizes = accumarray (labels(:), 1);
    printf ("%-45s %d x %d x %d %-7s step %d radius %d: %d segments, smallest %3d pixels, %.2f s\n",
            name, size (I, 1), size (I, 2), size (I, 3), class (I), step, radius, segments, min (sizes), toc (t));
    assert (size (labels), [numel(1:step:rows (I)), numel(1:step:columns (I))]);
    assert (numel (sizes) == segments, "%s: not %d segments", name, segments);
    assert (min (sizes) > 1, "%s: a segment of one pixel", name);
    links = full (sum (W, 2)) - 1;
    if (strfind (name, "isolated pixels"))
      assert (nnz (links == 0) >= 3, "%s: fewer isolated pixels than expected", name);
    elseif (strfind (name, "corner"))
      ## The corner pixel is joined to the rest by weights of well under 1 %.
      assert (links(1) < 1e-2);
    endif
  endfor
endfunction

## A photograph, without the reader's notes on its colour profile.
function I = read_photo (file)
  quiet = warning ("off", "all");
  I = imread (file);
  warning (quiet);
endfunction
