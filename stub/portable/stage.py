#!/usr/bin/env python3
"""Gathers the portable runtime's files into a staging folder: the player, the loader and every
library the player, libmpv (which the player loads by name) and the Qt plugins it needs load, with
a font and the settings that keep the runtime's Qt and fontconfig inside the runtime.

Usage: stage.py [--plugin KIND=PATH]... PLAYER OUT [MEDIA_LIB_DIR [LIB_DIR...]]
MEDIA_LIB_DIR, when given, holds the libmpv and FFmpeg to carry (a build trimmed to what playing
movies needs); without it (or empty) the system's are taken. Each LIB_DIR holds libraries that
are carried instead of the system's of the same name (ICU's data, trimmed by trim-icu.py).
Each --plugin is a Qt plugin of the build's own, carried as plugins/KIND/<its name>.

Layout below OUT:
  bin/Runshell                    the player
  lib/                            the loader, every library (by the name the loader asks for), qt.conf
  plugins/<kind>/<plugin>.so      the Qt plugins
  fonts/, etc/fonts/fonts.conf    one font, and fontconfig's setup that finds it
  share/X11/xkb/                  empty: the keyboard library needs its folder to exist
"""
import os
import re
import shutil
import subprocess
import sys

QT_PLUGINS = "/usr/lib/x86_64-linux-gnu/qt6/plugins"
# The platforms the player draws on (X11 and Wayland, in software: no EGL or GLX integration),
# the Wayland shell every desktop speaks, and the window frame drawn where the compositor draws
# none.
PLUGINS = [
    "platforms/libqxcb.so",
    "platforms/libqwayland-generic.so",
    "wayland-shell-integration/libxdg-shell.so",
    "wayland-decoration-client/libbradient.so",
]
# Libraries loaded by name while the player runs, which no program names: Qt's X11 platform loads
# Xcursor for the mouse pointer's pictures. Without them here, the system's would be loaded into
# the runtime.
LOADED_BY_NAME = ["/usr/lib/x86_64-linux-gnu/libXcursor.so.1"]
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
# The system's libraries that a machine may lack or have in another version: everything is
# carried, including the C library, because the player runs under the runtime's own loader.
LOADER = "ld-linux-x86-64.so.2"

FONTS_CONF = """<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir prefix="relative">../../fonts</dir>
  <dir>/usr/share/fonts</dir>
  <dir prefix="xdg">fonts</dir>
  <cachedir prefix="xdg">fontconfig</cachedir>
  <match target="pattern">
    <test qual="any" name="family"><string>sans-serif</string></test>
    <edit name="family" mode="append" binding="weak"><string>DejaVu Sans</string></edit>
  </match>
</fontconfig>
"""
# Qt finds its plugins beside the program it thinks it is: the loader, in lib/.
QT_CONF = "[Paths]\nPrefix=..\nPlugins=plugins\n"


def closure(files, env):
    """name -> path of every library the files load, as the loader resolves them."""
    found = {}
    for f in files:
        out = subprocess.run(["ldd", f], env=env, capture_output=True, text=True, check=True).stdout
        for line in out.splitlines():
            m = re.match(r"\s*(\S+) => (\S+) \(", line)
            if m:
                if m.group(2) == "not":
                    raise SystemExit("stage.py: %s needs %s, which is not found" % (f, m.group(1)))
                found[m.group(1)] = m.group(2)
            elif LOADER in line:
                found[LOADER] = line.split()[0]
    return found


def main():
    args = sys.argv[1:]
    own = []  # (plugins/ path, file) of the build's own plugins
    while len(args) >= 2 and args[0] == "--plugin":
        kind, path = args[1].split("=", 1)
        own.append((os.path.join(kind, os.path.basename(path)), path))
        args = args[2:]
    if len(args) < 2:
        raise SystemExit(__doc__)
    player, out = args[0], args[1]
    media = args[2] if len(args) > 2 and args[2] else None
    replacements = [d for d in args[3:] if d]
    env = dict(os.environ)
    env.pop("LD_PRELOAD", None)
    env["LD_LIBRARY_PATH"] = ":".join(replacements + ([media] if media else []))
    libmpv = os.path.join(media, "libmpv.so.2") if media else "/usr/lib/x86_64-linux-gnu/libmpv.so.2"
    plugins = [os.path.join(QT_PLUGINS, p) for p in PLUGINS] + [path for _, path in own]
    plugin_names = PLUGINS + [rel for rel, _ in own]

    shutil.rmtree(out, ignore_errors=True)
    # share/X11/xkb: the keyboard library's data folder, empty, for a system that has none.
    for d in ("bin", "lib", "fonts", "etc/fonts", "share/X11/xkb"):
        os.makedirs(os.path.join(out, d))
    libs = closure([player, libmpv] + plugins + LOADED_BY_NAME, env)
    libs["libmpv.so.2"] = libmpv
    for path in LOADED_BY_NAME:
        libs[os.path.basename(path)] = path
    for name, path in sorted(libs.items()):
        shutil.copyfile(os.path.realpath(path), os.path.join(out, "lib", name))
        os.chmod(os.path.join(out, "lib", name), 0o755)
    if media:
        leaked = [n for n, p in libs.items() if re.match(r"lib(av|sw|mpv)", n) and not p.startswith(media)]
        if leaked:
            raise SystemExit("stage.py: taken from the system instead of %s: %s" % (media, ", ".join(leaked)))
    for d in replacements:
        for n in os.listdir(d):
            if n in libs and not libs[n].startswith(d):
                raise SystemExit("stage.py: %s taken from %s instead of %s" % (n, libs[n], d))
    for p, rel in zip(plugins, plugin_names):
        os.makedirs(os.path.join(out, "plugins", os.path.dirname(rel)), exist_ok=True)
        shutil.copyfile(p, os.path.join(out, "plugins", rel))
    for rel, _ in own:
        subprocess.run(["strip", "--strip-unneeded", os.path.join(out, "plugins", rel)], check=True)
    shutil.copyfile(player, os.path.join(out, "bin", "Runshell"))
    os.chmod(os.path.join(out, "bin", "Runshell"), 0o755)
    subprocess.run(["strip", "--strip-unneeded", os.path.join(out, "bin", "Runshell")], check=True)
    shutil.copyfile(FONT, os.path.join(out, "fonts", os.path.basename(FONT)))
    with open(os.path.join(out, "etc/fonts/fonts.conf"), "w") as f:
        f.write(FONTS_CONF)
    with open(os.path.join(out, "lib/qt.conf"), "w") as f:
        f.write(QT_CONF)
    total = sum(os.path.getsize(os.path.join(d, n)) for d, _, ns in os.walk(out) for n in ns)
    print("staged %d libraries, %d plugins, %.1f MB" % (len(libs), len(plugins), total / 1e6))


if __name__ == "__main__":
    main()
