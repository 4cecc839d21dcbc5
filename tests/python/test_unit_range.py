"""tolvanik.unit_range: an image's values on [0, 1] by its class's whole range, as the Octave segmentation and batch
map them, for every class a picture comes in."""

import numpy as np
import pytest

import tolvanik

# Each class's least value, zero and greatest (a signed class's zero is its middle, not black), and values of the
# classes that are taken as they are.
cases = [
    (np.array([0, 51, 255], np.uint8), [0, 0.2, 1]),
    (np.array([-128, 0, 127], np.int8), [0, 128 / 255, 1]),
    (np.array([-32768, 0, 32767], np.int16), [0, 32768 / 65535, 1]),
    (np.array([0, 13107, 65535], np.uint16), [0, 0.2, 1]),
    (np.array([-2 ** 31, 0, 2 ** 31 - 1], np.int32), [0, 2 ** 31 / (2 ** 32 - 1), 1]),
    (np.array([False, True, True]), [0, 1, 1]),
    (np.array([0.25, 0.5, 2], np.float32), [0.25, 0.5, 2]),
    (np.array([0.1, -1, 3]), [0.1, -1, 3]),
]


@pytest.mark.parametrize("values, expected", cases, ids=[values.dtype.name for values, _ in cases])
def test_each_class_by_its_whole_range(values, expected):
    got = tolvanik.unit_range(values)
    assert got.dtype == np.float64
    # Bit for bit: (value - least) / (greatest - least) in float64, as Octave computes it.
    np.testing.assert_array_equal(got, np.array(expected, np.float64))
    # An image of any shape keeps it, each pixel mapped alone.
    image = np.stack([values, values[::-1]] * 2).reshape(2, 3, 2)
    np.testing.assert_array_equal(tolvanik.unit_range(image), np.array(expected)[np.stack([[0, 1, 2], [2, 1, 0]] * 2)
                                                                                  .reshape(2, 3, 2)])


def test_values_mapped_by_the_class_they_came_from():
    """The mean of an int16 image's channels, already float64, mapped by int16's range."""
    mean = np.array([[-32768, 0.5], [32767, -0.5]])
    np.testing.assert_array_equal(tolvanik.unit_range(mean, np.int16), (mean + 32768) / 65535)
    np.testing.assert_array_equal(tolvanik.unit_range(np.array([0.0, 127.5, 255.0]), np.uint8), [0, 0.5, 1])


@pytest.mark.parametrize("image, expected", [
    ([[0.25, 1.0], [0.0, 2.0]], [[0.25, 1.0], [0.0, 2.0]]),
    ([True, False], [1.0, 0.0]),
    ((((0.5,),),), [[[0.5]]]),
    # Python's integers are int64 to NumPy, mapped by its range.
    ([0, 128, 255], tolvanik.unit_range(np.array([0, 128, 255], np.int64))),
], ids=["floats", "bools", "tuples", "ints"])
def test_a_list_taken_as_its_array(image, expected):
    """A list or tuple as NumPy makes an array of it."""
    np.testing.assert_array_equal(tolvanik.unit_range(image), expected)


def test_a_class_that_is_no_picture_refused():
    with pytest.raises(TypeError, match="unit_range takes an image of integers, bool or floating point, not complex128"):
        tolvanik.unit_range(np.array([1 + 2j]))
