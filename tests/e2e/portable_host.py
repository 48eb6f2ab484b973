"""A self-playing movie made with the portable stub, run as a user runs it on a real X server
(Xvfb): the first start unpacks the runtime into the user's cache, later starts use it; the player
loads nothing from the system (every library mapped is the runtime's), the password given with
"-pw" is in no process's argument list, the movie is never written anywhere; a runtime changed in
the cache is unpacked anew and the changed file is gone; a movie whose runtime is damaged, a
start without a display or with no space in the cache ends with its message (in a window too,
where there is a display) and leaves nothing behind.

Run as `python3 portable_host.py` with HV_BIN set; needs Xvfb and xdotool.
"""
import errno
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xsession import XSession, wait_until  # noqa: E402

BIN = os.environ.get("HV_BIN", "build/bin")
PASSWORD = "Geheim Wort"


def mapped_files(pid):
    files = set()
    with open("/proc/%d/maps" % pid) as f:
        for line in f:
            parts = line.split(maxsplit=5)
            if len(parts) == 6 and parts[5].startswith("/"):
                files.add(parts[5].strip())
    return files


class PortableMovie(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._tmp = tempfile.TemporaryDirectory(prefix="hv-portable-")
        cls.dir = cls._tmp.name
        pw = os.path.join(cls.dir, "pw")
        with open(pw, "w") as f:
            f.write(PASSWORD + "\n")
        avi = os.path.join(cls.dir, "clip.avi")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
                        "-t", "3", "-c:v", "mpeg4", avi], check=True)
        cls.exe = os.path.join(cls.dir, "Holiday.exe")
        subprocess.run([os.path.join(BIN, "halvanto-cli"), "encrypt", "--self-playing",
                        os.path.join(BIN, "Runshell-portable.dat"), "--password-file", pw, avi, cls.exe],
                       check=True, capture_output=True)
        cls.cache = os.path.join(cls.dir, "cache")
        cls.x = XSession(dict(os.environ, HALVANTO_MPV_AO="null", XDG_CACHE_HOME=cls.cache,
                              XDG_CONFIG_HOME=os.path.join(cls.dir, "config")))
        cls.env = cls.x.env

    @classmethod
    def tearDownClass(cls):
        cls.x.close()
        cls._tmp.cleanup()

    def runtime(self):
        root = os.path.join(self.cache, "halvanto-runtime")
        names = [n for n in os.listdir(root)] if os.path.isdir(root) else []
        return root, names

    def play(self, *args):
        """Starts the movie, waits for the player, checks what it runs from, ends it with Esc."""
        log = tempfile.TemporaryFile()
        p = subprocess.Popen([self.exe, *args], env=self.env, stdout=subprocess.DEVNULL, stderr=log)
        self.addCleanup(lambda: p.poll() is None and (p.kill(), p.wait()))
        self.addCleanup(log.close)
        player = self.x.window("Holiday.exe - 00:00:03", p.pid, p)
        root, names = self.runtime()
        self.assertEqual(len(names), 1, names)
        tree = os.path.realpath(os.path.join(root, names[0], "rt"))
        libraries = {f for f in mapped_files(p.pid) if ".so" in os.path.basename(f)}
        self.assertTrue(any("libmpv.so" in f for f in libraries))
        self.assertEqual([f for f in libraries if not f.startswith(tree + "/")], [])
        with open("/proc/%d/cmdline" % p.pid, "rb") as f:
            self.assertNotIn(PASSWORD.encode(), f.read())
        # The movie is read from its own file only.
        self.assertEqual([f for f in mapped_files(p.pid) if "Holiday" in f], [])
        self.x.keys(player, "Escape")
        self.assertEqual(p.wait(timeout=60), 0)
        return tree

    def test_unpacks_once_then_runs_from_the_checked_cache(self):
        tree = self.play("-pw", PASSWORD)
        library = os.path.join(tree, "lib", "libc.so.6")
        stamp = os.stat(library).st_ino
        self.assertEqual(self.play("-pw", PASSWORD), tree)
        self.assertEqual(os.stat(library).st_ino, stamp)  # used as it was, not unpacked again

        with open(library, "ab") as f:
            f.write(b"changed")
        self.assertEqual(self.play("-pw", PASSWORD), tree)
        with open(library, "rb") as f:
            self.assertFalse(f.read().endswith(b"changed"))
        self.assertEqual(len(self.runtime()[1]), 1)  # the changed copy is gone

    def test_a_movie_cut_inside_its_launcher_does_not_start(self):
        # The kernel refuses it before running anything: no crash, no core dump.
        launcher = os.path.getsize(os.path.join(BIN, "runshell-launcher"))
        with open(self.exe, "rb") as f:
            head = f.read(launcher)
        for cut in (5000, launcher // 2, launcher - 1):
            with self.subTest(cut=cut):
                cut_movie = os.path.join(self.dir, "Cut%d.exe" % cut)
                with open(cut_movie, "wb") as f:
                    f.write(head[:cut])
                os.chmod(cut_movie, 0o700)
                with self.assertRaises(OSError) as refused:
                    subprocess.run([cut_movie], env=self.env, capture_output=True, timeout=60)
                self.assertEqual(refused.exception.errno, errno.ENOEXEC)

    def test_failures_end_with_their_message(self):
        with open(self.exe, "rb") as f:
            movie = bytearray(f.read())
        damaged = os.path.join(self.dir, "Damaged.exe")
        movie[len(movie) // 4] ^= 0x40  # inside the runtime, well after the launcher
        with open(damaged, "wb") as f:
            f.write(movie)
        os.chmod(damaged, 0o700)
        cache = os.path.join(self.dir, "other-cache")
        no_display = {k: v for k, v in self.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        run = os.path.join(self.dir, "run")
        os.makedirs(run, mode=0o700, exist_ok=True)
        dead_wayland = dict(no_display, WAYLAND_DISPLAY="wayland-gone", XDG_RUNTIME_DIR=run,
                            XDG_CACHE_HOME=os.path.join(self.dir, "wayland-cache"))
        cases = [
            # With a display the message also shows in a window (xmessage here), answered with Enter.
            ("damaged runtime", damaged, dict(self.env, XDG_CACHE_HOME=cache),
             "The movie is damaged: its player cannot be unpacked", True),
            ("no display", self.exe, no_display, "No display", False),
            # Checked before anything is unpacked: the player's toolkit would end with an abort.
            ("a Wayland display that is gone", self.exe, dead_wayland,
             "Cannot reach the Wayland display wayland-gone (%s/wayland-gone: " % run, False),
        ]
        if os.geteuid() == 0:
            # A cache on a file system too small for the runtime.
            full = os.path.join(self.dir, "full-cache")
            os.mkdir(full)
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8m", "tmpfs", full], check=True)
            self.addCleanup(subprocess.run, ["umount", full])
            cases.append(("no space", self.exe, dict(self.env, XDG_CACHE_HOME=full),
                          "There is not enough space in the cache folder", True))
        for what, path, env, message, window in cases:
            with self.subTest(what):
                p = subprocess.Popen([path, "-pw", PASSWORD], env=env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE, text=True)
                self.addCleanup(lambda: p.poll() is None and (p.kill(), p.wait()))
                if window:
                    box = self.x.window("Self-playing movie", process=p)
                    self.x.keys(box, "Return")
                self.assertEqual(p.wait(timeout=60), 1)
                self.assertIn(message, p.stderr.read())
                p.stderr.close()
                for folder in (cache, env["XDG_CACHE_HOME"]):
                    runtimes = os.path.join(folder, "halvanto-runtime")
                    self.assertEqual(os.listdir(runtimes) if os.path.isdir(runtimes) else [], [])


if __name__ == "__main__":
    unittest.main()
