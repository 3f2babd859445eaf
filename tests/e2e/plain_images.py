"""Seeded level images made with Python's own random module (no numpy), and their level file.

An image is a pair (shape, levels): the sizes, x first, and the list of the cell levels with
x fastest, the order of the level file.
"""

import itertools
import math
import random


def level_file_text(image):
    """The level file: dimension, sizes (x first), then the levels with x fastest."""
    shape, levels = image
    row = shape[0]
    lines = [" ".join(str(n) for n in (len(shape),) + tuple(shape))]
    for start in range(0, len(levels), row):
        lines.append(" ".join(str(v) for v in levels[start:start + row]))
    return "\n".join(lines) + "\n"


def coordinates(shape):
    """The coordinates of every cell, x first, in the order of the level file (x fastest)."""
    for reversed_point in itertools.product(*[range(n) for n in reversed(shape)]):
        yield reversed_point[::-1]


def smooth_image(seed, shape, levels, zero_fraction=0.004):
    """A sum of Gaussian bumps of both signs cut into the levels 1..levels, with a ring of a
    low level around a higher core (a 2-D hole, a 3-D tunnel), a 3-D spherical shell around a
    cavity and `zero_fraction` of scattered 0 cells."""
    rng = random.Random(seed)
    points = list(coordinates(shape))
    scale = max(shape) / 6.0
    bumps = [([rng.uniform(0, n) for n in shape], rng.uniform(0.5, 1.5) * scale, rng.uniform(-1, 1))
             for _ in range(4 + 2 * len(shape))]
    field = [sum(height * math.exp(-sum((c - m) ** 2 for c, m in zip(point, centre)) / (2 * width * width))
                 for centre, width, height in bumps) for point in points]
    lo, hi = min(field), max(field)
    values = [min(levels, int((f - lo) / (hi - lo) * levels) + 1) for f in field]

    centre = [rng.uniform(0.3, 0.7) * n for n in shape]
    radius = rng.uniform(0.2, 0.3) * min(shape[:2])
    low = rng.randint(1, max(1, levels // 2))
    high = rng.randint(low + 1, levels) if low < levels else levels
    for i, point in enumerate(points):
        planar = math.hypot(point[0] - centre[0], point[1] - centre[1])
        off_plane = point[2] - centre[2] if len(shape) == 3 else 0.0
        if math.hypot(planar - radius, off_plane) <= max(1.0, radius / 3.0):
            values[i] = low
        elif len(shape) == 2 and planar < radius - max(1.0, radius / 3.0):
            values[i] = high
    if len(shape) == 3:
        centre = [rng.uniform(0.3, 0.7) * n for n in shape]
        radius = rng.uniform(0.2, 0.3) * min(shape)
        for i, point in enumerate(points):
            distance = math.sqrt(sum((c - m) ** 2 for c, m in zip(point, centre)))
            if radius - 1.2 <= distance <= radius + 0.3:
                values[i] = low
            elif distance < radius - 1.2:
                values[i] = high
    for i in range(len(values)):
        if rng.random() < zero_fraction:
            values[i] = 0
    return tuple(shape), values


def tiled_image(seed, shape, levels, zero_fraction=0.002):
    """Many generators in every grade at once: the box is tiled by blocks of 4 cells a side,
    each holding a small shape of its own levels on a background of a third level. In 2-D
    every block is a ring of 3 x 3 cells around a hole (hundreds of holes); in 3-D a hollow
    cube of 3 x 3 x 3 cells around a cavity, or a flat ring around a tunnel, by turns. A
    shape is born at its wall level, its hole or cavity dies at its core level, and the
    background joins the blocks at its own level; `zero_fraction` of the cells are 0."""
    rng = random.Random(seed)
    blocks = {}
    values = []
    for point in coordinates(shape):
        block = tuple(c // 4 for c in point)
        if block not in blocks:
            wall = rng.randint(1, levels - 1)
            blocks[block] = (wall, rng.randint(wall + 1, levels), rng.randint(1, levels),
                             sum(block) % 2 == 0)
        wall, core, background, hollow_cube = blocks[block]
        offset = [c % 4 for c in point]
        if len(shape) == 3 and not hollow_cube:
            offset[2] = 1 if offset[2] == 1 else 3  # one layer of the block: a flat ring
        if any(o == 3 for o in offset):
            value = background
        elif all(o == 1 for o in offset):
            value = core
        else:
            value = wall
        values.append(0 if rng.random() < zero_fraction else value)
    return tuple(shape), values


def with_zero_cells_of(image, other):
    """The image with 0 exactly where `other` has it (its other 0 cells raised to level 1):
    two such images have the same top-level set, so their final sets coincide."""
    shape, values = image
    return shape, [0 if o == 0 else (v if v != 0 else 1) for v, o in zip(values, other[1])]


def write_noise(path, dims, levels, seed):
    """A level file of uniformly random levels 1..levels (Python's own random)."""
    rng = random.Random(seed)
    count = 1
    for d in dims:
        count *= d
    with open(path, "w") as f:
        f.write("%d\n%s\n" % (len(dims), " ".join(map(str, dims))))
        for start in range(0, count, 100000):
            f.write(" ".join(str(rng.randint(1, levels)) for _ in range(min(100000, count - start))) + "\n")
