"""Sparse Gaussian affinity matrices of images, by the kernel of the tolvanik module.

Images are read in column-major order, as in Octave and MATLAB: pixel p
(one-based, as the neighbour lists give them) is at row (p - 1) % M and
column (p - 1) // M of an M x N image. A NumPy image in the usual C order is
passed as its transpose (image.T, which is column-major without a copy) or as
numpy.asfortranarray(image); an image in any other order is refused, never
read wrongly. Arguments are taken as they are: a wrong dtype, shape or order
raises TypeError or ValueError with the module's message, and nothing is
converted.
"""

import numpy as np
import scipy.sparse

from . import _native

__all__ = ["weights", "neighbours", "affinity"]


def weights(image, nbr_index, nbr_start, unit_dist2, sigma_dist, sigma_int, subgrid, sub_rows, sub_cols, nbr_row):
    """The weight matrix of tolvanik, as a scipy.sparse.csc_matrix.

    image      float64, M x N, column-major (Fortran order; a 1-D array is one column)
    nbr_index  uint32, one-based linear pixel index of each listed neighbour
    nbr_start  uint32, sub_rows * sub_cols + 1 zero-based positions into nbr_index and nbr_row
    unit_dist2, sigma_dist, sigma_int   numbers: the squared distance at or below which
               the weight is 1, and the spatial and intensity scales
    subgrid    float64, one-based linear pixel index of each output column
    sub_rows, sub_cols   numbers: the subgrid's shape
    nbr_row    int32 or uint32, zero-based output row of each listed neighbour

    The matrix's data, indices (int32) and indptr (int32) are the arrays that
    the kernel wrote, without a copy. The interpreter's lock is released while
    the kernel runs, so that threads of the caller's compute at once; lists
    that another thread writes meanwhile give at worst other weights, or
    RuntimeError, never a matrix with rows out of range or out of order.
    """
    data, indices, indptr, order = _native.weights(image, nbr_index, nbr_start, unit_dist2, sigma_dist, sigma_int,
                                                   subgrid, sub_rows, sub_cols, nbr_row)
    matrix = scipy.sparse.csc_matrix((data, indices, indptr), shape=(order, order), copy=False)
    # Every column comes out in increasing row order with no row repeated.
    matrix.has_sorted_indices = True
    return matrix


def neighbours(M, N, step, radius):
    """The neighbour lists of tolvanik_neighbours for an M x N image, every step-th pixel
    in each direction and the subgrid pixels within radius lattice steps of each:
    (subgrid float64, sub_rows int, sub_cols int, nbr_index uint32, nbr_start uint32, nbr_row int32),
    the arguments of weights."""
    return _native.neighbours(M, N, step, radius)


def affinity(image, step, radius, unit_dist2, sigma_dist, sigma_int):
    """The weight matrix of the subgrid of every step-th pixel of image (float64, M x N,
    column-major), each joined to the subgrid pixels within radius lattice steps, and the
    subgrid pixels' zero-based rows and columns in the image: (W, rows, cols), where
    column j of W is the pixel image[rows[j], cols[j]]."""
    # The weights of an empty subgrid check the image and the scales first, with
    # the module's messages, before any list is made.
    _native.weights(image, np.empty(0, np.uint32), np.zeros(1, np.uint32), unit_dist2, sigma_dist, sigma_int,
                    np.empty(0), 0, 0, np.empty(0, np.int32))
    # A number, or an array of no dimensions, has no rows to take: refused
    # with the message of an image of other dimensions.
    dimensions = np.ndim(image)
    if dimensions not in (1, 2):
        raise ValueError("Image shall be a two-dimensional array of one channel")
    rows, cols = image.shape if dimensions == 2 else (image.shape[0], 1)
    subgrid, sub_rows, sub_cols, nbr_index, nbr_start, nbr_row = _native.neighbours(rows, cols, step, radius)
    matrix = weights(image, nbr_index, nbr_start, unit_dist2, sigma_dist, sigma_int, subgrid, sub_rows, sub_cols,
                     nbr_row)
    pixel = subgrid.astype(np.intp) - 1
    return matrix, pixel % rows, pixel // rows
