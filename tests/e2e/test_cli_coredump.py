"""halvanto-cli leaves no core dump: a crash while it holds a password writes no core file,
where the same crash of another program does.

Run as `python3 test_cli_coredump.py` with HV_BIN (the directory holding halvanto-cli) set.
"""
import os
import resource
import signal
import subprocess
import tempfile
import time
import unittest

BIN = os.environ.get("HV_BIN", "build/bin")
CLI = os.path.join(BIN, "halvanto-cli")


def unlimited_core():
    resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))


def wait_reading_pipe(pid):
    """Until the process waits in a read of its standard input (a pipe)."""
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        with open(f"/proc/{pid}/wchan") as f:
            if "pipe_read" in f.read():
                return
        time.sleep(0.05)
    raise AssertionError("the program never waited for its standard input")


class CoreDump(unittest.TestCase):
    def crash(self, argv, folder):
        """Starts argv in folder with no core size limit, waiting on a pipe, then crashes it."""
        # A sanitizer build would catch the signal and exit by itself: the signal is let through.
        asan = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "handle_segv=0"]))
        p = subprocess.Popen(argv, cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, preexec_fn=unlimited_core,
                             env=dict(os.environ, ASAN_OPTIONS=asan))
        try:
            wait_reading_pipe(p.pid)
            p.send_signal(signal.SIGSEGV)
            p.wait(timeout=60)
        finally:
            p.kill()
            p.stdin.close()
        self.assertEqual(p.returncode, -signal.SIGSEGV)
        return [n for n in os.listdir(folder) if n.startswith("core")]

    def test_no_core_file_while_a_password_is_asked(self):
        with open("/proc/sys/kernel/core_pattern") as f:
            pattern = f.read().strip()
        if pattern.startswith("|") or "/" in pattern:
            self.skipTest(f"core files go elsewhere on this machine ({pattern})")
        with tempfile.TemporaryDirectory(prefix="hv-core-") as d:
            movie = os.path.join(d, "movie.avi")
            with open(movie, "wb") as f:
                f.write(b"RIFF" + bytes(200))
            control = os.path.join(d, "control")
            os.mkdir(control)
            # `cat` reads its standard input the same way: it must leave a core file, or the
            # machine makes none and the check below proves nothing.
            if not self.crash(["cat"], control):
                self.skipTest("this machine writes no core file for a crashed program")
            cli = os.path.join(d, "cli")
            os.mkdir(cli)
            left = self.crash([CLI, "encrypt", "--password-stdin", movie, os.path.join(d, "movie.hvx")], cli)
            self.assertEqual(left, [])


if __name__ == "__main__":
    unittest.main()
