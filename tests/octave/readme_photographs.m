## The README's 33 photograph runs of tolvanik_segment: seven photographs whole, as imread gives
## them, in grey (mean (double (rgb), 3) / 255) and four of them also in colour (uint8), each at
## step 3, radius 3, 8 segments; step 2, radius 4, 4 segments; step 2, radius 4, 8 segments.
## Runs them through each module set named in HOSTS (folders of BUILD: "oct", "mex",
## "own_header", "matlab64_in_octave"; by default every one built) and checks that each run makes
## the segments asked for and the same labels, bit for bit, through every set. FOLDER holds the
## photographs that tools/fetch-photo.sh puts there. With OUT, the first set's labels of run K go
## to OUT/labelsK (int32, row by row), and the lines printed say, for each run, the photograph,
## its kind, the image's size and the sum of its values, for the Python test to check that it
## reads the same pixels.
function readme_photographs (build, folder, hosts, out)
  if (nargin < 3 || isempty (hosts))
    hosts = {"oct", "mex", "own_header", "matlab64_in_octave"};
    built = @(h) exist (fullfile (build, h, "tolvanik_segment_graph.mex"), "file") ...
                 || exist (fullfile (build, h, "tolvanik_segment_graph.oct"), "file");
    hosts = hosts(cellfun (built, hosts));
    assert (any (strcmp (hosts, "oct")), "no tolvanik_segment_graph.oct in %s", fullfile (build, "oct"));
  endif
  ## photograph, whether it is in colour
  photographs = {"astronaut", true; "horse", true; "coffee", true; "coins", false;
                 "camera", false; "chelsea", true; "moon", false};
  ## step, radius, segments
  settings = [3 3 8; 2 4 4; 2 4 8];
  runs = {};
  for p = 1:rows (photographs)
    [name, colour] = photographs{p, :};
    I = read_photo (fullfile (folder, [name ".png"]));
    if (colour)
      images = {"grey", mean(double (I), 3) / 255; "colour", I};
    else
      images = {"grey", double(I) / 255};
    endif
    for i = 1:rows (images)
      for s = 1:rows (settings)
        runs(end+1, :) = {name, images{i, 1}, images{i, 2}, settings(s, 1), settings(s, 2), settings(s, 3)};
      endfor
    endfor
  endfor
  assert (rows (runs), 33);

  labels = cell (rows (runs), numel (hosts));
  for h = 1:numel (hosts)
    modules = fullfile (build, hosts{h});
    addpath (modules);
    clear tolvanik_segment_graph tolvanik_affinity __tolvanik_module__;
    unwind_protect
      assert (strcmp (fileparts (__tolvanik_module__ ("tolvanik_segment_graph")), modules));
      t = tic ();
      for r = 1:rows (runs)
        [name, kind, I, step, radius, segments] = runs{r, :};
        L = tolvanik_segment (I, step, radius, segments, sprintf ("%s in %s", name, kind));
        sizes = accumarray (L(:), 1);
        assert (numel (sizes) == segments && all (sizes > 0), "%s in %s, step %d, radius %d: %d segments, not %d",
                name, kind, step, radius, numel (sizes), segments);
        labels{r, h} = L;
      endfor
      printf ("%s: the 33 runs in %.1f s\n", hosts{h}, toc (t));
    unwind_protect_cleanup
      rmpath (modules);
      clear tolvanik_segment_graph tolvanik_affinity __tolvanik_module__;
    end_unwind_protect
  endfor

  for r = 1:rows (runs)
    [name, kind, I, step, radius, segments] = runs{r, :};
    for h = 2:numel (hosts)
      assert (isequal (labels{r, h}, labels{r, 1}), "%s in %s, step %d, radius %d, %d segments: the labels of %s are not those of %s",
              name, kind, step, radius, segments, hosts{h}, hosts{1});
    endfor
    if (nargin >= 4)
      fid = fopen (fullfile (out, sprintf ("labels%d", r)), "w");
      fwrite (fid, labels{r, 1}.', "int32");
      fclose (fid);
      printf ("%s %s %d %d %d %d %d %d %.17g\n", name, kind, step, radius, segments, size (I, 1), size (I, 2),
              size (I, 3), sum (double (I(:))));
    else
      printf ("%-9s %-6s step %d, radius %d, %d segments: smallest %5d, the same through %s\n", name, kind, step,
              radius, segments, min (accumarray (labels{r, 1}(:), 1)), strjoin (hosts, ", "));
    endif
  endfor
endfunction

## A photograph, without the reader's notes on its colour profile.
function I = read_photo (file)
  quiet = warning ("off", "all");
  I = imread (file);
  warning (quiet);
endfunction
