"""Fixtures of the Python module's tests: the repository, and the Octave module that results are compared with."""

import os
import pathlib
import shutil
import subprocess

import pytest

top = pathlib.Path(__file__).resolve().parents[2]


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

    def run(script, cwd):
        done = subprocess.run(["octave-cli", "--no-gui", "--norc", "--quiet", "--eval",
                               f"addpath ('{folder}'); {script}"], cwd=cwd, capture_output=True, text=True,
                              timeout=300)
        assert done.returncode == 0, done.stderr
        return done.stdout

    return run
