"""Sparse Gaussian affinity matrices of images, by the kernel of the tolvanik module, and their segmentation.

affinity(image, step, radius, sigma_dist=..., sigma_int=...) is the one call that most users need: the
weight graph of a picture as NumPy has it (any real dtype, any memory layout, colour through channel_axis),
its nodes in row-major order over the subgrid of every step-th pixel. weights and neighbours are the Octave
module's two lower-level functions, with its contract: column-major images and one-based pixel numbers.
segment(image, step, radius, segments) is the label image of the subgrid, by the normalized cut of that graph.

Warnings (an image far from the scale of sigma_int, NaN or infinite values, centres outside the image) are Python
warnings of the category TolvanikWarning, so that warnings filters, -W error and pytest.warns see them.
"""

from typing import NamedTuple, Optional, Tuple, Union

import numpy as np
import scipy.sparse

from . import _native
from .scaling import unit_range  # noqa: F401 (an image's values on [0, 1] by its class's range)
from .segment import segment  # noqa: F401 (the label image of the subgrid, by the graph's normalized cut)

__all__ = ["affinity", "Affinity", "segment", "weights", "neighbours", "memory_left", "TolvanikWarning", "__version__"]
__version__ = "0.1.0"

TolvanikWarning = _native.TolvanikWarning

Sparse = Union[scipy.sparse.csc_matrix, "scipy.sparse.csc_array"]


def _sparse(data, indices, indptr, order, sparse):
    """The kernel's arrays as SciPy's compressed-column matrix or array, without a copy."""
    if sparse == "matrix":
        kind = scipy.sparse.csc_matrix
    elif sparse == "array" and hasattr(scipy.sparse, "csc_array"):
        kind = scipy.sparse.csc_array
    else:
        raise ValueError('sparse shall be "matrix" or "array" (SciPy 1.8 or later for "array")')
    result = kind((data, indices, indptr), shape=(order, order), copy=False)
    # Every column comes out in increasing row order with no row repeated.
    result.has_sorted_indices = True
    return result


class Affinity(NamedTuple):
    """What affinity returns: the matrix, the subgrid's shape, and the subgrid's rows and columns in the image."""

    matrix: Sparse
    """Square, one row and column per subgrid pixel, in row-major order over the subgrid."""
    shape: Tuple[int, int]
    """(len(rows), len(cols)): labels.reshape(shape) is the label image of the subgrid."""
    rows: np.ndarray
    """The image rows of the subgrid, zero-based: 0, step, 2 * step, ..."""
    cols: np.ndarray
    """The image columns of the subgrid, zero-based."""


def affinity(image: np.ndarray, step: int = 1, radius: float = 4, *, sigma_dist: float, sigma_int: float,
             unit_dist2: float = 0.0, channel_axis: Optional[int] = None, sparse: str = "matrix",
             threads: Optional[int] = None) -> Affinity:
    """The weight graph of an image: every step-th pixel in each direction (the subgrid), each joined to
    the subgrid pixels within radius lattice steps of it (itself included), one weight per pair.

    image         a 2-D array (H x W) of any real dtype (bool, integers, floats; taken as their values, as
                  float64 takes them), in any memory layout; with channel_axis, a 3-D array whose channels
                  lie along that axis (-1 for H x W x C, scikit-image's convention). A 1-D array is one column.
    step          the subgrid's spacing in pixels, a whole number >= 1 (default 1)
    radius        in lattice steps of the subgrid, a number >= 0 (default 4, the demonstration's)
    sigma_dist    the spatial scale, in pixels of the image; a finite number > 0
    sigma_int     the scale of the values, in the image's own units (0.08 for a picture in [0, 1],
                  about 20 for one in 0..255); a finite number > 0
    unit_dist2    the squared distance in pixels at or below which a weight is exactly 1 (default 0)
    channel_axis  None (a one-channel image) or the axis of the channels, an integer (a bool, Python's or
                  NumPy's, or an array of bools, is refused); one longer than both other axes, where one of
                  those has 4 or fewer and the named one more, warns (its rows or columns, most likely), and
                  is taken as asked
    sparse        "matrix" (scipy.sparse.csc_matrix, the default) or "array" (scipy.sparse.csc_array)
    threads       how many threads fill the matrix, a whole number >= 1; None (the default) takes
                  OMP_NUM_THREADS where it is set, else the cores the process may run on, at most 8 (beyond
                  that the fill is bound by the memory's bandwidth). The same bits for every count.

    For subgrid pixels p and q at a squared distance d2 (in pixels of the image), the weight is 1 where
    d2 <= unit_dist2 and otherwise

        exp((-d2) * (1 / (sigma_dist * sigma_dist)) - D2 * (1 / (sigma_int * sigma_int)))

    computed in that order, with D2 the squared difference of their values, summed over the channels in
    their order for a colour image: the weights of Octave's tolvanik_affinity, bit for bit.

    Node k is the subgrid pixel (rows[k // shape[1]], cols[k % shape[1]]): row-major over the image as it
    was passed, whatever its memory layout, so labels.reshape(result.shape) is the label image of
    image[::step, ::step]. The matrix's arrays are the kernel's own (int32 indices, sorted rows); the
    interpreter's lock is let go while it is computed, and Ctrl-C stops a long call (within about 0.1 s,
    between two runs of columns).

    Example:

        >>> import numpy as np, tolvanik
        >>> picture = np.random.default_rng(0).random((40, 60))
        >>> W, shape, rows, cols = tolvanik.affinity(picture, 2, 4, sigma_dist=6.0, sigma_int=0.08)
        >>> W.shape, shape
        ((600, 600), (20, 30))

    Raises TypeError for an argument of the wrong kind (an image of strings, complex or sparse values; a
    scale that is no number), ValueError for a wrong value, with tolvanik_affinity's messages ("SIGMAINT
    shall be a finite number above 0, not 0", "STEP shall be a positive whole number", "RADIUS shall be a
    finite number of at least 0", "IMAGE shall have at least one row, one column and one channel", ...)
    or the module's own ("Image shall have two dimensions, or three with channel_axis"; "THREADS shall be a
    positive whole number, not 2.5"), and MemoryError
    before anything is made where the whole call would not fit ("Not enough memory for the neighbour
    lists and the weight matrix: needs 3.8 GB, 1.2 GB left"). Warns (TolvanikWarning) where the values
    span a range far from sigma_int, and where NaN or infinite values in the image made weights NaN or 0.
    """
    data, indices, indptr, order, shape, spacing = _native.affinity(image, step, radius, unit_dist2, sigma_dist,
                                                                    sigma_int, channel_axis, threads)
    matrix = _sparse(data, indices, indptr, order, sparse)
    return Affinity(matrix, shape, np.arange(shape[0]) * spacing, np.arange(shape[1]) * spacing)


def weights(image: np.ndarray, nbr_index: np.ndarray, nbr_start: np.ndarray, unit_dist2: float, sigma_dist: float,
            sigma_int: float, subgrid: np.ndarray, sub_rows: float, sub_cols: float, nbr_row: np.ndarray,
            *, sparse: str = "matrix", threads: Optional[int] = None) -> Sparse:
    """The weight matrix of the Octave module tolvanik, as a scipy.sparse.csc_matrix (or csc_array with
    sparse="array"), with its contract: nothing converted, column-major images, one-based pixel numbers.

    image      float64, M x N, column-major (Fortran order; a 1-D array is one column)
    nbr_index  uint32, ONE-BASED linear pixel index (column-major) of each listed neighbour
    nbr_start  uint32, sub_rows * sub_cols + 1 zero-based positions into nbr_index and nbr_row
    unit_dist2, sigma_dist, sigma_int   numbers: the squared distance at or below which
               the weight is 1, and the spatial and intensity scales
    subgrid    float64, ONE-BASED linear pixel index (column-major) of each output column
    sub_rows, sub_cols   numbers: the subgrid's shape
    nbr_row    int32 or uint32, zero-based output row of each listed neighbour
    threads    how many threads fill the matrix (None: as affinity's default); the same bits for every count

    Pixel p (one-based) is image[(p - 1) % M, (p - 1) // M]. The weight of an entry is 1 at a squared
    distance d2 <= unit_dist2, otherwise exp((-d2) * (1 / sigma_dist**2) - delta**2 * (1 / sigma_int**2)).
    A wrong dtype, shape or order raises TypeError or ValueError with the module's message. A centre
    outside the image gives NaN weights and the warning "badddddd!" (TolvanikWarning, once per call).

    The matrix's data, indices (int32) and indptr (int32) are the arrays that
    the kernel wrote, without a copy. The interpreter's lock is released while
    the kernel runs, so that threads of the caller's compute at once; lists
    that another thread writes meanwhile give at worst other weights, or
    RuntimeError, never a matrix with rows out of range or out of order.
    """
    data, indices, indptr, order = _native.weights(image, nbr_index, nbr_start, unit_dist2, sigma_dist, sigma_int,
                                                   subgrid, sub_rows, sub_cols, nbr_row, threads)
    return _sparse(data, indices, indptr, order, sparse)


def memory_left() -> Union[int, float]:
    """The bytes that count as left, the figure with which affinity, weights and neighbours compare what a call
    would hold before they make anything: on Linux MemAvailable + SwapFree of /proc/meminfo, or what the process's
    memory cgroups have left (a container's, a SLURM job's) where that is less, less a margin (a tenth, and at least
    256 MiB); elsewhere the system is not asked. TOLVANIK_MEMORY_LIMIT lowers it to its size (16G, 500MB). An
    int, or math.inf where neither the system nor the cap says; a check of a caller's own (an eigenvector step
    that takes several copies of the matrix, say) compares with it too. Raises MemoryError where
    TOLVANIK_MEMORY_LIMIT is set to what is not a size, with the message that the functions end with then."""
    return _native.memory_left()


def neighbours(M: int, N: int, step: int, radius: float) -> Tuple[np.ndarray, int, int, np.ndarray, np.ndarray,
                                                                   np.ndarray]:
    """The neighbour lists of the Octave module tolvanik_neighbours for an M x N image, every step-th pixel
    in each direction and the subgrid pixels within radius lattice steps of each:
    (subgrid float64, sub_rows int, sub_cols int, nbr_index uint32, nbr_start uint32, nbr_row int32),
    the arguments of weights. subgrid and nbr_index are ONE-BASED column-major pixel numbers; nbr_start
    and nbr_row are zero-based, and the subgrid's order is column-major."""
    return _native.neighbours(M, N, step, radius)
