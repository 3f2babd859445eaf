"""Seeded random level images for the cross-check, and the level file text.

An image is a numpy int array indexed [x, y] or [x, y, z]; the level file lists the
levels with x fastest. Images are smooth random fields cut into a few levels, with
rings (holes that fill later), shells (cavities), tori and a few cells of level 0, and
images of noise.
"""

import numpy as np


def level_file_text(image):
    """The level file: dimension, sizes (x first), then the levels with x fastest."""
    header = [str(image.ndim)] + [str(n) for n in image.shape]
    values = image.flatten(order="F")  # first axis fastest
    lines = [" ".join(header)]
    row = image.shape[0]
    for start in range(0, values.size, row):
        lines.append(" ".join(str(int(v)) for v in values[start:start + row]))
    return "\n".join(lines) + "\n"


def _grid(shape):
    return np.meshgrid(*[np.arange(n, dtype=float) for n in shape], indexing="ij")


def _smooth_field(rng, shape, bumps):
    """A sum of Gaussian bumps of both signs with widths about a sixth of the box."""
    coords = _grid(shape)
    field = np.zeros(shape)
    scale = max(shape) / 6.0
    for _ in range(bumps):
        centre = [rng.uniform(0, n) for n in shape]
        width = rng.uniform(0.5, 1.5) * scale
        height = rng.uniform(-1.0, 1.0)
        dist2 = sum((c - m) ** 2 for c, m in zip(coords, centre))
        field += height * np.exp(-dist2 / (2 * width * width))
    return field


def _quantize(field, levels):
    lo, hi = field.min(), field.max()
    if hi <= lo:
        return np.ones(field.shape, dtype=int)
    q = np.floor((field - lo) / (hi - lo) * levels).astype(int) + 1
    return np.clip(q, 1, levels)


def _carve_ring(rng, image, low, high):
    """A ring (2-D annulus, or 3-D torus) of level `low` around a core of level `high`."""
    coords = _grid(image.shape)
    centre = [rng.uniform(0.3, 0.7) * n for n in image.shape]
    radius = rng.uniform(0.15, 0.3) * min(image.shape[:2])
    if radius < 2.0:
        return
    thick = max(1.0, radius / 3.0)
    planar = np.sqrt((coords[0] - centre[0]) ** 2 + (coords[1] - centre[1]) ** 2)
    if image.ndim == 2:
        image[(planar >= radius - thick) & (planar <= radius + thick)] = low
        image[planar < radius - thick] = high
    else:
        tube = np.sqrt((planar - radius) ** 2 + (coords[2] - centre[2]) ** 2)
        image[tube <= thick] = low


def _carve_shell(rng, image, low, high):
    """A spherical shell of level `low` around a core of level `high` (3-D cavity)."""
    coords = _grid(image.shape)
    centre = [rng.uniform(0.3, 0.7) * n for n in image.shape]
    radius = rng.uniform(0.2, 0.3) * min(image.shape)
    if radius < 2.5:
        return
    dist = np.sqrt(sum((c - m) ** 2 for c, m in zip(coords, centre)))
    image[(dist >= radius - 1.2) & (dist <= radius + 0.3)] = low
    image[dist < radius - 1.2] = high


def _zero_patch(rng, image):
    """A small ball of level-0 cells."""
    coords = _grid(image.shape)
    centre = [rng.uniform(0, n) for n in image.shape]
    radius = rng.uniform(0.8, 2.2)
    image[np.sqrt(sum((c - m) ** 2 for c, m in zip(coords, centre))) <= radius] = 0


def random_image(seed, shape, levels, zero_fraction=0.004):
    """A seeded image of the given shape with levels 1..levels, a patch of 0 cells and
    `zero_fraction` of scattered 0 cells."""
    rng = np.random.default_rng(seed)
    image = _quantize(_smooth_field(rng, shape, bumps=4 + len(shape) * 2), levels)
    for _ in range(int(rng.integers(1, 3))):
        low = int(rng.integers(1, max(2, levels // 2) + 1))
        _carve_ring(rng, image, low, int(rng.integers(low + 1, levels + 1)) if low < levels else levels)
    if image.ndim == 3:
        low = int(rng.integers(1, max(2, levels // 2) + 1))
        _carve_shell(rng, image, low, min(levels, low + int(rng.integers(1, 4))))
    image = np.clip(image, 1, levels)
    _zero_patch(rng, image)
    image[rng.random(image.shape) < zero_fraction] = 0
    return image


def twisted_torus_image():
    """3-D: at level 1 a closed tube winding twice along a solid torus (and once around its
    core); at level 2 the solid torus; level 3 fills the box. The inclusion of level 1 in
    level 2 maps the loop to twice the core loop: over Z2 the loop dies at 2 and the core
    loop is born there; over a large prime field the loop lives on to 2."""
    shape = (36, 36, 14)
    centre = np.array([17.5, 17.5, 6.5])
    major, minor, offset = 11.0, 4.6, 2.6
    image = np.full(shape, 3, dtype=int)
    x, y, z = _grid(shape)
    planar = np.sqrt((x - centre[0]) ** 2 + (y - centre[1]) ** 2)
    image[np.sqrt((planar - major) ** 2 + (z - centre[2]) ** 2) <= minor] = 2
    # The curve: angle phi in [0, 4 pi), displaced from the core circle by angle phi / 2.
    samples = 4000
    previous = None
    for s in range(samples + 1):
        phi = 4 * np.pi * s / samples
        radial = major + offset * np.cos(phi / 2)
        point = centre + np.array([radial * np.cos(phi), radial * np.sin(phi),
                                   offset * np.sin(phi / 2)])
        voxel = tuple(int(v) for v in np.floor(point))
        if previous is not None:
            # Step one axis at a time so that consecutive voxels share a face.
            current = list(previous)
            for axis in range(3):
                while current[axis] != voxel[axis]:
                    current[axis] += 1 if voxel[axis] > current[axis] else -1
                    image[tuple(current)] = 1
        image[voxel] = 1
        previous = voxel
    return image


def noise_image(seed, shape, levels):
    """Independent uniform levels 1..levels: levels of many small generators."""
    return np.random.default_rng(seed).integers(1, levels + 1, size=shape)


def noisy_twisted_torus_image(seed, levels):
    """The twisted torus with noise of levels 3..levels around the solid torus, so that the
    levels above it hold many generators."""
    image = twisted_torus_image()
    around = image == 3
    image[around] = np.random.default_rng(seed).integers(3, levels + 1, size=int(around.sum()))
    return image


def ring_image():
    """The 3 x 3 ring of level 1 around one cell of level 2."""
    return np.array([[1, 1, 1], [1, 2, 1], [1, 1, 1]], dtype=int)
