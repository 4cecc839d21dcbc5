## The README's Example section run as a user copies it, its "photo.png" a
## crop of a photograph in DATA (tools/fetch-photo.sh puts them there) saved
## as a grey uint8, a colour uint8 and a grey uint16 PNG: every line runs,
## the segmentation has its six segments, the matrix of the one-channel
## lines is the one-call matrix of the grey image, and an image of each class
## comes to the same [0, 1] values.
function readme_example (top, data)
  readme = fileread (fullfile (top, "README.md"));
  section = regexp (readme, '\n## Example\n(.*?)\n## ', "tokens", "once");
  if (isempty (section))
    error ("readme_example: the README has no Example section");
  endif
  blocks = regexp (section{1}, '```matlab\n(.*?)```', "tokens");
  if (numel (blocks) < 2)
    error ("readme_example: the README's Example section has %d blocks of code, not two", numel (blocks));
  endif
  code = strjoin (cellfun (@(b) b{1}, blocks, "UniformOutput", false), "\n");
  folder = tempname ();
  mkdir (folder);
  unwind_protect
    grey = imread (fullfile (data, "coins.png"))(21:120, 31:150);
    colour = imread (fullfile (data, "coffee.png"))(101:200, 201:320, :);
    photos = {"grey uint8", grey; "colour uint8", colour; "grey uint16", uint16(grey) * 257};
    values = {};
    for p = 1:rows (photos)
      photo = fullfile (folder, "photo.png");
      imwrite (photos{p, 2}, photo);
      assert (class (imread (photo)), class (photos{p, 2}));
      [labels, W, grey, I] = run_example (strrep (code, '"photo.png"', ['"' photo '"']));
      assert (isequal (size (labels), [50, 60]) && numel (unique (labels)) == 6, photos{p, 1});
      assert (isequal (W, tolvanik_affinity (grey, 2, 4, 0, 6, 0.08)), photos{p, 1});
      assert (min (I(:)) >= 0 && max (I(:)) <= 1 && max (I(:)) > 0.5, photos{p, 1});
      values{p} = I;
    endfor
    assert (isequal (values{1}, values{3}), "the uint16 image's values are not the uint8 one's");
  unwind_protect_cleanup
    confirm_recursive_rmdir (false, "local");
    rmdir (folder, "s");
  end_unwind_protect
  printf ("readme_example: the Example section's lines on grey, colour and 16-bit photographs\n");
endfunction

## The README's lines in a workspace of their own.
function [labels, W, grey, I] = run_example (code)
  eval (code);
endfunction
