"""The README's Python example runs as it is written: each of its lines, in a namespace of its own."""
import pathlib
import re

import numpy as np

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"


def test_the_readmes_python_example_runs():
    section = README.read_text().split("## From Python", 1)[1]
    example = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    names = {}
    exec(compile(example, str(README), "exec"), names)
    assert names["W"].shape == (4800, 4800)
    assert names["labels"].shape == names["shape"] == (60, 80)
    assert sorted(np.unique(names["labels"])) == [1, 2, 3]
