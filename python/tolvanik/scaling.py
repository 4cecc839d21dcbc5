"""An image's values on [0, 1] by its class's range, as the Octave segmentation and batch take them, so that every
host maps an image's values the same way."""

from typing import Optional

import numpy as np


def unit_range(image: np.ndarray, kind: Optional[np.dtype] = None) -> np.ndarray:
    """The values of image as float64, an integer class's whole range mapped onto [0, 1]: from its least value to
    its greatest (uint8 over 255, uint16 over 65535, int16 from -32768 to 32767), so that a signed image's zero is
    the middle grey, not black. bool is taken as 0 and 1, floating point as it is.

    kind is the class whose range maps the values, where they are no longer of it (the mean of an integer image's
    channels, taken in float64 first, as the Octave batch takes it); by default the image's own dtype."""
    # A list or tuple has no dtype of its own: NumPy's array of it has.
    image = np.asarray(image)
    kind = np.dtype(image.dtype if kind is None else kind)
    if kind.kind not in "iubf" or image.dtype.kind not in "iubf":
        raise TypeError(f"unit_range takes an image of integers, bool or floating point, not "
                        f"{kind if kind.kind not in 'iubf' else image.dtype}")
    values = np.asarray(image, dtype=np.float64)
    if kind.kind in "iu":
        info = np.iinfo(kind)
        least = float(info.min)
        # (value - least) / (greatest - least), the order of the Octave host's own, for the same bits.
        return (values - least) / (float(info.max) - least)
    return values
