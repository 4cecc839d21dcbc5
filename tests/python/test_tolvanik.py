"""Tests of the Python module tolvanik: results bit for bit (the worked example, the Octave module on random
workloads, the neighbour lists, a NumPy construction of a large affinity, calls from a thread pool), every
message with its exception type, and the arrays that are refused rather than converted."""

import concurrent.futures
import math
import sys
import threading
import time
import warnings

import numpy as np
import pytest
import scipy.sparse

import tolvanik
from numpy_reference import exponents, numpy_affinity

IMAGE = "Image shall be a real full array of type DOUBLE"
ORDER = ("Image shall be contiguous in column-major order: pass image.T of a C-order image, or "
         "numpy.asfortranarray (image)")
CONTIGUOUS = "Input arrays shall be contiguous (numpy.ascontiguousarray for a 1-D array)"
SUBGRID = "Subgrid shall be a real full array of type DOUBLE"
DIMENSIONS = "Subgrid dimensions shall be non-empty real numeric arrays"
ROWS = "Neighbour rows shall be a real full array of type INT32 or UINT32"
SCALES = "Distance limit and scales shall be non-empty numeric arrays"
INDEX = "Index pair shall be of type UINT32"
LENGTH = "Index representation points past the end of the neighbour lists"
RANGE = "Neighbour rows shall lie between 0 and the subgrid size minus 1"


def worked_example():
    """A 2 x 2 image and its two diagonal pixels, as the Octave tests have it."""
    return dict(image=np.array([[10.0, 30.0], [20.0, 50.0]], order="F"), nbr_index=np.array([1, 4, 1, 4], np.uint32),
                nbr_start=np.array([0, 2, 4], np.uint32), unit_dist2=0, sigma_dist=1, sigma_int=10,
                subgrid=np.array([1.0, 4.0]), sub_rows=2, sub_cols=1, nbr_row=np.array([0, 1, 0, 1], np.int32))


def with_(args, **changes):
    return {**args, **changes}


def bits(a):
    return np.ascontiguousarray(a, dtype=np.float64).view(np.uint64)


def owner(array):
    """The object at the end of an array's chain of bases: the kernel's buffer holds a capsule there."""
    while isinstance(array, np.ndarray) and array.base is not None:
        array = array.base
    return array


def triplets(W):
    """Rows, columns and value bits of the stored entries, column by column."""
    return W.indices, np.repeat(np.arange(W.shape[1]), np.diff(W.indptr)), bits(W.data)


def test_worked_example_bit_for_bit():
    W = tolvanik.weights(**worked_example())
    assert isinstance(W, scipy.sparse.csc_matrix) and W.shape == (2, 2) and W.dtype == np.float64
    assert W.indices.dtype == np.int32 and W.indptr.dtype == np.int32
    assert W.indptr.tolist() == [0, 2, 4] and W.indices.tolist() == [0, 1, 0, 1]
    assert bits(W.data).tolist() == bits([1, math.exp(-18), math.exp(-18), 1]).tolist()
    # The three arrays are the kernel's own, not copies of SciPy's.
    for array in (W.data, W.indices, W.indptr):
        assert type(owner(array)).__name__ == "PyCapsule"
    assert W.has_sorted_indices and W.has_canonical_format


def test_numpy_scalars_as_arrays():
    W = tolvanik.weights(np.asfortranarray([[10.0, 30.0]]), np.array([1], np.uint32), np.array([0, 1], np.uint32),
                         0, 1, 10, np.float64(2.0), 1, 1, np.int32(0))
    assert bits(W.data).tolist() == bits([math.exp(-1 - 4)]).tolist()
    W = tolvanik.weights(np.float64(7.0), np.uint32(1), np.array([0, 1], np.uint32), -1, 1, 10, 1.0, 1, 1, np.int32(0))
    assert W.shape == (1, 1) and bits(W.data).tolist() == bits([math.exp(0)]).tolist()


# Other forms of the same arguments that the module takes, each giving the worked example's matrix.
@pytest.mark.parametrize("changes", [
    dict(nbr_row=np.array([0, 1, 0, 1], np.uint32)),
    dict(sub_rows=np.float64(2), sub_cols=np.array([1.0])),
    dict(sub_rows=2.9, sub_cols=np.uint8(1)),  # the first element, truncated, of any number
    dict(unit_dist2=False, sigma_dist=True, sigma_int=np.array([10.0, 99.0])),
    dict(sigma_int=10 + 3j, unit_dist2=np.float32(0)),
    dict(nbr_index=np.array([[1, 4, 1, 4]], np.uint32), nbr_start=np.array([[0], [2], [4]], np.uint32)),
    dict(subgrid=np.array([[1.0, 4.0]]), image=np.array([[10.0, 30.0], [20.0, 50.0]]).T.T.copy(order="F")),
    dict(nbr_index=np.array([1, 9, 4, 9, 1, 9, 4], np.uint32)[::2].copy()),
])
def test_accepted_forms(changes):
    W = tolvanik.weights(**with_(worked_example(), **changes))
    assert W.indices.tolist() == [0, 1, 0, 1]
    assert bits(W.data).tolist() == bits([1, math.exp(-18), math.exp(-18), 1]).tolist()


# Every message, with the argument that brings it and the exception it is.
@pytest.mark.parametrize("changes, error, text", [
    (dict(subgrid=np.array([1.0, 2.0, 3.0])), ValueError, "Error in the size of the subgrid"),
    (dict(sub_rows=1e10), ValueError, "Error in the size of the subgrid"),
    (dict(nbr_index=np.array([1, 4, 1, 4], np.float64)), TypeError, INDEX),
    (dict(nbr_start=np.array([0, 2, 4], np.int64)), TypeError, INDEX),
    (dict(nbr_index=[1, 4, 1, 4]), TypeError, INDEX),
    (dict(nbr_start=None), TypeError, INDEX),
    (dict(nbr_index=np.array([1, 4, 1, 4], ">u4")), TypeError, INDEX),
    (dict(nbr_start=np.array([0, 2], np.uint32)), ValueError, "Wrong index representation"),
    (dict(image=np.array([[10, 30], [20, 50]], np.uint8)), TypeError, IMAGE),
    (dict(image=np.array([[10, 30], [20, 50]], np.float32)), TypeError, IMAGE),
    (dict(image=np.array([[10, 30], [20, 50]], np.complex128)), TypeError, IMAGE),
    (dict(image=np.array([[10, 30], [20, 50]], ">f8")), TypeError, IMAGE),
    (dict(image=np.ones((2, 2), bool)), TypeError, IMAGE),
    (dict(image=scipy.sparse.csc_matrix(np.ones((2, 2)))), TypeError, IMAGE),
    (dict(image=[[10.0, 30.0], [20.0, 50.0]]), TypeError, IMAGE),
    (dict(image=None), TypeError, IMAGE),
    (dict(image=np.ones((2, 2, 3), order="F")), ValueError, "Image shall be a two-dimensional array of one channel"),
    (dict(image=np.ones((2, 2, 3))), ValueError, "Image shall be a two-dimensional array of one channel"),
    (dict(image=np.zeros((0, 4))), ValueError, "Image shall have at least one row for a non-empty subgrid"),
    (dict(image=np.array([[10.0, 30.0], [20.0, 50.0]])), ValueError, ORDER),
    (dict(image=np.asfortranarray(np.ones((4, 4)))[::2, ::2]), ValueError, ORDER),
    (dict(subgrid=np.array([1, 4], np.int32)), TypeError, SUBGRID),
    (dict(subgrid=np.array([1, 4], np.float32)), TypeError, SUBGRID),
    (dict(subgrid=np.array([1, 4], np.complex128)), TypeError, SUBGRID),
    (dict(subgrid=[1.0, 4.0]), TypeError, SUBGRID),
    (dict(subgrid=np.array([1.0, 9.0, 4.0])[::2]), ValueError, CONTIGUOUS),
    (dict(sub_rows=np.empty(0)), ValueError, DIMENSIONS),
    (dict(sub_rows=None), TypeError, DIMENSIONS),
    (dict(sub_rows=[2]), TypeError, DIMENSIONS),
    (dict(sub_cols="a"), TypeError, DIMENSIONS),
    (dict(sub_cols=1 + 1j), TypeError, DIMENSIONS),
    (dict(sub_rows=True), TypeError, DIMENSIONS),
    (dict(nbr_row=np.array([0, 1, 0, 1], np.float64)), TypeError, ROWS),
    (dict(nbr_row=np.array([0, 1, 0, 1], np.int16)), TypeError, ROWS),
    (dict(nbr_row=np.array([0, 1, 0, 1], np.int64)), TypeError, ROWS),
    (dict(nbr_row=[0, 1, 0, 1]), TypeError, ROWS),
    (dict(nbr_row=np.array([0, 9, 1, 9, 0, 9, 1], np.int32)[::2]), ValueError, CONTIGUOUS),
    (dict(nbr_index=np.array([[1, 1], [4, 4]], np.uint32)), ValueError, CONTIGUOUS),
    (dict(unit_dist2=np.empty(0)), TypeError, SCALES),
    (dict(sigma_dist=[1]), TypeError, SCALES),
    (dict(sigma_int=None), TypeError, SCALES),
    (dict(sigma_dist="1"), TypeError, SCALES),
    (dict(unit_dist2=np.array(["a"])), TypeError, SCALES),
    (dict(nbr_index=np.array([1, 4, 1], np.uint32)), ValueError, LENGTH),
    (dict(nbr_row=np.array([0, 1, 0], np.int32)), ValueError, LENGTH),
    (dict(nbr_start=np.array([0, 2, 4000000000], np.uint32)), ValueError, LENGTH),
    (dict(nbr_start=np.array([0, 4, 2], np.uint32)), ValueError,
     "Index representation holds more entries than its last position"),
    (dict(nbr_row=np.array([0, 1, 0, 2], np.int32)), ValueError, RANGE),
    (dict(nbr_row=np.array([0, -1, 0, 1], np.int32)), ValueError, RANGE),
    (dict(nbr_row=np.array([0, 1, 0, 2**31], np.uint32)), ValueError, RANGE),
])
def test_weight_messages(changes, error, text):
    with pytest.raises(error) as raised:
        tolvanik.weights(**with_(worked_example(), **changes))
    assert str(raised.value) == text


def test_array_size_message():
    """An array of 2^31 elements, which NumPy maps without touching (8 GB of zero pages)."""
    try:
        huge = np.zeros(2**31, np.int32)
    except MemoryError:
        pytest.skip("the system would not map 8 GB")
    with pytest.raises(ValueError, match="^Input arrays shall have fewer than 2\\^31 elements$"):
        tolvanik.weights(**with_(worked_example(), nbr_row=huge))


def test_memory_message(monkeypatch):
    monkeypatch.setenv("TOLVANIK_MEMORY_LIMIT", "50")
    with pytest.raises(MemoryError, match="^Not enough memory for the output matrix$"):
        tolvanik.weights(**worked_example())
    with pytest.raises(MemoryError, match="^Not enough memory for the neighbour lists$"):
        tolvanik.neighbours(10, 10, 1, 2)


@pytest.mark.parametrize("cap", ["0.05kB", "0.05 KB", "50 ", "16 gigs", "1e9"])
def test_memory_cap_as_written(monkeypatch, cap):
    """The cap's forms are taken ("0.05kB" is 50 bytes); one that is not a size refuses with its own message."""
    monkeypatch.setenv("TOLVANIK_MEMORY_LIMIT", cap)
    sized = cap[0].isdigit() and "e" not in cap and "gigs" not in cap
    message = "^Not enough memory for the output matrix$" if sized else "^TOLVANIK_MEMORY_LIMIT shall be a number of bytes"
    with pytest.raises(MemoryError, match=message):
        tolvanik.weights(**worked_example())


def test_arguments_are_counted_by_python():
    args = list(worked_example().values())
    with pytest.raises(TypeError):
        tolvanik.weights(*args[:-1])
    with pytest.raises(TypeError):
        tolvanik.neighbours(3, 3, 1)


FAR_APART = ("neighbours at a squared pixel distance above 2^31 - 1, beyond the weights' 32-bit arithmetic: STEP or "
             "RADIUS shall be smaller")


@pytest.mark.parametrize("args, error, text", [
    ((0, 3, 1, 1), ValueError, "M and N shall be positive whole numbers"),
    ((3, 2.5, 1, 1), ValueError, "M and N shall be positive whole numbers"),
    ((None, 3, 1, 1), TypeError, "M and N shall be positive whole numbers"),
    ((3, [3], 1, 1), TypeError, "M and N shall be positive whole numbers"),
    ((3, np.array([3, 3]), 1, 1), ValueError, "M and N shall be positive whole numbers"),
    ((True, 3, 1, 1), TypeError, "M and N shall be positive whole numbers"),
    ((3, 3, 0, 1), ValueError, "STEP shall be a positive whole number"),
    ((3, 3, math.inf, 1), ValueError, "STEP shall be a positive whole number"),
    ((3, 3, "2", 1), TypeError, "STEP shall be a positive whole number"),
    ((3, 3, 1, -1), ValueError, "RADIUS shall be a finite number of at least 0"),
    ((3, 3, 1, math.nan), ValueError, "RADIUS shall be a finite number of at least 0"),
    ((3, 3, 1, 1j), TypeError, "RADIUS shall be a finite number of at least 0"),
    ((3, 3, 1, None), TypeError, "RADIUS shall be a finite number of at least 0"),
    ((65536, 32768, 1, 1), ValueError, "the image shall have fewer than 2^31 pixels"),
    ((40000, 40000, 1, 10), ValueError, "more than 2^31 - 1 neighbour entries, the most that tolvanik takes"),
    ((46342, 1, 46341, 1), ValueError, FAR_APART),
    ((1, 60000, 2, 10**6), ValueError, FAR_APART),
])
def test_neighbour_messages(args, error, text):
    with pytest.raises(error) as raised:
        tolvanik.neighbours(*args)
    assert str(raised.value) == text
    image = np.zeros((3, 3), order="F")
    if error is ValueError and all(type(x) is int and x == 3 for x in args[:2]):
        with pytest.raises(error) as raised:
            tolvanik.affinity(image, args[2], args[3], sigma_dist=1, sigma_int=1)
        assert str(raised.value) == text


# Python ints beyond every double, taken as the infinity of their sign: each gets the message of that argument
# for such a value, as Octave's module gives for -Inf and Inf.
@pytest.mark.parametrize("args, text", [
    ((-10**400, 1, 1, 0), "M and N shall be positive whole numbers"),
    ((1, -10**400, 1, 0), "M and N shall be positive whole numbers"),
    ((10**400, 1, 1, 0), "the image shall have fewer than 2^31 pixels"),
    ((3, 3, -10**400, 0), "STEP shall be a positive whole number"),
    ((3, 3, 10**400, 0), "STEP shall be a positive whole number"),
    ((3, 3, 1, -10**400), "RADIUS shall be a finite number of at least 0"),
    ((3, 3, 1, 10**400), "RADIUS shall be a finite number of at least 0"),
])
def test_neighbour_messages_of_huge_ints(args, text):
    with pytest.raises(ValueError) as raised:
        tolvanik.neighbours(*args)
    assert str(raised.value) == text


# Images of no dimensions: refused with the module's message, not an exception from the shape.
@pytest.mark.parametrize("image", [np.array(0.5), np.float64(0.5), 0.5])
def test_affinity_of_an_image_without_dimensions(image):
    with pytest.raises(ValueError) as raised:
        tolvanik.affinity(image, 1, 1, sigma_dist=1, sigma_int=1)
    assert str(raised.value) == "Image shall have two dimensions, or three with channel_axis"


def test_neighbour_lists_by_their_definition():
    """Each list against the subgrid pixels within the radius, found pair by pair."""
    for M, N, step, radius in [(5, 4, 2, 1.5), (11, 7, 3, 2.0), (1, 9, 1, 0.5), (6, 6, 7, 3)]:
        subgrid, sub_rows, sub_cols, nbr_index, nbr_start, nbr_row = tolvanik.neighbours(M, N, step, radius)
        assert (sub_rows, sub_cols) == (-(-M // step), -(-N // step))
        assert subgrid.dtype == np.float64 and nbr_index.dtype == np.uint32
        assert nbr_start.dtype == np.uint32 and nbr_row.dtype == np.int32
        lattice = [(a, b) for b in range(sub_cols) for a in range(sub_rows)]
        assert subgrid.tolist() == [a * step + b * step * M + 1 for a, b in lattice]
        for j, (a, b) in enumerate(lattice):
            near = [k for k, (c, d) in enumerate(lattice) if (c - a) ** 2 + (d - b) ** 2 <= radius ** 2]
            assert nbr_row[nbr_start[j]:nbr_start[j + 1]].tolist() == near
        assert nbr_start[-1] == len(nbr_index) == len(nbr_row)
        assert nbr_index.tolist() == subgrid[nbr_row].astype(np.uint32).tolist()


def test_warning_for_pixels_outside_the_image():
    """The kernel's warning, as a warning of the module's category, its text as it is, once per call however many
    centres lie outside; -W error makes it an exception."""
    with pytest.warns(tolvanik.TolvanikWarning) as caught:
        W = tolvanik.weights(**with_(worked_example(), subgrid=np.array([1.0, 5.0])))
    assert [str(w.message) for w in caught] == ["badddddd!"] and caught[0].filename == __file__
    assert math.isnan(W[0, 1]) and math.isnan(W[1, 1]) and W[1, 0] == math.exp(-18)
    with pytest.warns(tolvanik.TolvanikWarning) as caught:
        W = tolvanik.weights(**with_(worked_example(), subgrid=np.array([1.0, 0.0]), unit_dist2=2))
    assert [str(w.message) for w in caught] == ["badddddd!"]
    assert W[0, 1] == 1 and math.isnan(W[1, 1]) and W[1, 0] == 1
    with pytest.warns(tolvanik.TolvanikWarning) as caught:
        tolvanik.weights(**with_(worked_example(), subgrid=np.array([0.0, 9.0])))
    assert [str(w.message) for w in caught] == ["badddddd!"]
    assert issubclass(tolvanik.TolvanikWarning, UserWarning)
    with warnings.catch_warnings():
        warnings.simplefilter("error", tolvanik.TolvanikWarning)
        with pytest.raises(tolvanik.TolvanikWarning, match="^badddddd!$"):
            tolvanik.weights(**with_(worked_example(), subgrid=np.array([1.0, 5.0])))


def random_workload(seed):
    """Lists of every kind on a random image: rows out of order and repeated, empty columns, pixels and centres
    outside the image, an 8-bit image now and then; scales that keep every weight above 0."""
    rng = np.random.default_rng(seed)
    M, N = (int(x) for x in rng.integers(1, 30, 2))
    scale = float(rng.choice([1, 255]))
    image = rng.random((M, N)) * scale
    if seed % 3 == 0:
        image = np.round(image)
    sub_rows, sub_cols = (int(x) for x in rng.integers(1, 9, 2))
    count = sub_rows * sub_cols
    subgrid = rng.integers(1, M * N + 1, count).astype(float)
    subgrid[rng.random(count) < 0.05] = M * N + 3
    listed = rng.integers(0, 7, count)
    nbr_start = np.concatenate([[0], np.cumsum(listed)]).astype(np.uint32)
    total = int(nbr_start[-1])
    nbr_index = rng.integers(1, M * N + 1, total).astype(np.uint32)
    nbr_index[rng.random(total) < 0.03] = 0
    nbr_row = rng.integers(0, count, total).astype(np.int32 if seed % 2 else np.uint32)
    return dict(image=np.asfortranarray(image), nbr_index=nbr_index, nbr_start=nbr_start,
                unit_dist2=float(rng.choice([0, 1, 2.5, 8])), sigma_dist=float(rng.uniform(20, 40)),
                sigma_int=float(rng.uniform(0.1, 1)) * scale, subgrid=subgrid, sub_rows=sub_rows,
                sub_cols=sub_cols, nbr_row=nbr_row)


SEEDS = range(12)
GRIDS = [(1, 1, 1, 0), (7, 5, 2, 1.5), (20, 13, 3, 2.2), (9, 30, 1, 4), (16, 16, 5, 100), (3, 40, 2, 0.999)]


@pytest.fixture(scope="module")
def octave_results(octave_oct, tmp_path_factory):
    """The Octave module's results on the random workloads and grids, from one octave-cli run."""
    folder = tmp_path_factory.mktemp("octave")
    for seed in SEEDS:
        w = random_workload(seed)
        for name in ("image", "nbr_index", "nbr_start", "subgrid", "nbr_row"):
            w[name].ravel(order="F").tofile(folder / f"{seed}_{name}.bin")
        (folder / f"{seed}_shape.txt").write_text(
            " ".join(repr(float(x)) for x in (*w["image"].shape, w["unit_dist2"], w["sigma_dist"], w["sigma_int"],
                                               w["sub_rows"], w["sub_cols"], w["nbr_row"].dtype == np.int32)))
    seeds = " ".join(str(seed) for seed in SEEDS)
    grids = "; ".join(" ".join(repr(float(x)) for x in grid) for grid in GRIDS)
    (folder / "results.m").write_text(f"""1;
function a = get (name, kind)
  f = fopen (name); a = fread (f, Inf, ["*" kind]); fclose (f);
endfunction
function put (name, a, kind)
  f = fopen (name, "w"); fwrite (f, a, kind); fclose (f);
endfunction
for seed = [{seeds}]
  p = @(n) sprintf ("%d_%s.bin", seed, n);
  s = load (sprintf ("%d_shape.txt", seed));
  image = reshape (get (p ("image"), "double"), s(1), s(2));
  kinds = {{"uint32", "int32"}};
  W = tolvanik (image, get (p ("nbr_index"), "uint32"), get (p ("nbr_start"), "uint32"), s(3), s(4), s(5), [],
                get (p ("subgrid"), "double"), s(6), s(7), get (p ("nbr_row"), kinds{{s(8) + 1}}));
  [i, j, v] = find (W);
  put (p ("out_rows"), i - 1, "int32"); put (p ("out_cols"), j - 1, "int32"); put (p ("out_values"), v, "double");
endfor
grids = [{grids}];
for g = 1:rows (grids)
  c = num2cell (grids(g, :));
  [subgrid, subRows, subCols, nbrIndex, nbrStart, nbrRow] = tolvanik_neighbours (c{{:}});
  put (sprintf ("grid%d.bin", g), [subRows; subCols; subgrid], "double");
  put (sprintf ("grid%d_index.bin", g), [nbrStart; nbrIndex], "uint32");
  put (sprintf ("grid%d_rows.bin", g), nbrRow, "int32");
endfor
""")
    octave_oct("source ('results.m');", folder)
    return folder


@pytest.mark.parametrize("seed", SEEDS)
@pytest.mark.filterwarnings("ignore::tolvanik.TolvanikWarning")
def test_random_workloads_against_the_octave_module(seed, octave_results):
    W = tolvanik.weights(**random_workload(seed))
    rows, cols, values = triplets(W)
    read = lambda name, dtype: np.fromfile(octave_results / f"{seed}_{name}.bin", dtype)
    assert W.nnz > 0 or seed == 0
    assert rows.tolist() == read("out_rows", np.int32).tolist()
    assert cols.tolist() == read("out_cols", np.int32).tolist()
    assert values.tolist() == read("out_values", np.float64).view(np.uint64).tolist()


@pytest.mark.parametrize("g", range(len(GRIDS)))
def test_neighbours_against_the_octave_module(g, octave_results):
    subgrid, sub_rows, sub_cols, nbr_index, nbr_start, nbr_row = tolvanik.neighbours(*GRIDS[g])
    doubles = np.fromfile(octave_results / f"grid{g + 1}.bin", np.float64)
    index = np.fromfile(octave_results / f"grid{g + 1}_index.bin", np.uint32)
    assert [sub_rows, sub_cols] == doubles[:2].tolist()
    assert bits(subgrid).tolist() == bits(doubles[2:]).tolist()
    assert nbr_start.tolist() == index[:len(nbr_start)].tolist()
    assert nbr_index.tolist() == index[len(nbr_start):].tolist()
    assert nbr_row.tolist() == np.fromfile(octave_results / f"grid{g + 1}_rows.bin", np.int32).tolist()


def test_large_affinity_against_numpy():
    """A 1024 x 1024 affinity against the NumPy construction: the same entries in the same places, every weight
    bit for bit that of the C library's exp of the same exponent (NumPy's own exp may differ in the last bit)."""
    rng = np.random.default_rng(26)
    y, x = np.mgrid[0:1024, 0:1024] / 1024
    image = np.asfortranarray(np.sin(7 * x) * np.cos(5 * y) + 0.05 * rng.standard_normal((1024, 1024)))
    step, radius, unit, sd, si = 4, 3, 16, 6.0, 0.1
    W, shape, rows, cols = tolvanik.affinity(image, step, radius, sigma_dist=sd, sigma_int=si, unit_dist2=unit)
    # The construction numbers nodes column-major: over the transposed image, that is row-major over this one.
    R, ref_rows, ref_cols = numpy_affinity(image.T, step, radius, unit, sd, si)
    assert W.shape == R.shape == (65536, 65536) and W.nnz == R.nnz > 1800000
    assert shape == (256, 256) and rows.tolist() == cols.tolist() == list(range(0, 1024, 4))
    assert np.repeat(rows, shape[1]).tolist() == ref_cols.tolist()
    assert np.tile(cols, shape[0]).tolist() == ref_rows.tolist()
    assert np.array_equal(W.indptr, R.indptr) and np.array_equal(W.indices, R.indices)
    differ = np.flatnonzero(bits(W.data) != bits(R.data))
    x, far = exponents(image.T, W, step, (ref_rows, ref_cols), unit, sd, si)
    assert far[differ].all()
    assert bits(W.data[differ]).tolist() == bits([math.exp(v) for v in x[differ]]).tolist()
    assert (W.data[~far] == 1).all() and (W.data[far] < 1).all()


def test_affinity_coordinates_and_image_order():
    """Nodes row-major over the image as passed, whatever its memory layout: the same matrix from a C-order picture,
    its Fortran-order copy and a strided view; the same as weights on the lists of the transposed grid."""
    rng = np.random.default_rng(5)
    picture = rng.random((9, 14))  # C order, as NumPy makes it
    W, shape, rows, cols = tolvanik.affinity(picture, 3, 2, sigma_dist=2.0, sigma_int=0.2)
    assert shape == (3, 5) and rows.tolist() == [0, 3, 6] and cols.tolist() == [0, 3, 6, 9, 12]
    wide = np.zeros((9, 28))
    wide[:, ::2] = picture
    for same in (np.asfortranarray(picture), wide[:, ::2], picture.T.copy().T):
        S = tolvanik.affinity(same, 3, 2, sigma_dist=2.0, sigma_int=0.2).matrix
        assert np.array_equal(S.indptr, W.indptr) and np.array_equal(S.indices, W.indices)
        assert np.array_equal(bits(S.data), bits(W.data))
    # Column-major over the transpose, as the lower-level functions number pixels.
    subgrid, sub_rows, sub_cols, nbr_index, nbr_start, nbr_row = tolvanik.neighbours(14, 9, 3, 2)
    alone = tolvanik.weights(picture.T, nbr_index, nbr_start, 0, 2.0, 0.2, subgrid, sub_rows, sub_cols, nbr_row)
    assert (W != alone).nnz == 0
    assert picture[rows, :][:, cols].ravel().tolist() == picture.T.ravel(order="F")[subgrid.astype(int) - 1].tolist()
    # The labels of the nodes, reshaped, lie over the picture's subgrid.
    labels = np.arange(W.shape[0]).reshape(shape)
    assert labels[1, 4] == 9 and picture[rows[1], cols[4]] == picture[::3, ::3][1, 4]


def test_thread_pool_bit_for_bit():
    rng = np.random.default_rng(7)
    images = [np.asfortranarray(rng.random((160 + 8 * k, 150))) for k in range(8)]
    call = lambda image: tolvanik.affinity(image, 2, 3, sigma_dist=4.0, sigma_int=0.1, unit_dist2=1).matrix
    alone = [call(image) for image in images]
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        together = list(pool.map(call, images * 2))
    for k, W in enumerate(together):
        A = alone[k % len(images)]
        assert np.array_equal(W.indptr, A.indptr) and np.array_equal(W.indices, A.indices)
        assert np.array_equal(bits(W.data), bits(A.data))


def test_lock_released_while_each_kernel_runs():
    """With the interpreter's switch interval made very long, another thread runs Python code during a call of
    the native functions only where they let go of the lock: it does during both kernels' work, never else."""
    subgrid, sub_rows, sub_cols, nbr_index, nbr_start, nbr_row = tolvanik.neighbours(1024, 1024, 2, 5)
    image = np.asfortranarray(np.random.default_rng(3).random((1024, 1024)))
    calls = {
        "neighbours": lambda: tolvanik._native.neighbours(1024, 1024, 2, 5),
        "weights": lambda: tolvanik._native.weights(image, nbr_index, nbr_start, 0, 6.0, 0.1, subgrid, sub_rows,
                                                    sub_cols, nbr_row),
        "affinity": lambda: tolvanik._native.affinity(image, 2, 5, 0, 6.0, 0.1, None),
        # The checks alone, with the lock held throughout: the control.
        "refused": lambda: pytest.raises(ValueError, tolvanik._native.weights, image, nbr_index, nbr_start[:-1], 0,
                                         6.0, 0.1, subgrid, sub_rows, sub_cols, nbr_row),
    }
    ticks, done = [], threading.Event()

    def ticker():
        while not done.is_set():
            ticks.append(0)
            done.wait(0.0001)  # lets go of the lock while it waits

    interval = sys.getswitchinterval()
    thread = threading.Thread(target=ticker)
    thread.start()
    try:
        while not ticks:
            done.wait(0.001)
        sys.setswitchinterval(100)
        during = {}
        for name, call in calls.items():
            # A few tries, in case the system gives the ticker no core for the length of a call.
            for _ in range(3):
                before = len(ticks)
                call()
                during[name] = len(ticks) - before
                if during[name] > 0:
                    break
    finally:
        sys.setswitchinterval(interval)
        done.set()
        thread.join()
    assert during["neighbours"] > 0 and during["weights"] > 0 and during["affinity"] > 0, during
    assert during["refused"] == 0, during


def test_empty_subgrid_and_one_column_image():
    W = tolvanik.weights(np.zeros((0, 0)), np.empty(0, np.uint32), np.zeros(1, np.uint32), 0, 1, 1, np.empty(0), 0, 5,
                         np.empty(0, np.int32))
    assert W.shape == (0, 0) and W.nnz == 0 and W.indptr.tolist() == [0]
    # A 1-D image is one column, as a vector is in Octave.
    W, shape, rows, cols = tolvanik.affinity(np.array([0.0, 1.0, 2.0, 3.0, 4.0]), 2, 1, sigma_dist=2.0, sigma_int=1.0)
    assert W.shape == (3, 3) and shape == (3, 1) and rows.tolist() == [0, 2, 4] and cols.tolist() == [0]
    assert W.indices.tolist() == [0, 1, 0, 1, 2, 1, 2]
    assert bits(W.data).tolist() == bits([1, math.exp(-1 - 4), math.exp(-1 - 4), 1, math.exp(-1 - 4),
                                          math.exp(-1 - 4), 1]).tolist()


def racing_lists(what):
    """Lists of a 512 x 512 grid, with what another thread writes into them while the kernel reads them: out-of-range
    rows at 200 places, or a last column moved onto 64 out-of-range rows that lie past the listed entries."""
    subgrid, sub_rows, sub_cols, nbr_index, nbr_start, nbr_row = tolvanik.neighbours(512, 512, 1, 3)
    order = sub_rows * sub_cols
    if what == "rows":
        spots = np.linspace(0, len(nbr_row) - 1, 200).astype(int).tolist()
        target, bad = nbr_row, [order + 12345] * len(spots)
    else:
        nbr_index = np.concatenate([nbr_index, np.ones(64, np.uint32)])
        nbr_row = np.concatenate([nbr_row, np.full(64, order + 7, np.int32)])
        spots = [order - 1, order]
        target, bad = nbr_start, [len(nbr_row) - 64, len(nbr_row)]
    good = [int(target[k]) for k in spots]
    lists = dict(image=np.asfortranarray(np.random.default_rng(1).random((512, 512))), nbr_index=nbr_index,
                 nbr_start=nbr_start, unit_dist2=0, sigma_dist=6.0, sigma_int=0.1, subgrid=subgrid,
                 sub_rows=sub_rows, sub_cols=sub_cols, nbr_row=nbr_row)
    return lists, target, spots, good, bad


@pytest.mark.parametrize("what", ["rows", "starts"])
def test_lists_written_during_the_call_never_make_a_malformed_matrix(what):
    """The lists are checked with the interpreter's lock held and read by the kernel without it. Another thread
    writes bad values into them over and over, with the switch interval made so long that it runs only while the
    kernel does (it sleeps between writes, letting go of the lock, so that the call can end): each good state is put back, with the lock
    held, before the next call. Every call must then give a matrix that SciPy can index (every row in range, rows
    rising in each column) or refuse with the module's message; at least one call must have seen the bad values."""
    lists, target, spots, good, bad = racing_lists(what)
    order = lists["sub_rows"] * lists["sub_cols"]
    stop = threading.Event()

    def writer():
        while not stop.is_set():
            for k, value in zip(spots, bad):
                target[k] = value
            time.sleep(0.0001)
            for k, value in zip(spots, good):
                target[k] = value
            time.sleep(0.0001)

    interval = sys.getswitchinterval()
    thread = threading.Thread(target=writer)
    changed = 0
    sys.setswitchinterval(100)
    thread.start()
    try:
        for _ in range(20):
            for k, value in zip(spots, good):
                target[k] = value
            try:
                W = tolvanik.weights(**lists)
            except RuntimeError as raised:
                assert str(raised) == "Neighbour lists changed while the call read them"
                changed += 1
                continue
            assert W.indices.min() >= 0 and W.indices.max() < order
            column = np.repeat(np.arange(order), np.diff(W.indptr))
            assert (np.diff(W.indices)[column[1:] == column[:-1]] > 0).all()
            W.check_format(full_check=True)
            assert np.isfinite(W @ np.ones(order)).all()
    finally:
        stop.set()
        sys.setswitchinterval(interval)
        thread.join()
    assert changed > 0
