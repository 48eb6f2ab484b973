"""Screenshots of Halvanto as a user of today's desktops sees it: a dark theme (GTK's Adwaita
dark through Qt's gtk3 platform theme), 2x scaling, a movie with a 200-character name, on Xvfb
with the openbox window manager and real keys and mouse moves (xdotool).
    python3 scripts/desktop-look.py OUTDIR [BIN_DIR=build/bin]
Writes OUTDIR/dark-long-name.png (the main window, the Movie Bin's tooltip over the long name),
OUTDIR/dark-rename.png (Rename's input box with the long name) and OUTDIR/dark-encrypt.png.
Needs Xvfb, openbox, xdotool, xprop, ffmpeg and qt6-gtk-platformtheme (without it the theme
stays light)."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from xsession import XSession, wait_until  # noqa: E402

SCALE = 2
SIZE = (2560, 1600)
NAME = ("A holiday by the sea with the whole family in the summer we drove down the coast in the old "
        "blue car and stayed far longer than any of us had planned, because nobody wanted to go home ")
NAME = (NAME * 2)[:196].rstrip() + ".avi"


def main():
    out = os.path.abspath(sys.argv[1])
    binary = os.path.abspath(os.path.join(sys.argv[2] if len(sys.argv) > 2 else "build/bin", "Halvanto"))
    os.makedirs(out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="hv-look-")
    try:
        movies = os.path.join(work, "Movies")
        os.mkdir(movies)
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "2",
                        "-c:v", "mjpeg", os.path.join(movies, NAME)], check=True)
        shutil.copy(os.path.join(movies, NAME), os.path.join(movies, "short.avi"))
        config = os.path.join(work, "config")
        os.makedirs(os.path.join(config, "Oskarel"))
        with open(os.path.join(config, "Oskarel", "Halvanto.conf"), "w") as f:
            f.write("[General]\nStartUpDir=%s\nAddBinCount=0\n" % movies)
        env = dict(os.environ, QT_SCALE_FACTOR=str(SCALE), QT_QPA_PLATFORMTHEME="gtk3", GTK_THEME="Adwaita:dark",
                   XDG_CONFIG_HOME=config, HOME=work)
        x = XSession(env, size="%dx%dx24" % SIZE)
        wm = subprocess.Popen(["openbox", "--sm-disable"], env=x.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        wait_until(x.window_manager_running, "openbox")
        p = subprocess.Popen([binary], env=x.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            shoot(x, p, out)
        finally:
            p.kill()
            p.wait()
            wm.terminate()
            wm.wait()
            x.close()
    finally:
        shutil.rmtree(work)


def grab(x, window, path, extra_right=0):
    """The window with its frame (openbox's, which is not scaled), as the screen shows it, and
    `extra_right` pixels beside it (for a tooltip that reaches out of the window)."""
    info = subprocess.run(["xwininfo", "-id", window], env=x.env, capture_output=True, text=True).stdout
    value = {k.strip(): v.strip() for k, v in (line.split(":", 1) for line in info.splitlines() if ":" in line)}
    left, top = int(value["Absolute upper-left X"]), int(value["Absolute upper-left Y"])
    width, height = int(value["Width"]), int(value["Height"])
    extents = subprocess.run(["xprop", "-id", window, "_NET_FRAME_EXTENTS"], env=x.env, capture_output=True,
                             text=True).stdout
    fl, fr, ft, fb = [int(v) for v in extents.split("=")[1].split(",")] if "=" in extents else (0, 0, 0, 0)
    left, top = max(0, left - fl), max(0, top - ft)
    width = min(SIZE[0] - left, width + fl + fr + extra_right)
    height = min(SIZE[1] - top, height + ft + fb)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "x11grab", "-video_size", "%dx%d" % SIZE, "-i",
                    x.display, "-frames:v", "1", "-vf", "crop=%d:%d:%d:%d" % (width, height, left, top), path],
                   env=x.env, check=True)


def shoot(x, p, out):
    main = x.window("Halvanto 1.10", p.pid, p)
    # The start-up folder is open: Right goes to its first entry, the long name; Ctrl+B adds it.
    x.keys(main, "Right", "ctrl+b")
    time.sleep(1)
    left, top, _, _ = x.geometry(main)
    # The Movie Bin's first row, in the window's layout at this scale; a second move starts the
    # tooltip's timer where the first one ends.
    for dx in (0, 4):
        x.xdotool("mousemove", str(left + SCALE * 480 + dx), str(top + SCALE * 104))
        time.sleep(1)
    time.sleep(1)
    grab(x, main, os.path.join(out, "dark-long-name.png"), extra_right=SCALE * 160)
    x.keys(main, "F2")
    box = x.window("Rename file in File Tree", p.pid, p)
    time.sleep(0.5)
    grab(x, box, os.path.join(out, "dark-rename.png"))
    x.keys(box, "Escape")
    x.gone(box)
    x.keys(main, "Down", "alt+f")
    x.keys(main, "e")
    dialog = x.window("Encrypt short.avi", p.pid, p)
    time.sleep(1)
    grab(x, dialog, os.path.join(out, "dark-encrypt.png"))
    x.keys(dialog, "Escape")


if __name__ == "__main__":
    main()
