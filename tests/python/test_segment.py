"""Tests of tolvanik.segment, the compiled segmentation of an image's graph: regions that nothing joins kept whole
and apart in the label image's own orientation, colour, integer images taken on [0, 1], the same labels every run
and for every thread count, the refusals with their exception types and texts, the fewer-segments warning, Ctrl-C,
the progress lines, and the message of a module built without the segmentation."""

import logging
import os
import pathlib
import re
import subprocess
import sys
import textwrap
import warnings

import numpy as np
import pytest

import tolvanik

here = pathlib.Path(__file__).resolve().parent


def discs():
    """Three discs of their own levels on a ground, none touching another or the edge."""
    y, x = np.mgrid[:60, :80]
    image = np.zeros((60, 80))
    image[(y - 15) ** 2 + (x - 20) ** 2 < 100] = 0.5
    image[(y - 40) ** 2 + (x - 55) ** 2 < 120] = 1.0
    image[(y - 45) ** 2 + (x - 15) ** 2 < 60] = 0.25
    return image


def halves_across(rows, cols):
    """A dark top and a light bottom: bands across the columns, where the other cases' bands run down them."""
    image = np.zeros((rows, cols))
    image[rows // 2:, :] = 1
    return image


def levels(rows, cols, count):
    """count bands down the columns, each a level of its own."""
    return np.repeat(np.linspace(0, 1, count), -(-cols // count))[None, :cols].repeat(rows, axis=0)


def smooth(rows, cols, seed=0):
    """A smooth picture of no regions: the labels then follow the eigenvectors' fine detail, which any fault of
    order or scale changes."""
    y, x = np.mgrid[:rows, :cols] / 64.0
    phase = np.random.default_rng(seed).random(4) * 6
    return 0.5 + 0.2 * np.sin(3 * x + phase[0]) * np.cos(2 * y + phase[1]) + 0.2 * np.sin(5 * y + 2 * x + phase[2])


def assert_regions_kept(labels, regions, segments):
    """Every segment lies in one region, every region has one (each its own where segments are as many as
    regions), and the labels are 1..segments without gaps."""
    assert labels.dtype == np.int32 and labels.shape == regions.shape
    assert sorted(np.unique(labels)) == list(range(1, segments + 1))
    for label in range(1, segments + 1):
        assert len(np.unique(regions[labels == label])) == 1, label
    if segments == len(np.unique(regions)):
        for region in np.unique(regions):
            assert len(np.unique(labels[regions == region])) == 1, region


# Levels 0.25 apart are joined by weights of about 6e-5 at sigma_int 0.08: the discs' cases take 0.05, where no
# weight across a disc's edge is above 1e-10.
@pytest.mark.parametrize("name, image, step, radius, segments, sigma_int", [
    ("two halves", levels(40, 60, 2), 2, 3, 2, 0.08),
    ("two halves across, not square", halves_across(20, 50), 2, 3, 2, 0.08),
    ("two halves, each split in two", levels(40, 40, 2), 2, 3, 4, 0.08),
    ("three levels, step 3", levels(30, 61, 3), 3, 3, 3, 0.08),
    ("discs on a ground", discs(), 2, 3, 4, 0.05),
    # A piece of 16 pixels, one of three pieces for three segments: a segment of its own, however small.
    ("discs on a ground, step 1, one cut by the edge", discs()[:40, :40], 1, 2, 3, 0.05),
])
def test_regions_that_nothing_joins_are_kept_whole(name, image, step, radius, segments, sigma_int):
    labels = tolvanik.segment(image, step, radius, segments, sigma_int=sigma_int)
    assert_regions_kept(labels, image[::step, ::step], segments)


@pytest.mark.parametrize("axis", [-1, 0, 1])
def test_colour_through_channel_axis(axis):
    """Red and green halves of the same grey: only the channels tell them apart."""
    colour = np.zeros((30, 40, 3))
    colour[:, :20, 0] = 1
    colour[:, 20:, 1] = 1
    labels = tolvanik.segment(np.moveaxis(colour, -1, axis), 2, 3, 2, channel_axis=axis)
    assert_regions_kept(labels, colour[::2, ::2, 0], 2)


@pytest.mark.parametrize("dtype", [np.uint8, np.int16, np.uint16, bool])
def test_integer_images_are_segmented_as_their_unit_range(dtype):
    picture = smooth(48, 56)
    if dtype is bool:
        image = picture > 0.5
    else:
        info = np.iinfo(dtype)
        image = np.round(info.min + picture * (float(info.max) - info.min)).astype(dtype)
    values = tolvanik.unit_range(image)
    labels = tolvanik.segment(image, 2, 3, 5)
    assert np.array_equal(labels, tolvanik.segment(values, 2, 3, 5))
    # The labels follow the scale: another would show.
    if dtype is not bool:
        assert not np.array_equal(labels, tolvanik.segment(values * 2, 2, 3, 5))


def test_the_same_labels_every_run_every_thread_count_and_layout():
    image = smooth(96, 80, seed=3)
    first = tolvanik.segment(image, 2, 4, 8, threads=1)
    assert first.shape == (48, 40) and first.max() == 8
    for again in (tolvanik.segment(image, 2, 4, 8, threads=1), tolvanik.segment(image, 2, 4, 8, threads=4),
                  tolvanik.segment(np.asfortranarray(image), 2, 4, 8, threads=3)):
        assert np.array_equal(first, again)
    # The labels of the image turned over are those turned over, up to their numbers: the graph is the same.
    turned = tolvanik.segment(image.T.copy(), 2, 4, 8)
    pairs = set(zip(first.ravel(), turned.T.ravel()))
    assert len(pairs) == 8


def test_the_same_labels_for_threads_on_a_piece_of_several_chunks():
    """A piece of 18,460 pixels, more rows than k-means sums in one chunk of its work: threads 1 and 4 agree."""
    image = smooth(130, 142, seed=4)
    one = tolvanik.segment(image, 1, 2, 6, threads=1)
    assert one.max() == 6 and np.array_equal(one, tolvanik.segment(image, 1, 2, 6, threads=4))


def test_sigma_dist_defaults_to_three_steps():
    image = smooth(60, 60, seed=5)
    assert np.array_equal(tolvanik.segment(image, 3, 3, 6), tolvanik.segment(image, 3, 3, 6, sigma_dist=9.0))
    assert not np.array_equal(tolvanik.segment(image, 3, 3, 6), tolvanik.segment(image, 3, 3, 6, sigma_dist=2.0))


SEGMENTS_TEXT = "^SEGMENTS must be a whole number of at least 2$"


@pytest.mark.parametrize("image, call, error, text", [
    (np.zeros((20, 20)), dict(segments=1), ValueError, SEGMENTS_TEXT),
    (np.zeros((20, 20)), dict(segments=2.5), ValueError, SEGMENTS_TEXT),
    (np.zeros((20, 20)), dict(segments=np.nan), ValueError, SEGMENTS_TEXT),
    (np.zeros((20, 20)), dict(segments=True), TypeError, SEGMENTS_TEXT),
    (np.zeros((20, 20)), dict(segments=np.bool_(True)), TypeError, SEGMENTS_TEXT),
    (np.zeros((20, 20)), dict(segments="8"), TypeError, SEGMENTS_TEXT),
    (np.zeros((5, 5)), dict(step=2, segments=10), ValueError,
     "^the image has 9 subgrid pixels, fewer than the 10 segments asked for$"),
    # Values so far apart beside sigma_int that no pixel is joined to another.
    (np.random.default_rng(0).random((20, 20)), dict(segments=4, sigma_int=1e-4), ValueError,
     "^the image has 0 subgrid pixels joined to others, fewer than the 4 segments asked for$"),
    (np.where(np.eye(20) > 0, np.nan, 0.5), dict(segments=4), ValueError,
     r"^the affinity matrix of the image has NaN weights in \d+ columns \(NaN pixels\?\)$"),
    # affinity's own refusals come through.
    (np.zeros((20, 20)), dict(step=0), ValueError, "STEP"),
    (np.zeros((20, 20, 3)), dict(), ValueError, "channel_axis"),
])
def test_refusals(image, call, error, text):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", tolvanik.TolvanikWarning)
        with pytest.raises(error, match=text):
            tolvanik.segment(image, **{"step": 2, "radius": 3, **call})


@pytest.mark.parametrize("image, segments, made", [
    # 16 subgrid pixels: segments of two where an even share is two are specks, joined to their neighbours'.
    (np.zeros((8, 8)), 8, 1),
    (np.zeros((8, 8)), 5, 1),
])
def test_fewer_segments_than_asked_warn(image, segments, made):
    with pytest.warns(tolvanik.TolvanikWarning) as caught:
        labels = tolvanik.segment(image, 2, 3, segments)
    texts = [str(w.message) for w in caught]
    assert texts == [f"the segmentation of the image has {made} segments, fewer than the {segments} asked for"]
    assert caught[0].filename == __file__
    assert sorted(np.unique(labels)) == list(range(1, made + 1))
    # -W error makes it an exception, as every warning of the module's.
    with warnings.catch_warnings():
        warnings.simplefilter("error", tolvanik.TolvanikWarning)
        with pytest.raises(tolvanik.TolvanikWarning):
            tolvanik.segment(image, 2, 3, segments)


INTERRUPTED = textwrap.dedent("""
    import os, signal, threading, time
    import numpy as np, tolvanik

    signal.signal(signal.SIGINT, signal.default_int_handler)
    y, x = np.mgrid[:1024, :1024] / 1638.4
    image = 0.5 + 0.25 * np.sin(9 * x + 4 * y) * np.cos(7 * y - 3 * x)
    sent = []
    threading.Timer(0.3, lambda: (sent.append(time.perf_counter()), os.kill(os.getpid(), signal.SIGINT))).start()
    start = time.perf_counter()
    try:
        tolvanik.segment(image, 2, 4, 8, threads=1)
        print("finished", time.perf_counter() - start)
    except KeyboardInterrupt:
        answered = time.perf_counter()
        print("interrupted", answered - sent[0], tolvanik.segment(image[:40, :40], 2, 3, 2).max())
""")


def test_ctrl_c_stops_the_segmentation():
    """A segmentation of a few seconds on one thread here (its graph 0.1 s), interrupted 0.3 s in:
    KeyboardInterrupt at the segmentation's next question whether to stop, and the next call works."""
    done = subprocess.run([sys.executable, "-c", INTERRUPTED], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    words = done.stdout.split()
    assert words[0] == "interrupted", done.stdout
    print(f"Ctrl-C answered {float(words[1]):.3f} s after the signal")
    assert words[2] == "2"


TIMED = re.compile(r".*: \d+\.\d\d s(, factor \d+\.\d\d s)?")
STEPS = ["graph: ", "pieces: ", "eigenvectors of piece 1 of 1 (", "k-means of piece 1 of 1 (",
         "labels of the pixels set aside ("]


def test_progress_lines_come_in_step_order():
    """A line for each step, in order, each ending with its time, to a callable as str, and none by default; the
    labels are those of a call without them."""
    image = smooth(60, 64, seed=2)
    lines = []
    labels = tolvanik.segment(image, 2, 3, 4, progress=lines.append)
    assert np.array_equal(labels, tolvanik.segment(image, 2, 3, 4))
    assert len(lines) == len(STEPS), lines
    for line, step in zip(lines, STEPS):
        assert type(line) is str and line.startswith(step) and TIMED.fullmatch(line), line
    assert lines[0].startswith("graph: 30 x 32 subgrid, ")


def test_progress_true_logs_at_info(caplog):
    image = smooth(40, 40, seed=6)
    with caplog.at_level(logging.INFO, logger="tolvanik"):
        tolvanik.segment(image, 2, 3, 3, progress=True)
    records = [r for r in caplog.records if r.name == "tolvanik"]
    assert [r.levelno for r in records] == [logging.INFO] * len(STEPS)
    assert all(r.getMessage().startswith(step) for r, step in zip(records, STEPS))
    caplog.clear()
    with caplog.at_level(logging.INFO, logger="tolvanik"):
        tolvanik.segment(image, 2, 3, 3, progress=False)
    assert not [r for r in caplog.records if r.name == "tolvanik"]


class Refused(Exception):
    pass


@pytest.mark.parametrize("at", STEPS)
def test_an_exception_of_the_progress_callable_comes_out(at):
    """Raised at the graph's line (in Python), within the segmentation (which then stops), or at its last line
    (after its last question whether to stop): the callable's own exception comes out, and nothing more is said."""
    lines = []

    def refuse(line):
        lines.append(line)
        if line.startswith(at):
            raise Refused(line)

    image = smooth(60, 64, seed=2)
    with pytest.raises(Refused, match="^" + re.escape(at)):
        tolvanik.segment(image, 2, 3, 4, progress=refuse)
    assert lines[-1].startswith(at)
    assert tolvanik.segment(image[:20, :20], 2, 3, 2).max() == 2


@pytest.mark.parametrize("progress", ["yes", 1, np.zeros(2)])
def test_progress_that_is_neither_a_bool_nor_callable_is_refused(progress):
    with pytest.raises(TypeError, match="^progress must be True, False or a callable that takes a line of text$"):
        tolvanik.segment(np.zeros((20, 20)), 2, 3, 2, progress=progress)


def test_a_module_without_the_segmentation_says_what_to_install(monkeypatch):
    monkeypatch.delattr(tolvanik._native, "segment", raising=False)
    with pytest.raises(RuntimeError, match="libeigen3-dev libspectra-dev"):
        tolvanik.segment(np.zeros((20, 20)), 2, 3, 2)


def test_the_docstrings_example_and_signature():
    picture = np.zeros((40, 60))
    picture[:, 30:] = 1
    labels = tolvanik.segment(picture, 2, 3, 2)
    assert labels.shape == (20, 30) and sorted(np.unique(labels)) == [1, 2]
    assert "segment" in tolvanik.__all__
    with pytest.raises(TypeError):
        tolvanik.segment(picture, 2, 3, 2, 0.08)  # the scales by name only


@pytest.mark.parametrize("fault", ["short column starts", "a row past the end", "more entries than the arrays"])
def test_the_compiled_step_refuses_a_graph_that_is_no_matrix_of_the_subgrid(fault):
    """The package's own graph is always whole; the compiled step still reads nothing past the arrays it is given,
    nor a row that is not a pixel of the subgrid."""
    W = tolvanik.affinity(np.zeros((6, 4)), 2, 2, sigma_dist=6.0, sigma_int=0.08).matrix
    data, indices, indptr = W.data.copy(), W.indices.copy(), W.indptr.copy()
    if fault == "short column starts":
        indptr = indptr[:-1].copy()
    elif fault == "a row past the end":
        indices[-1] = 6
    else:
        indptr[-1] += 1
    with pytest.raises(ValueError, match="^the affinity matrix of the image is not a sparse matrix of its subgrid's "
                                         "pixels$"):
        tolvanik._native.segment(data, indices, indptr, 3, 2, 2, 0.08, 2)


def test_the_labels_are_octaves(octave_oct, tmp_path):
    """The same images, through Octave's tolvanik_segment, give the same labels, numbers and all: a smooth grey
    picture and a colour one of integers, and discs on a ground as doubles with their own sigma_int."""
    colour = np.stack([np.round(255 * smooth(40, 48, seed=s)).astype(np.uint8) for s in (7, 8, 9)], axis=-1)
    cases = [(np.round(255 * smooth(48, 56, seed=1)).astype(np.uint8), 2, 3, 5, 0.08),
             (colour, 2, 3, 4, 0.08), (discs(), 2, 3, 4, 0.05)]
    lines = [f"addpath ('{here.parents[1] / 'inst'}');"]
    for k, (image, step, radius, segments, sigma_int) in enumerate(cases):
        # Row-major bytes, channels fastest: Octave reads them back to front and turns them over.
        image.tofile(tmp_path / f"image{k}")
        kind = "uint8" if image.dtype == np.uint8 else "double"
        dims = [image.shape[2] if image.ndim == 3 else 1, image.shape[1], image.shape[0]]
        lines.append(f"fid = fopen ('image{k}'); I = fread (fid, Inf, '{kind}=>{kind}'); fclose (fid);")
        lines.append(f"I = permute (reshape (I, {dims}), [3 2 1]);")
        lines.append(f"L = tolvanik_segment (I, {step}, {radius}, {segments}, 'sigmaInt', {sigma_int});")
        lines.append("printf ('%d ', L'); printf ('\\n');")
    got = octave_oct("\n".join(lines), tmp_path).splitlines()
    for (image, step, radius, segments, sigma_int), line in zip(cases, got):
        labels = tolvanik.segment(image, step, radius, segments, sigma_int=sigma_int,
                                  channel_axis=-1 if image.ndim == 3 else None)
        assert labels.ravel().tolist() == [int(word) for word in line.split()]
    assert len(got) == len(cases)


# Crops of the test photographs (tools/fetch-photo.sh puts them in build/data): name, rows, columns, step, radius,
# segments, and what Octave makes of the crop first (a 16-bit or a logical image).
PHOTOGRAPH_CROPS = [
    ("camera", "81:144", "201:264", 2, 4, 5, ""),
    ("coins", "1:64", "1:80", 2, 4, 6, ""),
    ("moon", "201:264", "201:264", 2, 3, 4, "I = uint16 (I) * 257;"),
    ("astronaut", "101:164", "171:234", 2, 3, 6, ""),
    ("coffee", "101:164", "201:264", 2, 4, 5, "I = uint16 (I) * 257;"),
    ("horse", "101:164", "1:64", 2, 4, 4, ""),
    ("horse", "81:160", "1:80", 2, 4, 3, "I = mean (double (I), 3) > 127;"),
]


@pytest.mark.parametrize("kind", ["oct", "mex"])
def test_the_labels_of_photographs_are_octaves_through_either_module(octave_oct, tmp_path, kind):
    """Octave's tolvanik_segment, through the compiled segmentation of the .oct or the .mex modules, gives the
    labels of tolvanik.segment bit for bit on crops of the test photographs (grey, colour, 16-bit, logical), each
    image the same pixels: Octave reads the photograph and writes its crop for Python."""
    data = pathlib.Path(os.environ.get("TOLVANIK_DATA_DIR", here.parents[1] / "build" / "data"))
    if not (data / "horse.png").exists():
        if os.environ.get("TOLVANIK_REQUIRE_OCTAVE"):
            pytest.fail(f"{data} has no photographs (tools/fetch-photo.sh)")
        pytest.skip(f"{data} has no photographs (tools/fetch-photo.sh)")
    lines = [f"addpath ('{here.parents[1] / 'inst'}');",
             "assert (! isempty (__tolvanik_module__ ('tolvanik_segment_graph')));"]
    for k, (name, rows, cols, step, radius, segments, make) in enumerate(PHOTOGRAPH_CROPS):
        lines.append(f"I = imread ('{data / (name + '.png')}')({rows}, {cols}, :); {make}")
        lines.append(f"fid = fopen ('image{k}', 'w'); fwrite (fid, I, strrep (class (I), 'logical', 'uint8')); fclose (fid);")
        lines.append("printf ('%s %d %d %d\\n', class (I), size (I, 1), size (I, 2), size (I, 3));")
        lines.append(f"L = tolvanik_segment (I, {step}, {radius}, {segments});")
        lines.append("printf ('%d ', L'); printf ('\\n');")
    got = octave_oct("quiet = warning ('off', 'all'); " + "\n".join(lines), tmp_path, kind).splitlines()
    assert len(got) == 2 * len(PHOTOGRAPH_CROPS), got
    for k, (name, rows, cols, step, radius, segments, make) in enumerate(PHOTOGRAPH_CROPS):
        kind_name, m, n, channels = got[2 * k].split()
        dtype = {"uint8": np.uint8, "uint16": np.uint16, "logical": np.bool_}[kind_name]
        # Octave's column-major elements, turned into rows, columns and channels.
        image = np.fromfile(tmp_path / f"image{k}", dtype=dtype).reshape(int(channels), int(n), int(m)).transpose(2, 1, 0)
        image = image[:, :, 0] if int(channels) == 1 else image
        labels = tolvanik.segment(image, step, radius, segments, channel_axis=-1 if image.ndim == 3 else None)
        assert labels.ravel().tolist() == [int(word) for word in got[2 * k + 1].split()], (name, rows, cols)


def test_more_than_the_memory_left_refused_before_the_eigenvectors(monkeypatch):
    """Where the eigenvectors of the segments asked would not fit in what is left, the call ends with a MemoryError
    before the segmentation starts, not with the interpreter killed once the pages are touched (30,000 segments of a
    512 x 512 noise image at step 2 took 21 GB here and the system ended the process); a call that fits runs."""
    noise = np.random.default_rng(0).random((200, 200))
    monkeypatch.setenv("TOLVANIK_MEMORY_LIMIT", "100M")
    with pytest.raises(MemoryError, match=r"^the segmentation of the image needs about 3\.32 GB for its 199200 weights "
                                          r"and 1000 segments and 0\.105 GB are left; ask for fewer segments \(now "
                                          r"1000\), take a smaller radius \(now 1\) or a larger step \(now 1\)$"):
        tolvanik.segment(noise, 1, 1, 1000)
    assert tolvanik.segment(noise[:40, :40], 2, 3, 2).max() == 2


@pytest.mark.parametrize("segments", [401, 2**32 + 3, 2**40])
def test_more_segments_than_pixels_named_as_asked(segments):
    """A count of segments beyond the compiled step's 32 bits is named in the message as the caller gave it."""
    with pytest.raises(ValueError, match=f"^the image has 400 subgrid pixels, fewer than the {segments} segments asked for$"):
        tolvanik.segment(np.random.default_rng(1).random((20, 20)), 1, 2, segments)
