"""Runs one program inside a private Weston session (see wlsession.py) and ends with its status.

Usage: python3 run_in_weston.py PROGRAM [ARGS...]
The program gets WAYLAND_DISPLAY, QT_QPA_PLATFORM=wayland and no DISPLAY, so a Qt program shows
its windows on that compositor and nowhere else. Without weston installed it ends with 77, which
CTest reports as skipped (SKIP_RETURN_CODE).
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wlsession  # noqa: E402

SKIPPED = 77


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    if not wlsession.weston_available():
        print("skipped: weston and weston-screenshooter are not installed (apt-get install weston qt6-wayland)",
              file=sys.stderr)
        return SKIPPED
    with wlsession.WestonSession() as session:
        status = subprocess.run(argv[1:], env=session.env).returncode
        if status != 0 and session.weston.poll() is not None:
            print("weston ended early (status %s); its log:\n%s" % (session.weston.returncode, session.weston_log()),
                  file=sys.stderr)
        return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
