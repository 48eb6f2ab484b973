"""The movie's picture on a real X11 desktop (Xvfb with the openbox window manager), read back from
the X server's screen: a self-playing movie started with "-pw", and Halvanto playing a container
after the password was typed into its dialog with real keys (xdotool). Space pauses the movie;
the picture then shows one numbered frame, the same in two screenshots.

Run as `python3 test_picture_x11.py` with HV_BIN set; needs Xvfb, openbox, xdotool, xprop and
the ffmpeg command-line tool (which also takes the screenshots).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wlsession import numbered_source  # noqa: E402
from xsession import XSession  # noqa: E402

BIN = os.environ.get("HV_BIN", "build/bin")
PASSWORD = "Bild auf dem Schirm"
SIZE = "1280x800"
FRAMES = 100  # 4 s at 25 frames a second


@unittest.skipUnless(shutil.which("openbox"), "needs the openbox window manager")
class PictureOnX(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._tmp = tempfile.TemporaryDirectory(prefix="hv-picture-x11-")
        cls.dir = cls._tmp.name
        pw = os.path.join(cls.dir, "pw")
        with open(pw, "w") as f:
            f.write(PASSWORD + "\n")
        avi = os.path.join(cls.dir, "numbered.avi")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", numbered_source(320, 240, 25),
                        "-t", "4", "-c:v", "mpeg4", "-q:v", "3", avi], check=True)
        cli = os.path.join(BIN, "halvanto-cli")
        cls.exe = os.path.join(cls.dir, "Movie.exe")
        cls.hvx = os.path.join(cls.dir, "Movie.hvx")
        subprocess.run([cli, "encrypt", "--self-playing", os.path.join(BIN, "Runshell.dat"), "--password-file", pw,
                        avi, cls.exe], check=True, capture_output=True)
        subprocess.run([cli, "encrypt", "--password-file", pw, avi, cls.hvx], check=True, capture_output=True)
        cls.alone = os.path.join(cls.dir, "alone")
        os.mkdir(cls.alone)
        shutil.copy(avi, os.path.join(cls.alone, "film.avi"))
        # The picture is drawn for real: no HALVANTO_MPV_VO.
        env = {k: v for k, v in os.environ.items() if k != "HALVANTO_MPV_VO"}
        cls.addClassCleanup(cls._tmp.cleanup)
        cls.x = XSession(dict(env, HALVANTO_MPV_AO="null"), size=SIZE + "x24")
        cls.addClassCleanup(cls.x.close)
        cls.wm_log = open(os.path.join(cls.dir, "openbox.log"), "w+")
        cls.addClassCleanup(cls.wm_log.close)
        cls.wm = cls.x.start_openbox(cls.wm_log)
        cls.addClassCleanup(lambda: (cls.wm.terminate(), cls.wm.wait()))

    def start(self, *command, settings=""):
        home = tempfile.mkdtemp(dir=self.dir)
        if settings:
            os.makedirs(os.path.join(home, "Oskarel"))
            with open(os.path.join(home, "Oskarel", "Halvanto.conf"), "w") as f:
                f.write("[General]\n" + settings)
        runtime = tempfile.mkdtemp(dir=self.dir)
        p = subprocess.Popen(list(command), env=dict(self.x.env, XDG_CONFIG_HOME=home, XDG_RUNTIME_DIR=runtime),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: p.poll() is None and (p.kill(), p.wait()))
        return p

    def paused_picture(self, p, player, name):
        """Pauses the movie with Space; returns the frame number on the screen once two
        screenshots agree on it."""
        self.x.keys(player, "space")
        frame = self.x.still_frame(os.path.join(self.dir, name), p)
        self.assertLess(frame, FRAMES)
        return frame

    def test_a_self_playing_movie_shows_its_picture(self):
        p = self.start(self.exe, "-pw", PASSWORD)
        player = self.x.window("Movie.exe - 00:00:04", p.pid, p)
        self.paused_picture(p, player, "runshell.png")
        self.x.keys(player, "Escape")
        self.assertEqual(p.wait(timeout=60), 0)

    def test_halvanto_shows_the_picture_of_a_container(self):
        p = self.start(os.path.join(BIN, "Halvanto"), self.hvx)
        dialog = self.x.window("Movie.hvx", p.pid, p)
        self.x.type(dialog, PASSWORD)
        self.x.keys(dialog, "Return")
        player = self.x.window("Movie.hvx - 00:00:04", p.pid, p)
        # Played on from where it stood, the picture moves on.
        first = self.paused_picture(p, player, "halvanto.png")
        self.x.keys(player, "space")
        time.sleep(0.5)
        self.assertNotEqual(self.paused_picture(p, player, "halvanto.png"), first)
        self.x.keys(player, "Escape")
        self.x.gone(player)


    def test_a_dialog_without_title_bar_buttons_keeps_its_size(self):
        """The Encrypt dialog asks for no title-bar buttons. Its hints say so (no minimising,
        maximising or closing: what KWin, Mutter and xfwm honour) and it has one size, its client
        area of 389 by 382, which openbox (that draws its buttons anyway) honours: it offers
        neither resizing nor maximising."""
        p = self.start(os.path.join(BIN, "Halvanto"), settings="StartUpDir=%s\n" % self.alone)
        main = self.x.window("Halvanto 1.10", p.pid, p)
        # The start-up folder is shown open: Right goes to its first entry, the movie.
        self.x.keys(main, "Right", "alt+f")
        self.x.keys(main, "e")
        dialog = self.x.window("Encrypt film.avi", p.pid, p)
        hints = subprocess.run(["xprop", "-id", dialog, "_MOTIF_WM_HINTS", "WM_NORMAL_HINTS",
                                "_NET_WM_ALLOWED_ACTIONS"], env=self.x.env, capture_output=True, text=True).stdout
        motif = [int(v, 16) for v in hints.split("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = ")[1].split("\n")[0].split(", ")]
        self.assertTrue(motif[0] & 1, hints)  # the functions are given
        self.assertFalse(motif[1] & (1 | 8 | 16 | 32), hints)  # none of all, minimise, maximise, close
        self.assertIn("program specified minimum size: 389 by 382", hints)
        self.assertIn("program specified maximum size: 389 by 382", hints)
        actions = hints.split("_NET_WM_ALLOWED_ACTIONS(ATOM) = ")[1]
        for action in ("_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"):
            self.assertNotIn(action, actions)
        self.assertEqual(self.x.geometry(dialog)[2:], (389, 382))
        self.x.keys(dialog, "Escape")
        self.x.gone(dialog)

if __name__ == "__main__":
    unittest.main()
