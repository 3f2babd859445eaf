"""Expected intervals and Betti lines of a level image, computed with GUDHI.

The filtration is the sublevel filtration of the union of closed unit cubes, which is
what GUDHI's CubicalComplex builds from top-dimensional cells. Level 0 stands for one
level above the highest one.
"""

from collections import Counter

import numpy as np

# A prime far above every coefficient that the inclusion maps of these images produce, so
# that ranks over it are ranks over the rationals (GUDHI's set-up time grows with it).
LARGE_PRIME = 10007


def run_levels(image):
    """(bottom, top, image with every 0 replaced by the top level) as the programs take them."""
    positive = image[image > 0]
    highest = int(positive.max()) if positive.size else 1
    bottom = int(positive.min()) if positive.size else 1000
    top = highest + 1 if (image == 0).any() else highest
    return bottom, top, np.where(image == 0, top, image)


def expected_intervals(image, field):
    """Per grade, the Counter of (start, end) lines that the interval files must hold."""
    import gudhi  # imported here so that a missing module is reported by the caller

    bottom, top, levels = run_levels(image)
    # GUDHI reads the array with its first axis fastest, which matches [x, y, z] indexing.
    complex_ = gudhi.CubicalComplex(top_dimensional_cells=levels.astype(float))
    complex_.persistence(homology_coeff_field=field, min_persistence=-1)
    result = []
    for grade in range(image.ndim):
        lines = Counter()
        for birth, death in complex_.persistence_intervals_in_dimension(grade):
            start = max(int(birth), bottom)
            end = top if np.isinf(death) else min(int(death) - 1, top)
            if start <= end:
                lines[(start, end)] += 1
        result.append(lines)
    return bottom, top, result


def betti_lines(bottom, top, intervals):
    """Per level from bottom to top, the number of intervals of each grade containing it."""
    lines = []
    for level in range(bottom, top + 1):
        lines.append([sum(n for (s, e), n in grade.items() if s <= level <= e)
                      for grade in intervals])
    return lines
