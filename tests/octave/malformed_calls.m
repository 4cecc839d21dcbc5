## Malformed calls of tolvanik, each with the message it must end with: a cell
## array of rows {arguments, message}, all made from the worked example.
function cases = malformed_calls ()
  ex = {[10 30; 20 50], uint32([1 4 1 4]), uint32([0 2 4]), 0, 1, 10, [], [1; 4], 2, 1, int32([0 1 0 1])};
  img = "Image shall be a real full array of type DOUBLE";
  sub = "Subgrid shall be a real full array of type DOUBLE";
  dim = "Subgrid dimensions shall be non-empty real numeric arrays";
  row = "Neighbour rows shall be a real full array of type INT32 or UINT32";
  sca = "Distance limit and scales shall be non-empty numeric arrays";
  len = "Index representation points past the end of the neighbour lists";
  cap = "Index representation holds more entries than its last position";
  rng = "Neighbour rows shall lie between 0 and the subgrid size minus 1";
  cases = {
    ex(1:10), "Eleven input arguments required"
    with(ex, 8, [1; 2; 3], 2, double (ex{2})), "Error in the size of the subgrid"
    with(ex, 2, double (ex{2})), "Index pair shall be of type UINT32"
    with(ex, 3, double (ex{3})), "Index pair shall be of type UINT32"
    with(ex, 3, uint32 ([0 2])), "Wrong index representation"
    with(ex, 1, uint8 (ex{1})), img
    with(ex, 1, single (ex{1})), img
    with(ex, 1, complex (ex{1}, 1)), img
    with(ex, 1, sparse (ex{1})), img
    with(ex, 1, true (2)), img
    with(ex, 1, rand (2, 2, 3)), "Image shall be a two-dimensional array of one channel"
    with(ex, 1, zeros (0, 4)), "Image shall have at least one row for a non-empty subgrid"
    with(ex, 8, int32 ([1; 4])), sub
    with(ex, 8, single ([1; 4])), sub
    with(ex, 8, sparse ([1; 4])), sub
    with(ex, 8, [1; 4] + 1i), sub
    with(ex, 9, []), dim
    with(ex, 9, {2}), dim
    with(ex, 10, "a"), dim
    with(ex, 10, 1 + 1i), dim
    with(ex, 9, true), dim
    with(ex, 9, 1e10), "Error in the size of the subgrid"
    with(ex, 11, double (ex{11})), row
    with(ex, 11, int16 (ex{11})), row
    with(ex, 11, {0, 1, 0, 1}), row
    with(ex, 4, []), sca
    with(ex, 5, {1}), sca
    with(ex, 6, struct ("a", 1)), sca
    with(ex, 5, @sin), sca
    with(ex, 4, ""), sca
    with(ex, 2, uint32 ([1 4 1])), len
    with(ex, 11, int32 ([0 1 0])), len
    with(ex, 3, uint32 ([0 2 4e9])), len
    with(ex, 3, uint32 ([0 4 2])), cap
    with(ex, 11, int32 ([0 1 0 2])), rng
    with(ex, 11, int32 ([0 -1 0 1])), rng
    with(ex, 11, uint32 ([0 1 0 2^31])), rng
    with(ex, 11, int32 ([0 1 0 intmax("int32")])), rng
  };
endfunction

function args = with (args, varargin)
  for k = 1:2:numel (varargin)
    args{varargin{k}} = varargin{k+1};
  endfor
endfunction
