#!/usr/bin/env python3
"""tolvanik.affinity against the vectorised NumPy construction of the same matrix (tests/python/numpy_reference.py)
on the benchmark workload: a 1024 x 1024 image, every 2nd pixel, the subgrid pixels within 5 lattice steps
(21 million entries). Prints the best of a few calls of each, per entry and as a ratio, both from this one run,
and checks that the two agree entry for entry. Then, every pixel at radius 1, 2 and 5, against the construction
with one shifted slice per offset (the fastest a NumPy user would write) and, at radius 1, scikit-learn's
img_to_graph with exp where scikit-learn is installed (Debian's python3-sklearn). tolvanik runs on its default
threads (OMP_NUM_THREADS, else the available cores up to 8) and on one, as NumPy does.

    python3 bench/affinity_bench.py [REPEATS]"""

import pathlib
import sys
import time

import numpy as np
import scipy.sparse

import tolvanik

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"))
from numpy_reference import numpy_affinity  # noqa: E402


def best(repeats, call):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        result = call()
        times.append(time.perf_counter() - start)
        del result
    return min(times)


def sliced_affinity(image, step, radius, sigma_dist, sigma_int):
    """The fastest construction a NumPy user would write: one pair of shifted slices of the subgrid per lattice
    offset of the disc, the weights over whole arrays, SciPy's COO to CSC; nodes row-major, as affinity's."""
    S = image[::step, ::step]
    h, w = S.shape
    node = np.arange(h * w).reshape(h, w)
    reach = int(radius)
    rows, cols, values = [], [], []
    for di in range(-reach, reach + 1):
        for dj in range(-reach, reach + 1):
            if di * di + dj * dj > radius * radius:
                continue
            centre = (slice(max(0, -di), h - max(0, di)), slice(max(0, -dj), w - max(0, dj)))
            other = (slice(max(0, di), h + min(0, di)), slice(max(0, dj), w + min(0, dj)))
            d2 = float((di * step) ** 2 + (dj * step) ** 2)
            delta = S[other] - S[centre]
            weight = np.exp((-d2) * (1 / (sigma_dist * sigma_dist)) - (delta * delta) * (1 / (sigma_int * sigma_int)))
            rows.append(node[other].ravel())
            cols.append(node[centre].ravel())
            values.append(weight.ravel() if d2 > 0 else np.ones(weight.size))
    n = h * w
    return scipy.sparse.coo_matrix((np.concatenate(values), (np.concatenate(rows), np.concatenate(cols))),
                                   shape=(n, n)).tocsc()


def sklearn_affinity(image, sigma_int):
    """scikit-learn's image graph (its four neighbours, radius 1), the gradients made weights by exp."""
    from sklearn.feature_extraction.image import img_to_graph
    W = img_to_graph(image).tocsc()
    W.data = np.exp(-(W.data * W.data) * (1 / (sigma_int * sigma_int)))
    return W


def compare_radii(image, repeats):
    """affinity against the sliced construction (and scikit-learn's graph at radius 1), every pixel, radius 1, 2
    and 5, in one run."""
    print("every pixel, sigma_dist 6, sigma_int 30; best of", repeats)
    try:
        import sklearn  # noqa: F401
        have_sklearn = True
    except ImportError:
        have_sklearn = False
    for radius in (1, 2, 5):
        module = best(repeats, lambda: tolvanik.affinity(image, 1, radius, sigma_dist=6.0, sigma_int=30.0))
        single = best(repeats, lambda: tolvanik.affinity(image, 1, radius, sigma_dist=6.0, sigma_int=30.0, threads=1))
        sliced = best(repeats, lambda: sliced_affinity(image, 1, radius, 6.0, 30.0))
        W = tolvanik.affinity(image, 1, radius, sigma_dist=6.0, sigma_int=30.0).matrix
        R = sliced_affinity(image, 1, radius, 6.0, 30.0)
        R.sort_indices()
        same = np.array_equal(W.indptr, R.indptr) and np.array_equal(W.indices, R.indices)
        line = (f"radius {radius}  {W.nnz:9d} entries  tolvanik {module:.3f} s, one thread {single:.3f} s  "
                f"sliced NumPy {sliced:.3f} s ({sliced / module:.1f} x, {sliced / single:.1f} x one thread)  "
                f"structure {'the same' if same else 'DIFFERS'}")
        if radius == 1:
            if have_sklearn:
                learn = best(repeats, lambda: sklearn_affinity(image, 30.0))
                line += (f"  scikit-learn img_to_graph + exp {learn:.3f} s ({learn / module:.1f} x, "
                         f"{learn / single:.1f} x one thread)")
            else:
                line += "  scikit-learn not installed"
        print(line)


def main():
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    rng = np.random.default_rng(1)
    y, x = np.mgrid[0:1024, 0:1024] / 1024
    # A smooth picture with noise, as the C++ benchmark's continuous workload.
    image = 100 * np.sin(3 * x) * np.cos(2 * y) + 40 * (x > 0.5) + 5 * rng.standard_normal(x.shape)
    # The construction numbers nodes column-major: over the transpose, row-major over the picture, as affinity does.
    args = (image.T, 2, 5, 0, 6.0, 30.0)
    call = lambda: tolvanik.affinity(image, 2, 5, sigma_dist=6.0, sigma_int=30.0)
    lists = tolvanik.neighbours(1024, 1024, 2, 5)
    subgrid, sub_rows, sub_cols, nbr_index, nbr_start, nbr_row = lists
    weights = lambda: tolvanik.weights(image.T, nbr_index, nbr_start, 0, 6.0, 30.0, subgrid, sub_rows, sub_cols,
                                       nbr_row)

    # The module first, before the NumPy construction has grown the process's heap.
    module = best(repeats, call)
    single = best(repeats, lambda: tolvanik.affinity(image, 2, 5, sigma_dist=6.0, sigma_int=30.0, threads=1))
    weights_time = best(repeats, weights)
    numpy_time = best(max(1, repeats - 1), lambda: numpy_affinity(*args))
    W = call().matrix
    R, _, _ = numpy_affinity(*args)
    same = np.array_equal(W.indptr, R.indptr) and np.array_equal(W.indices, R.indices)
    exact = same and np.array_equal(W.data.view(np.uint64), R.data.view(np.uint64))
    entries = W.nnz
    print(f"workload          1024 x 1024 image, step 2, radius 5: {entries} entries")
    print(f"tolvanik.affinity {module:.3f} s, {1e9 * module / entries:.1f} ns per entry (best of {repeats}; "
          f"default threads)")
    print(f"  on one thread   {single:.3f} s, {1e9 * single / entries:.1f} ns per entry: default "
          f"{single / module:.1f} x faster")
    print(f"tolvanik.weights  {weights_time:.3f} s, {1e9 * weights_time / entries:.1f} ns per entry, the lists "
          f"made before (best of {repeats})")
    print(f"NumPy and SciPy   {numpy_time:.3f} s, {1e9 * numpy_time / entries:.1f} ns per entry "
          f"(best of {max(1, repeats - 1)})")
    print(f"ratio             {numpy_time / module:.1f} x faster ({numpy_time / single:.1f} x on one thread)")
    print(f"agreement         structure {'the same' if same else 'DIFFERS'}, values "
          f"{'bit for bit' if exact else 'not bit for bit (NumPy exp)' if same else '-'}")
    compare_radii(image, repeats)


if __name__ == "__main__":
    main()
