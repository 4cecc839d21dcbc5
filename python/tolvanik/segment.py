"""The segmentation of an image by the normalized cut of its weight graph, as Octave's tolvanik_segment makes it: the
image's values on [0, 1], the graph of affinity, and the compiled segmentation's labels of its subgrid."""

import logging
import numbers
import time
import warnings
from typing import Callable, Optional, Union

import numpy as np

from . import _native
from .scaling import unit_range

TolvanikWarning = _native.TolvanikWarning

_segmentsText = "SEGMENTS must be a whole number of at least 2"
_progressText = "progress must be True, False or a callable that takes a line of text"


def _progress_line(progress) -> Optional[Callable[[str], object]]:
    """What each progress line goes to: None for False (and None), the INFO log of the logger "tolvanik" for True,
    the callable itself; a TypeError for anything else."""
    if progress is None or progress is False or (isinstance(progress, np.bool_) and not progress):
        return None
    if progress is True or (isinstance(progress, np.bool_) and progress):
        return logging.getLogger("tolvanik").info
    if callable(progress):
        return progress
    raise TypeError(_progressText)


def _segment_count(segments) -> int:
    """segments as an int: one real whole number of at least 2, not a bool; a TypeError for what is no number, a
    ValueError for one out of range, with the text of Octave's refusal."""
    if isinstance(segments, np.ndarray) and segments.ndim == 0:
        segments = segments[()]
    if isinstance(segments, (bool, np.bool_)) or not isinstance(segments, numbers.Real):
        raise TypeError(_segmentsText)
    value = float(segments)
    if not (np.isfinite(value) and value >= 2 and value == int(value)):
        raise ValueError(_segmentsText)
    return int(value)


def _transposed(image: np.ndarray, channel_axis: Optional[int]):
    """A view of image with its rows and columns swapped, channels where they were; a 1-D image, one column, as
    one row. Anything that affinity refuses is passed on as it is, for its message."""
    if channel_axis is None:
        if image.ndim == 2:
            return image.T
        if image.ndim == 1:
            return image[np.newaxis, :]
        return image
    if image.ndim != 3 or isinstance(channel_axis, (bool, np.bool_)) or not isinstance(channel_axis, numbers.Integral):
        return image
    axis = int(channel_axis)
    if not -3 <= axis <= 2:
        return image
    spatial = [d for d in range(3) if d != axis % 3]
    return np.swapaxes(image, spatial[0], spatial[1])


def segment(image: np.ndarray, step: int = 2, radius: float = 4, segments: int = 8, *,
            sigma_dist: Optional[float] = None, sigma_int: float = 0.08, channel_axis: Optional[int] = None,
            threads: Optional[int] = None, progress: Union[bool, Callable[[str], object]] = False) -> np.ndarray:
    """The segmentation of an image into segments regions by the normalized cut of its weight graph: the label
    image of its subgrid (every step-th pixel in each direction), the labels of Octave's tolvanik_segment.

    image         a 2-D array (H x W) or, with channel_axis, a 3-D one of colour (summed over the channels, as
                  affinity sums them); any real dtype, any layout. Its values are taken on [0, 1] as unit_range
                  takes them: an integer dtype by its whole range (uint8 over 255, uint16 over 65535, int16 from
                  -32768), bool as 0 and 1, floating point as it is (values in [0, 1] expected).
    step          the subgrid's spacing in pixels, a whole number >= 1 (default 2)
    radius        the neighbourhood of each subgrid pixel, in lattice steps, a number >= 0 (default 4)
    segments      how many segments, a whole number >= 2 (default 8); a bool is refused
    sigma_dist    the spatial scale of the weights, in pixels (default None: 3 * step)
    sigma_int     the scale of the values (default 0.08, for values on [0, 1]); larger joins pixels across
                  larger differences
    channel_axis  None, or the axis of the channels of a colour image (-1 for H x W x C), as affinity takes it
    threads       the most threads that make the graph and segment it (products, solves, k-means), as
                  affinity's threads (None: its default); the labels are the same for every count
    progress      False (the default): nothing; True: a line for each step done, its time at the end, logged at
                  INFO on logging.getLogger("tolvanik"); a callable: called with each line (a str) instead

    The graph is affinity's (the same weights, bit for bit); its nodes are then segmented by the leading
    eigenvectors of D^-1/2 W D^-1/2, their rows scaled to unit length, clustered by k-means from a fixed start.
    Regions that the graph does not join are segmented each by itself, pixels and small groups that nothing joins
    take the segment that they are most joined to, and no segment is spent on a speck. The same image gives the
    same labels in every run and for every thread count.

    The progress lines name the step, its numbers and its seconds, as for a 512 x 512 photograph at step 2: "graph:
    256 x 256 subgrid, 3170412 weights: 0.01 s", "pieces: 1 pieces, 161 pixels set aside: 0.04 s", "eigenvectors
    of piece 1 of 1 (65375 pixels, 8 vectors): 3.38 s, factor 2.18 s", "k-means of piece 1 of 1 (65375 rows, 8
    clusters, 0 pixels in specks): 0.01 s" and "labels of the pixels set aside (161 pixels): 0.00 s"; an
    eigenvectors and a k-means line for each piece given several segments. The callable is called on the caller's
    thread, with the interpreter's lock held; an exception it raises stops the segmentation and comes out of the
    call.

    Returns an int32 array of shape (sub_rows, sub_cols), the shape of image[::step, ::step]: the segment of each
    subgrid pixel, numbered from 1 without gaps.

    Example:

        >>> import numpy as np, tolvanik
        >>> picture = np.zeros((40, 60)); picture[:, 30:] = 1
        >>> labels = tolvanik.segment(picture, 2, 3, 2)
        >>> labels.shape, sorted(np.unique(labels))
        ((20, 30), [1, 2])

    Raises TypeError for progress that is neither a bool nor callable ("progress must be True, False or a callable
    that takes a line of text"), TypeError for segments that is no number ("SEGMENTS must be a whole number of at
    least 2"), ValueError for one out of range (2.5, 1), affinity's TypeError and ValueError for the image and the
    other arguments, ValueError where the subgrid has too few pixels ("the image has 4 subgrid pixels, fewer than the 8 segments
    asked for"; "the image has 5 subgrid pixels joined to others, fewer than the 8 segments asked for") or NaN
    weights ("the affinity matrix of the image has NaN weights in 3 columns (NaN pixels?)"), MemoryError where the
    graph or the segmentation does not fit, RuntimeError where the eigenvectors do not converge (the message says
    what to change) or are not all numbers, KeyboardInterrupt on Ctrl-C (the interpreter's lock is let go while
    the labels are computed), and RuntimeError where the module was built without Eigen and Spectra. Warns
    (TolvanikWarning) with affinity's warnings, and where fewer segments come out than asked ("the segmentation of
    the image has 6 segments, fewer than the 8 asked for"; segments far smaller than an even share joined to their
    neighbours', or regions too small to take the segments shared to them).
    """
    count = _segment_count(segments)
    say = _progress_line(progress)
    if not hasattr(_native, "segment"):
        raise RuntimeError("tolvanik was built without its segmentation, which needs Eigen 3.4 and Spectra: install "
                           "them (Debian: libeigen3-dev libspectra-dev; or name their folders in "
                           "TOLVANIK_EIGEN_INCLUDE and TOLVANIK_SPECTRA_INCLUDE) and reinstall tolvanik")
    start = time.perf_counter()
    values = unit_range(image)
    if sigma_dist is None:
        try:
            sigma_dist = 3.0 * step
        except TypeError:
            # affinity refuses such a step before it reads sigma_dist.
            sigma_dist = 1.0
    # The graph of the image transposed: its nodes in row-major order over the transposed subgrid are those of the
    # subgrid down its columns, the order that the segmentation numbers pixels in, with the same weights (distances
    # and differences do not change), at no cost.
    data, indices, indptr, _, shape, _ = _native.affinity(_transposed(values, channel_axis), step, radius,
                                                                    0.0, sigma_dist, sigma_int, channel_axis,
                                                                    threads)
    sub_cols, sub_rows = shape
    if say is not None:
        say(f"graph: {sub_rows} x {sub_cols} subgrid, {len(data)} weights: {time.perf_counter() - start:.2f} s")
    if count > sub_rows * sub_cols:
        # Here, not in the compiled step, whose count of segments has 32 bits: the message names the count asked.
        raise ValueError(f"the image has {sub_rows * sub_cols} subgrid pixels, fewer than the {count} segments asked for")
    _check_memory(len(data), sub_rows * sub_cols, count, radius, step)
    # The step as given, for the messages (spacing is clipped where it is beyond the image).
    labels, made = _native.segment(data, indices, indptr, sub_rows, sub_cols, min(count, 2**32 - 1),
                                   float(sigma_int), min(int(step), 2**64 - 1), threads, say)
    if made < count:
        warnings.warn(f"the segmentation of the image has {made} segments, fewer than the {count} asked for",
                      TolvanikWarning, stacklevel=2)
    # Down the subgrid's columns: column-major.
    return labels.reshape((sub_rows, sub_cols), order="F")


def _check_memory(weights: int, pixels: int, count: int, radius, step) -> None:
    """Refuses, before the segmentation starts, a call that would hold more than the module's figure of what is left
    (the memory cgroups, the margin, TOLVANIK_MEMORY_LIMIT): where the system gives pages only as they are touched,
    such a call would not fail but have the interpreter killed. It counts what Octave's tolvanik_segment counts for
    the compiled segmentation: beside the graph, a copy of its rows and the graph of 2 x 2 squares (about 8 bytes a
    weight), about nine blocks of count + 2 vectors with some arrays of its own (80 * (count + 2) + 200 bytes a pixel),
    and up to 0.1 GB for the factors of its small pieces."""
    needed = 8 * weights + pixels * (80 * (count + 2) + 200) + 10**8
    left = _native.memory_left()
    if needed > left:
        raise MemoryError(f"the segmentation of the image needs about {needed / 1e9:.3g} GB for its {weights} weights "
                          f"and {count} segments and {left / 1e9:.3g} GB are left; ask for fewer segments (now "
                          f"{count}), take a smaller radius (now {radius:g}) or a larger step (now {step})")
