"""No program of Halvanto leaves a core dump: a crash of halvanto-cli while it asks for a
password, of Runshell at its password dialog or of Halvanto at its main window writes no core
file, where the same crash of another program does.

Run as `python3 test_cli_coredump.py` with HV_BIN (the directory holding the programs) set.
"""
import os
import resource
import signal
import subprocess
import tempfile
import time
import unittest

BIN = os.path.abspath(os.environ.get("HV_BIN", "build/bin"))
CLI = os.path.join(BIN, "halvanto-cli")


def unlimited_core():
    resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))


def wait_in(pid, where):
    """Until the process has waited in the kernel function named `where` (its wchan) for half a
    second: a read of its standard input (pipe_read), or an event loop with nothing to do (poll)."""
    deadline = time.monotonic() + 60
    since = None
    while time.monotonic() < deadline:
        with open(f"/proc/{pid}/wchan") as f:
            waiting = where in f.read()
        if not waiting:
            since = None
        elif since is None:
            since = time.monotonic()
        elif time.monotonic() - since > 0.5:
            return
        time.sleep(0.05)
    raise AssertionError(f"the program never waited in {where}")


class CoreDump(unittest.TestCase):
    def crash(self, argv, folder, where="pipe_read"):
        """Starts argv in folder with no core size limit and crashes it once it waits in `where`."""
        # A sanitizer build would catch the signal and exit by itself: the signal is let through.
        asan = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "handle_segv=0"]))
        runtime = os.path.join(folder, "run")
        os.mkdir(runtime, 0o700)
        env = dict(os.environ, ASAN_OPTIONS=asan, QT_QPA_PLATFORM="offscreen", HOME=folder,
                   XDG_CONFIG_HOME=os.path.join(folder, "config"), XDG_RUNTIME_DIR=runtime)
        p = subprocess.Popen(argv, cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, preexec_fn=unlimited_core, env=env)
        try:
            wait_in(p.pid, where)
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
            exe = os.path.join(d, "movie.exe")
            subprocess.run([CLI, "encrypt", "--self-playing", os.path.join(BIN, "Runshell.dat"), "--password-stdin",
                            movie, exe], input=b"pw\n", check=True, capture_output=True)
            programs = [
                ("halvanto-cli", [CLI, "encrypt", "--password-stdin", movie, os.path.join(d, "movie.hvx")],
                 "pipe_read"),
                ("Runshell", [exe], "poll"),
                ("Halvanto", [os.path.join(BIN, "Halvanto")], "poll"),
            ]
            for name, argv, where in programs:
                with self.subTest(name):
                    folder = os.path.join(d, name)
                    os.mkdir(folder)
                    self.assertEqual(self.crash(argv, folder, where), [])


if __name__ == "__main__":
    unittest.main()
