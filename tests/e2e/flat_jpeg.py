"""Small baseline JPEG files of one flat grey, written byte by byte, for tests that need pictures
a JPEG encoder would not make: four colour components (CMYK), a frame header that claims another
size than the data holds, or a huge picture in a few hundred kilobytes.

Every block holds only a zero DC difference and end-of-block, each coded in one bit by a
one-symbol Huffman table, so a picture's data is two bits per 8 x 8 block per component.
"""

import struct


def segment(marker, payload):
    return struct.pack(">BBH", 0xFF, marker, len(payload) + 2) + payload


def flat_jpeg(width, height, components=3, declared=None):
    """A width x height JPEG of mid grey with `components` components (3: YCbCr with a JFIF
    header; 4: CMYK), whose frame header says `declared` (width, height) when given."""
    shown_width, shown_height = declared or (width, height)
    ids = range(1, components + 1)
    out = b"\xff\xd8"
    if components == 3:
        out += segment(0xE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00")
    out += segment(0xDB, b"\x00" + b"\x01" * 64)
    out += segment(0xC0, struct.pack(">BHHB", 8, shown_height, shown_width, components) +
                   b"".join(bytes([i, 0x11, 0]) for i in ids))
    one_symbol = bytes([1] + [0] * 15) + b"\x00"  # one code of length 1 for symbol 0
    out += segment(0xC4, b"\x00" + one_symbol + b"\x10" + one_symbol)
    out += segment(0xDA, bytes([components]) + b"".join(bytes([i, 0x00]) for i in ids) + b"\x00\x3f\x00")
    blocks = ((width + 7) // 8) * ((height + 7) // 8) * components
    bits = 2 * blocks
    data = bytearray(b"\x00" * ((bits + 7) // 8))
    if bits % 8:
        data[-1] = (1 << (8 - bits % 8)) - 1  # the last byte padded with one bits
    return out + bytes(data) + b"\xff\xd9"
