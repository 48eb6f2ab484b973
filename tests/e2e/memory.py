"""Where a secret lies in a running process: every copy of some bytes in its memory, with the
flags of the mapping that holds it (locked: "lo", left out of core dumps: "dd"); and which media
libraries it has loaded."""
import os
import re


def mappings(pid):
    """(start, end, readable, name, VmFlags) of every mapping of the process."""
    found = []
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            m = re.match(r"([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \S+\s*(.*)", line)
            if m:
                found.append([int(m[1], 16), int(m[2], 16), m[3][0] == "r", m[4], set()])
            elif line.startswith("VmFlags:"):
                found[-1][4] = set(line.split()[1:])
    return found


def where_in_memory(pid, needle):
    """(mapping name, VmFlags) of every copy of needle in the process's memory."""
    places = []
    with open(f"/proc/{pid}/mem", "rb", buffering=0) as mem:
        for start, end, readable, name, flags in mappings(pid):
            if not readable or name == "[vvar]":
                continue
            try:
                mem.seek(start)
                data = mem.read(end - start)
            except OSError:
                continue
            at = data.find(needle)
            while at >= 0:
                places.append((name, flags))
                at = data.find(needle, at + 1)
    return places


def media_libraries(pid):
    """The libmpv and FFmpeg libraries mapped into the process, by name ("libmpv")."""
    with open("/proc/%d/maps" % pid) as f:
        names = {os.path.basename(line.split()[5]) for line in f if len(line.split()) > 5}
    return {n.split(".so")[0] for n in names if re.match(r"lib(mpv|avformat|avcodec|avutil|swscale)\.so", n)}
