"""The installed tree: `cmake --install` into a temporary DESTDIR, checked as a desktop and a
user would see it: the program folder and the commands on the PATH, the desktop entry and the
AppStream metadata as their validators see them, the file types as the desktop's MIME database
finds them (also for a container without its extension), the manual pages, and the installed
halvanto-cli at work with the installed stub and frame decoder.

Run as `python3 test_install.py` with HV_BIN (the build's bin folder) set.
"""
import os
import re
import subprocess
import tempfile
import unittest

BIN = os.environ.get("HV_BIN", "build/bin")
BUILD = os.path.dirname(os.path.abspath(BIN))
PREFIX = "/usr"
APP_ID = "com.oskarel.Halvanto"
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)


def run(*args, env=None, **kw):
    p = subprocess.run(list(args), capture_output=True, text=True, env=env, timeout=120, **kw)
    if p.returncode != 0:
        raise AssertionError(f"{' '.join(args)} failed ({p.returncode}):\n{p.stdout}\n{p.stderr}")
    return p


class Installed(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._tmp = tempfile.TemporaryDirectory(prefix="hv-install-")
        cls.tmp = cls._tmp.name
        cls.root = os.path.join(cls.tmp, "root")
        run("cmake", "--install", BUILD, "--prefix", PREFIX, env=dict(os.environ, DESTDIR=cls.root))
        cls.usr = cls.root + PREFIX
        cls.share = os.path.join(cls.usr, "share")
        cls.program_dir = os.path.join(cls.usr, "lib", "halvanto")

    @classmethod
    def tearDownClass(cls):
        cls._tmp.cleanup()

    def path(self, relative):
        return os.path.join(self.usr, relative)

    def test_tree(self):
        expected = [
            "lib/halvanto/Halvanto", "lib/halvanto/halvanto-cli", "lib/halvanto/halvanto-frames.so",
            "lib/halvanto/Runshell.dat", "lib/halvanto/hlvnt.html",
            f"share/applications/{APP_ID}.desktop", f"share/mime/packages/{APP_ID}.xml",
            f"share/metainfo/{APP_ID}.metainfo.xml",
            f"share/icons/hicolor/scalable/apps/{APP_ID}.svg",
            "share/icons/hicolor/scalable/mimetypes/application-x-halvanto-movie.svg",
            "share/icons/hicolor/scalable/mimetypes/application-x-halvanto-bin.svg",
            "share/man/man1/halvanto.1.gz", "share/man/man1/halvanto-cli.1.gz",
            "share/doc/halvanto/copyright", "share/doc/halvanto/changelog.Debian.gz",
        ]
        if os.path.exists(os.path.join(BIN, "Runshell-portable.dat")):
            expected.append("lib/halvanto/Runshell-portable.dat")
        if os.path.exists(os.path.join(BIN, "Runshell-windows.dat")):
            expected.append("lib/halvanto/Runshell-windows.dat")
        for size in ICON_SIZES:
            folder = f"share/icons/hicolor/{size}x{size}"
            expected += [f"{folder}/apps/{APP_ID}.png", f"{folder}/mimetypes/application-x-halvanto-movie.png",
                         f"{folder}/mimetypes/application-x-halvanto-bin.png"]
        missing = [f for f in expected if not os.path.isfile(self.path(f))]
        self.assertEqual(missing, [])
        for f in expected:
            if f.endswith(".png"):
                with open(self.path(f), "rb") as png:
                    header = png.read(24)
                size = int(f.split("/")[3].split("x")[0])
                self.assertEqual((header[:8], int.from_bytes(header[16:20], "big")), (b"\x89PNG\r\n\x1a\n", size), f)
        # The commands on the PATH are relative links into the program folder, so the programs
        # find what lies beside them wherever the tree is installed or moved.
        for name, target in (("halvanto", "Halvanto"), ("halvanto-cli", "halvanto-cli")):
            link = self.path("bin/" + name)
            self.assertTrue(os.path.islink(link), link)
            self.assertEqual(os.readlink(link), "../lib/halvanto/" + target)
            self.assertTrue(os.access(link, os.X_OK), link)

    def test_the_package_names_the_media_libraries(self):
        # The programs load libmpv and FFmpeg by name when a movie is first played or decoded;
        # dpkg-shlibdeps sees only linked libraries, so the package names the packages that hold
        # them itself.
        with open(os.path.join(BUILD, "CPackConfig.cmake")) as f:
            depends = re.search(r'set\(CPACK_DEBIAN_PACKAGE_DEPENDS "([^"]*)"\)', f.read())
        self.assertIsNotNone(depends)
        packages = [p.strip() for p in depends.group(1).split(",")]
        held = {os.path.basename(f) for p in packages for f in run("dpkg-query", "-L", p).stdout.split()}
        linked = run("ldd", os.path.join(self.program_dir, "Halvanto")).stdout
        for library, module in (("libmpv", "mpv"), ("libavformat", "libavformat"), ("libavcodec", "libavcodec"),
                                ("libavutil", "libavutil"), ("libswscale", "libswscale")):
            soname = library + ".so." + run("pkg-config", "--modversion", module).stdout.split(".")[0]
            self.assertIn(soname, held)
            self.assertNotIn(library + ".so", linked)

    def test_validators(self):
        run("desktop-file-validate", os.path.join(self.share, "applications", APP_ID + ".desktop"))
        run("appstreamcli", "validate", "--no-net", "--pedantic",
            os.path.join(self.share, "metainfo", APP_ID + ".metainfo.xml"))
        for page in ("halvanto.1.gz", "halvanto-cli.1.gz"):
            p = run("man", "--warnings", "-l", os.path.join(self.share, "man", "man1", page),
                    env=dict(os.environ, MANWIDTH="80", MAN_KEEP_STDERR="1", LC_ALL="C.UTF-8"))
            self.assertEqual(p.stderr, "", page)
            self.assertIn("SYNOPSIS", p.stdout)

    def test_file_types(self):
        mime = os.path.join(self.tmp, "mime-home")
        # The installed share folder as the user's own data folder, its database built as a
        # package's trigger builds it.
        run("cp", "-r", self.share, mime)
        run("update-mime-database", os.path.join(mime, "mime"))
        env = {k: v for k, v in os.environ.items()
               if k not in ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID")}
        env.update(XDG_DATA_HOME=mime, XDG_DATA_DIRS="/usr/share", LC_ALL="C")
        files = os.path.join(self.tmp, "files")
        os.mkdir(files)
        container = os.path.join(files, "movie.hvx")
        movie = os.path.join(files, "plain.avi")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25",
                        "-frames:v", "5", "-c:v", "mjpeg", movie], check=True, timeout=60)
        pw = os.path.join(files, "pw")
        with open(pw, "w") as f:
            f.write("geheim\n")
        run(self.path("bin/halvanto-cli"), "encrypt", "--password-file", pw, movie, container)
        renamed = os.path.join(files, "movie-without-extension")
        os.link(container, renamed)
        listing = os.path.join(files, "holiday.hmb")
        with open(listing, "w") as f:
            f.write(movie + "\n" + container + "\n")
        # A file that merely starts like a container's name is not one: the magic is the header.
        lookalike = os.path.join(files, "notes")
        with open(lookalike, "w") as f:
            f.write("Halvanto notes\n")
        cases = [(container, "application/x-halvanto-movie"), (renamed, "application/x-halvanto-movie"),
                 (listing, "application/x-halvanto-bin"), (lookalike, "text/plain")]
        found = [(f, run("xdg-mime", "query", "filetype", f, env=env).stdout.strip()) for f, _ in cases]
        self.assertEqual(found, cases)
        # The desktop entry offers Halvanto for its own types and self-playing movies.
        with open(os.path.join(self.share, "applications", APP_ID + ".desktop")) as f:
            entry = f.read()
        mime_line = next(l for l in entry.splitlines() if l.startswith("MimeType="))
        for t in ("application/x-halvanto-movie", "application/x-halvanto-bin", "application/x-ms-dos-executable"):
            self.assertIn(t + ";", mime_line)
        self.assertRegex(entry, r"\nExec=halvanto %[fF]\n")

    def test_installed_cli(self):
        cli = self.path("bin/halvanto-cli")
        work = os.path.join(self.tmp, "cli")
        os.mkdir(work)
        movie = os.path.join(work, "movie.avi")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25",
                        "-frames:v", "10", "-c:v", "mpeg4", movie], check=True, timeout=60)
        pw = os.path.join(work, "pw")
        with open(pw, "w") as f:
            f.write("geheim\n")
        stub = os.path.join(self.program_dir, "Runshell.dat")
        # The stub alone carries no container ("Invalid header"), but its version block marks it.
        info = subprocess.run([cli, "info", stub], capture_output=True, text=True, timeout=60)
        self.assertIn("self-playing: yes", info.stdout)
        with open(movie, "rb") as f:
            original = f.read()
        # The frame decoder is the module in the program folder, found through the link.
        cases = [("movie.hvx", ["--thumbnail-frame", "4"]), ("movie.exe", ["--self-playing", stub])]
        portable = os.path.join(self.program_dir, "Runshell-portable.dat")
        if os.path.exists(os.path.join(BIN, "Runshell-portable.dat")):
            # Installed whole: the runtime it carries behind the launcher is still there.
            with open(os.path.join(BIN, "Runshell-portable.dat"), "rb") as a, open(portable, "rb") as b:
                self.assertEqual(a.read(), b.read())
            cases.append(("portable.exe", ["--self-playing", portable]))
        windows = os.path.join(self.program_dir, "Runshell-windows.dat")
        if os.path.exists(os.path.join(BIN, "Runshell-windows.dat")):
            # A Windows program: installed byte for byte, not made executable here.
            with open(os.path.join(BIN, "Runshell-windows.dat"), "rb") as a, open(windows, "rb") as b:
                self.assertEqual(a.read(), b.read())
            self.assertFalse(os.access(windows, os.X_OK))
            cases.append(("windows.exe", ["--self-playing", windows]))
        for name, extra in cases:
            encrypted = os.path.join(work, name)
            run(cli, "encrypt", *extra, "--password-file", pw, movie, encrypted)
            back = os.path.join(work, name + ".avi")
            run(cli, "decrypt", "--password-file", pw, encrypted, back)
            with open(back, "rb") as f:
                self.assertEqual(f.read(), original, name)
        self.assertIn("self-playing: yes", run(cli, "info", os.path.join(work, "movie.exe")).stdout)
        thumb = os.path.join(work, "thumb.jpg")
        run(cli, "thumbnail", "--password-file", pw, os.path.join(work, "movie.hvx"), thumb)
        with open(thumb, "rb") as f:
            self.assertEqual(f.read(3), b"\xff\xd8\xff")


if __name__ == "__main__":
    unittest.main()
