#!/usr/bin/env python3
"""Makes a small stand-in for the system's ICU data library, for the portable runtime.

Usage: trim-icu.py OUT_DIR
Writes OUT_DIR/libicudata.so.72: the same SONAME and the same exported data symbol as Debian's
library (whose 31 MB are almost all locale, collation, time zone and converter data), holding only
the items kept below. Needs icupkg (Debian's icu-devtools) and gcc.

What the player asks ICU for: nothing. Run with ICU_DATA pointing at an empty folder, ICU looks
for every item there before it looks in the library, so a trace of the player's file lookups
lists each item it wants; starting, asking for the password (under German, Turkish, Japanese and
KOI8-R locales too) and playing, it looks for none, and a debugger finds no call into ICU at all.
Qt Core reaches ICU only through QCollator, QTimeZone, QStringConverter for codecs outside its own
UTF and Latin-1 ones, and case mapping (which needs no data); the player uses none of these. So
what is kept is the small core that keeps ICU's general machinery working should anything ask:
the converter alias table, the root and English locale bundles with the pool they share, and the
version items. Collation, time zone, calendar, break iteration, normalization and converter
tables are dropped: asked for, they fail with an error the caller handles.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

SYSTEM_LIB = "/usr/lib/x86_64-linux-gnu/libicudata.so.72"

KEEP = [
    # The converter alias table: ICU's start-up reads it, and every converter is opened by
    # resolving its name in it. The algorithmic converters (the UTFs, ISO-8859-1, US-ASCII) are
    # code, so these work with the table alone.
    "cnvalias.icu",
    # The locale bundles' index and the root and English bundles, which locale fallback ends in
    # (en_US_POSIX is what ICU makes of the C locale), with the key pool they are built on.
    "res_index.res",
    "pool.res",
    "root.res",
    "en.res",
    "en_US.res",
    "en_US_POSIX.res",
    # Locale canonicalization and fallback between language, script and region.
    "likelySubtags.res",
    # The data version, as u_getDataVersion and icuinfo report it.
    "icuver.res",
    "icustd.res",
]

ELF_HEADER = struct.Struct("<16sHHIQQQIHHHHHH")
SECTION = struct.Struct("<IIQQQQIIQQ")
SYMBOL = struct.Struct("<IBBHQQ")
DYNAMIC = struct.Struct("<qQ")
SHT_DYNSYM, SHT_DYNAMIC, SHT_GNU_VERDEF = 11, 6, 0x6FFFFFFD
STT_OBJECT, DT_SONAME = 1, 14


def read_elf(path):
    """(soname, {name: (section index, value, size)} of defined objects, sections, bytes)."""
    data = open(path, "rb").read()
    h = ELF_HEADER.unpack_from(data)
    if h[0][:5] != b"\x7fELF\x02" or h[0][5] != 1:
        raise SystemExit("trim-icu.py: %s is not a 64-bit little-endian ELF file" % path)
    shoff, shentsize, shnum = h[6], h[11], h[12]
    sections = [SECTION.unpack_from(data, shoff + i * shentsize) for i in range(shnum)]

    def strings(index):
        s = sections[index]
        return data[s[4]:s[4] + s[5]]

    def string(table, offset):
        return table[offset:table.index(b"\0", offset)].decode()

    if any(s[1] == SHT_GNU_VERDEF for s in sections):
        raise SystemExit("trim-icu.py: %s defines symbol versions, which this does not copy" % path)
    objects, soname = {}, None
    for s in sections:
        if s[1] == SHT_DYNSYM:
            names = strings(s[6])
            for off in range(s[4] + SYMBOL.size, s[4] + s[5], SYMBOL.size):
                name, info, _, shndx, value, size = SYMBOL.unpack_from(data, off)
                if info & 0xF == STT_OBJECT and shndx != 0:
                    objects[string(names, name)] = (shndx, value, size)
        elif s[1] == SHT_DYNAMIC:
            names = strings(s[6])
            for off in range(s[4], s[4] + s[5], DYNAMIC.size):
                tag, value = DYNAMIC.unpack_from(data, off)
                if tag == DT_SONAME:
                    soname = string(names, value)
    return soname, objects, sections, data


def common_data(path):
    """(soname, data symbol's name, its bytes) of an ICU data library."""
    soname, objects, sections, data = read_elf(path)
    named = [n for n in objects if n.startswith("icudt") and n.endswith("_dat")]
    if len(named) != 1 or not soname:
        raise SystemExit("trim-icu.py: %s has no SONAME or not one ICU data symbol" % path)
    shndx, value, size = objects[named[0]]
    s = sections[shndx]
    start = s[4] + value - s[3]
    blob = data[start:start + size]
    if len(blob) != size or blob[2:4] != b"\xda\x27":
        raise SystemExit("trim-icu.py: %s's %s is not ICU common data" % (path, named[0]))
    return soname, named[0], blob


def package_name(blob):
    """The package's name, the first part of its items' names ("icudt72l")."""
    header_size = struct.unpack_from("<H", blob)[0]
    name_offset = struct.unpack_from("<I", blob, header_size + 4)[0]
    first = blob[header_size + name_offset:blob.index(b"\0", header_size + name_offset)]
    return first.decode().split("/")[0]


def items(dat, cwd):
    out = subprocess.run(["icupkg", "-l", dat], cwd=cwd, capture_output=True, text=True, check=True)
    return [line.strip() for line in out.stdout.splitlines() if line.strip()]


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    out_dir = sys.argv[1]
    if not shutil.which("icupkg"):
        raise SystemExit("trim-icu.py: icupkg is missing (apt-get install icu-devtools)")
    soname, symbol, blob = common_data(SYSTEM_LIB)
    package = package_name(blob)
    os.makedirs(out_dir, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        # icupkg wants the package's file named after the package.
        full, small = os.path.join(tmp, package + ".dat"), os.path.join(tmp, "small", package + ".dat")
        os.makedirs(os.path.dirname(small))
        with open(full, "wb") as f:
            f.write(blob)
        everything = items(full, tmp)
        missing = [k for k in KEEP if k not in everything]
        if missing:
            raise SystemExit("trim-icu.py: %s holds no %s" % (SYSTEM_LIB, ", ".join(missing)))
        with open(os.path.join(tmp, "remove.txt"), "w") as f:
            f.write("".join(i + "\n" for i in everything if i not in KEEP))
        # icupkg refuses to leave a kept bundle without a bundle it depends on.
        subprocess.run(["icupkg", "-r", "remove.txt", full, small], cwd=tmp, check=True,
                       stdout=subprocess.DEVNULL)
        if sorted(items(small, tmp)) != sorted(KEEP):
            raise SystemExit("trim-icu.py: the trimmed package does not hold exactly the kept items")

        asm = os.path.join(tmp, "data.s")
        with open(asm, "w") as f:
            f.write('\t.section .rodata\n\t.balign 16\n\t.globl %(s)s\n\t.type %(s)s, @object\n'
                    '\t.size %(s)s, %(n)d\n%(s)s:\n\t.incbin "%(f)s"\n'
                    '\t.section .note.GNU-stack,"",@progbits\n'
                    % {"s": symbol, "n": os.path.getsize(small), "f": small})
        lib = os.path.join(out_dir, soname)
        subprocess.run(["gcc", "-shared", "-nostdlib", "-s", "-o", lib, asm, "-Wl,-soname," + soname,
                        "-Wl,-z,noexecstack", "-Wl,-z,relro"], check=True)
        # Read back: the same SONAME, the same symbol, holding the trimmed package.
        check = common_data(lib)
        if check[:2] != (soname, symbol) or check[2] != open(small, "rb").read():
            raise SystemExit("trim-icu.py: %s does not hold the trimmed package" % lib)
    print("%s: %d of %d items, %.1f KB (the system's: %.1f MB)"
          % (lib, len(KEEP), len(everything), os.path.getsize(lib) / 1e3, os.path.getsize(SYSTEM_LIB) / 1e6))


if __name__ == "__main__":
    main()
