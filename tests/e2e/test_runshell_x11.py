"""A self-playing movie run as a user runs it, on a real X server (Xvfb) and driven with real
keys (xdotool): with the right "-pw" it plays at once (full-key and short-key method alike), a wrong one or a "-pw" without a value
leads to the password dialog, a copy under another name shows that name, and Esc ends it.

Run as `python3 test_runshell_x11.py` with HV_BIN set; needs Xvfb and xdotool.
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

BIN = os.environ.get("HV_BIN", "build/bin")
PASSWORD = "Geheim Wort"


class RunshellOnX(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._tmp = tempfile.TemporaryDirectory(prefix="hv-runshell-x11-")
        cls.dir = cls._tmp.name
        pw = os.path.join(cls.dir, "pw")
        with open(pw, "w") as f:
            f.write(PASSWORD + "\n")
        avi = os.path.join(cls.dir, "clip.avi")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
                        "-t", "3", "-c:v", "mjpeg", avi], check=True)
        cls.exe = os.path.join(cls.dir, "Holiday.exe")
        subprocess.run([os.path.join(BIN, "halvanto-cli"), "encrypt", "--self-playing",
                        os.path.join(BIN, "Runshell.dat"), "--password-file", pw, avi, cls.exe],
                       check=True, capture_output=True)
        read, write = os.pipe()
        cls.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x800x24", "-nolisten",
                                     "tcp"], pass_fds=[write], stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            display = f.readline().strip()
        cls.env = dict(os.environ, DISPLAY=":" + display, QT_QPA_PLATFORM="xcb", HALVANTO_MPV_AO="null",
                       HALVANTO_MPV_VO="null", XDG_CONFIG_HOME=os.path.join(cls.dir, "config"))

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.terminate()
        cls.xvfb.wait()
        cls._tmp.cleanup()

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True).stdout.split()

    def window(self, pid, title):
        """The visible window of process pid whose whole title is `title`."""
        deadline = time.time() + 30
        while time.time() < deadline:
            found = self.xdotool("search", "--onlyvisible", "--pid", str(pid), "--name", "^%s$" % title)
            if found:
                return found[0]
            time.sleep(0.1)
        names = [subprocess.run(["xdotool", "getwindowname", w], env=self.env, capture_output=True,
                                text=True).stdout.strip() for w in self.xdotool("search", "--pid", str(pid), "--name", ".")]
        self.fail("no window %r among %r" % (title, names))

    def keys(self, window, *keys):
        self.xdotool("windowfocus", "--sync", window)
        self.xdotool("key", "--delay", "50", *keys)

    def run_movie(self, path, *args):
        p = subprocess.Popen([path, *args], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: p.poll() is None and (p.kill(), p.wait()))
        return p

    def type_password(self, pid, name):
        dialog = self.window(pid, name)
        self.xdotool("windowfocus", "--sync", dialog)
        self.xdotool("type", "--delay", "30", PASSWORD)
        self.keys(dialog, "Return")

    def plays_and_ends_with_escape(self, p, name):
        player = self.window(p.pid, name + " - 00:00:03")
        self.keys(player, "Escape")
        self.assertEqual(p.wait(timeout=20), 0)

    def test_password_routes_and_captions(self):
        with self.subTest("right -pw: no dialog"):
            # Nothing is typed: the player's caption comes only once the key fits.
            p = self.run_movie(self.exe, "-pw", PASSWORD)
            self.plays_and_ends_with_escape(p, "Holiday.exe")
        with self.subTest("wrong -PW: asks again (Yes), then the dialog"):
            p = self.run_movie(self.exe, "-PW", PASSWORD.lower())
            self.keys(self.window(p.pid, "Holiday.exe"), "Return")  # Yes
            time.sleep(0.5)
            self.type_password(p.pid, "Holiday.exe")
            self.plays_and_ends_with_escape(p, "Holiday.exe")
        with self.subTest("-pw as the last argument: the dialog"):
            p = self.run_movie(self.exe, "-noslider", "-pw")
            self.type_password(p.pid, "Holiday.exe")
            self.plays_and_ends_with_escape(p, "Holiday.exe")
        with self.subTest("short-key method, written by the reference writer"):
            with open(os.path.join(self.dir, "clip.avi"), "rb") as f:
                movie = f.read()
            with open(os.path.join(BIN, "Runshell.dat"), "rb") as f:
                stub = f.read()
            short = os.path.join(self.dir, "Short.exe")
            with open(short, "wb") as f:
                f.write(ref.write(movie, PASSWORD, method=1, stub=stub))
            os.chmod(short, 0o700)
            p = self.run_movie(short, "-pw", PASSWORD)
            self.plays_and_ends_with_escape(p, "Short.exe")
        with self.subTest("a copy under another name"):
            other = os.path.join(self.dir, "Other Name.exe")
            shutil.copy2(self.exe, other)
            p = self.run_movie(other, "-noresize", "-pw", PASSWORD)
            self.plays_and_ends_with_escape(p, "Other Name.exe")


if __name__ == "__main__":
    unittest.main()
