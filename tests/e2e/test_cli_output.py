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
# Outputs are written as files without a name where the kernel can make them; the named
# temporary file is the way on other file systems, forced here by the environment.
MODES = {"unnamed": {}, "named": {"HALVANTO_NAMED_TEMP_FILES": "1"}}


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
    def cli(*args, env=ENV, **kw):
        return subprocess.run([CLI, *args], capture_output=True, text=True, env=env, timeout=120, **kw)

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
        for (command, source), mode in ((c, m) for c in (("encrypt", big), ("decrypt", os.path.join(out_dir, "big.hvx")))
                                        for m in MODES):
            with self.subTest(command=command, mode=mode):
                out = os.path.join(out_dir, "limited.out")
                p = self.cli(command, "--password-file", self.pw, source, out, preexec_fn=limit,
                             env=dict(ENV, **MODES[mode]))
                self.assertEqual(p.returncode, 1, p.stderr)
                self.assertEqual(p.stderr.strip(), "Error writing to " + out)
                self.assertEqual(self.names(out_dir), ["big.avi", "big.hvx"])
        shutil.rmtree(out_dir)

    # The output is written through to the disk before it takes its name, which it takes without
    # replacing unless --force asked for it; the folder is written through after. Unnamed, the
    # file gets its name by a link; named, by a rename.
    def test_flushed_before_it_takes_its_name(self):
        out_dir = tempfile.mkdtemp(dir=self.dir)
        out = os.path.join(out_dir, "out")
        trace = os.path.join(self.dir, "trace")
        pw = ["--password-file", self.pw]
        commands = (["encrypt", *pw, self.movie, out], ["decrypt", *pw, self.hvx, out], ["thumbnail", self.movie, out],
                    ["encrypt", "--force", *pw, self.movie, out])
        for mode, args in ((m, a) for m in MODES for a in commands):
            with self.subTest(mode=mode, args=args[0:2]):
                force = "--force" in args
                if not force and os.path.exists(out):
                    os.remove(out)
                p = subprocess.run(["strace", "-f", "-qq", "-o", trace, "-e",
                                    "trace=openat,fsync,fdatasync,rename,renameat,renameat2,link,linkat,close",
                                    CLI, *args], capture_output=True, text=True, env=dict(TRACED_ENV, **MODES[mode]),
                                   timeout=120)
                self.assertEqual(p.returncode, 0, p.stderr)
                calls = [re.sub(r"^\d+\s+", "", line) for line in read(trace).decode().splitlines()]
                temp = re.escape(out_dir) + r"/\.out\.[\w-]+\.part"

                def find(pattern, start=0):
                    for i in range(start, len(calls)):
                        m = re.match(pattern, calls[i])
                        if m:
                            return i, m
                    self.fail(f"no {pattern} after call {start} in:\n" + "\n".join(calls))

                if mode == "unnamed":
                    created, m = find(r'openat\(AT_FDCWD, "' + re.escape(out_dir) + r'", [^)]*O_TMPFILE[^)]*\)\s*= (\d+)')
                    fd = m.group(1)
                    synced, _ = find(r"fsync\(" + fd + r"\)\s*= 0", created)
                    link = r'linkat\(AT_FDCWD, "/proc/self/fd/' + fd + r'", AT_FDCWD, "(' + (temp if force else re.escape(out)) \
                        + r')", AT_SYMLINK_FOLLOW\)\s*= 0'
                    named, m = find(link, synced)
                    if force:
                        named, _ = find(r'rename\("' + re.escape(m.group(1)) + r'", "' + re.escape(out) + r'"\)\s*= 0',
                                        named)
                else:
                    created, m = find(r'openat\(AT_FDCWD, "' + temp + r'", [^)]*O_CREAT[^)]*\)\s*= (\d+)')
                    synced, _ = find(r"fsync\(" + m.group(1) + r"\)\s*= 0", created)
                    named, m = find(r'rename\("' + temp + r'", "' + re.escape(out) + r'"\)\s*= 0' if force else
                                    r'renameat2\(AT_FDCWD, "' + temp + r'", AT_FDCWD, "' + re.escape(out)
                                    + r'", RENAME_NOREPLACE\)\s*= 0', synced)
                opened, m = find(r'openat\(AT_FDCWD, "' + re.escape(out_dir) + r'", [^)]*O_DIRECTORY[^)]*\)\s*= (\d+)',
                                 named)
                find(r"fsync\(" + m.group(1) + r"\)\s*= 0", opened)
        shutil.rmtree(out_dir)

    # Cancelled (SIGINT) or killed while it writes, an encrypt leaves nothing under the output's
    # name; unnamed it leaves nothing at all, named at most its hidden ".out.XXXXXX.part", which a
    # later run neither takes for a finished file nor trips over.
    def test_interrupted_writes_leave_no_finished_file(self):
        out_dir = tempfile.mkdtemp(dir=self.dir)
        big = write(os.path.join(out_dir, "big.avi"), os.urandom(64 << 20))
        out = os.path.join(out_dir, "big.hvx")
        for mode, (how, signal) in ((m, h) for m in MODES for h in (("cancel", 2), ("kill", 9))):
            with self.subTest(mode=mode, how=how):
                # The tables path is the slowest: time enough to be caught part way.
                env = dict(ENV, HALVANTO_AES_IMPL="tables", **MODES[mode])
                proc = subprocess.Popen([CLI, "encrypt", "--password-file", self.pw, big, out],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
                written = 0
                while proc.poll() is None and written < (8 << 20):
                    with open(f"/proc/{proc.pid}/io") as f:
                        written = int(next(line for line in f if line.startswith("wchar")).split()[1])
                self.assertIsNone(proc.poll(), "finished before it could be interrupted")
                os.kill(proc.pid, signal)
                _, err = proc.communicate(timeout=60)
                if how == "cancel":
                    self.assertEqual((proc.returncode, err.strip()), (1, "Encryption cancelled"))
                else:
                    self.assertEqual(proc.returncode, -9)
                left = [n for n in self.names(out_dir) if n != "big.avi"]
                if mode == "unnamed" or how == "cancel":
                    self.assertEqual(left, [])
                else:
                    self.assertEqual(len(left), 1, left)
                    self.assertRegex(left[0], r"^\.big\.hvx\.\w+\.part$")
                # A later run makes the finished file and leaves what a kill left alone.
                p = self.cli("encrypt", "--password-file", self.pw, big, out, env=dict(ENV, **MODES[mode]))
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertEqual(sorted(set(self.names(out_dir)) - set(left)), ["big.avi", "big.hvx"])
                for name in left + ["big.hvx"]:
                    os.remove(os.path.join(out_dir, name))
        shutil.rmtree(out_dir)

if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    failed = len(result.failures) + len(result.errors)
    print(f"{result.testsRun - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)
