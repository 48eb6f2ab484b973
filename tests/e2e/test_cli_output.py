"""Every file halvanto-cli writes: never one of its inputs, never a folder, reported errors
instead of a signal at a file-size limit, and on the disk before it takes its name.

Run as `python3 test_cli_output.py` with HV_BIN (the directory holding halvanto-cli) set.
"""
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import unittest

BIN = os.environ.get("HV_BIN", "build/bin")
CLI = os.path.join(BIN, "halvanto-cli")
ENV = dict(os.environ, LC_ALL="C")
# LeakSanitizer cannot work in a process that strace follows: a sanitizer build runs those without it.
TRACED_ENV = dict(ENV, ASAN_OPTIONS=":".join(filter(None, [ENV.get("ASAN_OPTIONS"), "detect_leaks=0"])))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)
    return path


class CliOutput(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._tmp = tempfile.TemporaryDirectory(prefix="hv-output-")
        cls.dir = cls._tmp.name
        cls.pw = write(os.path.join(cls.dir, "pw"), b"geheim\n")
        cls.movie = os.path.join(cls.dir, "movie.avi")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25",
                        "-t", "1", "-c:v", "mpeg4", cls.movie], check=True)
        cls.hvx = os.path.join(cls.dir, "movie.hvx")
        p = cls.cli("encrypt", "--thumbnail-frame", "3", "--password-file", cls.pw, cls.movie, cls.hvx)
        assert p.returncode == 0, p.stderr
        # Any small file serves as the stub: it is copied, never run.
        cls.stub = write(os.path.join(cls.dir, "stub.dat"), b"MZ" + os.urandom(3000))
        os.mkdir(os.path.join(cls.dir, "sub"))

    @classmethod
    def tearDownClass(cls):
        cls._tmp.cleanup()

    @staticmethod
    def cli(*args, **kw):
        return subprocess.run([CLI, *args], capture_output=True, text=True, env=ENV, timeout=120, **kw)

    def names(self, folder=None):
        return sorted(os.listdir(folder or self.dir))

    # Each command with the input the output must not replace, under each name of that input,
    # with and without --force: refused before anything is created, the input untouched.
    def test_input_is_never_the_output(self):
        d, pw = self.dir, ["--password-file", self.pw]
        commands = [
            ("encrypt", self.movie, lambda out: ["encrypt", *pw, self.movie, out]),
            ("encrypt, its stub", self.stub,
             lambda out: ["encrypt", "--self-playing", self.stub, *pw, self.movie, out]),
            ("encrypt, its password file", self.pw, lambda out: ["encrypt", *pw, self.movie, out]),
            ("decrypt", self.hvx, lambda out: ["decrypt", *pw, self.hvx, out]),
            ("thumbnail of a movie", self.movie, lambda out: ["thumbnail", self.movie, out]),
            ("thumbnail of a container", self.hvx, lambda out: ["thumbnail", *pw, self.hvx, out]),
        ]
        for command, input_path, args in commands:
            name = os.path.basename(input_path)
            hard = os.path.join(d, "hard-" + name)
            soft = os.path.join(d, "soft-" + name)
            os.link(input_path, hard)
            os.symlink(input_path, soft)
            before, listing = read(input_path), self.names()
            for spelling in (input_path, os.path.join(d, "sub", "..", name), hard, soft):
                for force in ([], ["--force"]):
                    with self.subTest(command=command, output=spelling, force=force):
                        p = self.cli(*args(spelling)[:1], *force, *args(spelling)[1:])
                        self.assertEqual(p.returncode, 1, p.stderr)
                        self.assertEqual(p.stderr.strip(), "Output file is the same as the source file: " + spelling)
                        self.assertEqual(read(input_path), before)
                        self.assertEqual(self.names(), listing, "nothing created")
            os.remove(hard)
            os.remove(soft)

    # A folder as output is refused with a message saying so, also with --force.
    def test_folder_as_output(self):
        folder = os.path.join(self.dir, "folder.out")
        os.mkdir(folder)
        pw = ["--password-file", self.pw]
        listing = self.names()
        for args in (["encrypt", "--force", *pw, self.movie, folder],
                     ["decrypt", "--force", *pw, self.hvx, folder],
                     ["thumbnail", "--force", self.movie, folder]):
            with self.subTest(args[0]):
                p = self.cli(*args)
                self.assertEqual(p.returncode, 1, p.stderr)
                self.assertEqual(p.stderr.strip(), "Output is a folder, not a file: " + folder)
                self.assertEqual(self.names(folder), [])
                self.assertEqual(self.names(), listing)
        os.rmdir(folder)

    # Past the file-size limit the write fails and is reported; the process is not killed and
    # leaves no partial file.
    def test_file_size_limit_is_a_write_error(self):
        out_dir = tempfile.mkdtemp(dir=self.dir)
        big = write(os.path.join(out_dir, "big.avi"), os.urandom(300000))
        p = self.cli("encrypt", "--password-file", self.pw, big, os.path.join(out_dir, "big.hvx"))
        self.assertEqual(p.returncode, 0, p.stderr)
        limit = lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (100000, 100000))  # noqa: E731
        for command, source in (("encrypt", big), ("decrypt", os.path.join(out_dir, "big.hvx"))):
            with self.subTest(command):
                out = os.path.join(out_dir, "limited.out")
                p = self.cli(command, "--password-file", self.pw, source, out, preexec_fn=limit)
                self.assertEqual(p.returncode, 1, p.stderr)
                self.assertEqual(p.stderr.strip(), "Error writing to " + out)
                self.assertEqual(self.names(out_dir), ["big.avi", "big.hvx"])
        shutil.rmtree(out_dir)

    # The output is written through to the disk before it takes its name, by a rename that
    # never replaces unless --force asked for it, and the folder is written through after.
    def test_flushed_before_it_takes_its_name(self):
        out_dir = tempfile.mkdtemp(dir=self.dir)
        out = os.path.join(out_dir, "out")
        trace = os.path.join(self.dir, "trace")
        pw = ["--password-file", self.pw]
        for args, rename in ((["encrypt", *pw, self.movie, out], "renameat2"),
                             (["decrypt", *pw, self.hvx, out], "renameat2"),
                             (["thumbnail", self.movie, out], "renameat2"),
                             (["encrypt", "--force", *pw, self.movie, out], "rename")):
            with self.subTest(args):
                if "--force" not in args and os.path.exists(out):
                    os.remove(out)
                p = subprocess.run(["strace", "-f", "-qq", "-o", trace, "-e",
                                    "trace=openat,fsync,fdatasync,rename,renameat,renameat2,link,close",
                                    CLI, *args], capture_output=True, text=True, env=TRACED_ENV, timeout=120)
                self.assertEqual(p.returncode, 0, p.stderr)
                calls = [re.sub(r"^\d+\s+", "", line) for line in read(trace).decode().splitlines()]
                temp = re.escape(out_dir) + r"/\.out\.\w+\.part"

                def find(pattern, start=0):
                    for i in range(start, len(calls)):
                        m = re.match(pattern, calls[i])
                        if m:
                            return i, m
                    self.fail(f"no {pattern} after call {start} in:\n" + "\n".join(calls))

                # The temporary file is made unnamed in the folder where the kernel can, else named.
                created, m = find(r'openat\(AT_FDCWD, "(?:' + temp + r'|' + re.escape(out_dir)
                                  + r')", [^)]*O_(?:CREAT|TMPFILE)[^)]*\)\s*= (\d+)')
                synced, _ = find(r"f(data)?sync\(" + m.group(1) + r"\)\s*= 0", created)
                renamed, m = find(r"(\w+)\(AT_FDCWD, \"" + temp + r"\", AT_FDCWD, \"" + re.escape(out) + r"\"(.*)\)\s*= 0"
                                  if rename != "rename" else r"(rename)\(\"" + temp + r"\", \"" + re.escape(out)
                                  + r"\"()\)\s*= 0", synced)
                self.assertEqual(m.group(1), rename)
                if rename == "renameat2":
                    self.assertIn("RENAME_NOREPLACE", m.group(2))
                opened, m = find(r'openat\(AT_FDCWD, "' + re.escape(out_dir) + r'", [^)]*O_DIRECTORY[^)]*\)\s*= (\d+)',
                                 renamed)
                find(r"fsync\(" + m.group(1) + r"\)\s*= 0", opened)
        shutil.rmtree(out_dir)


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    failed = len(result.failures) + len(result.errors)
    print(f"{result.testsRun - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)
