"""A self-playing movie on Linux systems with nothing installed: minimal Debian 13 (trixie) and
Debian 11 (bullseye) trees, made once with debootstrap, where an ordinary user runs the movie.

- A movie made from the portable stub (Runshell-portable.dat) asks for its password on an X
  server, takes it typed with real keys, plays, shows the picture and ends with Esc; on a Wayland
  compositor, started with "-pw", it shows the picture too.
- A movie made from the small stub (Runshell.dat) cannot start there: the loader finds no Qt and
  no libmpv. It is the contrast that shows the trees really have nothing.

The X server (Xvfb) and the compositor (Weston, headless) run on this machine; only their sockets
go into the trees, with /proc and /dev. Each run starts the user's home empty, so the portable
movie unpacks its runtime on its first start and reuses it on the second.

Usage (as root): python3 tests/e2e/portable_chroot.py --bin build/bin [--cache DIR]
                 [--artifacts DIR] [--keep]
--cache     where the trees are kept between runs (default build/chroots)
--artifacts where the screenshots go (default: the cache folder)
--keep      leave the movies and the user's home (with the unpacked runtime) in the trees, and
            the work folder with the logs
Exits 0 when every check passed, 77 when they passed but there is no portable stub to check
(nothing then showed a movie playing), 1 otherwise. Needs debootstrap (installed when missing),
Xvfb, xdotool, weston, weston-screenshooter and ffmpeg (scripts/setup.sh installs them).
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wlsession as wl  # noqa: E402
from xsession import XSession, printed  # noqa: E402

SYSTEMS = (("trixie", "Debian 13"), ("bullseye", "Debian 11"))
MIRROR = "http://deb.debian.org/debian"
# Debian's own keys (on Debian 12: those of 11, 12 and 13): the trees are made from packages
# whose signatures were checked.
KEYRING = "/usr/share/keyrings/debian-archive-keyring.gpg"
READY = ".halvanto-tree-ready"  # written last: a tree without it is remade

USER, UID = "user", 1000
HOME = "/home/" + USER
RUNTIME = "/run/user/%d" % UID
MOVIE = "Movie.exe"
PASSWORD = "Film ohne Pakete"
SECONDS = 30  # long enough to be still playing when the screenshots are taken
LIMIT = 120  # seconds for a window or a picture: the first start unpacks a runtime
SKIPPED = 77
SCREEN = (1280, 800)


def log(message):
    print(message, file=sys.stderr, flush=True)


def mounts_under(root):
    """The mount points at or below root, deepest first."""
    root = os.path.realpath(root)
    found = []
    with open("/proc/self/mountinfo") as f:
        for line in f:
            point = line.split()[4].encode().decode("unicode_escape")  # \040 and the like
            if point == root or point.startswith(root + "/"):
                found.append(point)
    return sorted(found, key=len, reverse=True)


def release_leftovers(root):
    """Unmounts what a run that was killed left mounted in the tree."""
    for point in mounts_under(root):
        log("unmounting %s, left over from an earlier run" % point)
        subprocess.run(["umount", "-l", point], check=True)


def make_tree(cache, suite):
    """The tree of a minimal Debian `suite` with the user, made once and kept in cache."""
    root = os.path.join(cache, "debian-" + suite)
    if os.path.exists(os.path.join(root, READY)):
        release_leftovers(root)
        return root
    work = root + ".new"
    for old in (root, work):
        if os.path.exists(old):
            release_leftovers(old)
            if mounts_under(old):  # never delete through a mount into this machine's /dev
                raise RuntimeError("%s still has mounts: %s" % (old, mounts_under(old)))
            shutil.rmtree(old)
    os.makedirs(cache, exist_ok=True)
    log("making a minimal %s in %s (debootstrap) ..." % (suite, root))
    started = time.monotonic()
    done = subprocess.run(["debootstrap", "--variant=minbase", "--keyring=" + KEYRING, suite, work, MIRROR],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        raise RuntimeError("debootstrap %s failed (%d):\n%s" % (suite, done.returncode, done.stdout[-4000:]))
    subprocess.run(["chroot", work, "useradd", "--uid", str(UID), "--user-group", "--create-home",
                    "--shell", "/bin/sh", USER], check=True)
    with open(os.path.join(work, READY), "w") as f:
        f.write("debootstrap --variant=minbase %s %s\n" % (suite, MIRROR))
    os.rename(work, root)
    log("%s made in %.0f s" % (suite, time.monotonic() - started))
    return root


class Tree:
    """One tree with the sockets of the displays, /proc and /dev mounted in; close() unmounts
    them all again."""

    def __init__(self, root, x, weston):
        self.root = root
        self.mounted = []
        self.made = []  # files made to mount on, removed again
        try:
            self._bind("/proc", "proc")
            # Recursively, so that /dev/shm and /dev/pts are there as on any system; a slave, so
            # that unmounting here never reaches this machine's /dev.
            self._bind("/dev", "dev", recursive=True)
            self._bind("/tmp/.X11-unix", "tmp/.X11-unix", mode=0o1777)
            runtime = self.path(RUNTIME)
            os.makedirs(runtime, exist_ok=True)
            os.chown(runtime, UID, UID)
            os.chmod(runtime, 0o700)
            # The compositor runs as root; the user may connect to its socket.
            socket = os.path.join(weston.runtime, weston.socket)
            os.chown(socket, UID, UID)
            self._bind(socket, RUNTIME.lstrip("/") + "/" + weston.socket, file=True)
            self.x, self.weston = x, weston
        except BaseException:
            self.close()
            raise

    def path(self, inside):
        return os.path.join(self.root, inside.lstrip("/"))

    def _bind(self, source, target, recursive=False, file=False, mode=None):
        target = os.path.join(self.root, target)
        if file:
            if not os.path.exists(target):
                open(target, "w").close()
                self.made.append(target)
        else:
            os.makedirs(target, exist_ok=True)
            if mode is not None:
                os.chmod(target, mode)
        subprocess.run(["mount", "--rbind" if recursive else "--bind", source, target], check=True)
        self.mounted.append(target)
        if recursive:
            subprocess.run(["mount", "--make-rslave", target], check=True)

    def close(self):
        failed = []
        for target in reversed(self.mounted):
            if subprocess.run(["umount", "-R", target]).returncode != 0:
                # Something still holds it open: detach it now, it goes once let go.
                if subprocess.run(["umount", "-R", "-l", target]).returncode != 0:
                    failed.append(target)
        self.mounted = []
        if failed or mounts_under(self.root):
            raise RuntimeError("still mounted in %s: %s" % (self.root, mounts_under(self.root)))
        for made in self.made:
            os.remove(made)
        self.made = []

    def empty_home(self):
        home = self.path(HOME)
        for name in os.listdir(home):
            entry = os.path.join(home, name)
            if os.path.isdir(entry) and not os.path.islink(entry):
                shutil.rmtree(entry)
            else:
                os.remove(entry)

    def put_movie(self, movie):
        inside = self.path(HOME + "/" + MOVIE)
        shutil.copyfile(movie, inside)
        os.chown(inside, UID, UID)
        os.chmod(inside, 0o755)
        return HOME + "/" + MOVIE

    def start(self, argv, env, logfile):
        """Runs argv in the tree as the user, with nothing of this machine's environment."""
        command = ["env", "-i", *("%s=%s" % kv for kv in env.items()),
                   shutil.which("chroot"), "--userspec=%d:%d" % (UID, UID), self.root, *argv]
        # A session of its own: whatever the movie starts ends with it (stop()).
        p = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=logfile, stderr=logfile,
                             start_new_session=True)
        p.log = logfile
        return p

    def x_env(self):
        return {"HOME": HOME, "DISPLAY": self.x.display, "HALVANTO_MPV_AO": "null"}

    def wayland_env(self):
        return {"HOME": HOME, "WAYLAND_DISPLAY": self.weston.socket, "XDG_RUNTIME_DIR": RUNTIME,
                "HALVANTO_MPV_AO": "null"}


def stop(p):
    """Ends the movie and all it started (its session), by the session's id."""
    if p.poll() is None:
        try:
            os.killpg(p.pid, signal.SIGTERM)
            p.wait(timeout=15)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()
        except ProcessLookupError:
            pass
    try:
        os.killpg(p.pid, signal.SIGKILL)  # a child left behind by the movie's process
    except ProcessLookupError:
        pass


def output(p):
    p.log.flush()
    p.log.seek(0)
    return p.log.read().decode(errors="replace")


def du(path):
    total = 0
    for folder, _, files in os.walk(path):
        for name in files:
            try:
                total += os.lstat(os.path.join(folder, name)).st_size
            except FileNotFoundError:
                pass
    return total


# The checks: each returns a note of what it saw, or raises AssertionError.


def picture_in(image, turned=False):
    """(rect, share of saturated colour) of the test picture in the screenshot, or None."""
    rect = wl.picture_rect(image, turned=turned)
    if rect is None:
        return None
    share = wl.saturated_share(image, rect)
    # The colour bars fill about a third of the test picture.
    return (rect, share) if share > 0.2 else None


def moved(first, second, rect):
    """How many pixels of saturated colour in rect differ between the two screenshots. The
    test picture's bars stand still; its gradient strip below them scrolls with every frame. The
    player's controls and the seconds counter are grey, black and white: they do not count."""
    x0, y0, w, h = rect
    changed = 0
    for y in range(max(y0, 0), min(y0 + h, first.height), 2):
        for x in range(max(x0, 0), min(x0 + w, first.width), 2):
            a, b = first.pixel(x, y), second.pixel(x, y)
            changed += a != b and (wl.colourful(a) or wl.colourful(b))
    return changed


def playing(screenshot, shot, p, turned=False):
    """Waits for the test picture in the screenshots, then for it to move on; returns a note."""
    found = {}

    def shown():
        found["image"] = screenshot(shot)
        found["picture"] = found["image"] and picture_in(found["image"], turned)
        return found["picture"]

    wl.wait_until(lambda: p.poll() is not None or shown(), "the movie's picture", limit=LIMIT)
    if p.poll() is not None:
        raise AssertionError("the movie ended (status %d)" % p.returncode)
    (rect, share), first = found["picture"], found["image"]
    later = os.path.splitext(shot)[0] + "-later.png"

    def moved_on():
        image = screenshot(later)
        return image and moved(first, image, rect) > 100

    try:
        wl.wait_until(lambda: p.poll() is not None or moved_on(), "the picture to move on", limit=30)
    except AssertionError:
        raise AssertionError("the picture stands still (%s, then %s)" % (shot, later))
    if p.poll() is not None:
        raise AssertionError("the movie ended (status %d)" % p.returncode)
    return "picture at %d,%d (%.0f%% bars), moving" % (rect[0], rect[1], share * 100)


def blot_sizes(image, rect):
    """{(width, height): count} of the dark blots in rect: in a dialog, its letters mostly."""
    x0, y0, w, h = rect
    ink = {(x, y) for y in range(y0, y0 + h) for x in range(x0, x0 + w)
           if sum(c * f for c, f in zip(image.pixel(x, y), (11, 16, 5))) // 32 < 96}
    sizes = {}
    while ink:
        todo, xs, ys = [ink.pop()], [], []
        while todo:
            x, y = todo.pop()
            xs.append(x)
            ys.append(y)
            for n in ((x + dx, y + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
                if n in ink:
                    ink.remove(n)
                    todo.append(n)
        size = (max(xs) - min(xs), max(ys) - min(ys))
        sizes[size] = sizes.get(size, 0) + 1
    return sizes


def dialog_text(x, path, p):
    """Waits for the text of the password dialog, the only window on the root window's black;
    returns its blot_sizes."""
    found = {}

    def drawn():
        image = x_screenshot(x, path)
        rect = wl.window_rect(image, background=(0, 0, 0))
        found["sizes"] = blot_sizes(image, rect) if rect else {}
        return sum(found["sizes"].values()) >= 10

    wl.wait_until(lambda: p.poll() is not None or drawn(), "the dialog's text", limit=LIMIT)
    return found["sizes"]


def x_screenshot(x, path):
    w, h = SCREEN
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "x11grab", "-video_size", "%dx%d" % (w, h),
                    "-draw_mouse", "0", "-i", x.display, "-frames:v", "1", path], env=x.env, check=True)
    return wl.Image(path)


def cannot_start(tree, movie, work, name):
    """The small stub needs Qt and libmpv installed: the loader refuses it."""
    tree.empty_home()
    inside = tree.put_movie(movie)
    with open(os.path.join(work, name + ".log"), "w+b") as logfile:
        p = tree.start([inside, "-pw", PASSWORD], tree.x_env(), logfile)
        try:
            p.wait(timeout=LIMIT)
        except subprocess.TimeoutExpired:
            stop(p)
            raise AssertionError("it ran for %d s instead of failing to start%s" % (LIMIT, printed(p)))
        text = output(p)
    if p.returncode == 0 or "error while loading shared libraries" not in text:
        raise AssertionError("status %d, it printed: %s" % (p.returncode, text.strip()[-500:]))
    refused = text[text.index("error while loading shared libraries:"):].splitlines()[0]
    return "status %d: %s" % (p.returncode, refused.split(":", 1)[1].strip().replace(": cannot open shared object file", ""))


def plays_on_x(tree, movie, work, shots, name):
    """Without -pw: the password dialog, the password typed, the player with the picture, Esc."""
    x = tree.x
    tree.empty_home()
    inside = tree.put_movie(movie)
    shot = os.path.join(shots, name + ".png")
    with open(os.path.join(work, name + ".log"), "w+b") as logfile:
        p = tree.start([inside], tree.x_env(), logfile)
        try:
            started = time.monotonic()
            x.window(MOVIE, process=p, limit=LIMIT)
            asked = time.monotonic() - started
            asking = os.path.join(shots, name + "-dialog.png")
            letters = dialog_text(x, asking, p)
            if p.poll() is not None:
                raise AssertionError("the movie ended (status %d)" % p.returncode)
            # Without a font Qt draws each letter as the same hollow square: seven in ten blots
            # of the dialog are then of one size, the rest the lines of its frames. Real letters
            # come in many sizes; the most common is about a fifth of them.
            if max(letters.values()) > sum(letters.values()) / 2:
                raise AssertionError("the dialog's letters are all boxes: no font (%s)" % asking)
            dialog = x.window(MOVIE, process=p)  # the window as it is now that it is drawn
            x.type(dialog, PASSWORD)
            x.keys(dialog, "Return")
            player = x.window("%s - 00:00:%02d" % (MOVIE, SECONDS), process=p, limit=LIMIT)
            seen = playing(lambda path: x_screenshot(x, path), shot, p)
            x.keys(player, "Escape")
            try:
                p.wait(timeout=LIMIT)
            except subprocess.TimeoutExpired:
                raise AssertionError("Esc did not end the movie")
            if p.returncode != 0:
                raise AssertionError("Esc ended it with status %d" % p.returncode)
        except AssertionError as e:
            x_screenshot(x, shot)
            raise AssertionError("%s; the screen: %s%s" % (e, shot, printed(p)))
        finally:
            stop(p)
    return "dialog after %.1f s; %s; Esc: status 0; ~/.cache %.0f MB" % (
        asked, seen, du(tree.path(HOME + "/.cache")) / 1e6)


def plays_on_wayland(tree, movie, work, shots, name, turned=False):
    """Started with -pw (a headless compositor has no keyboard to type with): the picture;
    turned, a portrait video standing upright."""
    weston = tree.weston
    inside = tree.put_movie(movie)  # the home as the X11 run left it: the runtime is unpacked
    shot = os.path.join(shots, name + ".png")

    def screenshot(path):
        taken = weston.screenshot(path)
        return taken and wl.Image(taken)

    with open(os.path.join(work, name + ".log"), "w+b") as logfile:
        p = tree.start([inside, "-pw", PASSWORD], tree.wayland_env(), logfile)
        try:
            started = time.monotonic()
            seen = playing(screenshot, shot, p, turned)
            shown = time.monotonic() - started
        except AssertionError as e:
            weston.screenshot(shot)
            raise AssertionError("%s; the screen: %s%s" % (e, shot, printed(p)))
        finally:
            stop(p)
        # Qt reads the compositor's keymap with xkbcommon, which wants its data files; the
        # picture shows without, the keys may not arrive.
        if "failed to create xkb context" in output(p):
            seen += "; Qt has no xkb context (no xkb data)"
    return "after %.1f s: %s" % (shown, seen)


def need_tools():
    if os.geteuid() != 0:
        sys.exit("run as root: it makes trees with debootstrap, mounts into them and uses chroot")
    missing = [p for p in ("debootstrap", "debian-archive-keyring")
               if subprocess.run(["dpkg-query", "-W", "-f=${Status}", p], capture_output=True,
                                 text=True).stdout != "install ok installed"]
    if missing:
        log("installing " + " ".join(missing))
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        subprocess.run(["apt-get", "update", "-qq"], env=env, check=True)
        subprocess.run(["apt-get", "install", "-y", "-qq", "--no-install-recommends", *missing], env=env, check=True)
    absent = [t for t in ("Xvfb", "xdotool", "ffmpeg", "weston", "weston-screenshooter") if not shutil.which(t)]
    if absent:
        sys.exit("missing: %s (scripts/setup.sh installs them)" % ", ".join(absent))


def make_movies(bin_dir, work):
    """The test movie, and a self-playing movie of it for each stub there is: {stub: path}."""
    pw = os.path.join(work, "pw")
    with open(pw, "w") as f:
        f.write(PASSWORD + "\n")
    avi = os.path.join(work, "testsrc.avi")
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
                    "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", str(SECONDS),
                    "-c:v", "mpeg4", "-q:v", "3", "-c:a", "libmp3lame", "-b:a", "96k", avi], check=True)
    # A phone's portrait video: H.264 + AAC in an MP4 with its index at the end, its pictures
    # landscape and a display matrix turning them.
    landscape = os.path.join(work, "landscape.mp4")
    phone = os.path.join(work, "phone.mp4")
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
                    "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", str(SECONDS),
                    "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", landscape], check=True)
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", landscape, "-c", "copy", "-metadata:s:v:0",
                    "rotate=90", phone], check=True)
    movies = {}
    for stub, source, suffix in (("Runshell.dat", avi, ""), ("Runshell-portable.dat", avi, ""),
                                 ("Runshell-portable.dat", phone, " mp4")):
        path = os.path.join(bin_dir, stub)
        if not os.path.exists(path):
            continue
        movie = os.path.join(work, stub.split(".")[0] + suffix.strip() + ".exe")
        done = subprocess.run([os.path.join(bin_dir, "halvanto-cli"), "encrypt", "--self-playing", path,
                               "--password-file", pw, source, movie], capture_output=True, text=True)
        if done.returncode != 0:
            raise RuntimeError("halvanto-cli encrypt with %s failed: %s" % (stub, done.stderr))
        movies[stub + suffix] = movie
    if "Runshell.dat" not in movies:
        raise RuntimeError("no Runshell.dat in " + bin_dir)
    return movies


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bin", required=True, help="the folder with halvanto-cli and the stubs")
    parser.add_argument("--cache", default="build/chroots", help="where the trees are kept")
    parser.add_argument("--artifacts", help="where the screenshots go (default: the cache)")
    parser.add_argument("--keep", action="store_true", help="leave the movies, homes and logs")
    args = parser.parse_args()
    # Stopped from outside, it still unmounts and ends what it started (the finally clauses).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    cache = os.path.abspath(args.cache)
    shots = os.path.abspath(args.artifacts or cache)
    need_tools()
    os.makedirs(shots, exist_ok=True)
    began = time.monotonic()
    trees = [(make_tree(cache, suite), suite, title) for suite, title in SYSTEMS]
    work = tempfile.mkdtemp(prefix="hv-portable-")
    results = []  # (system, movie, desktop, passed, note)

    def check(system, stub, desktop, what, *params):
        log("%s, %s, %s ..." % (system, stub, desktop))
        try:
            note, passed = what(*params), True
        except AssertionError as e:
            note, passed = str(e), False
        except Exception:
            note, passed = traceback.format_exc(), False
        results.append((system, stub, desktop, passed, note))

    x = weston = None
    try:
        movies = make_movies(args.bin, work)
        x = XSession(os.environ, size="%dx%dx24" % SCREEN)
        weston = wl.WestonSession(os.environ, *SCREEN)
        for root, suite, title in trees:
            system = "%s (%s)" % (title, suite)
            tree = Tree(root, x, weston)
            try:
                check(system, "Runshell.dat", "X11", cannot_start, tree, movies["Runshell.dat"], work,
                      suite + "-small")
                portable = movies.get("Runshell-portable.dat")
                if portable:
                    check(system, "Runshell-portable.dat", "X11, typed", plays_on_x, tree, portable, work, shots,
                          suite + "-portable-x11")
                    check(system, "Runshell-portable.dat", "Wayland, -pw", plays_on_wayland, tree, portable, work,
                          shots, suite + "-portable-wayland")
                    check(system, "portable, phone MP4", "Wayland, -pw", plays_on_wayland, tree,
                          movies["Runshell-portable.dat mp4"], work, shots, suite + "-portable-phone-mp4", True)
            finally:
                try:
                    if not args.keep:
                        tree.empty_home()
                finally:
                    tree.close()
    finally:
        if weston:
            weston.close()
        if x:
            x.close()
        if args.keep:
            log("kept: %s (logs, movies)" % work)
        else:
            shutil.rmtree(work, ignore_errors=True)

    print("\n%-22s %-22s %-13s %-6s %s" % ("system", "movie made from", "desktop", "result", "seen"))
    for system, stub, desktop, passed, note in results:
        lines = note.strip().splitlines() or [""]
        print("%-22s %-22s %-13s %-6s %s" % (system, stub, desktop, "pass" if passed else "FAIL", lines[0]))
        if not passed:
            for line in lines[1:]:
                print(" " * 66 + line)
    print("screenshots in %s; %.0f s in all" % (shots, time.monotonic() - began))
    if not all(r[3] for r in results):
        return 1
    if "Runshell-portable.dat" not in movies:
        print("no Runshell-portable.dat in %s: nothing showed a movie playing" % args.bin)
        return SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main())
