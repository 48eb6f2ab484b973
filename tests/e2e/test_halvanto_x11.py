"""Halvanto on a real X server (Xvfb), as the session and the user meet it: a SIGTERM ends it
cleanly, settings saved, also while a modal window is open; with "Run self-playing movies" on, a
self-playing movie made here starts as a program of its own; a thumbnail is made from the
Movie Bin with real clicks and keys; and the media libraries are loaded only when a movie is
first played or decoded, never for the main window.

Run as `python3 test_halvanto_x11.py` with HV_BIN set; needs Xvfb and xdotool.
"""
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reference_container as ref  # noqa: E402
from memory import media_libraries, where_in_memory  # noqa: E402
from privatebus import PrivateBus  # noqa: E402
from xsession import XSession, wait_until  # noqa: E402

BIN = os.environ.get("HV_BIN", "build/bin")
PASSWORD = "pw"


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(") ", 1)[1][0] != "Z"
    except FileNotFoundError:
        return False


class HalvantoOnX(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._tmp = tempfile.TemporaryDirectory(prefix="hv-halvanto-x11-")
        cls.dir = cls._tmp.name
        cls.avi = os.path.join(cls.dir, "clip.avi")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
                        "-t", "3", "-c:v", "mjpeg", cls.avi], check=True)
        with open(cls.avi, "rb") as f:
            movie = f.read()
        cls.hvx = os.path.join(cls.dir, "enc.hvx")
        with open(cls.hvx, "wb") as f:
            f.write(ref.write(movie, PASSWORD, method=0))
        with open(os.path.join(BIN, "Runshell.dat"), "rb") as f:
            stub = f.read()
        cls.exe = os.path.join(cls.dir, "Holiday.exe")
        with open(cls.exe, "wb") as f:
            f.write(ref.write(movie, PASSWORD, method=0, stub=stub))
        os.chmod(cls.exe, 0o700)
        cls.junk = os.path.join(cls.dir, "junk.avi")
        with open(cls.junk, "wb") as f:
            f.write(b"j" * 100000)
        cls.x = XSession(dict(os.environ, HALVANTO_MPV_AO="null", HALVANTO_MPV_VO="null"))

    @classmethod
    def tearDownClass(cls):
        cls.x.close()
        cls._tmp.cleanup()

    def start(self, *args, settings="", env=None):
        """Halvanto with a settings folder of its own (holding `settings`, when given), and the
        environment `env` adds."""
        home = tempfile.mkdtemp(dir=self.dir)
        runtime = os.path.join(home, "run")
        os.mkdir(runtime, 0o700)
        conf = os.path.join(home, "config", "Oskarel", "Halvanto.conf")
        if settings:
            os.makedirs(os.path.dirname(conf))
            with open(conf, "w") as f:
                f.write("[General]\n" + settings)
        env = dict(self.x.env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_RUNTIME_DIR=runtime,
                   **(env or {}))
        log = tempfile.TemporaryFile()
        p = subprocess.Popen([os.path.join(BIN, "Halvanto"), *args], env=env, stdout=subprocess.DEVNULL, stderr=log)
        p.log = log  # what it prints goes into a failure's message
        self.addCleanup(lambda: p.poll() is None and (p.kill(), p.wait()))
        self.addCleanup(log.close)
        self.x.window("Halvanto 1.10", p.pid, p)
        return p, conf

    def test_sigterm_ends_it_also_under_a_modal_window(self):
        # A movie on the command line is played at once: each case leaves a modal window open.
        cases = [
            ("the password dialog", self.hvx, "enc.hvx"),
            ("the player", self.avi, "clip.avi - 00:00:03"),
            ("an error box", self.junk, "Halvanto"),
        ]
        for name, movie, title in cases:
            with self.subTest(name):
                p, conf = self.start(movie)
                self.x.window(title, p.pid, p)
                p.send_signal(signal.SIGTERM)
                self.assertEqual(p.wait(timeout=60), 0)
                self.assertTrue(os.path.exists(conf), "the settings are saved as on any close")

    def test_a_thumbnail_from_the_movie_bin_by_mouse_and_keys(self):
        mkv = os.path.join(self.dir, "Garden.mkv")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t",
                        "3", "-c:v", "libx264", "-preset", "ultrafast", mkv], check=True)
        listed = os.path.join(self.dir, "garden.hmb")
        with open(listed, "wb") as f:
            f.write(os.fsencode(mkv) + b"\r\n")
        p, _ = self.start(listed)
        main = self.x.window("Halvanto 1.10", p.pid, p)
        self.x.click(main, 427, 110)  # the bin's entry
        self.x.click(main, 442, 50)  # the Thumb button
        dialog = self.x.window("Create Thumbnail", p.pid, p)
        self.x.keys(dialog, "End", "Return")  # the slider has the focus; Return is OK
        saved = self.x.window("Halvanto", p.pid, p)
        self.x.keys(saved, "Return")
        self.x.gone(saved)
        # The last of the 75 frames, stretched over 120x90 exactly as the command-line tool
        # makes a thumbnail of that frame.
        side = mkv + ".htn"
        expected = os.path.join(self.dir, "expected.jpg")
        subprocess.run([os.path.join(BIN, "halvanto-cli"), "thumbnail", "--frame", "74", mkv, expected], check=True,
                       stdout=subprocess.DEVNULL)
        with open(side, "rb") as a, open(expected, "rb") as b:
            self.assertEqual(a.read(), b.read())
        p.send_signal(signal.SIGTERM)
        self.assertEqual(p.wait(timeout=60), 0)

    def test_the_media_libraries_load_at_the_first_play_and_thumbnail(self):
        listed = os.path.join(self.dir, "lazy.hmb")
        with open(listed, "wb") as f:
            f.write(os.fsencode(self.avi) + b"\r\n")
        p, _ = self.start(listed)
        main = self.x.window("Halvanto 1.10", p.pid, p)
        # The main window, the File Tree and the Movie Bin with its entry need neither library.
        self.assertEqual(media_libraries(p.pid), set())
        # The frame-exact preview of the thumbnail dialog loads FFmpeg's four libraries.
        self.x.click(main, 427, 110)  # the bin's entry
        self.x.click(main, 442, 50)  # the Thumb button
        dialog = self.x.window("Create Thumbnail", p.pid, p)
        self.assertEqual(media_libraries(p.pid), {"libavformat", "libavcodec", "libavutil", "libswscale"})
        self.x.keys(dialog, "Escape")
        self.x.gone(dialog)
        # The first Play loads libmpv, and the movie plays.
        self.x.click(main, 427, 110)
        self.x.keys(main, "alt+f", "p")  # File, Play
        player = self.x.window("clip.avi - 00:00:03", p.pid, p)
        self.assertIn("libmpv", media_libraries(p.pid))
        self.x.keys(player, "Escape")
        self.x.gone(player)
        p.send_signal(signal.SIGTERM)
        self.assertEqual(p.wait(timeout=60), 0)

    def test_the_player_library_loads_while_the_password_is_asked(self):
        # A movie on the command line: libmpv loads while the File Tree finds it and the password
        # dialog waits, not after the password; the movie then plays from it.
        p, _ = self.start(self.hvx)
        dialog = self.x.window("enc.hvx", p.pid, p)
        wait_until(lambda: "libmpv" in media_libraries(p.pid), "libmpv to be loaded behind the password dialog")
        self.assertIn(dialog, self.x.xdotool("search", "--onlyvisible", "--name", "^enc\\.hvx$"),
                      "the dialog still waits for the password")
        self.x.type(dialog, PASSWORD)
        self.x.keys(dialog, "Return")
        player = self.x.window("enc.hvx - 00:00:03", p.pid, p)
        self.x.keys(player, "Escape")
        self.x.gone(player)
        p.send_signal(signal.SIGTERM)
        self.assertEqual(p.wait(timeout=60), 0)

    def test_a_self_playing_movie_runs_as_its_own_process(self):
        p, _ = self.start(self.exe, settings="RunSelfPlaying=1\n")
        # Its own password dialog, in a process that is the movie itself.
        dialog = self.x.window("Holiday.exe")
        child = int(subprocess.run(["xdotool", "getwindowpid", dialog], env=self.x.env, capture_output=True,
                                   text=True).stdout)
        try:
            self.assertNotEqual(child, p.pid)
            self.assertEqual(os.path.realpath("/proc/%d/exe" % child), os.path.realpath(self.exe))
            self.assertNotIn("Holiday.exe", self.x.titles(p.pid).values(), "Halvanto asks nothing itself")
        finally:
            os.kill(child, signal.SIGKILL)
        wait_until(lambda: not alive(child), "the movie's process to end")
        self.assertIsNone(p.poll(), "Halvanto goes on")
        p.send_signal(signal.SIGTERM)
        self.assertEqual(p.wait(timeout=60), 0)

    def test_a_locked_session_leaves_no_password_or_key_in_memory(self):
        with open(os.path.join(BIN, "Halvanto"), "rb") as f:
            if b"__asan_init" in f.read():
                self.skipTest("AddressSanitizer build: its shadow memory is terabytes")
        password = "Quartz Zebra 8841"
        with open(self.avi, "rb") as f:
            data = ref.write(f.read(), password, method=0)
        secret = os.path.join(self.dir, "Secret.hvx")
        with open(secret, "wb") as f:
            f.write(data)
        header = ref.read_header(data, False)
        key = ref.derive_key(password, header.salt, header.method)
        secrets = {"the key": key, "the password": password.encode("utf-16-le"),
                   "the password's bytes": password.encode("cp1252")}
        # The user's buses: the screen saver speaks on the session bus; the system bus has no
        # logind here.
        session, system = PrivateBus(), PrivateBus()
        self.addCleanup(session.close)
        self.addCleanup(system.close)
        p, _ = self.start(secret, env={"DBUS_SESSION_BUS_ADDRESS": session.address,
                                       "DBUS_SYSTEM_BUS_ADDRESS": system.address})
        dialog = self.x.window("Secret.hvx", p.pid, p)
        self.x.type(dialog, password)
        self.x.keys(dialog, "Return")
        player = self.x.window("Secret.hvx - 00:00:03", p.pid, p)
        # While the movie plays its key is there, in locked pages left out of dumps only.
        places = where_in_memory(p.pid, key)
        self.assertTrue(places)
        for name, flags in places:
            self.assertTrue({"lo", "dd"} <= flags, f"a copy of the key in {name or 'anonymous memory'}: {flags}")
        self.x.keys(player, "Escape")
        self.x.gone(player)

        # The screen locks: the queue is cleared, and nothing of the movie's secrets is left.
        session.screen_saver_on()
        def left():
            return {what: where_in_memory(p.pid, s) for what, s in secrets.items() if where_in_memory(p.pid, s)}
        try:
            wait_until(lambda: not left(), "the secrets to leave the memory", limit=10)
        except AssertionError:
            self.fail(f"left in memory after the lock: {left()}")
        dump = os.path.join(self.dir, "dump")
        subprocess.run(["gcore", "-o", dump, str(p.pid)], capture_output=True, timeout=300, check=True)
        with open(f"{dump}.{p.pid}", "rb") as f:
            dumped = f.read()
        os.remove(f"{dump}.{p.pid}")
        for what, s in secrets.items():
            self.assertNotIn(s, dumped, what)
        p.send_signal(signal.SIGTERM)
        self.assertEqual(p.wait(timeout=60), 0)


    def test_a_screen_saver_coming_on_while_nothing_plays_empties_the_queue(self):
        # The user's session bus as desktops run it (the stock session configuration), no
        # system bus. A screen saver is a program on that bus: `dbus-send --bus=ADDRESS` says
        # Hello first, as it does. (`--address=ADDRESS` means `--peer`: it never joins the bus,
        # which drops what such a connection sends, so nobody receives that signal.)
        started = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                                 capture_output=True, text=True, check=True, timeout=60).stdout.split()
        address, daemon = started[0], int(started[1])
        self.addCleanup(os.kill, daemon, signal.SIGTERM)
        p, _ = self.start(self.hvx, env={"DBUS_SESSION_BUS_ADDRESS": address,
                                         "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=" + os.path.join(self.dir, "no-bus")})
        main = self.x.window("Halvanto 1.10", p.pid, p)
        dialog = self.x.window("enc.hvx", p.pid, p)
        self.x.type(dialog, PASSWORD)
        self.x.keys(dialog, "Return")
        player = self.x.window("enc.hvx - 00:00:03", p.pid, p)
        self.x.keys(player, "Escape")
        self.x.gone(player)
        # Played again now, the queued password opens it at once: the queue is not empty.
        self.x.keys(main, "Return")
        player = self.x.window("enc.hvx - 00:00:03", p.pid, p)
        self.x.keys(player, "Escape")
        self.x.gone(player)
        time.sleep(1)
        subprocess.run(["dbus-send", "--bus=" + address, "--type=signal", "/org/freedesktop/ScreenSaver",
                        "org.freedesktop.ScreenSaver.ActiveChanged", "boolean:true"], check=True, timeout=60)
        time.sleep(1)
        # Return on the movie in the File Tree asks for the password again.
        self.x.keys(main, "Return")
        dialog = self.x.window("enc.hvx", p.pid, p)
        self.assertNotIn("enc.hvx - 00:00:03", self.x.titles(p.pid).values())
        self.x.keys(dialog, "Escape")
        self.x.gone(dialog)
        p.send_signal(signal.SIGTERM)
        self.assertEqual(p.wait(timeout=60), 0)


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    failed = len(result.failures) + len(result.errors)
    sys.exit(1 if failed else 0)
