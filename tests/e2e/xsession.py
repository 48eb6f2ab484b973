"""A private X server (Xvfb) for the end-to-end tests, and the xdotool steps they take on it.

Every wait is for an event the test can see (a window mapped or gone, a process ended), with a
generous limit, so that a loaded machine makes a test slower, never wrong.
"""
import os
import random
import subprocess
import time

LIMIT = 60  # seconds for anything to appear or go


class XSession:
    def __init__(self, env=None, size="1280x800x24"):
        # A display number of our own, far above the ones servers pick for themselves: an Xvfb
        # that searches for a free number (-displayfd alone) removes the socket file of each
        # number it tries, so two of them starting at once can cut the other's clients off.
        # The server locks the number it is given; when another has it, it ends and the next
        # random number is tried. -displayfd then only says when the server is ready.
        # -noreset: by default the server starts over each time its last client leaves, and a
        # client that connects meanwhile is refused or hangs ("could not connect to display",
        # Qt then aborts). Between two steps of a test (an xdotool call ended, the program not yet
        # connected) it often has no client at all.
        rng = random.Random(os.getpid() ^ time.monotonic_ns())
        for _ in range(50):
            number = rng.randrange(200, 900)
            if os.path.exists("/tmp/.X%d-lock" % number):
                continue
            read, write = os.pipe()
            self.xvfb = subprocess.Popen(["Xvfb", ":%d" % number, "-displayfd", str(write), "-screen", "0", size,
                                          "-nolisten", "tcp", "-maxclients", "1024", "-noreset"], pass_fds=[write],
                                         stderr=subprocess.DEVNULL)
            os.close(write)
            with os.fdopen(read) as f:
                ready = f.readline().strip()
            if ready == str(number):
                break
            self.xvfb.wait()
        else:
            raise AssertionError("no X display could be started")
        self.display = ":%d" % number
        self.size = size.rsplit("x", 1)[0]
        self.env = dict(env or os.environ, DISPLAY=self.display, QT_QPA_PLATFORM="xcb")

    def close(self):
        self.xvfb.terminate()
        self.xvfb.wait()

    def screenshot(self, path):
        """The whole screen into the PNG file at path, taken with the ffmpeg command-line tool."""
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "x11grab", "-video_size", self.size, "-i", self.display,
                        "-frames:v", "1", path], env=self.env, check=True)

    def still_frame(self, path, process):
        """The number of the numbered movie's frame on the screen (wlsession.numbered_source) once
        two screenshots, taken into path, agree on it; fails when `process` ends first."""
        from wlsession import Image, frame_number_shown, picture_rect, saturated_share
        shown = []

        def settled():
            self.screenshot(path)
            image = Image(path)
            rect = picture_rect(image)
            if rect is None or saturated_share(image, rect) < 0.15:
                shown.clear()
                return False
            shown.append(frame_number_shown(image, rect))
            return len(shown) >= 2 and shown[-1] == shown[-2]

        wait_until(lambda: process.poll() is not None or settled(), "a still picture of the movie on the screen")
        if process.poll() is not None:
            raise AssertionError("the player ended (status %s)%s" % (process.returncode, printed(process)))
        return shown[-1]

    def window_manager_running(self):
        """A window manager has named itself on the root window: it manages what is mapped now."""
        return "window id" in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                                             capture_output=True, text=True).stdout

    def start_openbox(self, log):
        """Starts the openbox window manager, its output going to the open file `log`; returns
        its process once it manages the screen (a few tries: openbox may lose a race with the
        server's start)."""
        for _ in range(3):
            wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env, stdout=log, stderr=subprocess.STDOUT)
            wait_until(lambda: wm.poll() is not None or self.window_manager_running(), "the window manager")
            if wm.poll() is None:
                return wm
        log.seek(0)
        raise AssertionError("openbox ended (status %s): %s" % (wm.returncode, log.read()))

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True).stdout.split()

    def titles(self, pid=None):
        """The titles of the visible windows (of process pid when given), by window id."""
        found = self.xdotool("search", "--onlyvisible", *(["--pid", str(pid)] if pid else ["--name", "."]))
        return {w: subprocess.run(["xdotool", "getwindowname", w], env=self.env, capture_output=True,
                                  text=True).stdout.strip() for w in found}

    def window(self, title, pid=None, process=None, limit=LIMIT):
        """The id of the visible window whose whole title is `title` (of process pid when given).
        Fails early when `process` (a Popen) ends first."""
        by = ["--all", "--pid", str(pid)] if pid else []  # both conditions, not either
        deadline = time.time() + limit
        while time.time() < deadline:
            found = self.xdotool("search", "--onlyvisible", *by, "--name", "^%s$" % title)
            if found:
                return found[0]
            if process is not None and process.poll() is not None:
                raise AssertionError("the program ended (status %s) before a window %r appeared%s"
                                     % (process.returncode, title, printed(process)))
            time.sleep(0.05)
        raise AssertionError("no window %r among %r" % (title, list(self.titles(pid).values())))

    def gone(self, window, limit=LIMIT):
        """Waits until the window is no longer mapped."""
        deadline = time.time() + limit
        while window in self.xdotool("search", "--onlyvisible", "--name", "."):
            if time.time() > deadline:
                raise AssertionError("window %s stayed" % window)
            time.sleep(0.05)

    def geometry(self, window):
        """(x, y, width, height) of the window on the screen."""
        out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=self.env,
                             capture_output=True, text=True).stdout
        v = dict(line.split("=", 1) for line in out.split())
        return int(v["X"]), int(v["Y"]), int(v["WIDTH"]), int(v["HEIGHT"])

    def keys(self, window, *keys):
        self.xdotool("windowfocus", "--sync", window)
        self.xdotool("key", "--delay", "50", *keys)

    def type(self, window, text):
        self.xdotool("windowfocus", "--sync", window)
        self.xdotool("type", "--delay", "30", text)

    def click(self, window, x, y, button=1):
        """A real click at (x, y) inside the window."""
        self.xdotool("mousemove", "--window", window, "--sync", str(x), str(y))
        self.xdotool("click", str(button))


def printed(process):
    """What the program wrote to its standard error, for a failure message: from the file the
    test gave it (process.log), when it did."""
    log = getattr(process, "log", None)
    if log is None:
        return ""
    log.seek(0)
    return "; it printed: " + log.read().decode(errors="replace")


def wait_until(condition, what, limit=LIMIT):
    deadline = time.time() + limit
    while not condition():
        if time.time() > deadline:
            raise AssertionError("waited in vain for " + what)
        time.sleep(0.05)
