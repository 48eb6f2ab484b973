"""Runshell as it is built and shipped: Runshell.dat beside the programs carries the version
block that marks every self-playing movie made from it, and a self-playing movie made from it
runs, takes its password off the process list, and keeps the movie's key only in locked pages
left out of core dumps.

Run as `python3 test_runshell.py` with HV_BIN (the directory holding the programs) and
HV_FIXTURES set.
"""
import os
import shutil
import signal
import struct
import subprocess
import tempfile
import sys
import time
import unittest

BIN = os.environ.get("HV_BIN", "build/bin")
FIXTURES = os.environ.get("HV_FIXTURES", "tests/fixtures")
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reference_container  # noqa: E402
from memory import where_in_memory  # noqa: E402

STUB = os.path.join(BIN, "Runshell.dat")
CLI = os.path.join(BIN, "halvanto-cli")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def elf_section(data, wanted):
    """The bytes of the named section of a little-endian ELF file (32- or 64-bit)."""
    assert data[:4] == b"\x7fELF" and data[5] == 1
    if data[4] == 2:
        shoff, = struct.unpack_from("<Q", data, 0x28)
        shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
        def header(i):
            name, _, _, _, offset, size = struct.unpack_from("<IIQQQQ", data, shoff + i * shentsize)
            return name, offset, size
    else:
        shoff, = struct.unpack_from("<I", data, 0x20)
        shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x2E)
        def header(i):
            name, _, _, _, offset, size = struct.unpack_from("<IIIIII", data, shoff + i * shentsize)
            return name, offset, size
    _, names, _ = header(shstrndx)
    for i in range(shnum):
        name, offset, size = header(i)
        if data[names + name:data.index(b"\0", names + name)] == wanted:
            return data[offset:offset + size]
    return None


class Runshell(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._tmp = tempfile.TemporaryDirectory(prefix="hv-runshell-")
        cls.dir = cls._tmp.name
        cls.pw = os.path.join(cls.dir, "pw")
        with open(cls.pw, "wb") as f:
            f.write(b"Geheim Wort\n")
        cls.avi = os.path.join(cls.dir, "movie.avi")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25",
                        "-t", "3", "-c:v", "mpeg4", cls.avi], check=True)
        cls.exe = os.path.join(cls.dir, "Holiday.exe")
        p = cls.cli("encrypt", "--self-playing", STUB, "--password-file", cls.pw, cls.avi, cls.exe)
        assert p.returncode == 0, p.stderr

    @classmethod
    def tearDownClass(cls):
        cls._tmp.cleanup()

    @staticmethod
    def cli(*args):
        return subprocess.run([CLI, *args], capture_output=True, text=True, timeout=120,
                              env=dict(os.environ, LC_ALL="C"))

    def test_version_block_is_the_resource_a_windows_build_carries(self):
        stub = read(STUB)
        self.assertEqual(stub, read(os.path.join(BIN, "Runshell")))
        # The fixture's section was made by a resource compiler from the same version resource.
        expected = elf_section(read(os.path.join(FIXTURES, "pe", "versioninfo64.elf")), b".versioninfo")
        self.assertIsNotNone(expected)
        self.assertEqual(elf_section(stub, b".versioninfo"), expected)

    def test_info_knows_the_stub_and_every_movie_made_from_it(self):
        for path in (STUB, self.exe):
            with self.subTest(path=path):
                out = self.cli("info", path).stdout
                self.assertTrue(out.startswith("self-playing: yes\nproduct: HlvntExe\n"), out)
        self.assertEqual(read(self.exe)[:os.path.getsize(STUB)], read(STUB))
        self.assertIn("method: 0\n", self.cli("info", self.exe).stdout)

    def wait_until_movie_open(self, p, deadline):
        """Until the media source holds the movie open, which it does only once the key fits
        (a wrong one would have the program ask instead)."""
        fds = "/proc/%d/fd" % p.pid

        def target(fd):
            try:  # a descriptor closed between the listing and the look at it names nothing
                return os.readlink(os.path.join(fds, fd))
            except FileNotFoundError:
                return None

        while not any(target(fd) == os.path.realpath(self.exe) for fd in os.listdir(fds)):
            self.assertIsNone(p.poll(), p.stderr.read() if p.poll() is not None else "")
            self.assertLess(time.time(), deadline, "the movie was never opened")
            time.sleep(0.05)

    def start(self, args):
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HALVANTO_MPV_AO="null", HALVANTO_MPV_VO="null",
                   XDG_CONFIG_HOME=os.path.join(self.dir, "config"))
        return subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def test_the_movie_key_lives_only_in_locked_pages_left_out_of_dumps(self):
        # A sanitizer build maps terabytes of shadow memory, which cannot be searched.
        if b"__asan_init" in read(STUB):
            self.skipTest("AddressSanitizer build")
        header = reference_container.read_header(read(self.exe), True)
        key = reference_container.derive_key("Geheim Wort", header.salt, header.method)
        p = self.start([self.exe, "-PW", "Geheim Wort"])
        try:
            self.wait_until_movie_open(p, time.time() + 30)
            os.kill(p.pid, signal.SIGSTOP)
            places = where_in_memory(p.pid, key)
            # The key is there while the movie plays, and every copy is locked and left out of dumps
            # (other libraries lock pages of their own, so a locked page alone proves nothing).
            self.assertTrue(places)
            for name, flags in places:
                self.assertTrue({"lo", "dd"} <= flags, f"a copy of the key in {name or 'anonymous memory'}: {flags}")
            if shutil.which("gcore"):
                dump = os.path.join(self.dir, "dump")
                subprocess.run(["gcore", "-o", dump, str(p.pid)], capture_output=True, timeout=300, check=True)
                self.assertNotIn(key, read(f"{dump}.{p.pid}"))
                os.remove(f"{dump}.{p.pid}")
            os.kill(p.pid, signal.SIGCONT)
        finally:
            p.kill()
            p.wait(timeout=20)
            p.stderr.close()

    def test_password_leaves_the_process_list(self):
        # The arguments, and which of them are passwords that must leave the process list. The
        # first "-pw" gives the password (the right one); what follows a later one goes too.
        cases = [
            (["-noslider", "-PW", "Geheim Wort", "extra"], {2}),
            (["-pw", "Geheim Wort", "-noslider", "-pw", "Zweites"], {1, 4}),
        ]
        for given, secret in cases:
            with self.subTest(args=given):
                self.check_password_leaves_the_process_list([self.exe] + given, {i + 1 for i in secret})

    def test_a_display_that_cannot_be_reached_ends_with_a_message_and_a_status(self):
        run = os.path.join(self.dir, "run")
        os.makedirs(run, mode=0o700, exist_ok=True)
        base = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        base.update(XDG_RUNTIME_DIR=run, XDG_CONFIG_HOME=os.path.join(self.dir, "config"), HALVANTO_MPV_AO="null")
        cases = [
            ("a Wayland display that is gone", dict(base, WAYLAND_DISPLAY="wayland-gone", QT_QPA_PLATFORM="wayland"),
             "DISPLAY not set, WAYLAND_DISPLAY=wayland-gone"),
            # A display number no session of these tests starts.
            ("an X display that is gone", dict(base, DISPLAY=":69", QT_QPA_PLATFORM="xcb"),
             "DISPLAY=:69, WAYLAND_DISPLAY not set"),
        ]
        for what, env, named in cases:
            with self.subTest(what):
                p = subprocess.run([self.exe, "-pw", "Geheim Wort"], env=env, capture_output=True, text=True,
                                   timeout=60)
                # A status, not the abort of the toolkit (134 from a shell, -6 here).
                self.assertEqual(p.returncode, 1, p.stderr)
                self.assertIn("The movie cannot be shown: no display could be reached (%s)" % named, p.stderr)

    def check_password_leaves_the_process_list(self, args, secret):
        p = self.start(args)
        try:
            cmdline_path = "/proc/%d/cmdline" % p.pid
            deadline = time.time() + 30
            while True:
                self.assertIsNone(p.poll(), "Runshell ended: %r" % (p.stderr.read() if p.poll() is not None else ""))
                cmdline = read(cmdline_path)
                # The first password is blanked before the program does anything else.
                if cmdline.startswith(self.exe.encode()) and b"Geheim" not in cmdline:
                    break
                self.assertLess(time.time(), deadline, "the password stayed in " + cmdline_path)
                time.sleep(0.05)
            shown = cmdline.split(b"\0")[:len(args)]
            for i, arg in enumerate(args):
                if i in secret:
                    self.assertEqual(shown[i], b"x" * len(arg.encode()), "argument %d" % i)
                else:
                    self.assertEqual(shown[i], arg.encode())
            # The right password was taken.
            self.wait_until_movie_open(p, deadline)
        finally:
            p.terminate()
            p.wait(timeout=20)
            p.stderr.close()


if __name__ == "__main__":
    unittest.main()
