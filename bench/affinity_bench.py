#!/usr/bin/env python3
"""tolvanik.affinity against the vectorised NumPy construction of the same matrix (tests/python/numpy_reference.py)
on the benchmark workload: a 1024 x 1024 image, every 2nd pixel, the subgrid pixels within 5 lattice steps
(21 million entries). Prints the best of a few calls of each, per entry and as a ratio, both from this one run,
and checks that the two agree entry for entry.

    python3 bench/affinity_bench.py [REPEATS]"""

import pathlib
import sys
import time

import numpy as np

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
    weights_time = best(repeats, weights)
    numpy_time = best(max(1, repeats - 1), lambda: numpy_affinity(*args))
    W = call().matrix
    R, _, _ = numpy_affinity(*args)
    same = np.array_equal(W.indptr, R.indptr) and np.array_equal(W.indices, R.indices)
    exact = same and np.array_equal(W.data.view(np.uint64), R.data.view(np.uint64))
    entries = W.nnz
    print(f"workload          1024 x 1024 image, step 2, radius 5: {entries} entries")
    print(f"tolvanik.affinity {module:.3f} s, {1e9 * module / entries:.1f} ns per entry (best of {repeats})")
    print(f"tolvanik.weights  {weights_time:.3f} s, {1e9 * weights_time / entries:.1f} ns per entry, the lists "
          f"made before (best of {repeats})")
    print(f"NumPy and SciPy   {numpy_time:.3f} s, {1e9 * numpy_time / entries:.1f} ns per entry "
          f"(best of {max(1, repeats - 1)})")
    print(f"ratio             {numpy_time / module:.1f} x faster")
    print(f"agreement         structure {'the same' if same else 'DIFFERS'}, values "
          f"{'bit for bit' if exact else 'not bit for bit (NumPy exp)' if same else '-'}")


if __name__ == "__main__":
    main()
