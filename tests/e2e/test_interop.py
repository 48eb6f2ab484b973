"""halvanto-cli against an independent implementation of the container format.

Run as `python3 test_interop.py` with HV_BIN (the directory holding halvanto-cli) and
HV_FIXTURES (the test fixture directory) set.
"""

import os
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reference_container as ref  # noqa: E402
from flat_jpeg import flat_jpeg  # noqa: E402

CLI = os.path.join(os.environ.get("HV_BIN", ""), "halvanto-cli")
FIXTURES = os.environ.get("HV_FIXTURES", "")
STUB = os.path.join(FIXTURES, "pe", "hlvntexe32.exe")  # a program whose product name is "HlvntExe"
ENV = dict(os.environ, LC_ALL="C", LANG="C")

LONG_PASSWORD = ("Pässwörd €-«»-ÿ 0123456789 " * 4)[:100]
PASSWORDS = ["secret", "äöé Ünïcödé", "€uro", LONG_PASSWORD]
JPEG = flat_jpeg(120, 90)  # a thumbnail the program takes as it is


def run(*args, stdin=b""):
    return subprocess.run([CLI, *args], input=stdin, capture_output=True, env=ENV, timeout=60)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def info(path):
    p = run("info", path)
    assert p.returncode == 0, p.stderr
    return dict(line.split(": ", 1) for line in p.stdout.decode().splitlines())


class Interop(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="hv-interop-")
        self.dir = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()

    def path(self, name, content=None):
        p = os.path.join(self.dir, name)
        if content is not None:
            with open(p, "wb") as f:
                f.write(content)
        return p

    def password_file(self, password, line_end="\n"):
        return self.path("password.txt", (password + line_end).encode("utf-8"))

    def outputs(self):
        """Fresh, empty directory for outputs: leftovers of a failed run show up in it."""
        return tempfile.mkdtemp(dir=self.dir)

    def assertFailedCleanly(self, p, out_dir, message=None, code=1):
        self.assertEqual(p.returncode, code, p.stderr)
        if message is not None:
            self.assertEqual(p.stderr.decode().strip(), message)
        self.assertNotIn(b"ion complete", p.stderr)
        self.assertEqual(os.listdir(out_dir), [], "a failed run left files behind")

    # The CLI reads every variant of container the format allows.
    def test_cli_decrypts_reference_containers(self):
        ff, carry64 = b"\xff" * 16, bytes(8) + b"\xff" * 8
        big = 3 * 1024 * 1024 + 7
        stub = os.urandom(3000)
        # method, thumbnail, stub, movie size, password, extension, extra writer arguments
        cases = [
            (0, JPEG, None, 0, "secret", ".hvx", {}),
            (1, b"", None, 1, "äöé Ünïcödé", ".hvx", {}),
            (0, b"", stub, 16383, "€uro", ".exe", {}),
            (1, JPEG, stub, 16384, LONG_PASSWORD, ".exe", {}),
            (0, JPEG, None, 16385, "secret", ".hvx", {"movie_nonce": ff, "thumb_nonce": ff}),
            (1, b"", stub, big, "€uro", ".EXE", {"movie_nonce": carry64}),
            (0, b"", stub, 0, LONG_PASSWORD, ".Exe", {}),
            (0, JPEG, None, 16385, "äöé Ünïcödé", ".hvx", {"fields": {"version": 100}}),
            (1, JPEG, None, 40000, "secret", ".hvx", {"salt": bytes(8)}),
        ]
        for method, thumb, stub_bytes, size, password, ext, extra in cases:
            with self.subTest(method=method, thumb=len(thumb), stub=bool(stub_bytes), size=size,
                              password=password, ext=ext, extra=sorted(extra)):
                movie = os.urandom(size)
                src = self.path("movie" + ext, ref.write(movie, password, thumb, method, stub_bytes, **extra))
                out = self.path("out.avi")
                p = run("decrypt", "--force", "--password-file", self.password_file(password), src, out)
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertTrue(read(out) == movie, "decrypted movie differs")

    # What the CLI writes is a container by the format, with the layout the format fixes.
    def test_reference_reads_cli_containers(self):
        movie = os.urandom(100_003)
        stub = read(STUB)
        for thumb, use_stub in [(JPEG, False), (JPEG, True), (b"", True), (b"", False)]:
            with self.subTest(thumb=len(thumb), self_playing=use_stub):
                src = self.path("movie.avi", movie)
                thumb_file = self.path("thumb.jpg", thumb)
                out = self.path("movie.exe" if use_stub else "movie.hvx")
                args = ["encrypt", "--force", "--password-file", self.password_file("äöé Ünïcödé")]
                args += ["--thumbnail", thumb_file] if thumb else []
                args += ["--self-playing", STUB] if use_stub else []
                p = run(*args, src, out)
                self.assertEqual(p.returncode, 0, p.stderr)

                data = read(out)
                plain, got_thumb, h = ref.decrypt(data, "äöé Ünïcödé", use_stub)
                self.assertTrue(plain == movie, "movie differs")
                self.assertEqual(got_thumb, thumb)
                s, t, m = (len(stub) if use_stub else 0), len(thumb), len(movie)
                self.assertEqual((h.method, h.version, h.thumb_size, h.movie_size), (0, 110, t, m))
                self.assertEqual((h.thumb_offset, h.movie_offset), (s + 80, s + 80 + t))
                if use_stub:
                    self.assertEqual(len(data), s + 80 + t + m + 4)
                    self.assertEqual(data[:s], stub)
                    self.assertEqual(struct.unpack("<i", data[-4:])[0], s)
                else:
                    self.assertEqual(len(data), 80 + t + m)

                self.assertEqual(info(out), {
                    "self-playing": "yes" if use_stub else "no",
                    "product": "HlvntExe" if use_stub else "",
                    "method": "0", "version": "110",
                    "thumb-size": str(t), "thumb-offset": str(h.thumb_offset),
                    "movie-size": str(m), "movie-offset": str(h.movie_offset)})

    def test_every_encryption_draws_new_salt_and_nonces(self):
        src = self.path("movie.avi", os.urandom(5000))
        thumb = self.path("thumb.jpg", JPEG)
        pw = self.password_file("secret")
        files = []
        for name in ("a.hvx", "b.hvx"):
            p = run("encrypt", "--thumbnail", thumb, "--password-file", pw, src, self.path(name))
            self.assertEqual(p.returncode, 0, p.stderr)
            files.append(read(self.path(name)))
        a, b = (ref.Header.unpack(f) for f in files)
        for field in ("salt", "verifier", "thumb_nonce", "movie_nonce"):
            self.assertNotEqual(getattr(a, field), getattr(b, field), field)
        for field in ("magic", "method", "version", "thumb_size", "thumb_offset", "movie_size", "movie_offset"):
            self.assertEqual(getattr(a, field), getattr(b, field), field)
        thumb_a, thumb_b = files[0][80:80 + len(JPEG)], files[1][80:80 + len(JPEG)]
        self.assertNotEqual(thumb_a, thumb_b)
        self.assertNotEqual(files[0][80 + len(JPEG):], files[1][80 + len(JPEG):])

    def test_wrong_or_unusable_password(self):
        movie = os.urandom(20000)
        hvx = self.path("movie.hvx", ref.write(movie, "secret", JPEG, 0))
        exe = self.path("movie.exe", ref.write(movie, "€uro", b"", 1, os.urandom(100)))
        existing = self.path("existing.avi", b"keep me")
        for src, password in [(hvx, "Secret"), (hvx, "secret "), (exe, "€uro!"), (exe, "日本"), (hvx, "日本")]:
            with self.subTest(src=os.path.basename(src), password=password):
                out_dir = self.outputs()
                p = run("decrypt", "--password-file", self.password_file(password), src,
                        os.path.join(out_dir, "out.avi"))
                self.assertFailedCleanly(p, out_dir, "Password is incorrect", code=2)
                p = run("decrypt", "--force", "--password-file", self.password_file(password), src, existing)
                self.assertEqual(p.returncode, 2, p.stderr)
                self.assertEqual(read(existing), b"keep me")

        out_dir = self.outputs()
        p = run("encrypt", "--password-file", self.password_file("日本"), self.path("m.avi", movie),
                os.path.join(out_dir, "out.hvx"))
        self.assertFailedCleanly(p, out_dir)

    # Damaged or foreign files: the exact message, exit 1, nothing written, nothing replaced.
    def test_header_errors(self):
        good = ref.write(os.urandom(30000), "secret", JPEG, 0)
        stub = os.urandom(2048)
        good_exe = ref.write(os.urandom(30000), "secret", JPEG, 0, stub)
        trailer = lambda n: struct.pack("<i", n)
        id_header = ref.ID_HEADER.pack(b"HLVNT", 0, 110)
        cases = [
            # name, content, message ("{}" stands for the path)
            ("five.hvx", b"HLVNT", "Error reading ID Header in {}"),
            ("empty.hvx", b"", "Error reading ID Header in {}"),
            ("short-file-header.hvx", id_header + bytes(40), "Error reading File Header in {}"),
            ("bad-magic.hvx", b"HLVNt" + good[5:], "Invalid header found in {}"),
            ("method-2.hvx", ref.write(b"abc", "secret", fields={"method": 2}),
             "Unknown encryption method found in {}"),
            ("version-111.hvx", ref.write(b"abc", "secret", fields={"version": 111}),
             "This file requires version 1.11 or later"),
            ("bad-magic-and-method.hvx", b"XLVNT\x05" + good[6:], "Invalid header found in {}"),
            ("trailer-past-end.exe", good_exe[:-4] + trailer(len(good_exe) + 10), "Error reading ID Header in {}"),
            ("trailer-negative.exe", good_exe[:-4] + trailer(-80), "Error reading ID Header in {}"),
            ("trailer-into-header.exe", good + trailer(1), "Invalid header found in {}"),
            ("cut-movie.hvx", good[:-10], "Incomplete or damaged movie found in {}"),
            ("cut-movie.exe", good_exe[:-14] + trailer(len(stub)), "Incomplete or damaged movie found in {}"),
            # The movie block 1 to 4 bytes short, the trailer intact: the trailer's own 4 bytes
            # are not movie.
            *((f"cut-movie-{n}.exe", good_exe[:-4 - n] + trailer(len(stub)), "Incomplete or damaged movie found in {}")
              for n in range(1, 5)),
            ("cut-into-thumbnail.hvx", good[:80 + 100], "Incomplete or damaged movie found in {}"),
            ("negative-thumb.hvx", ref.write(b"abc", "secret", JPEG, fields={"thumb_size": -1}),
             "Incomplete or damaged movie found in {}"),
            ("huge-movie.hvx", ref.write(b"abc", "secret", fields={"movie_size": 1 << 62}),
             "Incomplete or damaged movie found in {}"),
            ("negative-movie-offset.hvx", ref.write(b"abc", "secret", fields={"movie_offset": -80}),
             "Incomplete or damaged movie found in {}"),
        ]
        pw = self.password_file("secret")
        for name, content, message in cases:
            with self.subTest(name):
                src = self.path(name, content)
                out_dir = self.outputs()
                p = run("decrypt", "--password-file", pw, src, os.path.join(out_dir, "out.avi"))
                self.assertFailedCleanly(p, out_dir, message.format(src))
                existing = os.path.join(out_dir, "existing.avi")
                with open(existing, "wb") as f:
                    f.write(b"keep me")
                p = run("decrypt", "--force", "--password-file", pw, src, existing)
                self.assertEqual(p.returncode, 1, p.stderr)
                self.assertEqual(read(existing), b"keep me")

    def test_existing_output_and_output_equal_to_input(self):
        movie = os.urandom(10000)
        src = self.path("movie.avi", movie)
        pw = self.password_file("secret")
        hvx = self.path("movie.hvx", ref.write(movie, "secret"))
        for command, source, check in [
            ("encrypt", src, lambda out: ref.decrypt(out, "secret", False)[0] == movie),
            ("decrypt", hvx, lambda out: read(out) == movie),
        ]:
            with self.subTest(command):
                out = self.path("existing.out", b"old content")
                p = run(command, "--password-file", pw, source, out)
                self.assertEqual(p.returncode, 1)
                self.assertEqual(read(out), b"old content")
                p = run(command, "--force", "--password-file", pw, source, out)
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertTrue(check(out))

                before = read(source)
                for force in ([], ["--force"]):
                    p = run(command, *force, "--password-file", pw, source, source)
                    self.assertEqual(p.returncode, 1, (force, p.stderr))
                    self.assertEqual(read(source), before)
        stub = self.path("stub.exe", read(STUB))
        p = run("encrypt", "--force", "--self-playing", stub, "--password-file", pw, src, stub)
        self.assertEqual(p.returncode, 1)
        self.assertEqual(read(stub), read(STUB))

    # The password is the first line, without its line end, whichever way it comes.
    def test_password_line_ends(self):
        movie = os.urandom(3000)
        password = "äöé Ünïcödé"
        src = self.path("movie.avi", movie)
        hvx = self.path("movie.hvx", ref.write(movie, password, method=1))
        for how, line in [("stdin", "\r\n"), ("stdin", "\n"), ("stdin", ""), ("stdin", "\r\nsecond line\n"),
                          ("file", "\r\n"), ("file", ""), ("file", "\nsecond line")]:
            with self.subTest(how=how, line=line):
                raw = (password + line).encode("utf-8")
                if how == "stdin":
                    source, stdin = ["--password-stdin"], raw
                else:
                    source, stdin = ["--password-file", self.path("pw.txt", raw)], b""
                out = self.path("out.avi")
                p = run("decrypt", "--force", *source, hvx, out, stdin=stdin)
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertTrue(read(out) == movie)
                enc = self.path("enc.hvx")
                p = run("encrypt", "--force", *source, src, enc, stdin=stdin)
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertTrue(ref.decrypt(enc, password, False)[0] == movie)


def main():
    if not os.access(CLI, os.X_OK):
        print(f"halvanto-cli not found at {CLI!r} (set HV_BIN)")
        print("0 passed, 1 failed")
        return 1
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(Interop)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    failed = {getattr(t, "test_case", t).id() for t, _ in result.failures + result.errors}
    passed = result.testsRun - len(failed)
    print(f"{passed} passed, {len(failed)} failed")
    return 0 if not failed and result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
