"""A private Wayland compositor (Weston, headless, drawing in software) for the end-to-end tests,
its screenshots, and the numbered-frame band read back from them.

Weston's headless output is memory only, so what a screenshot shows is what the compositor
composed from the clients' buffers: a picture that a client drew somewhere the compositor does
not look at (an X11 window, say) is simply not there. --debug is what lets weston-screenshooter
ask for the output.

Every wait is for something the test can see (the socket, the desktop's background in a
screenshot, a process ended), with a generous limit, so that a loaded machine makes a test slower,
never wrong.
"""
import os
import shutil
import socket
import struct
import subprocess
import tempfile
import time

LIMIT = 60  # seconds for anything to appear or go

# The desktop behind every window: a flat grey, neither the black of the player's panel nor a
# colour of the test picture. No panel, no lock screen, no fades and no idle blanking, so that a
# screenshot shows only the windows and shows them at once.
BACKGROUND = (0x80, 0x80, 0x80)
WESTON_INI = """\
[core]
idle-time=0

[shell]
background-color=0xff808080
panel-position=none
locking=false
animation=none
startup-animation=none
close-animation=none
focus-animation=none

[input-method]
path=
"""

# The numbered test movie: the filter of tests/support/numberedframes.h (keep them the same).
# Each frame carries its number in 8 black or white cells in a band of BAND rows at the bottom.
BAND = 24


def numbered_source(width, height, rate):
    return ("testsrc=size={w}x{h}:rate={r},format=yuv420p,"
            "geq=lum='if(gte(Y,H-{b}),if(bitand(N,pow(2,floor(X*8/W))),235,16),lum(X,Y))'"
            ":cb='if(gte(Y,(H-{b})*SH),128,cb(X,Y))':cr='if(gte(Y,(H-{b})*SH),128,cr(X,Y))'"
            ).format(w=width, h=height, r=rate, b=BAND)


def weston_available():
    return shutil.which("weston") is not None and shutil.which("weston-screenshooter") is not None


class Image:
    """An RGB picture read from a PNG by the ffmpeg command-line tool (no Python packages)."""

    def __init__(self, path):
        with open(path, "rb") as f:
            head = f.read(24)  # the signature, then IHDR: width and height, big-endian
        if head[:8] != b"\x89PNG\r\n\x1a\n":
            raise AssertionError("%s is not a PNG" % path)
        self.width, self.height = struct.unpack(">II", head[16:24])
        self.data = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24",
                                    "-"], capture_output=True, check=True).stdout
        if len(self.data) != self.width * self.height * 3:
            raise AssertionError("%s: %d bytes of pixels for %dx%d" % (path, len(self.data), self.width,
                                                                      self.height))

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def colours(self):
        """How many distinct colours there are (a blank screen has one)."""
        return len({self.data[i:i + 3] for i in range(0, len(self.data), 3 * 7)})


def colourful(rgb):
    # The bars of the test picture are fully saturated; nothing grey, black or white is.
    return max(rgb) - min(rgb) > 120


def picture_rect(image, aspect=(4, 3), reach=6, step=2, turned=False):
    """(x, y, width, height) of the test picture on the screen, or None when it is not there.

    The picture's colour bars run along its top from 1/8 to 7/8 of its width, side by side: one
    large block of saturated colours. Icons and buttons of the windows are saturated too, but
    small and apart from each other. The extent of the largest such block gives the picture's
    place and scale, its aspect ratio the height (the panel around the picture is as black as
    parts of the picture).

    turned: the picture stands upright on its side (a phone's portrait video, turned a quarter
    anticlockwise for display): its bars run down its left side, a block taller than wide."""
    w, h, data = image.width, image.height, image.data

    def saturated(x, y):
        if not (0 <= x < w and 0 <= y < h):
            return False
        i = (y * w + x) * 3
        return max(data[i:i + 3]) - min(data[i:i + 3]) > 120

    # Pixels deep inside saturated areas, on a grid of `step`.
    inside = set()
    for y in range(0, h, step):
        for x in range(0, w, step):
            if saturated(x, y) and all(saturated(x + dx, y + dy) for dx in (-reach, reach) for dy in (-reach, reach)):
                inside.add((x, y))
    best = []
    while inside:
        block, todo = [], [inside.pop()]
        while todo:
            x, y = todo.pop()
            block.append((x, y))
            for n in ((x + step, y), (x - step, y), (x, y + step), (x, y - step)):
                if n in inside:
                    inside.remove(n)
                    todo.append(n)
        if len(block) > len(best):
            best = block
    if len(best) < 200:  # the bars of a picture at half size still make over a thousand
        return None
    left = min(x for x, _ in best) - reach
    right = max(x for x, _ in best) + reach + 1
    top = min(y for _, y in best) - reach
    if turned:
        bottom = max(y for _, y in best) + reach + 1
        if bottom - top <= right - left:
            return None
        height = round((bottom - top) * 8 / 6)
        return (left, top - round(height / 8), round(height * aspect[1] / aspect[0]), height)
    width = round((right - left) * 8 / 6)
    return (left - round(width / 8), top, width, round(width * aspect[1] / aspect[0]))


def saturated_share(image, rect):
    """The share of the rectangle's pixels that are of saturated colour (the bars fill about a
    third of the test picture; a blank or black picture has none)."""
    x0, y0, w, h = rect
    count = total = 0
    for y in range(max(y0, 0), min(y0 + h, image.height), 2):
        for x in range(max(x0, 0), min(x0 + w, image.width), 2):
            total += 1
            count += colourful(image.pixel(x, y))
    return count / total if total else 0.0


def window_rect(image, background=BACKGROUND):
    """The extent of everything that is not the desktop's background (the windows)."""
    xs, ys = [], []
    for y in range(0, image.height, 2):
        for x in range(0, image.width, 2):
            if image.pixel(x, y) != background:
                xs.append(x)
                ys.append(y)
    if not xs:
        return None
    return (min(xs), min(ys), max(xs) - min(xs) + 2, max(ys) - min(ys) + 2)


def frame_number_shown(image, rect, band=BAND, movie_height=240):
    """The number in the band of the picture at rect, read as tests/support/numberedframes.h
    reads it: the band's middle row, cell k centred at (2k+1)/16 of the width."""
    x0, y0, w, h = rect
    band_rows = band * h / movie_height
    y = y0 + int(h - band_rows / 2)
    number = 0
    for bit in range(8):
        x = x0 + (2 * bit + 1) * w // 16
        r, g, b = image.pixel(min(max(x, 0), image.width - 1), min(max(y, 0), image.height - 1))
        if (r * 11 + g * 16 + b * 5) // 32 > 128:
            number |= 1 << bit
    return number


def crop_png(source, target, rect):
    x, y, w, h = rect
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", source, "-vf", "crop=%d:%d:%d:%d" % (w, h, x, y),
                    "-compression_level", "9", target], check=True)


class WestonSession:
    def __init__(self, env=None, width=1280, height=800):
        if not weston_available():
            raise RuntimeError("weston and weston-screenshooter are not installed")
        self._tmp = tempfile.TemporaryDirectory(prefix="hv-weston-")
        self.dir = self._tmp.name
        # Wayland sockets live in XDG_RUNTIME_DIR, which must be the user's own (0700); a private
        # one keeps this session apart from every other compositor on the machine.
        self.runtime = os.path.join(self.dir, "runtime")
        os.mkdir(self.runtime, 0o700)
        os.chmod(self.runtime, 0o700)
        self.socket = "hv-wayland-%d" % os.getpid()
        ini = os.path.join(self.dir, "weston.ini")
        with open(ini, "w") as f:
            f.write(WESTON_INI)
        self.log = os.path.join(self.dir, "weston.log")
        base = {k: v for k, v in (env or os.environ).items() if k not in ("DISPLAY", "WAYLAND_SOCKET")}
        self.env = dict(base, XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=self.socket, QT_QPA_PLATFORM="wayland")
        weston_env = dict(base, XDG_RUNTIME_DIR=self.runtime)
        weston_env.pop("WAYLAND_DISPLAY", None)
        self.weston = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--use-pixman", "--debug", "--socket=" + self.socket,
             "--width=%d" % width, "--height=%d" % height, "--idle-time=0", "--config=" + ini, "--log=" + self.log],
            env=weston_env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.size = (width, height)
        self._shots = 0
        try:
            wait_until(self._accepts, "Weston's socket", process=self.weston)
            # The desktop shell draws its background once it runs: from then on windows are
            # placed and shown.
            wait_until(lambda: self._background_shown(), "Weston's desktop background", process=self.weston)
        except BaseException:
            self.close()
            raise

    def _accepts(self):
        path = os.path.join(self.runtime, self.socket)
        if not os.path.exists(path):
            return False
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            try:
                s.connect(path)
                return True
            except OSError:
                return False

    def _background_shown(self):
        shot = self.screenshot(os.path.join(self.dir, "start.png"))
        return shot is not None and Image(shot).pixel(self.size[0] // 2, self.size[1] // 2) == BACKGROUND

    def screenshot(self, path):
        """Writes the whole output to path (PNG); returns path, or None when none was taken."""
        self._shots += 1
        work = os.path.join(self.dir, "shot-%d" % self._shots)
        os.mkdir(work)
        # weston-screenshooter writes wayland-screenshot-<time>.png into its working folder.
        try:
            done = subprocess.run(["weston-screenshooter"], cwd=work, env=self.env, capture_output=True, text=True,
                                  timeout=LIMIT)
        except subprocess.TimeoutExpired:
            return None
        found = [f for f in os.listdir(work) if f.endswith(".png")]
        if done.returncode != 0 or len(found) != 1:
            shutil.rmtree(work, ignore_errors=True)
            return None
        shutil.move(os.path.join(work, found[0]), path)
        os.rmdir(work)
        return path

    def weston_log(self):
        try:
            with open(self.log, errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def close(self):
        if self.weston.poll() is None:
            self.weston.terminate()
            try:
                self.weston.wait(timeout=LIMIT)
            except subprocess.TimeoutExpired:
                self.weston.kill()
                self.weston.wait()
        self._tmp.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def wait_until(condition, what, limit=LIMIT, process=None):
    """Waits until condition() is true; fails early when `process` (a Popen) ends first."""
    deadline = time.time() + limit
    while True:
        value = condition()
        if value:
            return value
        if process is not None and process.poll() is not None:
            raise AssertionError("the process ended (status %s) while waiting for %s" % (process.returncode, what))
        if time.time() > deadline:
            raise AssertionError("waited in vain for " + what)
        time.sleep(0.1)
