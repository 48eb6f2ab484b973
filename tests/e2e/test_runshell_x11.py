"""A self-playing movie run as a user runs it, on a real X server (Xvfb) and driven with real
keys and clicks (xdotool): with the right "-pw" it plays at once (full-key and short-key method
alike), a wrong one or a "-pw" without a value leads to the password dialog, a copy under another
name shows that name, Esc ends it; the picture is stretched to fit; "-noresize" keeps the window's size and "-noslider" keeps the
slider from moving the movie; it writes no file; and each failure ends it with status 1 once its
message was answered.

Run as `python3 test_runshell_x11.py` with HV_BIN set; needs Xvfb, xdotool and xprop.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reference_container as ref  # noqa: E402
from memory import media_libraries  # noqa: E402
from privatebus import PrivateBus  # noqa: E402
from xsession import XSession, wait_until  # noqa: E402

BIN = os.environ.get("HV_BIN", "build/bin")
PASSWORD = "Geheim Wort"


def ffmpeg_movie(path, seconds):
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
                    "-t", str(seconds), "-c:v", "mjpeg", path], check=True)


def read_position(p, path):
    """How far into the file at path the process has read: the furthest of its descriptors."""
    fds = "/proc/%d/fd" % p.pid
    furthest = 0
    for fd in os.listdir(fds):
        try:
            if os.path.realpath(os.path.join(fds, fd)) != os.path.realpath(path):
                continue
            with open("/proc/%d/fdinfo/%s" % (p.pid, fd)) as f:
                furthest = max(furthest, int(f.readline().split()[1]))
        except (FileNotFoundError, ProcessLookupError):
            pass
    return furthest


class RunshellOnX(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._tmp = tempfile.TemporaryDirectory(prefix="hv-runshell-x11-")
        cls.dir = cls._tmp.name
        pw = os.path.join(cls.dir, "pw")
        with open(pw, "w") as f:
            f.write(PASSWORD + "\n")
        avi = os.path.join(cls.dir, "clip.avi")
        ffmpeg_movie(avi, 3)
        cls.exe = os.path.join(cls.dir, "Holiday.exe")
        subprocess.run([os.path.join(BIN, "halvanto-cli"), "encrypt", "--self-playing",
                        os.path.join(BIN, "Runshell.dat"), "--password-file", pw, avi, cls.exe],
                       check=True, capture_output=True)
        with open(avi, "rb") as f:
            cls.movie = f.read()
        with open(os.path.join(BIN, "Runshell.dat"), "rb") as f:
            cls.stub = f.read()
        cls.x = XSession(dict(os.environ, HALVANTO_MPV_AO="null", HALVANTO_MPV_VO="null",
                              XDG_CONFIG_HOME=os.path.join(cls.dir, "config")))
        cls.env = cls.x.env

    @classmethod
    def tearDownClass(cls):
        cls.x.close()
        cls._tmp.cleanup()

    def write_movie(self, name, movie=None, **options):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(ref.write(self.movie if movie is None else movie, PASSWORD, stub=self.stub, **options))
        os.chmod(path, 0o700)
        return path

    def run_movie(self, path, *args, env=None):
        log = tempfile.TemporaryFile()
        p = subprocess.Popen([path, *args], env=env or self.env, stdout=subprocess.DEVNULL, stderr=log)
        p.log = log  # what it prints goes into a failure's message
        self.addCleanup(lambda: p.poll() is None and (p.kill(), p.wait()))
        self.addCleanup(log.close)
        wait_until(lambda: p.poll() is not None or self.x.xdotool("search", "--pid", str(p.pid)),
                   "a window of the program or its end")
        return p

    def type_password(self, p, name):
        dialog = self.x.window(name, p.pid, p)
        self.x.type(dialog, PASSWORD)
        self.x.keys(dialog, "Return")

    def player(self, p, name, length="00:00:03"):
        return self.x.window(name + " - " + length, p.pid, p)

    def plays_and_ends_with_escape(self, p, name):
        self.x.keys(self.player(p, name), "Escape")
        self.assertEqual(p.wait(timeout=60), 0)

    def handled(self, p, player):
        """Returns once the window has handled every key and click sent before: a right click
        opens the popup menu, which Esc closes again."""
        before = set(self.x.titles(p.pid))
        x, y, w, h = self.x.geometry(player)
        self.x.click(player, w // 2, (h - 22) // 2, button=3)
        wait_until(lambda: set(self.x.titles(p.pid)) - before, "the popup menu")
        menu = (set(self.x.titles(p.pid)) - before).pop()
        self.x.xdotool("key", "Escape")
        self.x.gone(menu)

    def test_password_routes_and_captions(self):
        with self.subTest("right -pw: no dialog"):
            # Nothing is typed: the player's caption comes only once the key fits.
            p = self.run_movie(self.exe, "-pw", PASSWORD)
            self.plays_and_ends_with_escape(p, "Holiday.exe")
        with self.subTest("wrong -PW: asks again (Yes), then the dialog"):
            p = self.run_movie(self.exe, "-PW", PASSWORD.lower())
            question = self.x.window("Holiday.exe", p.pid, p)
            self.x.keys(question, "Return")  # Yes
            self.x.gone(question)
            self.type_password(p, "Holiday.exe")
            self.plays_and_ends_with_escape(p, "Holiday.exe")
        with self.subTest("-pw as the last argument: the dialog, the player library loading behind it"):
            p = self.run_movie(self.exe, "-noslider", "-pw")
            self.x.window("Holiday.exe", p.pid, p)
            wait_until(lambda: "libmpv" in media_libraries(p.pid), "libmpv to be loaded behind the password dialog")
            self.type_password(p, "Holiday.exe")
            self.plays_and_ends_with_escape(p, "Holiday.exe")
        with self.subTest("short-key method, written by the reference writer"):
            p = self.run_movie(self.write_movie("Short.exe", method=1), "-pw", PASSWORD)
            self.plays_and_ends_with_escape(p, "Short.exe")
        with self.subTest("a copy under another name"):
            other = os.path.join(self.dir, "Other Name.exe")
            shutil.copy2(self.exe, other)
            p = self.run_movie(other, "-noresize", "-pw", PASSWORD)
            self.plays_and_ends_with_escape(p, "Other Name.exe")

    def test_the_picture_is_stretched_to_fit(self):
        # "Stretch to fit" is checked from the start: a window twice the movie's size shows it
        # at 200%.
        p = self.run_movie(self.exe, "-pw", PASSWORD)
        player = self.player(p, "Holiday.exe")
        self.x.xdotool("windowsize", player, "640", str(480 + 22))
        self.x.keys(self.player(p, "Holiday.exe - 200%"), "Escape")
        self.assertEqual(p.wait(timeout=60), 0)

    def test_noresize_keeps_the_window_as_it_opened(self):
        screen = (0, 0, 1280, 800)
        for option in ([], ["-noresize"]):
            for how in ("Alt+Enter", "the full-screen button"):
                with self.subTest(option=option, how=how):
                    p = self.run_movie(self.exe, *option, "-pw", PASSWORD)
                    player = self.player(p, "Holiday.exe")
                    opened = self.x.geometry(player)
                    if how == "Alt+Enter":
                        self.x.keys(player, "alt+Return")
                    else:
                        # FullBtn: the third button of the strip centred under the picture.
                        x, y, w, h = opened
                        self.x.click(player, (w - 268) // 2 + 55, h - 10)
                    if option:
                        self.handled(p, player)
                        self.assertEqual(self.x.geometry(player), opened)
                        hints = subprocess.run(["xprop", "-id", player, "WM_NORMAL_HINTS"], env=self.env,
                                               capture_output=True, text=True).stdout
                        size = "%d by %d" % opened[2:]
                        self.assertIn("minimum size: " + size, hints)
                        self.assertIn("maximum size: " + size, hints)
                    else:
                        wait_until(lambda: self.x.geometry(player) == screen, "full screen")
                    self.x.keys(player, "Escape", "Escape")
                    self.assertEqual(p.wait(timeout=60), 0)

    def test_noslider_keeps_the_movie_where_it_plays(self):
        # A movie long enough that the player reads only the part it plays: where the movie's
        # file stands shows whether the slider moved the movie.
        ffmpeg_movie(os.path.join(self.dir, "long.avi"), 30)
        with open(os.path.join(self.dir, "long.avi"), "rb") as f:
            path = self.write_movie("Long.exe", f.read())
        size = os.path.getsize(path)

        def reading_near_the_end(p):
            return read_position(p, path) > size - 100000

        for option in ([], ["-noslider"]):
            for how in ("End key", "dragging the thumb"):
                with self.subTest(option=option, how=how):
                    p = self.run_movie(path, *option, "-pw", PASSWORD)
                    player = self.player(p, "Long.exe", "00:00:30")
                    self.assertFalse(reading_near_the_end(p))
                    if how == "End key":
                        self.x.keys(player, "End")
                    else:
                        # The slider sits in the strip from 72 to 202; its thumb starts at the left.
                        x, y, w, h = self.x.geometry(player)
                        left, top = (w - 268) // 2 + 72, h - 22 + 11
                        self.x.xdotool("mousemove", "--window", player, "--sync", str(left + 5), str(top))
                        self.x.xdotool("mousedown", "1")
                        for step in range(1, 9):
                            self.x.xdotool("mousemove", "--window", player, "--sync", str(left + 5 + step * 16),
                                           str(top))
                        self.x.xdotool("mouseup", "1")
                    if option:
                        self.handled(p, player)
                        # The seek would have been asked for by now; give the player time to read.
                        deadline = time.time() + 2
                        while time.time() < deadline:
                            self.assertFalse(reading_near_the_end(p), "the slider moved the movie")
                            time.sleep(0.05)
                    else:
                        wait_until(lambda: reading_near_the_end(p), "the seek to the end")
                    self.x.keys(player, "Escape")
                    self.assertEqual(p.wait(timeout=60), 0)

    def test_the_movie_pauses_when_the_screen_locks(self):
        # A movie long enough that the player reads only a little ahead of what it shows: while
        # it plays, how far it has read keeps growing; once paused, it stands still.
        long_avi = os.path.join(self.dir, "long.avi")
        if not os.path.exists(long_avi):
            ffmpeg_movie(long_avi, 30)
        with open(long_avi, "rb") as f:
            path = self.write_movie("Locked.exe", f.read())
        session, system = PrivateBus(), PrivateBus()
        self.addCleanup(session.close)
        self.addCleanup(system.close)
        env = dict(self.env, DBUS_SESSION_BUS_ADDRESS=session.address, DBUS_SYSTEM_BUS_ADDRESS=system.address)
        p = self.run_movie(path, "-pw", PASSWORD, env=env)
        player = self.player(p, "Locked.exe", "00:00:30")
        start = read_position(p, path)
        wait_until(lambda: read_position(p, path) > start + 100000, "the movie to play on")
        session.screen_saver_on()
        time.sleep(1.5)  # the read-ahead of what was shown last fills up
        paused_at = read_position(p, path)
        time.sleep(2)
        self.assertEqual(read_position(p, path), paused_at, "the movie played on")
        self.x.keys(player, "Escape")
        self.assertEqual(p.wait(timeout=60), 0)

    def test_writes_no_file(self):
        home = os.path.join(self.dir, "home")
        folder = os.path.join(self.dir, "alone")
        os.makedirs(home)
        os.makedirs(folder)
        movie = shutil.copy2(self.exe, folder)
        env = {k: v for k, v in self.env.items() if not k.startswith("XDG_")}
        env["HOME"] = home
        p = self.run_movie(movie, "-pw", PASSWORD, env=env)
        self.plays_and_ends_with_escape(p, "Holiday.exe")
        written = [os.path.join(d, f) for top in (home, folder) for d, _, files in os.walk(top) for f in files]
        self.assertEqual(written, [movie])

    def test_each_failure_ends_with_status_1_after_its_message(self):
        with open(self.write_movie("Whole.exe"), "rb") as f:
            whole = f.read()
        start = len(self.stub)

        def damaged(name, data):
            path = os.path.join(self.dir, name)
            with open(path, "wb") as f:
                f.write(data)
            os.chmod(path, 0o700)
            return path

        cases = [
            ("Runshell.dat by itself", damaged("Stub.exe", self.stub)),
            ("bad magic", self.write_movie("Magic.exe", fields={"magic": b"HLVNX"})),
            ("File header cut", damaged("Cut.exe", whole[:start + 40] + whole[-4:])),
            ("a movie the media layer refuses", self.write_movie("Junk.exe", b"j" * 100000)),
        ]
        for name, path in cases:
            with self.subTest(name):
                p = self.run_movie(path, "-pw", PASSWORD)
                box = self.x.window(os.path.basename(path), p.pid, p)
                self.assertIsNone(p.poll(), "the message is answered first")
                self.x.keys(box, "Return")
                self.assertEqual(p.wait(timeout=60), 1)


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    failed = len(result.failures) + len(result.errors)
    sys.exit(1 if failed else 0)
