#!/usr/bin/env python3
"""The demonstration's segmentation in Python: the weight graph of a photograph with tolvanik.affinity, its labels
with tolvanik.segment (the compiled segmentation, the labels of Octave's tolvanik_segment: the graph's pieces, the
leading eigenvectors of D^-1/2 W D^-1/2 of each, k-means on their rows scaled to unit length, pixels that nothing
joins and specks set aside into the segment they are most joined to), and the three pictures of the Octave
demonstration: photograph.png, weights.png and segmentation.png. Prints the time of each step, taken from
tolvanik.segment's progress lines.

    tools/fetch-photo.sh build/data
    python3 examples/segment.py [build/data/coins.png [build/demo-python]]

Needs the module (pip install --no-build-isolation .) and, for the pictures, Debian's python3-matplotlib."""

import pathlib
import re
import sys
import time

import numpy as np

import tolvanik

# The seconds at the end of a progress line (before ", factor ..." where the eigensolver made a factor).
_seconds = re.compile(r": (\d+\.\d+) s(?:, factor \d+\.\d+ s)?$")


def segment(image, step, radius, segments):
    """Labels per subgrid pixel (sub_rows x sub_cols, numbered from 0), the weight matrix, the pixels' coordinates
    and the seconds of each step."""
    seconds = {"weights": 0.0, "eigenvectors": 0.0, "clustering": 0.0}
    start = time.perf_counter()
    # The picture as loaded, its values mapped onto [0, 1] by its class's whole range as Octave's tolvanik_segment
    # maps them (a signed image's 0 the middle grey), colour (H x W x C) through its channels; nodes in row-major
    # order over the subgrid, as NumPy has the picture. The matrix is for the weights' picture and the summary:
    # tolvanik.segment makes its own, the same weights.
    channel_axis = -1 if image.ndim == 3 else None
    W, shape, rows, cols = tolvanik.affinity(tolvanik.unit_range(image), step, radius, sigma_dist=3 * step,
                                             sigma_int=0.08, channel_axis=channel_axis)
    seconds["weights"] = time.perf_counter() - start
    # As Octave's tolvanik_segment, in the example's own words: a matrix with NaN weights has no eigenvectors.
    column = np.repeat(np.arange(W.shape[1]), np.diff(W.indptr))
    broken = len(np.unique(column[np.isnan(W.data)]))
    if broken:
        raise ValueError(f"the affinity matrix has NaN weights in {broken} columns (NaN pixels?)")

    def step_done(line):
        """Each of the segmentation's steps into the example's two: its eigenvectors, and the rest (pieces, k-means,
        the labels of the pixels set aside); the graph's line is tolvanik.segment's own graph, timed above, and the
        lines of the eigenvectors' levels are within their piece's eigenvectors line."""
        found = _seconds.search(line)
        if found is None or line.startswith(("graph: ", "level", "preconditioner")):
            return
        seconds["eigenvectors" if line.startswith("eigenvectors ") else "clustering"] += float(found.group(1))

    labels = tolvanik.segment(image, step, radius, segments, sigma_dist=3 * step, sigma_int=0.08,
                              channel_axis=channel_axis, progress=step_done)
    return labels - 1, W, rows, cols, seconds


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
