## The segments of a picture, coloured over it, beside the picture itself.
function tolvanik_segmentation_picture (labels, I, step, file)
  count = max (labels(:));
  colours = hsv (count)(mod ((0:count - 1) * 7, count) + 1, :);
  full_labels = labels(ceil ((1:rows (I)) / step), ceil ((1:columns (I)) / step));
  overlay = reshape (colours(full_labels, :), [size(I), 3]);
  picture = 0.45 * repmat (I, [1 1 3]) + 0.55 * overlay;
  imwrite (uint8 (255 * [repmat(I, [1 1 3]), ones(rows (I), 8, 3), picture]), file);
endfunction
