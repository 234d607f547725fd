"""The virtual display as the tests see it: screenshots taken with
ImageMagick's `import -window root` (as PPM, read here), test images written
as BMP and PNG (and JPEG through ImageMagick), the root window's colour set
through Xlib, and screenshots kept as PNG files for a person to look at."""

import contextlib
import ctypes
import os
import struct
import subprocess
import time
import zlib


class Shot:
    """A screenshot: width, height and RGB rows."""

    def __init__(self, width, height, data):
        self.width = width
        self.height = height
        self.data = data

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def save_png(self, path):
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        raw = b"".join(b"\x00" + self.data[y * self.width * 3:(y + 1) * self.width * 3]
                       for y in range(self.height))

        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body +
                    struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)))
            f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
            f.write(chunk(b"IEND", b""))


def _read_ppm(data):
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise AssertionError("unexpected screenshot format %r" % fields)
    width, height = int(fields[1]), int(fields[2])
    body = data[pos + 1:pos + 1 + width * height * 3]
    return Shot(width, height, body)


def read_bmp(path):
    """A 24-bit bottom-up BMP (the test driver's screenshots) as a Shot."""
    with open(path, "rb") as f:
        data = f.read()
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bits = struct.unpack_from("<H", data, 28)[0]
    if bits != 24 or height <= 0:
        raise AssertionError("unexpected BMP format in " + path)
    stride = (width * 3 + 3) & ~3
    rows = bytearray()
    for y in range(height):
        row = data[offset + (height - 1 - y) * stride:][:width * 3]
        rgb = bytearray(width * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = row[2::3], row[1::3], row[0::3]
        rows += rgb
    return Shot(width, height, bytes(rows))


def screenshot(display=None):
    env = dict(os.environ)
    if display:
        env["DISPLAY"] = display
    done = subprocess.run(["import", "-silent", "-window", "root", "-depth", "8", "ppm:-"], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, env=env, timeout=60)
    if done.returncode != 0:
        raise AssertionError("import failed: " + done.stderr.decode("utf-8", "replace"))
    return _read_ppm(done.stdout)


def wait_for_screen(predicate, timeout=20.0, display=None):
    """Screenshots until predicate(shot) holds or the time is up; the last one."""
    deadline = time.monotonic() + timeout
    while True:
        shot = screenshot(display)
        if predicate(shot) or time.monotonic() > deadline:
            return shot
        time.sleep(0.2)


def close(colour, expected, tolerance=0):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def write_bmp(path, width, height, colour_at):
    """A 24-bit BMP whose pixel (x, y), counted from the top left, is colour_at(x, y)."""
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):  # bottom-up
        row = bytearray()
        for x in range(width):
            r, g, b = colour_at(x, y)
            row += bytes((b, g, r))
        row += b"\x00" * (stride - width * 3)
        rows.append(bytes(row))
    image = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(image), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(image), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + image)
    return path


def _png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def write_png(path, width, height, colour_at):
    """An 8-bit RGBA PNG whose pixel (x, y) is colour_at(x, y): (r, g, b) or
    (r, g, b, alpha)."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            colour = tuple(colour_at(x, y))
            raw += bytes(colour + (255,) * (4 - len(colour)))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + _png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
                _png_chunk(b"IDAT", zlib.compress(bytes(raw), 6)) + _png_chunk(b"IEND", b""))
    return path


@contextlib.contextmanager
def root_colour(colour, display=None):
    """The root window of the display in one solid colour (24-bit TrueColor)
    while the block runs; its default background again afterwards."""
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    for name in ("XSetWindowBackground", "XSetWindowBackgroundPixmap"):
        getattr(x, name).argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
    x.XClearWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    name = (display or os.environ.get("DISPLAY", "")).encode()
    handle = x.XOpenDisplay(name)
    if not handle:
        raise AssertionError("cannot open the display %r" % name)
    root = x.XDefaultRootWindow(handle)
    try:
        r, g, b = colour
        x.XSetWindowBackground(handle, root, (r << 16) | (g << 8) | b)
        x.XClearWindow(handle, root)
        x.XSync(handle, 0)
        yield
    finally:
        x.XSetWindowBackgroundPixmap(handle, root, 0)  # None: the server's default
        x.XClearWindow(handle, root)
        x.XSync(handle, 0)
        x.XCloseDisplay(handle)


def convert_image(source, target, *options):
    """ImageMagick's conversion of source to target (the format from its name)."""
    subprocess.run(["convert", source] + list(options) + [target], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)
    return target


def artifact_path(name):
    """Where a screenshot worth keeping is written (VORN_ARTIFACTS), or None."""
    folder = os.environ.get("VORN_ARTIFACTS")
    return os.path.join(folder, name) if folder else None


# Four colour blocks (quadrants): an image whose placement and size can be
# read back from a screenshot.
QUADRANTS = ((230, 20, 20), (20, 200, 40), (30, 60, 230), (240, 220, 30))


def quadrant_colour(width, height):
    def colour_at(x, y):
        return QUADRANTS[(1 if x >= width // 2 else 0) + (2 if y >= height // 2 else 0)]
    return colour_at


def quadrant_checks(left, top, width, height, inset):
    """(x, y, colour) points inside each block, `inset` pixels from its edges."""
    points = []
    for index, colour in enumerate(QUADRANTS):
        x0 = left + (width // 2 if index % 2 else 0)
        y0 = top + (height // 2 if index >= 2 else 0)
        x1, y1 = x0 + width // 2 - 1, y0 + height // 2 - 1
        for x, y in ((x0 + inset, y0 + inset), (x1 - inset, y1 - inset),
                     ((x0 + x1) // 2, (y0 + y1) // 2)):
            points.append((x, y, colour))
    return points


def shows_image(shot, left, top, width, height, tolerance=0, inset=0):
    """The quadrant image at left, top: every block where it belongs."""
    for x, y, colour in quadrant_checks(left, top, width, height, inset):
        if not close(shot.pixel(x, y), colour, tolerance):
            return False
    return True


def mismatches(shot, left, top, width, height, tolerance=0, inset=0):
    return [(x, y, colour, shot.pixel(x, y))
            for x, y, colour in quadrant_checks(left, top, width, height, inset)
            if not close(shot.pixel(x, y), colour, tolerance)]


def image_colours_near(shot, x, y, tolerance=40):
    """True when the pixel has one of the block colours."""
    return any(close(shot.pixel(x, y), c, tolerance) for c in QUADRANTS)
