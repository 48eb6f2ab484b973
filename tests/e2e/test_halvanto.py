"""Halvanto as a new user starts it: the main window comes up, a second start hands over to
the first and ends (whatever its TMPDIR), and closing writes the settings file with every value."""
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from configparser import ConfigParser

BIN = os.environ.get("HV_BIN", "build/bin")


class Halvanto(unittest.TestCase):
    def test_single_instance_and_settings_at_close(self):
        with tempfile.TemporaryDirectory() as tmp:
            runtime = os.path.join(tmp, "run")
            os.mkdir(runtime, 0o700)
            for name in ("tmp1", "tmp2"):
                os.mkdir(os.path.join(tmp, name))
            env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=os.path.join(tmp, "config"),
                       TMPDIR=os.path.join(tmp, "tmp1"), XDG_RUNTIME_DIR=runtime, HOME=tmp)
            program = os.path.join(BIN, "Halvanto")
            first = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            try:
                # The first instance is listening once its channel exists.
                deadline = time.time() + 20
                while not os.path.exists(os.path.join(runtime, "Halvanto")):
                    self.assertIsNone(first.poll(), first.stderr.read() if first.poll() is not None else "")
                    self.assertLess(time.time(), deadline, "the first instance never listened")
                    time.sleep(0.1)
                # A start from another shell of the session, with its own TMPDIR, finds it too.
                second = subprocess.run([program], env=dict(env, TMPDIR=os.path.join(tmp, "tmp2")),
                                        capture_output=True, timeout=20)
                self.assertEqual(second.returncode, 0)
                self.assertIsNone(first.poll(), "the second start must leave the first running")
                self.assertFalse(os.path.exists(os.path.join(tmp, "config", "Oskarel", "Halvanto.conf")),
                                 "nothing is written before the window closes")
            finally:
                first.send_signal(signal.SIGTERM)
                first.wait(timeout=20)
            self.assertEqual(first.returncode, 0)
            conf = ConfigParser(interpolation=None)
            conf.optionxform = str
            conf.read(os.path.join(tmp, "config", "Oskarel", "Halvanto.conf"))
            values = dict(conf["General"])
            self.assertEqual(len(values), 32, sorted(values))
            self.assertEqual(values["MainWidth"], "668")
            self.assertEqual(values["MainHeight"], "480")
            self.assertEqual(values["FileTreeWidth"], "196")
            # The movie types people keep, one a line; in the file a line end is written "\r\n".
            self.assertEqual(values["OtherList"].split("\\r\\n")[:4], ["mpeg", "mpg", "mp4", "m4v"])
            self.assertEqual(values["FTDisplayAll"], "1")


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    failed = len(result.failures) + len(result.errors)
    print(f"{result.testsRun - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)
