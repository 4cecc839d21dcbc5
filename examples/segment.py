#!/usr/bin/env python3
"""The demonstration's segmentation in Python: the weight graph of a photograph with tolvanik.affinity, the
leading eigenvectors of its normalised weight matrix D^-1/2 W D^-1/2 by scipy.sparse.linalg.eigsh, scikit-learn's
KMeans on their rows scaled to unit length (a normalized-cut style spectral clustering), and the three pictures of
the Octave demonstration: photograph.png, weights.png and segmentation.png. Prints the time of each step.

Regions that the graph does not join (levels so far apart that the weights between them vanish) are found first,
as Octave's tolvanik_segment finds them: the pieces of the graph, its components once the entries of the normalised
matrix below 1e-8 are taken as none, numbered by their first pixel. Each such piece has an eigenvalue 1 of its own,
and eigsh would return any mixture of their eigenvectors, which k-means splits across the regions. A piece can make
a segment where it has at least as many pixels as the smallest segment kept (3, or 1/100 of an even share where
that is more). Where no more pieces can than there are segments, each of them takes one; where more can, those of
at least a tenth of an even share stand (all that can, where none is that large), the largest ones, no more than
there are segments. The segments left go one at a time to the standing piece with the most pixels per segment
after it, none to a piece that would have fewer pixels per segment than the smallest segment. A standing piece with
one segment is that segment whole; one with more is segmented by itself as above, on its own rows and columns of the
normalised matrix. Any other piece takes as a whole the segment it has the largest sum of weights to (with no
weight to any, that of the labelled pixel nearest its first one). So the segments of each region are its own. A
graph of one piece is segmented as a whole.

    tools/fetch-photo.sh build/data
    python3 examples/segment.py [build/data/coins.png [build/demo-python]]

Needs the module (pip install --no-build-isolation .) and Debian's python3-sklearn and python3-matplotlib."""

import pathlib
import sys
import time

import numpy as np
import scipy.ndimage
import scipy.sparse
import scipy.sparse.csgraph
import scipy.sparse.linalg
import sklearn.cluster

import tolvanik


def segment(image, step, radius, segments):
    """Labels per subgrid pixel (sub_rows x sub_cols), the weight matrix, the pixels' coordinates and the seconds
    of each step."""
    seconds = {}
    start = time.perf_counter()
    # The picture as loaded, its values mapped onto [0, 1] by its class's whole range as Octave's tolvanik_segment
    # maps them (a signed image's 0 the middle grey), colour (H x W x C) through its channels; nodes in row-major
    # order over the subgrid, as NumPy has the picture.
    W, shape, rows, cols = tolvanik.affinity(tolvanik.unit_range(image), step, radius, sigma_dist=3 * step,
                                             sigma_int=0.08,
                                             channel_axis=-1 if image.ndim == 3 else None)
    seconds["weights"] = time.perf_counter() - start
    # As Octave's tolvanik_segment: eigsh cannot use a matrix with NaN weights.
    column = np.repeat(np.arange(W.shape[1]), np.diff(W.indptr))
    broken = len(np.unique(column[np.isnan(W.data)]))
    if broken:
        raise ValueError(f"the affinity matrix has NaN weights in {broken} columns (NaN pixels?)")
    n = W.shape[0]

    start = time.perf_counter()
    scale = scipy.sparse.diags(1 / np.sqrt(np.asarray(W.sum(axis=1)).ravel()))
    A = scale @ W @ scale
    piece, shares = graph_pieces(A, segments)
    seconds["eigenvectors"] = time.perf_counter() - start
    seconds["clustering"] = 0.0
    if len(shares) == 1:
        labels = spectral_labels(A, segments, seconds)
    else:
        labels = np.full(n, -1)
        for p, share in enumerate(shares):
            inside = np.flatnonzero(piece == p)
            if share == 0:
                continue
            if share == 1:
                labels[inside] = labels.max() + 1
            else:
                labels[inside] = labels.max() + 1 + spectral_labels(A[inside][:, inside], share, seconds)
        start = time.perf_counter()
        labels = whole_pieces(labels, piece, W, shape)
        seconds["clustering"] += time.perf_counter() - start
    return labels.reshape(shape), W, rows, cols, seconds


def spectral_labels(A, segments, seconds):
    """Labels 0 to SEGMENTS - 1 of the nodes of the normalised matrix A, by its leading eigenvectors and k-means."""
    n = A.shape[0]
    start = time.perf_counter()
    # A fixed start, so that the same photograph gives the same eigenvectors every time. A Lanczos basis of
    # 2k + 1 vectors gave the labels of 4k on the demonstration's photograph in less time; a tolerance of 1e-5
    # as well did not (k-means on 26 clusters moves with changes in the eigenvectors of 1e-10).
    _, V = scipy.sparse.linalg.eigsh((A + A.T) / 2, k=segments, which="LA", v0=np.ones(n) / np.sqrt(n),
                                     ncv=min(2 * segments + 1, n), maxiter=2000)
    seconds["eigenvectors"] += time.perf_counter() - start

    start = time.perf_counter()
    V /= np.sqrt((V ** 2).sum(axis=1, keepdims=True))
    # A fixed seed, so that the same eigenvectors give the same labels every time.
    kmeans = sklearn.cluster.KMeans(n_clusters=segments, n_init=10, random_state=0)
    labels = kmeans.fit_predict(V)
    seconds["clustering"] += time.perf_counter() - start
    return labels


# Entries of the normalised matrix below this are taken as no link between pixels: a region joined to the rest
# only by such entries has an eigenvalue within this of 1, which eigsh does not tell apart from the rest's.
PIECE_FLOOR = 1e-8


def graph_pieces(A, segments):
    """The pieces of the graph of the normalised matrix A (its components once its entries below PIECE_FLOOR are
    taken as none), numbered in the order of their first pixels, and the segments of those that stand: PIECE, the
    piece of every pixel, and SHARES, the segments of each piece (0 for a piece that takes a segment of another as a
    whole)."""
    n = A.shape[0]
    count, component = scipy.sparse.csgraph.connected_components((A + A.T) / 2 >= PIECE_FLOOR, directed=False)
    if count == 1:
        return np.zeros(n, dtype=int), np.array([segments])
    _, first = np.unique(component, return_index=True)
    renumber = np.empty(count, dtype=int)
    renumber[np.argsort(first, kind="stable")] = np.arange(count)
    piece = renumber[component]
    sizes = np.bincount(piece, minlength=count)
    # The smallest segment kept: a speck is not a segment.
    smallest = max(3, -(-n // (100 * segments)))
    # The largest first, the earlier of two of one size first.
    by_size = np.argsort(-sizes, kind="stable")
    # Where no more pieces can make a segment than there are segments, each has one of its own, however small
    # beside the rest: a disc on a flat ground is a region, not a speck. Where there are more, those under a
    # tenth of an even share are the first to go.
    eligible = by_size[sizes[by_size] >= smallest]
    standing = eligible
    if len(eligible) > segments:
        standing = by_size[sizes[by_size] >= 10 * smallest]
        if len(standing) == 0:
            standing = eligible
    if len(standing) == 0:
        standing = by_size[:1]
    standing = np.sort(standing[:segments])
    shares = np.zeros(count, dtype=int)
    shares[standing] = 1
    # The segments left go one at a time to the piece with the most pixels per segment after it, none to a piece
    # left with fewer than the smallest segment's pixels per segment.
    for _ in range(len(standing), segments):
        room = (shares > 0) & ((shares + 1) * smallest <= sizes)
        if not room.any():
            break
        per_segment = np.where(room, sizes / (shares + 1), -np.inf)
        shares[np.argmax(per_segment)] += 1
    return piece, shares


def whole_pieces(labels, piece, W, shape):
    """LABELS with every piece that has no segment of its own (its pixels -1) in one segment as a whole: the one
    it has the largest sum of weights to, or, with no weight to any, that of the labelled pixel nearest to its
    first pixel on the subgrid."""
    aside = np.unique(piece[labels < 0])
    if len(aside) == 0:
        return labels
    coo = W.tocoo()
    # Weights from the pixels of pieces set aside to labelled pixels, summed per piece and segment.
    to_labelled = (labels[coo.row] < 0) & (labels[coo.col] >= 0)
    sums = np.zeros((piece.max() + 1, labels.max() + 1))
    np.add.at(sums, (piece[coo.row[to_labelled]], labels[coo.col[to_labelled]]), coo.data[to_labelled])
    grid = labels.reshape(shape)
    _, nearest = scipy.ndimage.distance_transform_edt(grid < 0, return_indices=True)
    nearest_labels = grid[tuple(nearest)].ravel()
    result = labels.copy()
    for p in aside:
        inside = piece == p
        if sums[p].max() > 0:
            result[inside] = np.argmax(sums[p])
        else:
            result[inside] = nearest_labels[np.flatnonzero(inside)[0]]
    return result


def weights_picture(W, image, step, radius, file):
    """The photograph with a patch around a pixel on an edge outlined, the patch, and the weights of that pixel's
    column on a colour scale, where pixels that are not its neighbours stay white."""
    plt = pyplot()
    S = image[::step, ::step]
    sub_rows, sub_cols = S.shape
    coo = W.tocoo()
    flat = S.ravel()
    differs = np.bincount(coo.col, np.abs(flat[coo.row] - flat[coo.col]) > 0.15, W.shape[1]) / np.diff(W.indptr)
    i, j = np.meshgrid(np.arange(sub_rows), np.arange(sub_cols), indexing="ij")
    span = radius + 2
    interior = (i >= span) & (i < sub_rows - span) & (j >= span) & (j < sub_cols - span)
    differs[~interior.ravel()] = np.inf
    centre = int(np.argmin(np.abs(differs - 0.5)))
    ci, cj = centre // sub_cols, centre % sub_cols
    column = W[:, centre]
    ri, rj = column.indices // sub_cols, column.indices % sub_cols
    cells = 2 * span + 1
    weights = np.full((cells, cells, 3), 1.0)
    weights[ri - ci + span, rj - cj + span] = plt.get_cmap("viridis")(column.data)[:, :3]
    patch = S[ci - span:ci + span + 1, cj - span:cj + span + 1]
    y0, y1, x0, x1 = (ci - span) * step, (ci + span) * step, (cj - span) * step, (cj + span) * step

    figure, axes = plt.subplots(1, 3, figsize=(15, 5.2), dpi=80)
    axes[0].imshow(image, cmap="gray", vmin=0, vmax=1)
    axes[0].plot([x0, x1, x1, x0, x0], [y0, y0, y1, y1, y0], "r-", linewidth=2)
    axes[0].plot(cj * step, ci * step, "r+", markersize=8)
    axes[0].set_title("the photograph; the patch in red")
    axes[1].imshow(patch, cmap="gray", vmin=0, vmax=1)
    axes[1].plot(span, span, "r+", markersize=14, markeredgewidth=2)
    axes[1].set_title(f"the patch (subgrid pixels); centre at row {ci * step}, column {cj * step}")
    shown = axes[2].imshow(weights, cmap="viridis", vmin=0, vmax=1)
    axes[2].plot(span, span, "r+", markersize=14, markeredgewidth=2)
    figure.colorbar(shown, ax=axes[2])
    axes[2].set_title(f"weights of the centre's {column.nnz} neighbours; white: none")
    for axis in axes:
        axis.title.set_fontsize(9)
    figure.savefig(file)
    plt.close(figure)


def segmentation_picture(labels, image, step, file):
    """The segments coloured over the photograph, beside the photograph itself."""
    plt = pyplot()
    count = labels.max() + 1
    colours = plt.get_cmap("hsv")(np.arange(count) / count)[(np.arange(count) * 7) % count, :3]
    full = labels[np.arange(image.shape[0]) // step][:, np.arange(image.shape[1]) // step]
    grey = np.repeat(image[:, :, None], 3, axis=2)
    picture = 0.45 * grey + 0.55 * colours[full]
    plt.imsave(file, np.concatenate([grey, np.ones((image.shape[0], 8, 3)), picture], axis=1))


def pyplot():
    """matplotlib's pyplot, off screen: only for the pictures, so that segment() runs without it."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    return plt


def main():
    plt = pyplot()
    photo = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build/data/coins.png")
    out = pathlib.Path(sys.argv[2] if len(sys.argv) > 2 else "build/demo-python")
    out.mkdir(parents=True, exist_ok=True)
    picture = plt.imread(photo)  # a PNG's values in [0, 1], grey or colour
    if picture.ndim == 3:
        picture = picture[:, :, :3]
    step, radius, segments = 2, 4, 26
    labels, W, rows, cols, seconds = segment(picture, step, radius, segments)
    # The pictures are drawn in grey.
    image = picture.mean(axis=2) if picture.ndim == 3 else picture.astype(np.float64)

    start = time.perf_counter()
    plt.imsave(out / "photograph.png", image, cmap="gray", vmin=0, vmax=1)
    weights_picture(W, image, step, radius, out / "weights.png")
    segmentation_picture(labels, image, step, out / "segmentation.png")
    seconds["pictures"] = time.perf_counter() - start

    n = W.shape[0]
    print(f"photograph     {photo}, {image.shape[0]} x {image.shape[1]} pixels")
    print(f"graph          {labels.shape[0]} x {labels.shape[1]} subgrid, {W.nnz} weights ({W.nnz / n:.1f} per pixel)")
    print(f"weights        from {W.data.min():.3g} to {W.data.max():.3g}, symmetric: "
          f"{'yes' if (W != W.T).nnz == 0 else 'no'}")
    print(f"segments       {segments}, sizes {np.bincount(labels.ravel(), minlength=segments).tolist()}")
    print(f"time           weights {seconds['weights']:.3f} s, eigenvectors {seconds['eigenvectors']:.1f} s, "
          f"clustering {seconds['clustering']:.1f} s, pictures {seconds['pictures']:.1f} s")
    print("pictures       " + "\n               ".join(str(out / name) for name in
                                                      ("photograph.png", "weights.png", "segmentation.png")))


if __name__ == "__main__":
    main()
