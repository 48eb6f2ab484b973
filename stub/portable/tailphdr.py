"""Moves a static ELF program's program header table to the end of the file, with a load
segment of its own that maps it (the C library finds it in memory through AT_PHDR).

The kernel reads the program headers before it commits to running the file; a file cut short
anywhere before its end then fails to start ("Exec format error") instead of being mapped past
its end and killed by SIGSEGV inside execve, before any of its code could say what is wrong.
Usage: tailphdr.py IN OUT (IN and OUT may be the same file)."""
import struct, sys
src, dst = sys.argv[1], sys.argv[2]
b = bytearray(open(src, 'rb').read())
assert b[:4] == b'\x7fELF' and b[4] == 2
(e_phoff,) = struct.unpack_from('<Q', b, 0x20)
e_phentsize, e_phnum = struct.unpack_from('<HH', b, 0x36)
ph = [list(struct.unpack_from('<IIQQQQQQ', b, e_phoff + i * e_phentsize)) for i in range(e_phnum)]
PT_LOAD = 1
loads = [p for p in ph if p[0] == PT_LOAD]
end = max(p[3] + p[6] for p in loads)  # vaddr + memsz
while len(b) % 8: b.append(0)
newoff = len(b)
size = (e_phnum + 1) * e_phentsize
page = 0x1000
vaddr = ((end + page - 1) // page) * page + (newoff % page)
new = [PT_LOAD, 4, newoff, vaddr, vaddr, size, size, page]
last = max(i for i, p in enumerate(ph) if p[0] == PT_LOAD)
ph.insert(last + 1, new)
for p in ph:
    b += struct.pack('<IIQQQQQQ', *p)
struct.pack_into('<Q', b, 0x20, newoff)
struct.pack_into('<H', b, 0x38, e_phnum + 1)
open(dst, 'wb').write(b)
