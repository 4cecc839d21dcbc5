## The labels of tolvanik_segment on crops of photographs through each module set of the build
## (the .oct, Octave's .mex, the .mex of the project's own MEX header and, where built, the
## .mexa64 for MATLAB in Octave's MEX library), each against the .oct's, bit for bit, with the
## count of segments made. BUILD is the build folder, FOLDER holds the photographs that
## tools/fetch-photo.sh puts there.
function segment_hosts (build, folder)
  photo = @(name) read_photo (fullfile (folder, [name ".png"]));
  horse = photo ("horse");
  ## name, image, step, radius, segments
  cases = {"camera, grey 8-bit", photo("camera")(81:144, 201:264), 2, 4, 5;
           "moon, grey 16-bit", uint16(photo ("moon")(201:264, 201:264)) * 257, 2, 3, 4;
           "astronaut, colour 8-bit", photo("astronaut")(101:164, 171:234, :), 2, 3, 6;
           "horse, colour 8-bit, with isolated pixels", horse(101:164, 1:64, :), 2, 4, 4;
           "horse, logical", mean(double(horse(81:160, 1:80, :)), 3) > 127, 2, 4, 3};
  hosts = {"oct", "mex", "own_header", "matlab64_in_octave"};
  built = @(h) exist (fullfile (build, h, "tolvanik_segment_graph.mex"), "file") ...
               || exist (fullfile (build, h, "tolvanik_segment_graph.oct"), "file");
  hosts = hosts(cellfun (built, hosts));
  assert (strcmp (hosts{1}, "oct"), "no tolvanik_segment_graph.oct in %s", fullfile (build, "oct"));
  labels = cell (rows (cases), numel (hosts));
  for h = 1:numel (hosts)
    modules = fullfile (build, hosts{h});
    addpath (modules);
    clear tolvanik_segment_graph tolvanik_affinity __tolvanik_module__;
    unwind_protect
      assert (strcmp (fileparts (__tolvanik_module__ ("tolvanik_segment_graph")), modules));
      for c = 1:rows (cases)
        [name, I, step, radius, segments] = cases{c, :};
        ## Two threads where the .oct has one: the same bits for every count.
        labels{c, h} = tolvanik_segment (I, step, radius, segments, name, "threads", 1 + (h > 1));
      endfor
    unwind_protect_cleanup
      rmpath (modules);
      clear tolvanik_segment_graph tolvanik_affinity __tolvanik_module__;
    end_unwind_protect
  endfor
  for c = 1:rows (cases)
    for h = 2:numel (hosts)
      assert (isequal (labels{c, h}, labels{c, 1}), "%s: the labels of %s are not the .oct's", cases{c, 1}, hosts{h});
    endfor
    printf ("%-45s %d segments, the same through %s\n", cases{c, 1}, max (labels{c, 1}(:)), strjoin (hosts, ", "));
  endfor
endfunction

## A photograph, without the reader's notes on its colour profile.
function I = read_photo (file)
  quiet = warning ("off", "all");
  I = imread (file);
  warning (quiet);
endfunction
