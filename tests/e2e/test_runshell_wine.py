"""A self-playing movie for Windows (made here with Runshell-windows.dat) run as a Windows user
runs it, under Wine on a real X server (Xvfb with openbox), driven with real keys (xdotool): the
password dialog is captioned with the movie's name, a wrong password asks whether to try again,
the right one typed plays the movie, and the picture shows the right frame, also after a seek
(the frame number read from a screenshot); "-pw" plays at once, "-noresize" keeps the window's
size, "-noslider" keeps the slider from moving the movie; Esc ends the program with status 0.
Halvanto here reads the same movie: it plays it in its player, `halvanto-cli info` calls it
self-playing and `decrypt` gives the movie back byte for byte. A movie larger than 4 GB (sparse) is read right at its end
by the Windows build's reader (hvxread.exe), as the player reads it.

Run as `python3 test_runshell_wine.py` with HV_BIN set (Runshell-windows.dat in it) and
HV_WINDOWS_BIN naming the Windows build's programs; needs wine, Xvfb, openbox, xdotool and the
ffmpeg command-line tool. Skipped when the build has no Windows stub, unless
HV_REQUIRE_WINDOWS=1 (as in CI), where that fails.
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
from wlsession import numbered_source  # noqa: E402
from xsession import XSession  # noqa: E402

BIN = os.environ.get("HV_BIN", "build/bin")
WINDOWS_BIN = os.environ.get("HV_WINDOWS_BIN", "build-windows/bin")
STUB = os.path.join(BIN, "Runshell-windows.dat")
PASSWORD = "Fenster Wort"
SIZE = "1280x800"
FRAMES = 100  # 4 s at 25 frames a second
WINE = shutil.which("wine") or shutil.which("wine64")
REQUIRED = os.environ.get("HV_REQUIRE_WINDOWS") == "1"
MISSING = None if os.path.exists(STUB) and WINE else \
    "no Windows stub in this build" if WINE else "wine is not installed"


def skip_or_fail():
    if MISSING and REQUIRED:
        raise AssertionError(MISSING + " (HV_REQUIRE_WINDOWS=1)")
    return unittest.skipIf(MISSING, MISSING or "")


class WineSetup:
    """A private Wine prefix on a private X server with openbox."""

    def __init__(self, folder):
        self.x = XSession(dict(os.environ, HALVANTO_MPV_AO="null"), size=SIZE + "x24")
        self.wm_log = open(os.path.join(folder, "openbox.log"), "w+")
        self.wm = self.x.start_openbox(self.wm_log)
        # No Mono or Gecko installers asked for while the prefix is made; no debugging output.
        self.env = dict(self.x.env, WINEPREFIX=os.path.join(folder, "wine"), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        self.env.pop("HALVANTO_MPV_VO", None)  # the picture is drawn for real
        subprocess.run([WINE, "wineboot", "-i"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=300, check=True)
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=300)

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env)
        self.wm.terminate()
        self.wm.wait()
        self.wm_log.close()
        self.x.close()


@skip_or_fail()
class RunshellUnderWine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._tmp = tempfile.TemporaryDirectory(prefix="hv-runshell-wine-")
        cls.addClassCleanup(cls._tmp.cleanup)
        cls.dir = cls._tmp.name
        pw = os.path.join(cls.dir, "pw")
        with open(pw, "w") as f:
            f.write(PASSWORD + "\n")
        cls.avi = os.path.join(cls.dir, "numbered.avi")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", numbered_source(320, 240, 25),
                        "-t", "4", "-c:v", "mpeg4", "-q:v", "3", cls.avi], check=True)
        cls.exe = os.path.join(cls.dir, "Movie.exe")
        subprocess.run([os.path.join(BIN, "halvanto-cli"), "encrypt", "--self-playing", STUB, "--password-file", pw,
                        cls.avi, cls.exe], check=True, capture_output=True)
        cls.wine = WineSetup(cls.dir)
        cls.addClassCleanup(cls.wine.close)
        cls.x = cls.wine.x

    def start(self, path, *args):
        log = tempfile.TemporaryFile()
        p = subprocess.Popen([WINE, path, *args], env=self.wine.env, stdout=subprocess.DEVNULL, stderr=log)
        p.log = log
        self.addCleanup(lambda: p.poll() is None and (p.kill(), p.wait()))
        self.addCleanup(log.close)
        return p

    def screenshot(self, name):
        self.x.screenshot(os.path.join(self.dir, name))

    def still_frame(self, p, name):
        return self.x.still_frame(os.path.join(self.dir, name), p)

    def player(self, p):
        return self.x.window("Movie.exe - 00:00:04", process=p)

    def ends_with_escape(self, p, player):
        self.x.keys(player, "Escape")
        self.assertEqual(p.wait(timeout=60), 0)

    def test_password_dialog_then_the_picture_and_a_seek(self):
        p = self.start(self.exe)
        dialog = self.x.window("Movie.exe", process=p)
        self.x.type(dialog, "not the password")
        self.x.keys(dialog, "Return")
        self.x.gone(dialog)
        # "Password is incorrect. Try again?", captioned with the movie's name; Yes is the default.
        question = self.x.window("Movie.exe", process=p)
        self.screenshot("question.png")
        self.x.keys(question, "Return")
        self.x.gone(question)
        dialog = self.x.window("Movie.exe", process=p)
        self.x.type(dialog, PASSWORD)
        self.x.keys(dialog, "Return")
        player = self.player(p)
        self.x.keys(player, "space")
        first = self.still_frame(p, "paused.png")
        self.assertLess(first, FRAMES)
        # The slider has the keys: End seeks to the movie's end.
        self.x.keys(player, "End")
        self.assertGreaterEqual(self.still_frame(p, "end.png"), FRAMES - 5)
        self.ends_with_escape(p, player)

    def test_the_options(self):
        with self.subTest("-pw: no dialog"):
            p = self.start(self.exe, "-pw", PASSWORD)
            self.ends_with_escape(p, self.player(p))
        with self.subTest("-noresize: Alt+Enter keeps the window's size"):
            p = self.start(self.exe, "-noresize", "-pw", PASSWORD)
            player = self.player(p)
            opened = self.x.geometry(player)
            self.x.keys(player, "alt+Return")
            time.sleep(1)
            self.assertEqual(self.x.geometry(player), opened)
            self.ends_with_escape(p, player)
        for option in ([], ["-noslider"]):
            with self.subTest("End with %s" % (option or "the slider")):
                p = self.start(self.exe, *option, "-pw", PASSWORD)
                player = self.player(p)
                self.x.keys(player, "space")
                self.still_frame(p, "before.png")
                self.x.keys(player, "End")
                time.sleep(1)
                frame = self.still_frame(p, "after.png")
                if option:
                    self.assertLess(frame, FRAMES // 2, "the slider moved the movie")
                else:
                    self.assertGreaterEqual(frame, FRAMES - 5)
                self.ends_with_escape(p, player)

    def test_halvanto_here_reads_the_movie(self):
        # Halvanto plays it in its own player, on the same screen.
        home, runtime = tempfile.mkdtemp(dir=self.dir), tempfile.mkdtemp(dir=self.dir)
        p = subprocess.Popen([os.path.join(BIN, "Halvanto"), self.exe],
                             env=dict(self.x.env, XDG_CONFIG_HOME=home, XDG_RUNTIME_DIR=runtime),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: p.poll() is None and (p.kill(), p.wait()))
        dialog = self.x.window("Movie.exe", process=p)
        self.x.type(dialog, PASSWORD)
        self.x.keys(dialog, "Return")
        player = self.player(p)
        self.x.keys(player, "space")
        self.assertLess(self.still_frame(p, "halvanto.png"), FRAMES)
        self.x.keys(player, "Escape")
        self.x.gone(player)
        p.kill()
        p.wait()

        cli = os.path.join(BIN, "halvanto-cli")
        info = subprocess.run([cli, "info", self.exe], capture_output=True, text=True, check=True).stdout
        self.assertIn("self-playing", info)
        out = os.path.join(self.dir, "back.avi")
        subprocess.run([cli, "decrypt", "--password-file", os.path.join(self.dir, "pw"), self.exe, out],
                       capture_output=True, check=True)
        with open(out, "rb") as a, open(self.avi, "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_a_movie_past_4_gb_is_read_right_at_its_end(self):
        """The movie block of a container is 4.5 GB, all holes but its last 64 KiB, which hold
        the encryption of known bytes; hvxread.exe reads them back through the decrypting source
        and, as they lie in the file, through the plain file source."""
        movie_size = 4608 * 1024 * 1024
        tail = bytes(range(256)) * 256
        # A real container's headers for a small movie, then the movie block's size made large.
        small = ref.write(b"\0" * 16, PASSWORD)
        header = ref.read_header(small, False)
        key = ref.derive_key(PASSWORD, header.salt, 0)
        header.movie_size = movie_size
        offset = movie_size - len(tail)
        # The keystream at `offset`: the counter block moved on by as many 16-byte blocks.
        counter = (int.from_bytes(header.movie_nonce, "big") + offset // 16) % (1 << 128)
        path = os.path.join(self.dir, "big.hvx")
        with open(path, "wb") as f:
            f.write(header.pack() + small[ref.HEADERS_SIZE:header.movie_offset])
            f.seek(header.movie_offset + offset)
            f.write(ref.ctr_xor(key, counter.to_bytes(16, "big"), tail))
        self.addCleanup(os.remove, path)
        hvxread = os.path.join(WINDOWS_BIN, "hvxread.exe")
        out = subprocess.run([WINE, hvxread, path, PASSWORD, str(offset), str(len(tail))], env=self.wine.env,
                             capture_output=True, text=True, timeout=300)
        self.assertEqual(out.returncode, 0, out.stderr)
        lines = dict(line.split(" ", 1) for line in out.stdout.split("\n") if line)
        self.assertEqual(int(lines["size"]), movie_size)
        self.assertEqual(bytes.fromhex(lines["movie"]), tail)
        with open(path, "rb") as f:
            f.seek(header.movie_offset + offset)
            self.assertEqual(bytes.fromhex(lines["file"]), f.read(len(tail)))


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    failed = len(result.failures) + len(result.errors)
    sys.exit(1 if failed else 0)
