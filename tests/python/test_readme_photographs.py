"""tolvanik.segment on the README's 33 photograph runs, whole photographs as imageio reads them, against the labels
of Octave's tolvanik_segment through the .oct modules on the same photographs as imread reads them, bit for bit."""

import os
import pathlib

import numpy as np
import pytest

import tolvanik

imageio = pytest.importorskip("imageio", reason="imageio is missing (Debian's python3-imageio)")

here = pathlib.Path(__file__).resolve().parent

# Octave's 33 runs and Python's, each some 0.1 to 0.5 s on two busy cores, with Octave's start: under a minute, with
# room for a loaded machine.
bound_seconds = 240


def test_the_readme_photographs_give_octaves_labels(octave_oct, tmp_path):
    """Every run makes the segments asked for, with the labels of Octave's, numbers and all: grey as
    mean(double(rgb), 3) / 255 in both, colour as the photograph's uint8 (its alpha, which imread leaves out, left
    out here too). Octave's lines name each run with its image's size and sum, so that a photograph read otherwise
    shows as such, not as labels that differ."""
    data = pathlib.Path(os.environ.get("TOLVANIK_DATA_DIR", here.parents[1] / "build" / "data"))
    if not (data / "moon.png").exists():
        if os.environ.get("TOLVANIK_REQUIRE_OCTAVE"):
            pytest.fail(f"{data} has no photographs (tools/fetch-photo.sh)")
        pytest.skip(f"{data} has no photographs (tools/fetch-photo.sh)")
    build = pathlib.Path(os.environ.get("TOLVANIK_OCT_DIR", here.parents[1] / "build" / "oct")).parent
    got = octave_oct(f"addpath ('{here.parents[1] / 'inst'}', '{here.parent / 'octave'}'); "
                     f"readme_photographs ('{build}', '{data}', {{'oct'}}, '{tmp_path}')", tmp_path).splitlines()
    runs = [line.split() for line in got if line.split()[1:2] in (["grey"], ["colour"])]
    assert len(runs) == 33, got
    photographs = {}
    for k, (name, kind, step, radius, segments, rows, cols, channels, total) in enumerate(runs, start=1):
        if name not in photographs:
            photographs[name] = np.asarray(imageio.imread(data / f"{name}.png"))
        photo = photographs[name]
        if photo.ndim == 3:
            photo = photo[:, :, :3]
        if kind == "colour":
            image = photo
        elif photo.ndim == 3:
            image = photo.astype(np.float64).mean(axis=2) / 255
        else:
            image = photo.astype(np.float64) / 255
        assert image.shape[:2] == (int(rows), int(cols)) and (image.shape + (1,))[2] == int(channels), (name, kind)
        assert image.sum(dtype=np.float64) == pytest.approx(float(total), rel=1e-12), (name, kind)
        labels = tolvanik.segment(image, int(step), int(radius), int(segments),
                                  channel_axis=-1 if kind == "colour" else None)
        octave = np.fromfile(tmp_path / f"labels{k}", dtype=np.int32).reshape(labels.shape)
        assert np.unique(labels).tolist() == list(range(1, int(segments) + 1)), (name, kind, step, radius, segments)
        assert np.array_equal(labels, octave), (name, kind, step, radius, segments, f"{(labels != octave).sum()} differ")
