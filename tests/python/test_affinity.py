"""Tests of tolvanik.affinity, the compiled one-call graph: every dtype, layout and channel axis bit for bit against
Octave's tolvanik_affinity on the same picture, its refusals with their exception types and Octave's texts, its
warnings as Python warnings, the one memory check of the whole call with its numbers, and Ctrl-C during a long call."""

import os
import pathlib
import re
import subprocess
import sys
import textwrap
import warnings

import numpy as np
import pytest
import scipy.sparse

import tolvanik

here = pathlib.Path(__file__).resolve().parent


def bits(a):
    return np.ascontiguousarray(a, dtype=np.float64).view(np.uint64)


def triplets(W):
    """Rows, columns and value bits of the stored entries, column by column (the order of Octave's find)."""
    return W.indices.tolist(), np.repeat(np.arange(W.shape[1]), np.diff(W.indptr)).tolist(), bits(W.data).tolist()


PICTURE = np.random.default_rng(11).integers(0, 256, (13, 17)).astype(np.uint8)
COLOUR = np.random.default_rng(12).integers(0, 256, (13, 17, 3)).astype(np.uint8)
CALL = dict(step=2, radius=3, sigma_dist=4.0, sigma_int=30.0, unit_dist2=1.0)
# Octave's classes for the dtypes that it has; float16 has no Octave class and is checked against float32.
CLASSES = {"uint8": "uint8", "int8": "int8", "uint16": "uint16", "int16": "int16", "uint32": "uint32",
           "int32": "int32", "uint64": "uint64", "int64": "int64", "float32": "single", "float64": "double",
           "bool": "logical"}


def picture_as(dtype):
    """The picture in a dtype; bool as the picture's odd values."""
    return PICTURE % 2 == 1 if dtype == "bool" else (PICTURE.astype(dtype) - (64 if dtype.startswith("int") else 0))


@pytest.fixture(scope="module")
def octave_affinities(octave_oct, tmp_path_factory):
    """Octave's tolvanik_affinity of the transposed picture in each class, and of the transposed colour picture:
    its nodes are column-major over the transpose, that is row-major over the picture as Python has it."""
    folder = tmp_path_factory.mktemp("affinity")
    for dtype in CLASSES:
        np.ascontiguousarray(picture_as(dtype)).astype(np.float64).tofile(folder / f"{dtype}.bin")
    np.ascontiguousarray(COLOUR).tofile(folder / "colour.bin")
    c = CALL
    script = ["1;", "function write (name, W)\n  [i, j, v] = find (W);\n  f = fopen (name, 'w');"
              " fwrite (f, [numel(i); i - 1; j - 1], 'double'); fwrite (f, v, 'double'); fclose (f);\nendfunction"]
    for dtype, cls in CLASSES.items():
        script.append(f"f = fopen ('{dtype}.bin'); I = fread (f, [{PICTURE.shape[1]}, {PICTURE.shape[0]}], 'double');"
                      f" fclose (f);")
        script.append(f"I = {'logical' if cls == 'logical' else cls} (I);")
        script.append(f"write ('{dtype}.out', tolvanik_affinity (I, {c['step']}, {c['radius']}, {c['unit_dist2']},"
                      f" {c['sigma_dist']}, {c['sigma_int']}));")
    h, w, k = COLOUR.shape
    script.append(f"f = fopen ('colour.bin'); C = fread (f, Inf, '*uint8'); fclose (f);"
                  f" C = reshape (C, [{k}, {w}, {h}]);")
    # Python's C order is (row, column, channel) fastest last: here channel, column, row; Octave wants column, row,
    # channel (the transpose of each channel).
    script.append("C = permute (C, [2 3 1]);")
    script.append(f"write ('colour.out', tolvanik_affinity (C, {c['step']}, {c['radius']}, {c['unit_dist2']},"
                  f" {c['sigma_dist']}, {c['sigma_int']}));")
    (folder / "run.m").write_text("\n".join(script) + "\n")
    octave_oct("source ('run.m');", folder)
    return folder


def octave_triplets(folder, name):
    raw = np.fromfile(folder / f"{name}.out", np.float64)
    n = int(raw[0])
    return raw[1:1 + n].astype(int).tolist(), raw[1 + n:1 + 2 * n].astype(int).tolist(), bits(raw[1 + 2 * n:]).tolist()


def layouts(image):
    """The same image in C order, Fortran order, as a strided view, and in the other byte order."""
    yield "C", np.ascontiguousarray(image)
    yield "F", np.asfortranarray(image)
    wide = np.zeros((image.shape[0], 2 * image.shape[1]) + image.shape[2:], image.dtype)
    wide[:, ::2] = image
    yield "strided", wide[:, ::2]
    if image.dtype.itemsize > 1:
        yield "swapped", image.astype(image.dtype.newbyteorder())


@pytest.mark.parametrize("dtype", list(CLASSES) + ["float16"])
def test_every_dtype_and_layout_against_octave(dtype, octave_affinities):
    want = octave_triplets(octave_affinities, "float32" if dtype == "float16" else dtype)
    for layout, image in layouts(picture_as(dtype).astype(dtype)):
        W, shape, rows, cols = tolvanik.affinity(image, **CALL)
        assert shape == (7, 9) and rows.tolist() == list(range(0, 13, 2)) and cols.tolist() == list(range(0, 17, 2))
        assert triplets(W) == want, (dtype, layout)


@pytest.mark.parametrize("axis", [-1, 2, 0, 1])
def test_colour_against_octave(axis, octave_affinities):
    image = np.moveaxis(COLOUR, -1, axis)
    W, shape, _, _ = tolvanik.affinity(image, channel_axis=axis, **CALL)
    assert shape == (7, 9) and triplets(W) == octave_triplets(octave_affinities, "colour")
    assert triplets(tolvanik.affinity(np.asfortranarray(image), channel_axis=axis, **CALL).matrix) == triplets(W)


def test_sparse_array_and_matrix():
    W = tolvanik.affinity(PICTURE, **CALL).matrix
    A = tolvanik.affinity(PICTURE, sparse="array", **CALL).matrix
    assert isinstance(W, scipy.sparse.csc_matrix) and isinstance(A, scipy.sparse.csc_array)
    assert triplets(W) == triplets(A) and A.has_sorted_indices and W.indices.dtype == np.int32
    with pytest.raises(ValueError, match="^sparse shall be"):
        tolvanik.affinity(PICTURE, sparse="coo", **CALL)


SIGMAINT = "SIGMAINT shall be a finite number above 0"
SIGMADIST = "SIGMADIST shall be a finite number above 0"
DIMENSIONS = "Image shall have two dimensions, or three with channel_axis"
AXIS = "channel_axis shall be None or an axis of the image: 0, 1, 2, -1, -2 or -3"


# Each refusal, the exception it is and its text, tolvanik_affinity's where Octave has the same value.
@pytest.mark.parametrize("changes, error, text", [
    (dict(image=PICTURE.astype(np.complex128)), TypeError, "IMAGE shall be a real full numeric or logical array"),
    (dict(image=np.array([["a", "b"]])), TypeError, "IMAGE shall be a real full numeric or logical array"),
    (dict(image=PICTURE.astype(object)), TypeError, "IMAGE shall be a real full numeric or logical array"),
    (dict(image=PICTURE.tolist()), TypeError, "IMAGE shall be a real full numeric or logical array"),
    (dict(image=None), TypeError, "IMAGE shall be a real full numeric or logical array"),
    (dict(image=scipy.sparse.csc_matrix(np.ones((2, 2)))), TypeError,
     "IMAGE shall be a real full numeric or logical array"),
    (dict(image=np.zeros((0, 4))), ValueError, "IMAGE shall have at least one row, one column and one channel"),
    (dict(image=np.zeros((4, 4, 0)), channel_axis=-1), ValueError,
     "IMAGE shall have at least one row, one column and one channel"),
    (dict(image=COLOUR), ValueError, DIMENSIONS),
    (dict(image=PICTURE, channel_axis=-1), ValueError, DIMENSIONS),
    (dict(image=np.float64(3.0)), ValueError, DIMENSIONS),
    (dict(image=COLOUR, channel_axis=3), ValueError, AXIS),
    (dict(image=COLOUR, channel_axis=-4), ValueError, AXIS),
    (dict(image=COLOUR, channel_axis="last"), TypeError, AXIS),
    (dict(image=COLOUR, channel_axis=2.0), TypeError, AXIS),
    (dict(image=COLOUR, channel_axis=True), TypeError, AXIS),
    (dict(image=COLOUR, channel_axis=np.bool_(True)), TypeError, AXIS),
    (dict(image=COLOUR, channel_axis=np.bool_(False)), TypeError, AXIS),
    (dict(image=COLOUR, channel_axis=np.array(True)), TypeError, AXIS),
    (dict(image=COLOUR, channel_axis=2**100), ValueError, AXIS),
    (dict(image=COLOUR, channel_axis=-2**100), ValueError, AXIS),
    (dict(step=0), ValueError, "STEP shall be a positive whole number"),
    (dict(step=2.5), ValueError, "STEP shall be a positive whole number"),
    (dict(step="2"), TypeError, "STEP shall be a positive whole number"),
    (dict(step=True), TypeError, "STEP shall be a positive whole number"),
    (dict(radius=-1), ValueError, "RADIUS shall be a finite number of at least 0"),
    (dict(radius=np.nan), ValueError, "RADIUS shall be a finite number of at least 0"),
    (dict(radius=None), TypeError, "RADIUS shall be a finite number of at least 0"),
    (dict(image=np.zeros((46342, 2)), step=46341, radius=1), ValueError,
     "neighbours at a squared pixel distance above 2^31 - 1, beyond the weights' 32-bit arithmetic: STEP or RADIUS "
     "shall be smaller"),
    (dict(unit_dist2=np.nan), ValueError, "UNITDIST2 shall be a real number, not NaN"),
    (dict(unit_dist2=None), TypeError, "UNITDIST2 shall be a real number, not NaN"),
    (dict(sigma_dist=0), ValueError, SIGMADIST + ", not 0"),
    (dict(sigma_dist=-1.5), ValueError, SIGMADIST + ", not -1.5"),
    (dict(sigma_dist=np.inf), ValueError, SIGMADIST + ", not Inf"),
    (dict(sigma_int=0), ValueError, SIGMAINT + ", not 0"),
    (dict(sigma_int=-3), ValueError, SIGMAINT + ", not -3"),
    (dict(sigma_int=np.nan), ValueError, SIGMAINT + ", not NaN"),
    (dict(sigma_int=-np.inf), ValueError, SIGMAINT + ", not -Inf"),
    (dict(sigma_int=np.array([6.0, 7.0])), ValueError, SIGMAINT),
    (dict(sigma_int=6 + 1j), TypeError, SIGMAINT),
    (dict(sigma_int=True), TypeError, SIGMAINT),
    (dict(sigma_int=None), TypeError, SIGMAINT),
    (dict(sigma_int="6"), TypeError, SIGMAINT),
])
def test_refusals(changes, error, text):
    args = dict(image=PICTURE, **CALL)
    args.update(changes)
    with pytest.raises(error) as raised:
        tolvanik.affinity(**args)
    assert str(raised.value) == text


def test_refusals_are_octaves(octave_oct, tmp_path):
    """The same values in Octave give the same texts."""
    script = """I = uint8 (magic (6));
calls = {{I, 1, 1, 0, 1, [6 7]}, {I, 1, 1, 0, 1, 6+1i}, {I, 1, 1, 0, 1, true}, {I, 1, 1, 0, 1, -3}, ...
         {I, 1, 1, 0, 1, NaN}, {I, 1, 1, 0, -1.5, 1}, {I, 0, 1, 0, 1, 1}, {I, 1, -1, 0, 1, 1}, {I, 1, 1, NaN, 1, 1}, ...
         {zeros(0, 4), 1, 1, 0, 1, 1}, {double(I) + 1i, 1, 1, 0, 1, 1}};
for k = 1:numel (calls)
  try
    tolvanik_affinity (calls{k}{:});
    disp ('accepted');
  catch e
    disp (e.message);
  end
end
"""
    got = octave_oct(script, tmp_path).splitlines()
    ours = []
    for image, step, radius, unit, sd, si in [
            (None, 1, 1, 0, 1, np.array([6.0, 7.0])), (None, 1, 1, 0, 1, 6 + 1j), (None, 1, 1, 0, 1, True),
            (None, 1, 1, 0, 1, -3), (None, 1, 1, 0, 1, np.nan), (None, 1, 1, 0, -1.5, 1), (None, 0, 1, 0, 1, 1),
            (None, 1, -1, 0, 1, 1), (None, 1, 1, np.nan, 1, 1), (np.zeros((0, 4)), 1, 1, 0, 1, 1),
            (PICTURE.astype(complex), 1, 1, 0, 1, 1)]:
        try:
            tolvanik.affinity(np.zeros((6, 6), np.uint8) if image is None else image, step, radius,
                              unit_dist2=unit, sigma_dist=sd, sigma_int=si)
            ours.append("accepted")
        except (TypeError, ValueError) as raised:
            ours.append("tolvanik_affinity: " + str(raised))
    assert ours == got


def test_scale_warning_is_octaves(octave_oct, tmp_path):
    """An 8-bit picture with the scale of a [0, 1] one: the Octave function's warning, word for word, as a
    TolvanikWarning at the caller's line; -W error makes it an exception."""
    script = """[W, s] = tolvanik_affinity (uint8 (magic (6)), 1, 1, 0, 1, 0.08);
disp (lastwarn ());"""
    want = octave_oct(script, tmp_path).strip().removeprefix("tolvanik_affinity: ")
    image = np.ascontiguousarray(np.uint8(np.array([[35, 1, 6, 26, 19, 24], [3, 32, 7, 21, 23, 25],
                                                    [31, 9, 2, 22, 27, 20], [8, 28, 33, 17, 10, 15],
                                                    [30, 5, 34, 12, 14, 16], [4, 36, 29, 13, 18, 11]]).T))
    with pytest.warns(tolvanik.TolvanikWarning) as caught:
        tolvanik.affinity(image, 1, 1, sigma_dist=1, sigma_int=0.08)
    assert [str(w.message) for w in caught] == [want] and caught[0].filename == __file__
    with warnings.catch_warnings():
        warnings.simplefilter("error", tolvanik.TolvanikWarning)
        with pytest.raises(tolvanik.TolvanikWarning):
            tolvanik.affinity(image, 1, 1, sigma_dist=1, sigma_int=0.08)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        tolvanik.affinity(image, 1, 1, sigma_dist=1, sigma_int=20)


def test_scale_warning_below_is_octaves(octave_oct, tmp_path):
    """Values that span far less than sigma_int (a [0, 1] picture with sigma_int = 20, or colour whose channels'
    spans together stay below a quarter of it): Octave's warning, word for word; none just on the scale."""
    script = """I = reshape (mod ((1:8*9) * 37, 101), 8, 9) / 100;
lastwarn (""); W = tolvanik_affinity (I, 1, 2, 0, 2, 20); disp (lastwarn ());
lastwarn (""); W = tolvanik_affinity (cat (3, I, I / 2), 1, 2, 0, 2, 4.6); disp (lastwarn ());"""
    want = [line.removeprefix("tolvanik_affinity: ") for line in octave_oct(script, tmp_path).strip().splitlines()]
    assert len(want) == 2 and all("only" in w for w in want)
    image = (np.arange(1, 8 * 9 + 1) * 37 % 101 / 100).reshape(9, 8).T
    got = []
    for picture, sigma_int, axis in [(image, 20, None), (np.stack([image, image / 2], axis=2), 4.6, 2)]:
        with pytest.warns(tolvanik.TolvanikWarning) as caught:
            tolvanik.affinity(picture, 1, 2, sigma_dist=2, sigma_int=sigma_int, channel_axis=axis)
        got += [str(w.message) for w in caught]
    assert got == want
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        tolvanik.affinity(np.stack([image, image / 2], axis=0), 1, 2, sigma_dist=2, sigma_int=4.4, channel_axis=0)
        # A channel that holds one value, far from the others' levels, adds no difference to any weight.
        rgb = np.stack([image, image / 2, np.full_like(image, 255)], axis=2)
        tolvanik.affinity(rgb, 1, 2, sigma_dist=2, sigma_int=0.08, channel_axis=2)


@pytest.mark.parametrize("shape, axis, want", [
    ((40, 30, 3), 0, "channel_axis = 0 gives 40 channels, more than the image's 30 rows and 3 columns"),
    ((40, 30, 3), -3, "channel_axis = -3 gives 40 channels, more than the image's 30 rows and 3 columns"),
    ((3, 30, 40), 2, "channel_axis = 2 gives 40 channels, more than the image's 3 rows and 30 columns"),
    ((30, 40, 3), 0, None),
    ((40, 30, 3), -1, None),
    ((30, 30, 30), 1, None),
    ((6, 5, 3), 0, "channel_axis = 0 gives 6 channels, more than the image's 5 rows and 3 columns"),
    ((145, 145, 200), -1, None),
    ((40, 30, 20), 0, None),
    ((2, 2, 3), -1, None),
    ((1, 1, 3), -1, None),
    ((1, 4, 2), 1, None),
])
def test_a_channel_axis_longer_than_both_others_warns(shape, axis, want):
    """Most likely the picture's own rows or columns taken as its channels, where another axis is as short as a
    picture's colours (4 or fewer) and the named one is not: the call goes on as asked, and warns. Not for many
    bands of a hyperspectral cube, nor for a picture of a pixel or two."""
    image = np.random.default_rng(7).random(shape)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        W = tolvanik.affinity(image, 1, 1, sigma_dist=1.0, sigma_int=0.3, channel_axis=axis).matrix
    texts = [str(w.message) for w in caught if issubclass(w.category, tolvanik.TolvanikWarning)]
    assert texts == ([] if want is None else [want + "; were its rows or columns meant as the channels?"])
    assert W.shape[0] == np.prod(shape) // shape[axis]
    if want is not None:
        assert caught[0].filename == __file__
        with warnings.catch_warnings():
            warnings.simplefilter("error", tolvanik.TolvanikWarning)
            with pytest.raises(tolvanik.TolvanikWarning):
                tolvanik.affinity(image, 1, 1, sigma_dist=1.0, sigma_int=0.3, channel_axis=axis)


def test_nan_pixels_warn_with_the_counts():
    image = np.random.default_rng(3).random((20, 30))
    image[4, 5] = image[10, 11] = np.nan
    with pytest.warns(tolvanik.TolvanikWarning) as caught:
        W = tolvanik.affinity(image, 1, 2, sigma_dist=2.0, sigma_int=0.1).matrix
    nan = int(np.isnan(W.data).sum())
    assert nan == 2 * 2 * 12  # each NaN pixel: its 12 neighbours' weights and its own 12
    assert [str(w.message) for w in caught] == [
        f"the image holds 2 non-finite values (2 NaN, 0 Inf, 0 -Inf); {nan} of {W.nnz} weights are NaN and 0 are 0 "
        "at those pixels"]


@pytest.mark.parametrize("values, step, radius, unit, channel_axis, warns", [
    ({(4, 5): np.inf}, 1, 2, 0, None, True),  # 24 weights of 0, none NaN
    ({(4, 5): -np.inf}, 1, 2, 0, None, True),
    ({(4, 5): np.inf, (4, 6): np.inf}, 1, 2, 0, None, True),  # Inf - Inf: NaN without a NaN pixel
    ({(4, 5): np.inf, (4, 6): np.inf}, 1, 1, 1, None, False),  # only unit weights beside them
    ({(4, 5): np.inf}, 2, 2, 0, None, False),  # off the subgrid: never read
    ({(4, 4): np.nan, (9, 12): -np.inf, (0, 0): np.inf}, 2, 2, 0, None, True),
    ({(4, 5, 1): np.inf, (4, 6, 2): -np.inf}, 1, 1, 0, -1, True),
])
def test_non_finite_values_warn_with_the_counts(values, step, radius, unit, channel_axis, warns):
    """Infinite values as NaN ones: the counts of each kind, of the weights that are NaN and of those that are 0 at
    such a pixel, counted here from the matrix and the subgrid; no warning where no weight shows them."""
    image = np.random.default_rng(5).random((20, 30) if channel_axis is None else (20, 30, 3))
    for at, value in values.items():
        image[at] = value
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        W = tolvanik.affinity(image, step, radius, sigma_dist=2.0, sigma_int=0.3, unit_dist2=unit,
                              channel_axis=channel_axis).matrix
    texts = [str(w.message) for w in caught if issubclass(w.category, tolvanik.TolvanikWarning)]
    if not warns:
        assert texts == []
        return
    bad = ~np.isfinite(image)
    bad_node = (bad if channel_axis is None else bad.any(axis=2))[::step, ::step].ravel()
    cols = np.repeat(np.arange(W.shape[1]), np.diff(W.indptr))
    zeros = int(((W.data == 0) & (bad_node[W.indices] | bad_node[cols])).sum())
    nan = int(np.isnan(W.data).sum())
    counts = (int(np.isnan(image).sum()), int((image == np.inf).sum()), int((image == -np.inf).sum()))
    assert nan + zeros > 0
    assert texts == [f"the image holds {sum(counts)} non-finite values ({counts[0]} NaN, {counts[1]} Inf, "
                     f"{counts[2]} -Inf); {nan} of {W.nnz} weights are NaN and {zeros} are 0 at those pixels"]


def test_non_finite_warning_is_octaves(octave_oct, tmp_path):
    """The same text as Octave's tolvanik_affinity on the same picture: an Inf beside an Inf, a -Inf, a NaN."""
    script = """I = reshape (mod ((1:8*9) * 37, 101), 8, 9) / 100;
I(3, 4) = Inf; I(3, 5) = Inf; I(6, 2) = -Inf; I(7, 8) = NaN;
W = tolvanik_affinity (I, 1, 2, 0, 2, 0.3);
disp (lastwarn ());"""
    want = octave_oct(script, tmp_path).strip().removeprefix("tolvanik_affinity: ")
    image = (np.arange(1, 8 * 9 + 1) * 37 % 101 / 100).reshape(9, 8).T
    image[2, 3] = image[2, 4] = np.inf
    image[5, 1] = -np.inf
    image[6, 7] = np.nan
    with pytest.warns(tolvanik.TolvanikWarning) as caught:
        tolvanik.affinity(image, 1, 2, sigma_dist=2, sigma_int=0.3)
    assert [str(w.message) for w in caught] == [want] and "2 of" in want


def test_one_memory_check_of_the_whole_call(monkeypatch):
    """Under a cap, the refusal gives the bytes of the whole call (lists, matrix and the converted image), counted
    before anything is made; the same call fits under a cap just above them."""
    image = np.zeros((300, 200), np.uint8)
    subgrid, sub_rows, sub_cols, nbr_index, nbr_start, nbr_row = tolvanik.neighbours(200, 300, 1, 2)
    S, E = len(subgrid), len(nbr_index)
    need = (8 * E + 12 * S + 4) + (12 * E + 4 * (S + 1)) + 16 * S + 8 * image.size
    monkeypatch.setenv("TOLVANIK_MEMORY_LIMIT", str(need - 1))
    with pytest.raises(MemoryError) as raised:
        tolvanik.affinity(image, 1, 2, sigma_dist=1, sigma_int=20)
    text = str(raised.value)
    assert re.fullmatch(r"Not enough memory for the neighbour lists and the weight matrix: "
                        rf"needs {need / 1e6:.1f} MB, [0-9.]+ (MB|kB|bytes) left", text), text
    # A float64 image in C order is read where it is: no conversion counted.
    monkeypatch.setenv("TOLVANIK_MEMORY_LIMIT", str(need - 8 * image.size - 1))
    with pytest.raises(MemoryError, match=rf"needs {(need - 8 * image.size) / 1e6:.1f} MB"):
        tolvanik.affinity(np.zeros((300, 200)), 1, 2, sigma_dist=1, sigma_int=20)
    monkeypatch.setenv("TOLVANIK_MEMORY_LIMIT", str(2 * need))
    assert tolvanik.affinity(image, 1, 2, sigma_dist=1, sigma_int=20).matrix.nnz == E



def test_memory_left_is_the_checks_figure(monkeypatch):
    """memory_left() is what the calls' checks compare with: under a cap of exactly a call's bytes it is those
    bytes and the call fits, a byte less refuses it; the cap's forms count as in the checks; without a cap, no more
    than the machine's memory and swap less the margin's least 256 MiB; a cap that is not a size, its message as
    the MemoryError that the calls raise."""
    image = np.zeros((30, 20), np.uint8)
    subgrid, _, _, nbr_index, _, _ = tolvanik.neighbours(20, 30, 1, 2)
    S, E = len(subgrid), len(nbr_index)
    need = (8 * E + 12 * S + 4) + (12 * E + 4 * (S + 1)) + 16 * S + 8 * image.size
    for cap, fits in [(need, True), (need - 1, False)]:
        monkeypatch.setenv("TOLVANIK_MEMORY_LIMIT", str(cap))
        assert tolvanik.memory_left() == cap
        if fits:
            tolvanik.affinity(image, 1, 2, sigma_dist=1, sigma_int=20)
        else:
            with pytest.raises(MemoryError):
                tolvanik.affinity(image, 1, 2, sigma_dist=1, sigma_int=20)
    for cap, left in [("100M", 100 * 2**20), (" 1000 kB ", 10**6), ("0", 0)]:
        monkeypatch.setenv("TOLVANIK_MEMORY_LIMIT", cap)
        assert tolvanik.memory_left() == left, cap
        assert type(tolvanik.memory_left()) is int
    monkeypatch.delenv("TOLVANIK_MEMORY_LIMIT", raising=False)
    left = tolvanik.memory_left()
    assert left >= 0
    if os.path.exists("/proc/meminfo"):
        info = dict(line.split(":", 1) for line in open("/proc/meminfo"))
        total = 1024 * sum(int(info[key].split()[0]) for key in ("MemTotal", "SwapTotal"))
        assert type(left) is int and left <= total - 2**28
    # The same exception as every function raises for that cap.
    monkeypatch.setenv("TOLVANIK_MEMORY_LIMIT", "16 gigs")
    with pytest.raises(MemoryError, match="^TOLVANIK_MEMORY_LIMIT shall be a number of bytes"):
        tolvanik.memory_left()
    with pytest.raises(MemoryError, match="^TOLVANIK_MEMORY_LIMIT shall be a number of bytes"):
        tolvanik.affinity(image, 1, 2, sigma_dist=1, sigma_int=20)

INTERRUPTED = textwrap.dedent("""
    import os, signal, threading, time
    import numpy as np, tolvanik

    # Ctrl-C as in an interactive session, also where the test's own process
    # was started in the background with SIGINT ignored, which Python keeps.
    signal.signal(signal.SIGINT, signal.default_int_handler)

    def rss():
        return int(open("/proc/self/statm").read().split()[1]) * os.sysconf("SC_PAGE_SIZE")

    if CALL == "neighbours":
        call = lambda: tolvanik.neighbours(4096, 2048, 1, 2)
        small = lambda: tolvanik.affinity(np.zeros((64, 64)), 1, 2, sigma_dist=2.0, sigma_int=0.5)
    elif CALL == "lists":
        image = np.random.default_rng(0).random((2048, 2048))
        call = lambda: tolvanik.affinity(image, 1, 3, sigma_dist=2.0, sigma_int=0.5, threads=1)
        small = lambda: tolvanik.affinity(image[:64, :64], 1, 2, sigma_dist=2.0, sigma_int=0.5)
    elif CALL == "affinity":
        image = np.random.default_rng(0).random((2048, 2048, 8))
        call = lambda: tolvanik.affinity(image, 1, 2, sigma_dist=2.0, sigma_int=0.5, channel_axis=-1, threads=1)
        small = lambda: tolvanik.affinity(image[:64, :64], 1, 2, sigma_dist=2.0, sigma_int=0.5, channel_axis=-1)
    else:
        image = np.random.default_rng(0).random((4096, 2048)).T
        lists = tolvanik.neighbours(2048, 4096, 1, 2)
        call = lambda: tolvanik.weights(image, lists[3], lists[4], 0, 2.0, 0.5, lists[0], lists[1], lists[2],
                                        lists[5])
        small = lambda: tolvanik.affinity(image[:64, :64], 1, 2, sigma_dist=2.0, sigma_int=0.5)
    before = rss()
    sent = []
    threading.Timer(DELAY, lambda: (sent.append(time.perf_counter()), os.kill(os.getpid(), signal.SIGINT))).start()
    start = time.perf_counter()
    try:
        call()
        print("finished", time.perf_counter() - start)
    except KeyboardInterrupt:
        answered = time.perf_counter()
        after = rss()
        W = small().matrix
        listed = len(tolvanik.neighbours(64, 64, 1, 2)[3])
        print("interrupted", answered - sent[0], answered - start, before, after, W.nnz == listed)
""")


@pytest.mark.parametrize("call, delay, within", [("affinity", 0.5, 1.0), ("affinity", 1.2, 1.0), ("weights", 0.25, 1.0),
                                                 ("neighbours", 0.05, 0.12), ("lists", 0.05, 0.12)])
def test_ctrl_c_stops_a_long_call(call, delay, within):
    """Calls of about 2 s here (affinity on one thread: 8 channels, 54 million entries, 1.1 GB of results), 3 s
    on one thread (weights, on the default threads: 109 million entries, 1.3 GB), 0.2 to 1 s (neighbours: the lists
    of those weights) and 2.3 s (lists: a grey picture of 122 million entries on one thread, its lists 0.2 to 1 s),
    interrupted: affinity during the image's conversion (0.5 s, answered when the conversion ends) and during the
    weights (1.2 s, answered between two blocks of columns), weights during its kernel, neighbours and affinity
    during the lists (0.05 s in: answered between two runs of columns, within 0.12 s, where before it was answered
    at the lists' end, 0.13 s or more later here). Each raises KeyboardInterrupt long before it would end, has given
    back what it made, and the next call works."""
    script = INTERRUPTED.replace("DELAY", repr(delay)).replace("CALL", repr(call))
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    words = done.stdout.split()
    assert words[0] == "interrupted", done.stdout
    latency, elapsed, before, after = float(words[1]), float(words[2]), int(words[3]), int(words[4])
    print(f"{call}: Ctrl-C answered {latency:.3f} s after the signal, {elapsed:.3f} s into the call")
    assert words[5] == "True" and latency < within
    assert after - before < 100e6, (before, after)


def test_the_docstrings_example_and_signature():
    import doctest
    import inspect
    assert doctest.testmod(tolvanik).failed == 0
    parameters = inspect.signature(tolvanik.affinity).parameters
    assert [name for name, p in parameters.items() if p.kind is p.KEYWORD_ONLY] == [
        "sigma_dist", "sigma_int", "unit_dist2", "channel_axis", "sparse", "threads"]
    assert parameters["step"].default == 1 and parameters["radius"].default == 4
    assert re.fullmatch(r"\d+\.\d+\.\d+", tolvanik.__version__)


# Enough entries that each thread count splits every run of columns into several blocks, and the call into several
# runs; empty columns (centres whose lists lie past the weights' lists) and one long column in weights' lists.
THREADED = np.random.default_rng(21).random((300, 410))


def uneven_lists():
    """tolvanik.neighbours' lists of THREADED with the first 500 columns emptied and column 600 given the entries
    of its neighbours 601 to 700 as well (rows out of order, merged by the kernel)."""
    subgrid, sub_rows, sub_cols, nbr_index, nbr_start, nbr_row = tolvanik.neighbours(*THREADED.shape, 1, 3)
    nbr_start = nbr_start.copy()
    nbr_start[:501] = nbr_start[500]
    nbr_start[601:701] = nbr_start[701]
    return dict(image=np.asfortranarray(THREADED), nbr_index=nbr_index, nbr_start=nbr_start, unit_dist2=1.0,
                sigma_dist=4.0, sigma_int=0.1, subgrid=subgrid, sub_rows=sub_rows, sub_cols=sub_cols,
                nbr_row=nbr_row)


@pytest.mark.parametrize("call", ["grey", "colour", "weights"])
def test_every_thread_count_gives_the_bits_of_one(call):
    """1, 2, 3 and 7 threads and the default over several million entries: the same matrix, bit for bit."""
    if call == "weights":
        lists = uneven_lists()
        run = lambda threads: tolvanik.weights(**lists, threads=threads)
    else:
        image = THREADED if call == "grey" else np.stack([THREADED, THREADED[::-1], THREADED[:, ::-1]], axis=-1)
        axis = None if call == "grey" else -1
        run = lambda threads: tolvanik.affinity(image, 1, 3, sigma_dist=4.0, sigma_int=0.1, unit_dist2=1.0,
                                                channel_axis=axis, threads=threads).matrix
    one = run(1)
    assert one.nnz > 2_000_000
    for threads in [2, 3, 7, None]:
        W = run(threads)
        assert triplets(W) == triplets(one) and W.indptr.tolist() == one.indptr.tolist(), threads


THREADS = "THREADS shall be a positive whole number"


@pytest.mark.parametrize("threads, error, text", [
    (0, ValueError, THREADS + ", not 0"),
    (-2, ValueError, THREADS + ", not -2"),
    (2.5, ValueError, THREADS + ", not 2.5"),
    (np.nan, ValueError, THREADS + ", not NaN"),
    (np.inf, ValueError, THREADS + ", not Inf"),
    (np.array([2, 3]), ValueError, THREADS),
    (np.zeros(0), ValueError, THREADS),
    ("4", TypeError, THREADS),
    (True, TypeError, THREADS),
    (2 + 1j, TypeError, THREADS),
    ([2], TypeError, THREADS),
    (lambda: 2, TypeError, THREADS),
])
def test_thread_count_refusals(threads, error, text):
    lists = uneven_lists()
    for call in [lambda: tolvanik.affinity(PICTURE, threads=threads, **CALL),
                 lambda: tolvanik.weights(**lists, threads=threads)]:
        with pytest.raises(error) as raised:
            call()
        assert str(raised.value) == text


def test_thread_count_refusals_are_octaves(octave_oct, tmp_path):
    """The same values after "threads" in Octave give the same texts; a count as an integer class is taken."""
    script = """I = uint8 (magic (6));
values = {0, -2, 2.5, NaN, Inf, [2 3], '4', true, 2+1i, int8(3)};
for k = 1:numel (values)
  try
    tolvanik_affinity (I, 1, 1, 0, 1, 20, 'threads', values{k});
    disp ('accepted');
  catch e
    disp (e.message);
  end
end
"""
    got = octave_oct(script, tmp_path).splitlines()
    ours = []
    for value in [0, -2, 2.5, np.nan, np.inf, np.array([2, 3]), "4", True, 2 + 1j, np.int8(3)]:
        try:
            tolvanik.affinity(np.zeros((6, 6), np.uint8), 1, 1, sigma_dist=1, sigma_int=20, threads=value)
            ours.append("accepted")
        except (TypeError, ValueError) as raised:
            ours.append("tolvanik_affinity: " + str(raised))
    assert ours == got


THREADS_SEEN = textwrap.dedent("""
    import os, threading, time
    import numpy as np, tolvanik

    def tasks():
        # Threads that run: one that has ended may stay listed a moment, as a zombie, after it was joined.
        count = 0
        for task in os.listdir("/proc/self/task"):
            try:
                with open(f"/proc/self/task/{task}/stat") as stat:
                    count += stat.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
            except OSError:
                pass
        return count

    image = np.random.default_rng(0).random((1024, 1024))
    stop, most = threading.Event(), [0]

    def watch():
        while not stop.is_set():
            most[0] = max(most[0], tasks())
            time.sleep(0.0002)

    watcher = threading.Thread(target=watch)
    watcher.start()
    time.sleep(0.01)
    before = tasks()
    # At least four calls, and more for up to 3 s until two threads beside the caller's were seen: on a
    # loaded machine a short-lived worker may escape a few samples.
    calls, start = 0, time.monotonic()
    while calls < 4 or (most[0] - before < 2 and time.monotonic() - start < 3):
        tolvanik.affinity(image, 1, 3, sigma_dist=2.0, sigma_int=0.1)
        calls += 1
    stop.set()
    watcher.join()
    print(most[0] - before)
""")


@pytest.mark.skipif(not os.path.isdir("/proc/self/task"), reason="counts the process's threads in /proc")
@pytest.mark.parametrize("omp, extra", [("1", 0), ("3", 2)])
def test_the_default_threads_follow_omp_num_threads(omp, extra):
    """With OMP_NUM_THREADS=1 a call starts no thread (the process's threads, sampled while the calls run, never
    grow); with 3 it starts 2 beside the caller's (one more may be seen leaving), and does start some."""
    env = dict(os.environ, OMP_NUM_THREADS=omp)
    done = subprocess.run([sys.executable, "-c", THREADS_SEEN], capture_output=True, text=True, timeout=120, env=env)
    assert done.returncode == 0, done.stderr
    grown = int(done.stdout.split()[-1])
    # A worker that one call has joined may still be leaving the kernel's task list while the next call's start:
    # one more than the count is allowed for, far below the 7 of the default without OMP_NUM_THREADS here.
    assert grown == extra if extra == 0 else 0 < grown <= extra + 1, grown
