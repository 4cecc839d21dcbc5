"""The batch example over Dask (examples/batch.py) on tiles of the demonstration's photograph: over a local cluster,
and over a scheduler and three workers, each on a host of its own made here (a network namespace on a bridge with
addresses only on it). Results bit for bit those of one process, a broken file reported with its worker, a worker
ended mid-run and its images done by the others. Everything started here is ended and removed on the way out, also
on failure; traffic goes only to the addresses made here, and every step is bounded in time."""

import contextlib
import os
import pathlib
import re
import shutil
import socket
import subprocess
import sys
import threading
import time
import warnings

import numpy as np
import pytest

from conftest import top

pytest.importorskip("distributed", reason="Dask's distributed is missing (Debian's python3-distributed)")
imageio = pytest.importorskip("imageio", reason="imageio is missing (Debian's python3-imageio)")
pytest.importorskip("threadpoolctl", reason="threadpoolctl is missing (Debian's python3-threadpoolctl)")
pytest.importorskip("matplotlib", reason="matplotlib is missing (Debian's python3-matplotlib)")

examples = top / "examples"
sys.path.insert(0, str(examples))
import batch  # noqa: E402

photo = top / "build" / "data" / "coins.png"
# Few segments keep the test short; the work per image is the demonstration's all the same.
settings = (2, 4, 8)
# Each step here has a bound of its own (a batch 180 s): the whole test, more than conftest's.
bound_seconds = 900
options = ["--step", "2", "--radius", "4", "--segments", "8", "--no-progress"]
environment = {**os.environ,
               "PYTHONPATH": os.pathsep.join(filter(None, [str(examples), os.environ.get("PYTHONPATH")]))}


@pytest.fixture(scope="module")
def tiles(tmp_path_factory):
    """Six tiles of the photograph, a file that is no picture, and each tile's labels as one process makes them,
    with the seconds that took."""
    if not photo.exists():
        pytest.skip(f"{photo} is missing (tools/fetch-photo.sh build/data)")
    folder = tmp_path_factory.mktemp("tiles")
    image = imageio.imread(photo)
    M, N = image.shape
    names = []
    for r in range(2):
        for c in range(3):
            names.append(f"tile-{r + 1}-{c + 1}.png")
            imageio.imwrite(folder / names[-1], image[r * M // 2:(r + 1) * M // 2, c * N // 3:(c + 1) * N // 3])
    (folder / "broken.png").write_text("not a picture")
    one = folder / "one"
    one.mkdir()
    started = time.perf_counter()
    for name in names:
        batch.segment_file(folder / name, one, *settings)
    seconds = time.perf_counter() - started
    yield folder, names, {name: np.load(one / name.replace(".png", ".npz"))["labels"] for name in names}, seconds
    shutil.rmtree(folder)


def run_batch(folder, out, *arguments, timeout=180):
    """The batch's status and what it printed; past TIMEOUT seconds, it is ended with the processes it started."""
    batch = subprocess.Popen([sys.executable, str(examples / "batch.py"), str(folder), str(out), *options, *arguments],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=environment, cwd=folder,
                             start_new_session=True)
    try:
        printed, _ = batch.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(batch.pid, 9)
        printed, _ = batch.communicate()
        raise AssertionError(f"the batch did not end within {timeout} s:\n{printed}") from None
    return batch.returncode, printed


def assert_same(out, names, expected):
    for name in names:
        labels = np.load(out / name.replace(".png", ".npz"))["labels"]
        assert labels.dtype == expected[name].dtype and np.array_equal(labels, expected[name]), name
        assert (out / name.replace(".png", "-segmentation.png")).exists(), name


def test_local_cluster_same_as_one_process_and_broken_file_run_again(tiles):
    folder, names, expected, seconds = tiles
    workers = min(4, len(os.sched_getaffinity(0)))
    started = time.perf_counter()
    status, printed = run_batch(folder, folder / "local", "--workers", str(workers), "--files", "broken.png", *names)
    print(f"test_batch_dask: {len(names)} tiles in {seconds:.1f} s in one process, "
          f"{time.perf_counter() - started:.1f} s over {workers} local workers (with the broken file)")
    assert status == 1, printed
    # The local cluster's workers start with OpenMP's passive wait.
    assert "were started without" not in printed, printed
    assert re.search(r"^batch\.py: broken\.png failed on tcp://127\.0\.0\.1:\d+: cannot read broken\.png as an "
                     r"image: ", printed, re.M), printed
    for name in names:
        assert re.search(rf"^image \d of 7  {re.escape(name)}: done on tcp://127\.0\.0\.1:\d+ in ", printed,
                         re.M), printed
    listed = folder / "local" / "failed.txt"
    assert f"1 of 7 images failed: broken.png; run them again with --files-from {listed}" in printed, printed
    assert listed.read_text() == "broken.png\n"
    assert_same(folder / "local", names, expected)
    assert not (folder / "local" / "broken.npz").exists()

    # The failed image again, now that it is a picture: the run ends well and its list is gone.
    shutil.copy(folder / names[0], folder / "broken.png")
    try:
        status, printed = run_batch(folder, folder / "local", "--workers", "1", "--files-from", str(listed))
    finally:
        (folder / "broken.png").write_text("not a picture")
    assert status == 0, printed
    assert "batch.py: 1 images in " in printed, printed
    assert not listed.exists()
    assert np.array_equal(np.load(folder / "local" / "broken.npz")["labels"], expected[names[0]])


@pytest.mark.parametrize("arguments, message", [
    (["--threads", "0"], "--threads must be at least 1"),
    (["--workers", "0"], "--workers must be at least 1"),
    (["--workers", "1", "--scheduler", "tcp://127.0.0.1:1"], "--workers is for the local cluster"),
    (["--workers", "CORES+1"], "CORES+1 workers of 1 threads each are more than the CORES cores of this machine"),
    (["--workers", "2", "--threads", "CORES"], "2 workers of CORES threads each are more than the CORES cores"),
    (["--threads", "CORES+1"], "CORES+1 threads are more than the CORES cores of this machine"),
])
def test_refused_arguments(arguments, message, capsys):
    cores = len(os.sched_getaffinity(0))
    spell = lambda text: text.replace("CORES+1", str(cores + 1)).replace("CORES", str(cores))
    with pytest.raises(SystemExit) as ended:
        batch.arguments(["photos", "out", *map(spell, arguments)])
    assert ended.value.code == 2
    assert spell(message) in capsys.readouterr().err


@pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")  # Debian's Tornado on Dask's loop
@pytest.mark.parametrize("workers, threads", [(2, 1), (1, 2)])
def test_local_workers_started_with_their_threads_in_every_library(workers, threads, monkeypatch):
    """The local cluster's worker processes start with --threads threads in OpenMP, OpenBLAS and MKL and OpenMP's
    passive wait, whatever the caller has: the libraries read them as they load, so what counts is the environment
    a process was started with (a task's own setting would show in os.environ alone). So do the worker processes
    that Dask's nannies start again; and the caller's environment is as it was, once the cluster is started and
    once it is stopped, after the nannies, which run in the caller, have set the workers' settings there again."""
    if len(os.sched_getaffinity(0)) < workers * threads:
        pytest.skip(f"{workers} workers of {threads} threads need {workers * threads} cores")
    monkeypatch.setenv("OMP_WAIT_POLICY", "active")
    monkeypatch.setenv("OMP_NUM_THREADS", "8")
    monkeypatch.delenv("MKL_NUM_THREADS", raising=False)
    expected = {"OMP_NUM_THREADS": str(threads), "OMP_WAIT_POLICY": "passive", "OPENBLAS_NUM_THREADS": str(threads),
                "MKL_NUM_THREADS": str(threads)}
    # Dask sets others of its own (MALLOC_TRIM_THRESHOLD_) in the caller.
    caller = lambda: {name: os.environ.get(name) for name in expected}
    before = caller()
    options = batch.arguments(["photos", "out", "--workers", str(workers), "--threads", str(threads)])
    saved = batch.caller_settings()
    client = batch.start_client(options)
    try:
        assert caller() == before
        assert list(client.run(batch.started_with).values()) == [expected] * workers
        client.restart()
        assert list(client.run(batch.started_with).values()) == [expected] * workers
    finally:
        batch.stop_client(client, options, saved)
    assert caller() == before


def test_default_workers_fill_the_cores():
    cores = len(os.sched_getaffinity(0))
    for threads in sorted({1, 2, cores}):
        chosen = batch.arguments(["photos", "out", "--threads", str(threads)])
        assert chosen.workers == cores // threads and chosen.workers * threads <= cores


def test_every_class_of_a_tile_segmented_as_its_8_bit_values(tiles, tmp_path, monkeypatch):
    """A tile in 16 bits (times 257), signed 8 and 16 bits (shifted to their least value), as imageio may read a
    TIFF or a camera's raw file: the same fractions of each class's range, so the same values bit for bit, and, for
    the signed 16 bits through the whole of an image's work, the 8-bit tile's labels. An int16 image divided by its
    greatest value (into [-1, 1]) or any class by 255 gives others."""
    folder, names, expected, _ = tiles
    tile = imageio.imread(folder / names[0])
    assert tile.dtype == np.uint8
    wide = tile.astype(np.int64)
    images = {"uint16.tif": (wide * 257).astype(np.uint16), "int8.tif": (wide - 128).astype(np.int8),
              "int16.tif": (wide * 257 - 32768).astype(np.int16)}
    for name in images:
        (tmp_path / name).write_bytes(name.encode())
    # imageio reads the file's bytes; here the bytes name the array.
    monkeypatch.setattr(imageio, "imread", lambda data: images[data.decode()])
    for name, image in images.items():
        np.testing.assert_array_equal(batch.grey(image), tile / 255.0, err_msg=name)
    batch.segment_file(tmp_path / "int16.tif", tmp_path, *settings)
    assert np.array_equal(np.load(tmp_path / "int16.npz")["labels"], expected[names[0]])
    # Colour: the mean of the channels first, then the class's range, as the Octave batch takes it.
    colour = np.stack([wide - 128, wide - 127, np.full_like(wide, 127)], axis=2).astype(np.int8)
    np.testing.assert_array_equal(batch.grey(colour), (colour.astype(np.float64).mean(axis=2) + 128) / 255)


def test_folder_scan_takes_the_suffixes_in_any_case_and_named_images_once(tmp_path):
    """A camera's DSC0001.PNG is an image of the folder; a text, or a folder named as an image, is not. Images named
    on the command line are taken as given, in their order, each once, even when they come twice (--files and the
    list of an earlier run)."""
    pictures = ["DSC0001.PNG", "b.Jpg", "c.jpeg", "d.TIFF", "e.tif", "f.BMP", "g.png"]
    for name in pictures + ["notes.txt", "png"]:
        (tmp_path / name).write_text("not read")
    (tmp_path / "ALBUM.JPG").mkdir()
    assert batch.images(tmp_path, None, None) == sorted(tmp_path / name for name in pictures)
    listed = tmp_path / "failed.txt"
    listed.write_text("g.png\nb.Jpg\n\n")
    assert batch.images(tmp_path, ["b.Jpg", "notes.txt", "b.Jpg"], listed) == [tmp_path / name for name in
                                                                                ["b.Jpg", "notes.txt", "g.png"]]


@pytest.mark.parametrize("names, arguments, first, second", [
    (["a.png", "a.bmp"], [], "a.bmp", "a.png"),
    (["a.JPG", "a.jpg", "b.png"], [], "a.JPG", "a.jpg"),
    (["Photo.png", "x.png", "photo.TIF"], [], "Photo.png", "photo.TIF"),
    (["a.b.png", "a.png", "A.B.tiff"], ["--files", "a.png", "a.b.png", "A.B.tiff"], "a.b.png", "A.B.tiff"),
    (["x.png", "X.tif"], ["--files", "x.png", "--files-from", "LIST"], "x.png", "X.tif"),
])
def test_names_with_one_result_refused_before_any_work(tmp_path, capsys, names, arguments, first, second):
    """Images whose names are alike but for their extension or case would write one NAME.npz and one picture (on a
    file system that ignores case, A.npz is a.npz): refused by name, before a cluster starts or OUT is made."""
    folder = tmp_path / "in"
    folder.mkdir()
    for name in names:
        (folder / name).write_text("not read")
    (tmp_path / "list").write_text("X.tif\n")
    arguments = [str(tmp_path / "list") if argument == "LIST" else argument for argument in arguments]
    out = tmp_path / "out"
    assert batch.main([str(folder), str(out), *arguments]) == 2
    stem = first.rsplit(".", 1)[0]
    assert capsys.readouterr().err == (f"batch.py: {first} and {second} would both write {stem}.npz and "
                                       f"{stem}-segmentation.png (names alike but for their extension or case); "
                                       f"rename one, or run each into an OUT of its own with --files\n")
    assert not out.exists()


@pytest.mark.parametrize("names, out, free, writer, result, image", [
    (["a.png", "a-segmentation.png"], ".", "../out", "a.png", "a-segmentation.png", "a-segmentation.png"),
    # An earlier run's picture, in another case where the folder ignores it, and OUT named another way.
    (["B.jpg", "b-Segmentation.PNG", "c.png"], "sub/..", "sub", "B.jpg", "B-segmentation.png", "b-Segmentation.PNG"),
    # Named images: what counts is the folder each lies in.
    (["a.png", "sub/a-segmentation.png"], "sub", ".", "a.png", "a-segmentation.png", "a-segmentation.png"),
])
def test_results_over_images_of_out_refused_before_any_work(tmp_path, capsys, names, out, free, writer, result,
                                                           image):
    """Where OUT is the folder of an image of the run, another image's result that would replace it is refused by
    name, before a cluster starts; the same images into another OUT (FREE) are not."""
    folder = tmp_path / "in"
    (folder / "sub").mkdir(parents=True)
    for name in names:
        (folder / name).write_text("not read")
    # The folder's scan where it finds them all (a run again into its folder), else the images named.
    named = [] if all("/" not in name for name in names) else ["--files", *names]
    assert batch.main([str(folder), str(folder / out), *named]) == 2
    assert capsys.readouterr().err == (f"batch.py: {writer} would write {result} over the image {image} (OUT is the "
                                       f"images' folder); move {image} out of it, or give an OUT of its own\n")
    files = batch.images(folder, names, None)
    assert batch.results_over_images(files, (folder / free).resolve()) is None


def wait_until(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"{what} did not happen within {seconds} s")
        time.sleep(0.05)


def alive(pid):
    """Whether any thread of the process runs still. A process that has ended waits as a zombie until its parent
    takes its status, and its first thread is a zombie before the others have ended and its files are closed."""
    for stat in pathlib.Path(f"/proc/{pid}/task").glob("*/stat"):
        with contextlib.suppress(OSError):
            if stat.read_text().rsplit(")", 1)[1].split()[0] != "Z":
                return True
    return False


def command(*arguments, timeout=20, check=True):
    return subprocess.run(arguments, capture_output=True, text=True, timeout=timeout, check=check).stdout


@pytest.fixture(scope="module")
def hosts(tmp_path_factory):
    """A scheduler and three workers (h1, h2, h3, one task at a time), each in a network namespace of its own on a
    bridge made here; yields the scheduler's address, the workers' namespaces and their addresses."""
    if os.geteuid() != 0:
        pytest.skip("making network namespaces and bridges needs root")
    if shutil.which("ip") is None:
        pytest.skip("ip is missing (Debian's iproute2)")
    # Names and a subnet of this run's own, so that runs at once do not meet.
    tag = f"tvd{os.getpid() % 100000}"
    net = next(f"10.214.{(os.getpid() + k) % 250}" for k in range(250)
               if not command("ip", "route", "show", f"10.214.{(os.getpid() + k) % 250}.0/24"))
    work = tmp_path_factory.mktemp("hosts")
    spaces = [f"{tag}s", f"{tag}w1", f"{tag}w2", f"{tag}w3"]
    made = []
    started = []
    logs = []
    try:
        command("ip", "link", "add", f"{tag}br", "type", "bridge")
        made.append(("link", f"{tag}br"))
        command("ip", "addr", "add", f"{net}.1/24", "dev", f"{tag}br")
        command("ip", "link", "set", f"{tag}br", "up")
        for i, space in enumerate(spaces):
            command("ip", "netns", "add", space)
            made.append(("netns", space))
            command("ip", "link", "add", f"{tag}v{i}", "type", "veth", "peer", "name", "eth0", "netns", space)
            command("ip", "link", "set", f"{tag}v{i}", "master", f"{tag}br", "up")
            command("ip", "-n", space, "addr", "add", f"{net}.1{i}/24", "dev", "eth0")
            command("ip", "-n", space, "link", "set", "eth0", "up")
            command("ip", "-n", space, "link", "set", "lo", "up")

        def start(space, settings, *arguments):
            logs.append(open(work / f"{space}.log", "w"))
            alone = {name: value for name, value in environment.items() if name != "OMP_WAIT_POLICY"}
            started.append(subprocess.Popen(["ip", "netns", "exec", space, sys.executable, "-m", *arguments],
                                            stdin=subprocess.DEVNULL, stdout=logs[-1], stderr=subprocess.STDOUT,
                                            env={**alone, **settings}, cwd=work, start_new_session=True))

        scheduler = f"tcp://{net}.10:8786"
        start(spaces[0], {}, "distributed.cli.dask_scheduler", "--host", f"{net}.10", "--port", "8786",
              "--no-dashboard", "--no-show")

        def listening():
            with socket.socket() as probe:
                probe.settimeout(0.5)
                return probe.connect_ex((f"{net}.10", 8786)) == 0

        wait_until(listening, 60, "the scheduler's start")
        for i in 1, 2, 3:
            # h3 as the docs start a worker, h1 and h2 without OpenMP's passive wait, for the batch's warning.
            wait = {"OMP_WAIT_POLICY": "passive"} if i == 3 else {}
            start(spaces[i], wait, "distributed.cli.dask_worker", scheduler, "--host", f"{net}.1{i}", "--name", f"h{i}",
                  "--nworkers", "1", "--nthreads", "1", "--no-dashboard", "--death-timeout", "60",
                  "--local-directory", str(work / f"h{i}"))
        from distributed import Client

        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)  # Debian's Tornado on Dask's loop
            with Client(scheduler, timeout="30s") as client:
                client.wait_for_workers(3, timeout=90)
        yield scheduler, spaces[1:], net
    except BaseException:
        for log in logs:
            log.flush()
        print("\n".join((work / f"{space}.log").read_text() for space in spaces if (work / f"{space}.log").exists()))
        raise
    finally:
        for space in spaces:
            pids = subprocess.run(["ip", "netns", "pids", space], capture_output=True, text=True, timeout=20).stdout
            for pid in pids.split():
                with contextlib.suppress(ProcessLookupError):
                    os.kill(int(pid), 9)
        for process in started:
            with contextlib.suppress(subprocess.TimeoutExpired):
                process.wait(timeout=20)
        for log in logs:
            log.close()
        for kind, name in reversed(made):
            subprocess.run(["ip", kind, "del", name], capture_output=True, timeout=20)
        shutil.rmtree(work, ignore_errors=True)

        # The kernel removes a namespace's links after its last process has gone, a little later.
        def left():
            return tag in command("ip", "-o", "link", "show", check=False) + command("ip", "netns", "list", check=False)

        wait_until(lambda: not left(), 120, "the removal of the namespaces and the bridge")


def test_namespaced_workers_same_as_one_process_and_broken_file_with_its_worker(tiles, hosts):
    folder, names, expected, seconds = tiles
    scheduler, _, net = hosts
    started = time.perf_counter()
    status, printed = run_batch(folder, folder / "three", "--scheduler", scheduler, "--files", "broken.png", *names)
    print(f"test_batch_dask: {len(names)} tiles (and the broken file) in {time.perf_counter() - started:.1f} s over "
          f"3 namespaced workers, {seconds:.1f} s in one process")
    assert status == 1, printed
    assert "batch.py: 7 images over 3 workers" in printed, printed
    assert re.search(r"^batch\.py: broken\.png failed on h[123]: cannot read broken\.png as an image: ", printed,
                     re.M), printed
    for name in names:
        assert re.search(rf"^image \d of 7  {re.escape(name)}: done on h[123] in ", printed, re.M), printed
    assert "1 of 7 images failed: broken.png" in printed, printed
    assert_same(folder / "three", names, expected)


def test_namespaced_workers_with_more_threads_than_cores_warned(tiles, hosts):
    folder, names, expected, _ = tiles
    scheduler, _, _ = hosts
    cores = len(os.sched_getaffinity(0))
    status, printed = run_batch(folder, folder / "threads", "--scheduler", scheduler, "--threads", str(cores),
                                "--files", names[0])
    assert status == 0, printed
    # The three namespaces are one machine, of one host name.
    assert (f"batch.py: the workers on {socket.gethostname()} run {3 * cores} threads at once on {cores} cores: "
            f"start them with --nthreads 1, fewer --nworkers, or give fewer --threads") in printed, printed
    # h1 and h2 were started without OpenMP's passive wait, h3 with it.
    assert (f"batch.py: 2 of the workers on {socket.gethostname()} were started without OMP_WAIT_POLICY=passive: "
            f"start them with it in their environment, or OpenMP's waiting threads spin on the cores the others "
            f"need") in printed, printed
    assert_same(folder / "threads", names[:1], expected)


def test_namespaced_worker_ended_mid_run_its_images_done_by_the_others(tiles, hosts):
    """The worker that opens stall.png (a pipe) is ended with its namespace's processes while it waits to read it;
    the image then goes to another worker, which reads a tile through the pipe."""
    folder, names, expected, _ = tiles
    scheduler, spaces, net = hosts
    stall = folder / "stall.png"
    os.mkfifo(stall)
    picture = (folder / names[0]).read_bytes()
    ended = {}

    def readers():
        """The processes other than this one that have stall.png open."""
        found = []
        for fd in pathlib.Path("/proc").glob("[0-9]*/fd/*"):
            with contextlib.suppress(OSError):
                if os.readlink(fd) == str(stall) and int(fd.parts[2]) != os.getpid():
                    found.append(int(fd.parts[2]))
        return found

    def writer_end():
        """The pipe's write end, once a reader waits at its other end."""
        while time.monotonic() < deadline:
            with contextlib.suppress(OSError):
                return os.open(stall, os.O_WRONLY | os.O_NONBLOCK)
            time.sleep(0.05)
        raise TimeoutError("no worker opened stall.png")

    def watch():
        first = second = None
        try:
            first = writer_end()
            wait_until(readers, 20, "the worker's open of stall.png")
            space = command("ip", "netns", "identify", str(readers()[0])).strip()
            ended["space"] = space
            doomed = [int(pid) for pid in command("ip", "netns", "pids", space).split()]
            for pid in doomed:
                with contextlib.suppress(ProcessLookupError):
                    os.kill(pid, 9)
            wait_until(lambda: not any(map(alive, doomed)), 20, "the worker's end")
            os.close(first)
            first = None
            # The image's second try, on another worker: a picture through the pipe this time.
            second = writer_end()
            wait_until(lambda: set(readers()) - set(doomed), 20, "another worker's open of stall.png")
            os.set_blocking(second, True)
            os.write(second, picture)
        except BaseException as error:
            ended["error"] = error
        finally:
            # The reader then sees the pipe's end, and the batch ends.
            for fd in first, second:
                if fd is not None:
                    os.close(fd)
        if "error" in ended:
            # A reader that waits for a writer still: one that writes nothing, so that the image fails.
            for _ in range(100):
                with contextlib.suppress(OSError):
                    os.close(os.open(stall, os.O_WRONLY | os.O_NONBLOCK))
                time.sleep(0.05)

    deadline = time.monotonic() + 120
    watcher = threading.Thread(target=watch, daemon=True)
    watcher.start()
    try:
        status, printed = run_batch(folder, folder / "ended", "--scheduler", scheduler, "--files", "stall.png", *names)
    finally:
        watcher.join(timeout=30)
        stall.unlink()
    assert "error" not in ended, f"{ended['error']}\n{printed}"
    host = spaces.index(ended["space"]) + 1
    assert status == 0, printed
    assert re.search(rf"^batch\.py: worker h{host} left with (.*, )?stall\.png(, .*)?; the other workers take them "
                     rf"over$", printed, re.M), printed
    others = "".join(str(i) for i in (1, 2, 3) if i != host)
    assert re.search(rf"^image \d of 7  stall\.png: done on h[{others}] in ", printed, re.M), printed
    assert "batch.py: 7 images in " in printed, printed
    assert_same(folder / "ended", names, expected)
    assert np.array_equal(np.load(folder / "ended" / "stall.npz")["labels"], expected[names[0]])
