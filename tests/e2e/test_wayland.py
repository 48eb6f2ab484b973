"""The movie's picture on a real Wayland compositor (Weston, headless, software rendering).

Halvanto once embedded mpv through an X11 window id, which a Wayland compositor never shows: the
window opened, the controls worked, and the panel stayed blank. Only a screenshot of the
compositor's output tells that apart, so these tests read the picture back from one: the movie's
frames carry their numbers in a band of black and white cells (see wlsession.numbered_source).

- A self-playing movie run as a user runs it (`movie.exe -pw PASSWORD`) shows the movie.
- The portable self-playing movie's password dialog and player have the frame Qt draws on a
  compositor that draws none: caption, close button, the band that moves the window.
- Halvanto's own player window shows the frame it was sought to (tests/wayland/
  test_waylandplayer.cpp, run inside Weston by run_in_weston.py; registered in CTest apart).

Run as `python3 test_wayland.py` with HV_BIN set; needs weston and ffmpeg. The screenshots are
kept in HV_ARTIFACTS (default: <temp>/halvanto-wayland-artifacts); with HV_SCREENSHOTS set to a
folder, a copy cropped to the window goes there as wayland-runshell.png (the README's picture).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wlsession as wl  # noqa: E402

BIN = os.environ.get("HV_BIN", "build/bin")
PASSWORD = "Geheim Wort"
SECONDS = 10  # 250 numbered frames: the band counts to 255
ARTIFACTS = os.environ.get("HV_ARTIFACTS") or os.path.join(tempfile.gettempdir(), "halvanto-wayland-artifacts")


def self_playing_movie(folder, stub, name):
    """The numbered test movie made into a self-playing movie with the stub, in the folder."""
    pw = os.path.join(folder, "pw")
    with open(pw, "w") as f:
        f.write(PASSWORD + "\n")
    avi = os.path.join(folder, "numbered.avi")
    subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", wl.numbered_source(320, 240, 25),
                    "-t", str(SECONDS), "-c:v", "mjpeg", "-q:v", "3", avi], check=True)
    exe = os.path.join(folder, name)
    subprocess.run([os.path.join(BIN, "halvanto-cli"), "encrypt", "--self-playing", os.path.join(BIN, stub),
                    "--password-file", pw, avi, exe], check=True, capture_output=True)
    os.makedirs(ARTIFACTS, exist_ok=True)
    return exe


@unittest.skipUnless(wl.weston_available(), "weston and weston-screenshooter are not installed "
                                            "(apt-get install weston qt6-wayland)")
class PictureOnWayland(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._tmp = tempfile.TemporaryDirectory(prefix="hv-wayland-")
        cls.dir = cls._tmp.name
        cls.exe = self_playing_movie(cls.dir, "Runshell.dat", "Numbered.exe")
        # Sound goes nowhere; the picture takes the program's own way (no HALVANTO_MPV_VO).
        cls.wl = wl.WestonSession(dict(os.environ, HALVANTO_MPV_AO="null",
                                       XDG_CONFIG_HOME=os.path.join(cls.dir, "config")))

    @classmethod
    def tearDownClass(cls):
        cls.wl.close()
        cls._tmp.cleanup()

    def test_self_playing_movie_shows_its_picture(self):
        log = open(os.path.join(self.dir, "runshell.log"), "w+")
        self.addCleanup(log.close)
        p = subprocess.Popen([self.exe, "-pw", PASSWORD], env=self.wl.env, stdin=subprocess.DEVNULL, stdout=log,
                             stderr=log)
        self.addCleanup(lambda: p.poll() is None and (p.kill(), p.wait()))
        shot = os.path.join(ARTIFACTS, "wayland-runshell-full.png")

        def window_up():
            return self.wl.screenshot(shot) and wl.Image(shot).colours() > 1

        def picture_shown():
            taken = self.wl.screenshot(shot)
            return taken and wl.picture_rect(wl.Image(taken))

        wl.wait_until(window_up, "a window of the self-playing movie", limit=30, process=p)
        try:
            # The window may show before its first frame: wait for the picture, not for time.
            rect = wl.wait_until(picture_shown, "the movie's picture", limit=30, process=p)
        except AssertionError as e:
            rect, missing = None, str(e)
        if rect is None:
            log.seek(0)
            self.fail("%s: the screen shows no movie picture (screenshot %s)\nprogram output:\n%s"
                      % (missing, shot, log.read()[-3000:]))
        image = wl.Image(shot)
        frame = wl.frame_number_shown(image, rect)
        share = wl.saturated_share(image, rect)
        self.assertIsNone(p.poll(), "the movie ended itself")
        self.assertTrue(0 <= frame < SECONDS * 25, "band reads %d at %r (screenshot %s)" % (frame, rect, shot))
        # The colour bars fill about a third of the test picture.
        self.assertGreater(share, 0.2, "a blank picture at %r (screenshot %s)" % (rect, shot))
        print("\nthe picture at %r shows frame %d; screenshot %s" % (rect, frame, shot), file=sys.stderr)

        docs = os.environ.get("HV_SCREENSHOTS")
        if docs:
            window = wl.window_rect(image)
            wl.crop_png(shot, os.path.join(docs, "wayland-runshell.png"), window)
        p.terminate()
        p.wait(timeout=wl.LIMIT)


@unittest.skipUnless(wl.weston_available(), "weston and weston-screenshooter are not installed "
                                            "(apt-get install weston qt6-wayland)")
@unittest.skipUnless(os.path.exists(os.path.join(BIN, "Runshell-portable.dat")), "no portable stub in this build")
class PortableMovieOnWayland(unittest.TestCase):
    """The portable self-playing movie, whose runtime carries no graphics driver, on a compositor
    that draws no window frames (Weston, as GNOME): Qt draws the frame, with the caption and the
    close button, around its password dialog and its player alike."""

    @classmethod
    def setUpClass(cls):
        cls._tmp = tempfile.TemporaryDirectory(prefix="hv-wayland-portable-")
        cls.dir = cls._tmp.name
        cls.exe = self_playing_movie(cls.dir, "Runshell-portable.dat", "Portable.exe")
        # Headless Weston has no seat, and Qt 6.4's Wayland input method then fails on the first
        # text cursor it draws (the password field's); a desktop always has a seat.
        cls.wl = wl.WestonSession(dict(os.environ, HALVANTO_MPV_AO="null", QT_IM_MODULE="none",
                                       XDG_CACHE_HOME=os.path.join(cls.dir, "cache"),
                                       XDG_CONFIG_HOME=os.path.join(cls.dir, "config")))

    @classmethod
    def tearDownClass(cls):
        cls.wl.close()
        cls._tmp.cleanup()

    def start(self, *args):
        log = open(os.path.join(self.dir, "portable.log"), "w+")
        self.addCleanup(log.close)
        p = subprocess.Popen([self.exe] + list(args), env=self.wl.env, stdin=subprocess.DEVNULL, stdout=log,
                             stderr=log)

        def end():
            if p.poll() is None:
                p.terminate()
                p.wait(timeout=wl.LIMIT)
        self.addCleanup(end)
        return p, log

    def test_player_has_a_title_bar(self):
        p, log = self.start("-pw", PASSWORD)
        shot = os.path.join(ARTIFACTS, "wayland-portable-player.png")

        def picture_shown():
            taken = self.wl.screenshot(shot)
            return taken and wl.picture_rect(wl.Image(taken))

        picture = wl.wait_until(picture_shown, "the movie's picture", limit=60, process=p)
        window = wl.window_rect(wl.Image(shot))
        log.seek(0)
        # The picture fills the top of the window's inside; a frame puts the caption above it.
        self.assertGreaterEqual(picture[1] - window[1], 20,
                                "no title bar above the picture at %r: the window is %r (screenshot %s)\n%s"
                                % (picture, window, shot, log.read()[-2000:]))

    def test_password_dialog_has_a_title_bar(self):
        p, log = self.start()
        shot = os.path.join(ARTIFACTS, "wayland-portable-password.png")

        def window_up():
            taken = self.wl.screenshot(shot)
            return taken and wl.window_rect(wl.Image(taken))

        window = wl.wait_until(window_up, "the password dialog", limit=60, process=p)
        image = wl.Image(shot)
        # Qt's frame: a band across the top of the window with the close button, a grey cross, at
        # its right end. The dialog's inside has nothing drawn there: only its flat background.
        x0, y0, w, _ = window
        band = [image.pixel(x, y) for y in range(y0 + 4, y0 + 28) for x in range(x0 + w - 40, x0 + w - 4)]
        background = max(set(band), key=band.count)
        cross = [p for p in band if sum(abs(a - b) for a, b in zip(p, background)) > 60]
        log.seek(0)
        self.assertGreater(len(cross), 10, "no close button at the top right of the window at %r (screenshot %s)\n%s"
                           % (window, shot, log.read()[-2000:]))


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    failed = len(result.failures) + len(result.errors)
    sys.exit(1 if failed else 0)
