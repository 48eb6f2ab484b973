#!/usr/bin/env python3
"""Writes Runshell's version block: the bytes of a Windows VS_VERSIONINFO resource, which the
build puts into the ELF section ".versioninfo". Halvanto knows a self-playing movie by its
ProductName "HlvntExe"; the layout is the one a resource compiler gives a PE file.

Every node is wLength, wValueLength, wType, a NUL-terminated UTF-16LE key, padding to 4 bytes,
the value, padding to 4 bytes and the children. wLength counts up to the end of the last child
(or of the value), without the padding after it."""
import struct
import sys

STRINGS = [
    ("Comments", ""),
    ("CompanyName", ""),
    ("FileDescription", ""),
    ("FileVersion", "1.0.0.0"),
    ("InternalName", ""),
    ("LegalCopyright", ""),
    ("LegalTrademarks", ""),
    ("OriginalFilename", ""),
    ("ProductName", "HlvntExe"),
    ("ProductVersion", "1.0.0.0"),
]
LANGUAGE, CODE_PAGE = 0x0409, 1252


def pad(data):
    return data + b"\0" * (-len(data) % 4)


def node(key, value=b"", value_length=0, text=False, children=()):
    head_and_key = pad(b"\0" * 6 + key.encode("utf-16-le") + b"\0\0")
    data = head_and_key + value
    for child in children:
        data = pad(data) + child
    return struct.pack("<HHH", len(data), value_length, 1 if text else 0) + data[6:]


def string(key, text):
    value = text.encode("utf-16-le") + b"\0\0"
    return node(key, value, len(value) // 2, text=True)


def version_block():
    fixed = struct.pack(
        "<13I",
        0xFEEF04BD,  # signature
        0x00010000,  # structure version
        0x00010000, 0x00000000,  # file version 1.0.0.0
        0x00010000, 0x00000000,  # product version 1.0.0.0
        0x3F, 0,  # flags mask, flags
        0x00040004,  # VOS_NT_WINDOWS32
        1, 0,  # VFT_APP, no subtype
        0, 0)  # no date
    table = node("%04X%04X" % (LANGUAGE, CODE_PAGE), text=True,
                 children=[string(k, v) for k, v in STRINGS])
    string_info = node("StringFileInfo", text=True, children=[table])
    translation = struct.pack("<HH", LANGUAGE, CODE_PAGE)
    var_info = node("VarFileInfo", text=True,
                    children=[node("Translation", translation, len(translation))])
    return node("VS_VERSION_INFO", fixed, len(fixed), children=[string_info, var_info])


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as out:
        out.write(version_block())
