"""halvanto-cli thumbnail and encrypt --thumbnail-frame on movies made by the ffmpeg CLI."""
import os
import subprocess
import sys
import tempfile
import unittest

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


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    failed = len(result.failures) + len(result.errors)
    print(f"{result.testsRun - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)
