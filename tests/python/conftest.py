"""Fixtures of the Python module's tests: the repository, and the Octave module that results are compared with."""

import faulthandler
import os
import pathlib
import shutil
import subprocess

import pytest

top = pathlib.Path(__file__).resolve().parents[2]

# Seconds that one test may take: about twenty times the slowest here (3 s, on a busy machine). A module whose tests
# bound their own steps (the batch over Dask) sets bound_seconds to a bound above theirs.
bound_seconds = 60


def pytest_configure(config):
    # The terminal's own error stream, which a test's captured output does not hide.
    config.tolvanik_stderr = os.fdopen(os.dup(2), "w")


@pytest.fixture(autouse=True)
def bounded(request):
    """Ends the run, with every thread's stack, where a test runs past its bound: a fault that spins in a call of
    the module (a thread waiting for work that never comes) fails in seconds, and pytest has no bound of its own."""
    faulthandler.dump_traceback_later(getattr(request.module, "bound_seconds", bound_seconds), exit=True,
                                      file=request.config.tolvanik_stderr)
    yield
    faulthandler.cancel_dump_traceback_later()


@pytest.fixture(scope="session")
def octave_oct():
    """Runs an Octave script with the built .oct modules (build/oct, or TOLVANIK_OCT_DIR) on the path.
    Without them the test is skipped, unless TOLVANIK_REQUIRE_OCTAVE is set, as the test command does."""
    folder = pathlib.Path(os.environ.get("TOLVANIK_OCT_DIR", top / "build" / "oct"))
    missing = shutil.which("octave-cli") is None or not (folder / "tolvanik.oct").exists()
    if missing:
        if os.environ.get("TOLVANIK_REQUIRE_OCTAVE"):
            pytest.fail(f"octave-cli or {folder}/tolvanik.oct is missing")
        pytest.skip(f"octave-cli or {folder}/tolvanik.oct is missing (run tools/build.sh)")

    def run(script, cwd, kind="oct"):
        """kind "mex" takes the .mex modules of the same build (the oct folder's sibling) instead."""
        modules = folder if kind == "oct" else folder.parent / kind
        done = subprocess.run(["octave-cli", "--no-gui", "--norc", "--quiet", "--eval",
                               f"addpath ('{modules}'); {script}"], cwd=cwd, capture_output=True, text=True,
                              timeout=300)
        assert done.returncode == 0, done.stderr
        return done.stdout

    return run
