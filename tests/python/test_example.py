"""The segmentation example, examples/segment.py, without its pictures: a picture of four regions cut into its four
quadrants, in the label image of the subgrid; regions that nothing joins each segmented by itself; NaN pixels refused
as Octave's tolvanik_segment refuses them; the same labels from every call."""

import pathlib
import sys

import numpy as np
import pytest

import tolvanik

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "examples"))
import segment  # noqa: E402


def four_regions():
    image = np.zeros((60, 80))
    image[:, 40:] = 1
    image[30:, :] += 0.5
    return image / 1.5


def test_four_regions_in_their_quadrants():
    labels, W, rows, cols, seconds = segment.segment(four_regions(), 2, 4, 4)
    assert labels.shape == (30, 40) and W.shape == (1200, 1200)
    quadrants = [labels[:15, :20], labels[:15, 20:], labels[15:, :20], labels[15:, 20:]]
    assert [len(np.unique(q)) for q in quadrants] == [1, 1, 1, 1]
    assert len({int(q[0, 0]) for q in quadrants}) == 4


@pytest.mark.parametrize("form", ["uint8", "colour"])
def test_pictures_as_loaded(form):
    """An 8-bit picture on the scale of its type, and a colour one through its channels: the same segments."""
    image = four_regions()
    image = np.round(image * 255).astype(np.uint8) if form == "uint8" else np.dstack([image, 0.5 * image, 0.25 * image])
    labels = segment.segment(image, 2, 4, 4)[0]
    quadrants = [labels[:15, :20], labels[:15, 20:], labels[15:, :20], labels[15:, 20:]]
    assert [len(np.unique(q)) for q in quadrants] == [1, 1, 1, 1] and len({int(q[0, 0]) for q in quadrants}) == 4


@pytest.mark.parametrize("dtype", [np.uint8, np.int8, np.int16, np.uint16])
def test_integer_pictures_by_their_class_range(dtype):
    """Every integer class's values mapped onto [0, 1] by the class's whole range, as Octave's tolvanik_segment maps
    them: the weights those of the mapped values, bit for bit (a signed image's 0 the middle grey, not black)."""
    info = np.iinfo(dtype)
    image = np.round(info.min + four_regions() * (info.max / 2.0 - info.min)).astype(dtype)
    W = segment.segment(image, 2, 4, 4)[1]
    expected = segment.segment(tolvanik.unit_range(image), 2, 4, 4)[1]
    assert np.array_equal(W.indptr, expected.indptr) and np.array_equal(W.indices, expected.indices)
    assert np.array_equal(W.data, expected.data)


def test_nan_pixels_refused():
    image = four_regions()
    image[10, 10] = np.nan
    with pytest.warns(tolvanik.TolvanikWarning), pytest.raises(ValueError) as raised:
        segment.segment(image, 2, 4, 4)
    # The subgrid pixel (5, 5) and the 48 others within 4 lattice steps of it.
    assert str(raised.value) == "the affinity matrix has NaN weights in 49 columns (NaN pixels?)"


def test_the_same_labels_every_time():
    """The compiled segmentation's eigenvectors and k-means from fixed starts: a noisy picture, whose clusters are
    not plain, gets the same labels in two calls."""
    image = four_regions() + 0.05 * np.random.default_rng(3).standard_normal((60, 80))
    first, second = segment.segment(image, 2, 4, 6)[0], segment.segment(image, 2, 4, 6)[0]
    assert first.shape == (30, 40) and len(np.unique(first)) == 6 and np.array_equal(first, second)


def halves():
    return np.hstack([np.zeros((40, 20)), np.ones((40, 20))])


def three_levels():
    return np.repeat([0.0, 0.5, 1.0], 300)[None, :]


def two_discs():
    i, j = np.mgrid[:60, :60]
    image = np.zeros((60, 60))
    image[(i - 18) ** 2 + (j - 18) ** 2 < 100] = 1
    image[(i - 40) ** 2 + (j - 42) ** 2 < 64] = 1
    return image


def regions_of(image, step):
    """The regions that nothing joins, on the subgrid: the flat areas of the picture, numbered."""
    import scipy.ndimage
    sub = image[::step, ::step]
    regions = np.zeros(sub.shape, dtype=int)
    for level in np.unique(sub):
        found, count = scipy.ndimage.label(sub == level)
        regions[found > 0] = found[found > 0] + regions.max()
    return regions - 1


@pytest.mark.parametrize("image, step, radius, segments", [
    (halves(), 2, 3, 2), (halves(), 2, 3, 3), (halves(), 2, 3, 5),
    (three_levels(), 1, 1, 3), (three_levels(), 1, 3, 4),
    (two_discs(), 2, 3, 3), (two_discs(), 2, 3, 5),
], ids=["halves-2", "halves-3", "halves-5", "levels-3", "levels-4", "discs-3", "discs-5"])
def test_regions_nothing_joins_stay_whole(image, step, radius, segments):
    """Regions with no weight between them are pieces of the graph, each with an eigenvalue 1 of its own: every
    region is segmented by itself, so no segment reaches over two regions, and there are as many as asked."""
    labels = segment.segment(image, step, radius, segments)[0]
    regions = regions_of(image, step)
    assert labels.shape == regions.shape
    assert sorted(np.unique(labels)) == list(range(segments))
    for label in range(segments):
        assert len(np.unique(regions[labels == label])) == 1, f"segment {label} spans several regions"


def test_more_regions_than_segments():
    """Three levels and two segments: the two larger regions stand, each one segment whole, and the smallest takes
    as a whole the segment of the middle level, the only one it has weights to (the lowest level lies beyond the
    radius)."""
    image = np.repeat([0.0, 0.5, 1.0], [400, 300, 200])[None, :]
    labels = segment.segment(image, 1, 1, 2)[0].ravel()
    assert [len(np.unique(part)) for part in (labels[:400], labels[400:700], labels[700:])] == [1, 1, 1]
    assert labels[0] != labels[400] and labels[700] == labels[400]
