## An image file as the batch segments it: one channel (the mean of its
## channels) with values in [0, 1], each class's range taken as im2double
## takes it: an integer class from its least to its greatest value (uint8
## over 255, uint16 over 65535), logical as 0 and 1, floating point as it is.
## The workers segment, and the caller draws, the same values.
function I = tolvanik_batch_grey (file)
  I = imread (file);
  kind = class (I);
  integer = isinteger (I);
  I = double (I);
  if (ndims (I) == 3)
    I = mean (I, 3);
  endif
  ## The mean before the scaling, as the batch always took it: an 8-bit
  ## image keeps, bit for bit, the values it had.
  if (integer)
    least = double (intmin (kind));
    I = (I - least) / (double (intmax (kind)) - least);
  endif
endfunction
