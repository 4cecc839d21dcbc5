#!/usr/bin/env python3
"""The demonstration's segmentation of every image of a folder, one Dask task per image, over the processes of
this machine (a local cluster, the default) or the workers of a Dask scheduler on many machines.

    python3 examples/batch.py PHOTOS OUT                          # a worker per core of this machine
    python3 examples/batch.py PHOTOS OUT --workers 4 --threads 2  # four workers, two threads each (BLAS and tolvanik)
    python3 examples/batch.py PHOTOS OUT --scheduler tcp://node1:8786
    python3 examples/batch.py PHOTOS OUT --files-from OUT/failed.txt    # only the images that failed

Each worker reads its image from PHOTOS and writes OUT/NAME.npz (the labels, one per subgrid pixel, and the
subgrid's pixels) and OUT/NAME-segmentation.png itself, so on many machines both folders must have the same path
on every machine (a shared file system). A line is printed per image as it ends, with its worker. An image that
cannot be read or segmented is reported by name with its error and the others go on; the run then ends with
status 1, naming the failed images, which it also lists in OUT/failed.txt for --files-from. Two images whose
names are alike but for their extension or case (a.png and a.bmp, A.png and a.jpg) would write one result: the run
stops before any work, naming them; so it does where OUT is the images' folder and an image's result would replace
another image (a.png's a-segmentation.png, or an earlier run's pictures taken for images). A worker that ends
mid-run loses nothing: the scheduler gives its images to the others, and the run says so.

The local cluster's worker processes start with --threads threads in every library and OpenMP's passive wait in
their environment; a scheduler's workers should be started with OMP_WAIT_POLICY=passive, and the run warns where they
were not.

Workers import this file and segment.py (its folder on their PYTHONPATH) and the tolvanik module. Needs Debian's
python3-distributed, python3-imageio, python3-threadpoolctl and what segment.py needs."""

import argparse
import contextlib
import importlib.util
import logging
import os
import pathlib
import sys
import threading
import time

import numpy as np

# What the folder's images are taken to be, by their extension.
image_suffixes = {".png", ".jpg", ".jpeg", ".tif", ".tiff", ".bmp", ".gif", ".pgm", ".ppm"}


def grey(image):
    """An image as the batch segments it: one channel, the mean of its colours (grey with alpha is its grey), of
    float64 on [0, 1] by its class's range as tolvanik.unit_range maps it (uint8 over 255, int16 from -32768 to
    32767, bool as 0 and 1, floating point as it is). The mean comes first, in float64, as in the Octave batch."""
    import tolvanik

    values = np.asarray(image, dtype=np.float64)
    if values.ndim == 3:
        values = values[:, :, :3].mean(axis=2) if values.shape[2] >= 3 else values[:, :, 0]
    return tolvanik.unit_range(values, image.dtype)


def segment_file(file, out, step, radius, segments):
    """The work on one image, all of it: read FILE, make it one channel of float64 in [0, 1], segment it with
    examples/segment.py and write OUT/NAME.npz and OUT/NAME-segmentation.png. Returns the subgrid's shape."""
    import imageio
    import segment

    file = pathlib.Path(file)
    try:
        # Read as bytes first: a file that is not there says so, and imageio then only decodes.
        image = np.asarray(imageio.imread(file.read_bytes()))
    except Exception as error:
        raise RuntimeError(f"cannot read {file.name} as an image: {error}") from None
    image = grey(image)
    labels, W, rows, cols, seconds = segment.segment(image, step, radius, segments)
    name = file.stem
    np.savez(out / f"{name}.npz", labels=labels, rows=rows, cols=cols)
    segment.segmentation_picture(labels, image, step, out / f"{name}-segmentation.png")
    return labels.shape


def worker_name():
    """The running worker's name where it was given one (dask worker --name), else its address."""
    from distributed import get_worker

    worker = get_worker()
    return worker.name if isinstance(worker.name, str) and worker.name else worker.address


def image_task(file, out, settings, threads):
    """One task: the image's work under a limit of THREADS threads for BLAS and for the module (which takes its
    count from OMP_NUM_THREADS at each call), with its failure caught and returned, so that it is reported with
    the worker it ran on and is not tried again."""
    from threadpoolctl import threadpool_limits

    os.environ["OMP_NUM_THREADS"] = str(threads)

    started = time.perf_counter()
    result = {"file": str(file), "worker": worker_name()}
    try:
        with threadpool_limits(limits=threads):
            result["shape"] = segment_file(file, pathlib.Path(out), *settings)
    except Exception as error:
        result["error"] = str(error) or type(error).__name__
    result["seconds"] = time.perf_counter() - started
    return result


def worker_check():
    """What a worker lacks of the modules that the tasks import, as text; empty when it has them all."""
    missing = []
    for module in ("tolvanik", "segment", "imageio", "threadpoolctl"):
        try:
            importlib.import_module(module)
        except Exception as error:
            missing.append(f"{module} ({error})")
    return ", ".join(missing)


def thread_settings(threads):
    """The environment that a worker process starts with, for THREADS threads in every library of an image's work:
    OpenMP (tolvanik's default count, for the graph and the segmentation), OpenBLAS and MKL read it as they load,
    too early for a task to change; and OpenMP's threads, which otherwise spin while they wait, sleep instead, off
    the cores that the other workers need."""
    count = str(threads)
    return {"OMP_NUM_THREADS": count, "OMP_WAIT_POLICY": "passive", "OPENBLAS_NUM_THREADS": count,
            "MKL_NUM_THREADS": count}


def started_with():
    """What of thread_settings the worker's process was started with (its environment then, where the system shows
    it, not what a task set since), a name missing where it was not set."""
    try:
        with open(f"/proc/{os.getpid()}/environ", "rb") as environ:
            entries = [entry.decode(errors="replace").partition("=") for entry in environ.read().split(b"\0") if entry]
        environment = {name: value for name, _, value in entries}
    except OSError:
        environment = os.environ
    return {name: environment[name] for name in thread_settings(1) if name in environment}


def worker_cores():
    """The worker's name, its machine and the cores that it may run on."""
    import socket

    return worker_name(), socket.gethostname(), len(os.sched_getaffinity(0))


def images(source, files, files_from):
    """The images of the run: those named (with --files or in the list), each once, or every image of the folder."""
    names = list(files or [])
    if files_from:
        names += [line.strip() for line in pathlib.Path(files_from).read_text().splitlines() if line.strip()]
    if names:
        # A name given twice would be two tasks writing the same results at once.
        return list(dict.fromkeys(source / name for name in names))
    return sorted(p for p in source.iterdir() if p.suffix.lower() in image_suffixes and not p.is_dir())


# ASCII's letters alone, as tolvanik_batch and the SLURM script take case.
ascii_lower = str.maketrans("ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz")


def shared_results(files):
    """The first two images, in the run's order, that would write one result, or None. The results are named after
    the image's name without its extension, so a.png and a.bmp would write one a.npz, the second over the first,
    and so would A.png and a.bmp where OUT ignores case (Windows, macOS)."""
    seen = {}
    for file in files:
        key = file.stem.translate(ascii_lower)
        if key in seen:
            return seen[key], file
        seen[key] = file
    return None


def result_names(file):
    """The files that FILE's work writes into OUT."""
    return [f"{file.stem}.npz", f"{file.stem}-segmentation.png"]


def results_over_images(files, out):
    """The first image, in the run's order, that would write a result over another image of the run, with that
    result's name and the other image, or None. Only where an image lies in OUT itself (OUT is the images' folder):
    there a.png's a-segmentation.png would replace an image of that name, and a run again into the same folder
    would take the earlier run's pictures for images. Case is taken as shared_results takes it."""
    written = {}
    for file in files:
        for name in result_names(file):
            written.setdefault(name.translate(ascii_lower), (file, name))
    for file in files:
        key = file.name.translate(ascii_lower)
        if key in written and file.parent.resolve() == out:
            writer, name = written[key]
            return writer, name, file
    return None


def arguments(argv):
    parser = argparse.ArgumentParser(prog="batch.py", description=__doc__.split("\n\n")[0])
    parser.add_argument("source", type=pathlib.Path, help="the folder of the images")
    parser.add_argument("out", type=pathlib.Path, help="the folder of the results")
    parser.add_argument("--scheduler", help="a Dask scheduler's address (tcp://HOST:PORT or tls://...) to run on; "
                                            "by default, a cluster of processes on this machine")
    parser.add_argument("--workers", type=int, help="worker processes of the local cluster (default: the cores "
                                                    "divided by --threads)")
    parser.add_argument("--threads", type=int, default=1, help="BLAS and tolvanik threads of each image's work (default 1)")
    parser.add_argument("--files", nargs="+", metavar="NAME", help="only these images of the folder")
    parser.add_argument("--files-from", metavar="LIST", help="only the images named in LIST, one a line "
                                                             "(OUT/failed.txt of an earlier run)")
    parser.add_argument("--step", type=int, default=2)
    parser.add_argument("--radius", type=int, default=4)
    parser.add_argument("--segments", type=int, default=26)
    parser.add_argument("--no-progress", action="store_true", help="no progress bar (it is drawn only on a "
                                                                   "terminal)")
    options = parser.parse_args(argv)
    if options.threads < 1:
        parser.error("--threads must be at least 1")
    cores = len(os.sched_getaffinity(0))
    if options.scheduler:
        # The workers' machines are checked once they are known.
        if options.workers is not None:
            parser.error("--workers is for the local cluster; a scheduler's workers are started with dask worker")
    elif options.workers is not None:
        if options.workers < 1:
            parser.error("--workers must be at least 1")
        if options.workers * options.threads > cores:
            parser.error(f"{options.workers} workers of {options.threads} threads each are more than the {cores} "
                         f"cores of this machine")
    elif options.threads > cores:
        parser.error(f"{options.threads} threads are more than the {cores} cores of this machine")
    else:
        options.workers = cores // options.threads
    return options


def start_client(options):
    from distributed import Client, LocalCluster

    if options.scheduler:
        try:
            return Client(options.scheduler, timeout="30s")
        except (OSError, TypeError, ValueError) as error:  # TypeError: a tls:// address without TLS settings
            print(f"batch.py: cannot connect to the scheduler {options.scheduler}: {error}", file=sys.stderr)
            sys.exit(2)
    # One task at a time per worker process, each worker process of its own, started with one thread (or
    # --threads) in every library: in this process's environment while the cluster starts them, and in Dask's own
    # settings for the worker processes that its nannies start again later. The caller's environment is put back
    # here, and again by stop_client, since a nanny that starts a worker again sets them in this process.
    import dask

    settings = thread_settings(options.threads)
    saved = caller_settings()
    os.environ.update(settings)
    try:
        spawn = {**dask.config.get("distributed.nanny.pre-spawn-environ", {}), **settings}
        with dask.config.set({"distributed.nanny.pre-spawn-environ": spawn}):
            cluster = LocalCluster(n_workers=options.workers, threads_per_worker=1, processes=True,
                                   dashboard_address=":0", silence_logs=logging.ERROR)
    finally:
        put_back(saved)
    return Client(cluster)


def caller_settings():
    """This process's own values of thread_settings' names, None for a name it does not have, for put_back."""
    return {name: os.environ.get(name) for name in thread_settings(1)}


def put_back(saved):
    """Sets this process's environment to SAVED (caller_settings), unsetting the names that were not set."""
    for name, value in saved.items():
        if value is None:
            os.environ.pop(name, None)
        else:
            os.environ[name] = value


def stop_client(client, options, saved):
    """Closes the client and the local cluster, and then puts back the caller's SAVED settings: a nanny of the local
    cluster runs in this process and sets its workers' settings here each time it starts one again (a worker that
    died, a restart), so they would outlast the run in the caller, where tolvanik.affinity reads OMP_NUM_THREADS at
    every call."""
    with contextlib.suppress(ValueError):  # not subscribed when the check stopped the run
        client.unsubscribe_topic("all")
    client.close()
    if not options.scheduler:
        client.cluster.close()
    put_back(saved)


def check_workers(client, threads):
    """Stops the run when a worker lacks a module, and warns where a machine's workers and threads are more than
    its cores."""
    if not client.scheduler_info()["workers"]:
        client.wait_for_workers(1, timeout=60)
    lacking = {address: text for address, text in client.run(worker_check).items() if text}
    if lacking:
        for address, text in sorted(lacking.items()):
            print(f"batch.py: worker {address} lacks {text}: install the module there and put the examples' folder "
                  f"on its PYTHONPATH", file=sys.stderr)
        sys.exit(2)
    slots = {}
    machines = client.run(worker_cores)
    for address, (name, host, cores) in machines.items():
        nthreads = client.scheduler_info()["workers"].get(address, {}).get("nthreads", 1)
        used, _ = slots.get(host, (0, cores))
        slots[host] = (used + nthreads * threads, cores)
    for host, (used, cores) in sorted(slots.items()):
        if used > cores:
            print(f"batch.py: the workers on {host} run {used} threads at once on {cores} cores: start them with "
                  f"--nthreads 1, fewer --nworkers, or give fewer --threads", file=sys.stderr)
    # The thread counts a task sets for itself (threadpoolctl, OMP_NUM_THREADS); OpenMP's wait policy only a
    # worker's start can set.
    spinning = {}
    for address, settings in client.run(started_with).items():
        if settings.get("OMP_WAIT_POLICY", "").lower() != "passive":
            host = machines[address][1] if address in machines else address
            spinning[host] = spinning.get(host, 0) + 1
    for host, count in sorted(spinning.items()):
        print(f"batch.py: {count} of the workers on {host} were started without OMP_WAIT_POLICY=passive: start them "
              f"with it in their environment, or OpenMP's waiting threads spin on the cores the others need",
              file=sys.stderr)


def run(options):
    from distributed import as_completed, progress

    source = options.source.resolve()
    out = options.out.resolve()
    if not source.is_dir():
        print(f"batch.py: {options.source} is not a folder", file=sys.stderr)
        return 2
    if options.files_from and not pathlib.Path(options.files_from).is_file():
        print(f"batch.py: cannot read the list {options.files_from}", file=sys.stderr)
        return 2
    files = images(source, options.files, options.files_from)
    if not files:
        print(f"batch.py: no images in {source}", file=sys.stderr)
        return 2
    shared = shared_results(files)
    if shared:
        first, second = shared
        print(f"batch.py: {first.name} and {second.name} would both write {first.stem}.npz and "
              f"{first.stem}-segmentation.png (names alike but for their extension or case); rename one, or run each "
              f"into an OUT of its own with --files", file=sys.stderr)
        return 2
    over = results_over_images(files, out)
    if over:
        writer, name, image = over
        print(f"batch.py: {writer.name} would write {name} over the image {image.name} (OUT is the images' folder); "
              f"move {image.name} out of it, or give an OUT of its own", file=sys.stderr)
        return 2
    out.mkdir(parents=True, exist_ok=True)
    settings = (options.step, options.radius, options.segments)
    started = time.perf_counter()
    saved = caller_settings()
    client = start_client(options)
    try:
        check_workers(client, options.threads)
        # The workers' names as the lines give them, for the one that leaves.
        workers = {address: info["name"] for address, info in client.scheduler_info()["workers"].items()
                   if isinstance(info.get("name"), str) and info["name"]}
        # The local cluster's dashboard draws its pages where Bokeh is installed (Debian's python3-bokeh).
        dashboard = options.scheduler is None and importlib.util.find_spec("bokeh") is not None
        print(f"batch.py: {len(files)} images over {len(client.scheduler_info()['workers'])} workers"
              + (f", dashboard {client.dashboard_link}" if dashboard else ""), flush=True)

        # A worker that leaves while it has tasks: the scheduler gives them to the others.
        lost = []
        lock = threading.Lock()

        def worker_left(event):
            _, message = event
            if message.get("action") == "remove-worker" and message.get("processing-tasks"):
                with lock:
                    lost.append((message["worker"], sorted(message["processing-tasks"])))

        client.subscribe_topic("all", worker_left)
        keys = {f"segment-{k}-{file.name}": file for k, file in enumerate(files)}
        futures = [client.submit(image_task, file, out, settings, options.threads, key=key, pure=False)
                   for key, file in keys.items()]
        bar = None
        if not options.no_progress and sys.stdout.isatty():
            bar = threading.Thread(target=progress, args=(futures,), kwargs={"notebook": False}, daemon=True)
            bar.start()
        clear = "\33[2K\r" if bar else ""

        reported = 0

        def report_lost():
            nonlocal reported
            with lock:
                for worker, lost_keys in lost[reported:]:
                    names = ", ".join(keys[key].name for key in lost_keys if key in keys)
                    print(f"{clear}batch.py: worker {workers.get(worker, worker)} left with {names}; the other "
                          f"workers take them over", flush=True)
                reported = len(lost)

        failed = []
        for count, future in enumerate(as_completed(futures), 1):
            report_lost()
            file = keys[future.key]
            try:
                result = future.result()
            except Exception as error:  # the task's workers ended each time it ran (Dask's KilledWorker)
                result = {"file": str(file), "worker": "?", "error": f"{type(error).__name__}: {error}"}
            if "error" in result:
                failed.append(file)
                print(f"{clear}batch.py: {file.name} failed on {result['worker']}: {result['error']}", flush=True)
            else:
                print(f"{clear}image {count} of {len(files)}  {file.name}: done on {result['worker']} "
                      f"in {result['seconds']:.2f} s", flush=True)
        report_lost()
        if bar:
            bar.join(timeout=1)
            print(clear, end="", flush=True)
    finally:
        stop_client(client, options, saved)

    seconds = time.perf_counter() - started
    listed = out / "failed.txt"
    if failed:
        listed.write_text("".join(f"{file.relative_to(source) if file.is_relative_to(source) else file}\n" for file in failed))
        print(f"batch.py: {len(failed)} of {len(files)} images failed: {', '.join(file.name for file in failed)}; "
              f"run them again with --files-from {listed}")
        return 1
    listed.unlink(missing_ok=True)
    print(f"batch.py: {len(files)} images in {seconds:.1f} s")
    return 0


def main(argv=None):
    return run(arguments(argv))


if __name__ == "__main__":
    sys.exit(main())
