"""The affinity of tolvanik.affinity built another way: NumPy over whole arrays, one
lattice offset of the disc at a time, and SciPy's own sparse constructor."""

import math

import numpy as np
import scipy.sparse


def disc_offsets(radius):
    """The lattice offsets (di, dj) with di^2 + dj^2 <= radius^2, radius a whole number."""
    reach = int(math.floor(radius))
    di, dj = np.mgrid[-reach:reach + 1, -reach:reach + 1]
    inside = di * di + dj * dj <= int(radius) ** 2
    return di[inside], dj[inside]


def numpy_affinity(image, step, radius, unit_dist2, sigma_dist, sigma_int):
    """(W, rows, cols) as tolvanik.affinity gives them, for a whole-number radius."""
    M, N = image.shape
    sub_rows, sub_cols = -(-M // step), -(-N // step)
    a, b = np.meshgrid(np.arange(sub_rows), np.arange(sub_cols), indexing="ij")
    a, b = a.ravel(order="F"), b.ravel(order="F")
    centre_value = image[a * step, b * step]
    rows, cols, values = [], [], []
    for di, dj in zip(*disc_offsets(radius)):
        na, nb = a + di, b + dj
        inside = (na >= 0) & (na < sub_rows) & (nb >= 0) & (nb < sub_cols)
        d2 = float((di * step) ** 2 + (dj * step) ** 2)
        if d2 <= unit_dist2:
            w = np.ones(np.count_nonzero(inside))
        else:
            delta = image[na[inside] * step, nb[inside] * step] - centre_value[inside]
            w = np.exp((-d2) * (1 / (sigma_dist * sigma_dist)) - (delta * delta) * (1 / (sigma_int * sigma_int)))
        rows.append(na[inside] + nb[inside] * sub_rows)
        cols.append(np.flatnonzero(inside))
        values.append(w)
    order = sub_rows * sub_cols
    W = scipy.sparse.csc_matrix((np.concatenate(values), (np.concatenate(rows), np.concatenate(cols))),
                                shape=(order, order))
    W.sort_indices()
    return W, a * step, b * step


def exponents(image, W, step, pixel_rows, unit_dist2, sigma_dist, sigma_int):
    """The exponent of each stored entry of W, in its order, and whether it has one (beyond the limit)."""
    col = np.repeat(np.arange(W.shape[1]), np.diff(W.indptr))
    row = W.indices
    r0, c0 = pixel_rows[0][col], pixel_rows[1][col]
    r1, c1 = pixel_rows[0][row], pixel_rows[1][row]
    d2 = ((r1 - r0) ** 2 + (c1 - c0) ** 2).astype(float)
    delta = image[r1, c1] - image[r0, c0]
    x = (-d2) * (1 / (sigma_dist * sigma_dist)) - (delta * delta) * (1 / (sigma_int * sigma_int))
    return x, d2 > unit_dist2
