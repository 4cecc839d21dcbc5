## Writes octave_labels.txt: small images and the labels that tolvanik_segment
## (the m-file's own way) gives them, which segment_test checks the compiled
## segmentation against.  Run from this folder with the built modules on the
## path: TOLVANIK_SEGMENT_OWN_WAY=1 octave-cli --path ../../build/module octave_labels.m
[x, y] = meshgrid (linspace (0, 1, 48), linspace (0, 1, 40));
discAndBar = 0.15 + 0.2 * x;
discAndBar((x - 0.3) .^ 2 + (y - 0.45) .^ 2 < 0.04) = 0.85;
discAndBar(abs (x - 0.75) < 0.1 & abs (y - 0.5) < 0.3) = 0.55;
discAndBar += 0.04 * sin (97 * x) .* cos (61 * y);
[c, r] = meshgrid (0:39, 0:27);
discs = 0.1 + 0.002 * c;
discs((r - 14) .^ 2 + (c - 30) .^ 2 < 49) = 0.55;
discs((r - 12) .^ 2 + (c - 10) .^ 2 < 36) = 0.85;
tile = 0.5 + 0.3 * sin ((1:24)' / 3) * cos ((1:20) / 4);
## A flat disc of 45 pixels cut off from a shaded ground: a piece of the graph,
## one of two for two segments, it takes one of its own, however small.
[x, y] = meshgrid (1:40, 1:40);
flatDisc = 0.2 + 0.1 * x / 40;
flatDisc((x - 14) .^ 2 + (y - 20) .^ 2 < 16) = 0.8;
cases = {"discAndBar", discAndBar, 3, 4; "discs", discs, 3, 3; "tile", tile, 3, 3; "flatDisc", flatDisc, 3, 2};
fid = fopen ("octave_labels.txt", "w");
fprintf (fid, "# name rows cols radius segments, then the image's values and the labels, each down the columns\n");
for k = 1:rows (cases)
  [name, I, radius, segments] = cases{k, :};
  labels = tolvanik_segment (I, 1, radius, segments);
  fprintf (fid, "%s %d %d %g %d\n", name, rows (I), columns (I), radius, segments);
  fprintf (fid, "%.17g ", I(:));
  fprintf (fid, "\n");
  fprintf (fid, "%d", labels(:));
  fprintf (fid, "\n");
endfor
fclose (fid);
