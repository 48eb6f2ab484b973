"""halvanto-cli's help: --help, --version, help COMMAND and COMMAND --help, the usage shown
for wrong arguments, and opening errors that give the reason.

Run as `python3 test_cli_help.py` with HV_BIN (the directory holding halvanto-cli) set.
"""
import os
import re
import subprocess
import unittest

BIN = os.environ.get("HV_BIN", "build/bin")
CLI = os.path.join(BIN, "halvanto-cli")
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
COMMANDS = ("encrypt", "decrypt", "info", "thumbnail")


def cli(*args):
    return subprocess.run([CLI, *args], capture_output=True, text=True, env=dict(os.environ, LC_ALL="C"),
                          stdin=subprocess.DEVNULL, timeout=60)


class CliHelp(unittest.TestCase):
    def test_version_is_the_project_version(self):
        with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
            version = re.search(r"project\(Halvanto VERSION ([0-9.]+)", f.read()).group(1)
        p = cli("--version")
        self.assertEqual((p.returncode, p.stdout, p.stderr), (0, f"halvanto-cli {version}\n", ""))

    def test_overall_help(self):
        for args in (["--help"], ["-h"], ["help"]):
            p = cli(*args)
            self.assertEqual((p.returncode, p.stderr), (0, ""), args)
            self.assertTrue(p.stdout.startswith("Usage:\n"), args)
            for c in COMMANDS:
                self.assertIn(f"halvanto-cli {c} ", p.stdout, args)
        # Without any argument the usage is an error.
        p = cli()
        self.assertEqual((p.returncode, p.stdout), (1, ""))
        self.assertIn("Usage:", p.stderr)

    def test_command_help(self):
        for c in COMMANDS:
            others = [o for o in COMMANDS if o != c]
            # Help wins over everything else on the line, files and bad options included.
            for args in (["help", c], [c, "--help"], [c, "-h"], [c, "--force", "a", "b", "--help"]):
                p = cli(*args)
                self.assertEqual((p.returncode, p.stderr), (0, ""), args)
                self.assertTrue(p.stdout.startswith(f"Usage:\n  halvanto-cli {c} "), (args, p.stdout))
                for o in others:
                    self.assertNotIn(f"halvanto-cli {o}", p.stdout, args)
                self.assertEqual("PASSWORD is one of" in p.stdout, c != "info", args)

    def test_encrypt_help_names_every_stub(self):
        p = cli("help", "encrypt")
        text = " ".join(p.stdout.split())
        for stub in ("Runshell.dat (small; plays where Qt 6 and libmpv are installed)",
                     "Runshell-portable.dat (plays on any x86-64 Linux)",
                     "Runshell-windows.dat (plays on Windows 10 and later)"):
            self.assertIn(stub, text)

    def test_errors(self):
        cases = [
            (["help", "nope"], 1, "Unknown command nope"),
            (["nope"], 1, "Unknown command nope"),
            (["decrypt", "only-one"], 1, "Usage:\n  halvanto-cli decrypt [--force] [PASSWORD] IN OUT\n"
                                         "See: halvanto-cli help decrypt\n"),
            (["info"], 1, "See: halvanto-cli help info\n"),
            (["info", "/nonexistent/movie.hvx"], 1, "Error opening /nonexistent/movie.hvx: no such file\n"),
            (["info", "/"], 1, "Error opening /: not a file\n"),
            # After "--" a name that looks like an option is a file.
            (["info", "--", "-h"], 1, "Error opening -h: no such file\n"),
            (["encrypt", "--thumbnail", "/nonexistent.jpg", "a", "b"], 1,
             "Error opening /nonexistent.jpg: No such file or directory\n"),
            (["encrypt", "--password-file", "/nonexistent-pw", "/etc/hostname", "/nonexistent/out.hvx"], 1,
             "Error opening /nonexistent-pw: No such file or directory\n"),
        ]
        for args, status, text in cases:
            p = cli(*args)
            self.assertEqual(p.returncode, status, args)
            self.assertIn(text, p.stderr, args)
            self.assertEqual(p.stdout, "", args)


if __name__ == "__main__":
    unittest.main()
