"""halvanto-cli thumbnail and encrypt --thumbnail-frame on movies made by the ffmpeg CLI."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reference_container as ref  # noqa: E402
from flat_jpeg import flat_jpeg  # noqa: E402

BIN = os.environ.get("HV_BIN", "build/bin")
CLI = os.path.join(BIN, "halvanto-cli")


def jpeg_size(data):
    """(width, height) from the baseline frame header, or None."""
    at = data.find(b"\xff\xc0")
    if at < 0:
        return None
    return int.from_bytes(data[at + 7:at + 9], "big"), int.from_bytes(data[at + 5:at + 7], "big")


class CliThumbnail(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.pw = self.path("pw")
        with open(self.pw, "w") as f:
            f.write("geheim\n")

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def cli(self, *args):
        return subprocess.run([CLI, *args], capture_output=True, text=True, timeout=120,
                              env=dict(os.environ, LC_ALL="C"))

    def movie(self, name, size):
        subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", f"testsrc=size={size}:rate=25",
                        "-t", "1", "-c:v", "mpeg4", "-g", "10", self.path(name)], check=True)
        return self.path(name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def test_frame_capture_and_the_embedded_thumbnail_agree(self):
        # Also widths that are not a multiple of 16 pixels (120: a movie of thumbnail size).
        for size in ("320x240", "720x404", "120x90", "136x102"):
            movie = self.movie(f"m{size}.avi", size)
            r = self.cli("thumbnail", "--frame", "7", movie, self.path(f"f{size}.jpg"))
            self.assertEqual(r.returncode, 0, r.stderr)
            shot = self.read(f"f{size}.jpg")
            self.assertEqual(jpeg_size(shot), (120, 90))  # stretched, whatever the frame's shape
            self.assertEqual(shot[6:10], b"JFIF")

            container = self.path(f"c{size}.hvx")
            r = self.cli("encrypt", "--thumbnail-frame", "7", "--password-file", self.pw, movie, container)
            self.assertEqual(r.returncode, 0, r.stderr)
            r = self.cli("thumbnail", "--password-file", self.pw, container, self.path(f"t{size}.jpg"))
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(self.read(f"t{size}.jpg"), shot)

    def test_refusals(self):
        movie = self.movie("m.avi", "160x120")
        self.assertEqual(self.cli("encrypt", "--password-file", self.pw, movie, self.path("none.hvx")).returncode, 0)
        with open(self.path("bad"), "w") as f:
            f.write("wrong\n")
        cases = [
            (["thumbnail", "--frame", "500", movie, self.path("o1.jpg")], 1, "Frame 500 is past the end of "),
            (["thumbnail", "--password-file", self.pw, self.path("none.hvx"), self.path("o2.jpg")], 1,
             "No thumbnail image was saved in "),
            (["thumbnail", "--password-file", self.path("bad"), self.path("none.hvx"), self.path("o3.jpg")], 2,
             "Password is incorrect"),
            (["encrypt", "--thumbnail-frame", "500", "--password-file", self.pw, movie, self.path("o4.hvx")], 1,
             "Frame 500 is past the end of "),
        ]
        for args, code, message in cases:
            r = self.cli(*args)
            self.assertEqual(r.returncode, code, args)
            self.assertIn(message, r.stderr)
            self.assertFalse(os.path.exists(args[-1]), args)

    # A JPEG given to encrypt is embedded only when it decodes to an RGB picture that Halvanto
    # shows; at another size than 120x90 the picture is made 120x90. thumbnail writes out only a
    # stored thumbnail that decodes: one cut short by another program is refused.
    def test_thumbnails_are_pictures_that_can_be_shown(self):
        movie = self.movie("m.avi", "160x120")
        good = flat_jpeg(120, 90)
        refused = "Cannot use the thumbnail "
        cases = [  # name, bytes, None when refused, else the size embedded (None for the bytes as given)
            ("thumb.jpg", good, good),
            ("wide.jpg", flat_jpeg(160, 120), (120, 90)),
            ("huge.jpg", flat_jpeg(8000, 8000), None),
            ("cmyk.jpg", flat_jpeg(120, 90, components=4), None),
            ("lying.jpg", flat_jpeg(120, 90, declared=(240, 180)), None),
            ("cut.jpg", good[:-40], None),
        ]
        for name, data, embedded in cases:
            with self.subTest(name):
                given = self.path(name)
                with open(given, "wb") as f:
                    f.write(data)
                container, out = self.path(name + ".hvx"), self.path(name + ".out.jpg")
                r = self.cli("encrypt", "--thumbnail", given, "--password-file", self.pw, movie, container)
                if embedded is None:
                    self.assertEqual(r.returncode, 1, r.stderr)
                    self.assertIn(refused + given + ": ", r.stderr)
                    self.assertFalse(os.path.exists(container))
                    continue
                self.assertEqual(r.returncode, 0, r.stderr)
                r = self.cli("thumbnail", "--password-file", self.pw, container, out)
                self.assertEqual(r.returncode, 0, r.stderr)
                if isinstance(embedded, bytes):
                    self.assertEqual(self.read(os.path.basename(out)), embedded)
                else:
                    self.assertEqual(jpeg_size(self.read(os.path.basename(out))), embedded)

        with open(movie, "rb") as f:
            plain = f.read()
        for name, thumb in (("stored-cut.hvx", good[:-40]), ("stored-cmyk.hvx", flat_jpeg(120, 90, components=4))):
            with self.subTest(name):
                container, out = self.path(name), self.path(name + ".jpg")
                with open(container, "wb") as f:
                    f.write(ref.write(plain, "geheim", thumb))
                r = self.cli("thumbnail", "--password-file", self.pw, container, out)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn("The thumbnail saved in " + container + " is damaged", r.stderr)
                self.assertFalse(os.path.exists(out))

    # The commands that decode no frame start without FFmpeg and without Qt's GUI libraries;
    # a frame is decoded by the module beside the program, loaded only then.
    def test_only_frames_load_the_decoder(self):
        movie = self.movie("m.avi", "160x120")
        heavy = re.compile(r"/lib(Qt6Gui|Qt6Widgets|avcodec|avformat|swscale|mpv)\.so")
        trace = self.path("trace")
        asan = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"]))

        def opened(*args):
            r = subprocess.run(["strace", "-f", "-qq", "-o", trace, "-e", "trace=openat", CLI, *args],
                               capture_output=True, text=True, timeout=120,
                               env=dict(os.environ, LC_ALL="C", ASAN_OPTIONS=asan))
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(trace) as f:
                return {m.group(1) for m in map(heavy.search, f) if m}

        pw = ["--password-file", self.pw]
        with open(self.path("t.jpg"), "wb") as f:
            f.write(flat_jpeg(120, 90))
        for args in (["encrypt", "--thumbnail", self.path("t.jpg"), *pw, movie, self.path("m.hvx")],
                     ["info", self.path("m.hvx")],
                     ["decrypt", *pw, self.path("m.hvx"), self.path("back.avi")],
                     ["thumbnail", *pw, self.path("m.hvx"), self.path("stored.jpg")]):
            with self.subTest(args[0]):
                self.assertEqual(opened(*args), set())
        self.assertIn("avcodec", opened("thumbnail", "--frame", "3", movie, self.path("frame.jpg")))

        # Without the module the tool says so and writes nothing.
        alone = self.path("alone")
        os.mkdir(alone)
        shutil.copy(CLI, alone)
        r = subprocess.run([os.path.join(alone, "halvanto-cli"), "thumbnail", movie, self.path("none.jpg")],
                           capture_output=True, text=True, timeout=120)
        self.assertEqual(r.returncode, 1)
        self.assertRegex(r.stderr, r"^Cannot decode movie frames: .*halvanto-frames\.so")
        self.assertFalse(os.path.exists(self.path("none.jpg")))

        # The module loads FFmpeg by name when it decodes; a library of that name that is no
        # library is named in the message, for the movie.
        major = subprocess.run(["pkg-config", "--modversion", "libavformat"], capture_output=True, text=True,
                               check=True).stdout.split(".")[0]
        unusable = self.path("unusable")
        os.mkdir(unusable)
        with open(os.path.join(unusable, "libavformat.so." + major), "w") as f:
            f.write("not a library\n")
        r = subprocess.run([CLI, "thumbnail", "--frame", "3", movie, self.path("none.jpg")], capture_output=True,
                           text=True, timeout=120, env=dict(os.environ, LC_ALL="C", LD_LIBRARY_PATH=unusable))
        self.assertEqual(r.returncode, 1)
        self.assertRegex(r.stderr, r"^Cannot open m\.avi: the video library libavformat\.so\.%s cannot be loaded "
                                   r"\(%s/libavformat\.so\.%s: .+\)$" % (major, re.escape(unusable), major))
        self.assertFalse(os.path.exists(self.path("none.jpg")))


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    failed = len(result.failures) + len(result.errors)
    print(f"{result.testsRun - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)
