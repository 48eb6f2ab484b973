"""A small, independent reader and writer of Halvanto containers, for interoperability tests.

Layout (all integers little-endian):

    [stub S bytes]                       self-playing movies only
    ID header      8 bytes  "HLVNT", method u8, version u16 (110 = 1.10)
    File header   72 bytes  salt[8], verifier u32, thumb nonce[16], thumb size i32,
                            thumb offset i64, movie nonce[16], movie size i64, movie offset i64
    thumbnail block         JPEG bytes, AES-256-CTR under (key, thumb nonce)
    movie block             movie bytes, AES-256-CTR under (key, movie nonce)
    [trailer 4 bytes]       self-playing movies only: i32 S, where the container starts

Offsets are absolute file positions (they include S). The key is derived from the password in
Windows-1252 followed by the 8 salt bytes: method 0 takes their SHA-256, method 1 their CRC-32
(little-endian in bytes 0..3 of an otherwise zero key). The verifier is the XOR of the eight
little-endian 32-bit words of SHA-256(key). The CTR counter is the whole 16-byte block,
incremented as one big-endian 128-bit number.

Uses only the standard library and python3-cryptography.
"""

import dataclasses
import hashlib
import os
import struct
import zlib

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

ID_HEADER = struct.Struct("<5sBH")
FILE_HEADER = struct.Struct("<8sI16siq16sqq")
HEADERS_SIZE = ID_HEADER.size + FILE_HEADER.size  # 80
TRAILER = struct.Struct("<i")
MAGIC = b"HLVNT"
FORMAT_VERSION = 110


class FormatError(Exception):
    """The file is not a container this reader accepts."""


class WrongPassword(Exception):
    """The password's verifier differs from the stored one."""


@dataclasses.dataclass
class Header:
    magic: bytes = MAGIC
    method: int = 0
    version: int = FORMAT_VERSION
    salt: bytes = bytes(8)
    verifier: int = 0
    thumb_nonce: bytes = bytes(16)
    thumb_size: int = 0
    thumb_offset: int = 0
    movie_nonce: bytes = bytes(16)
    movie_size: int = 0
    movie_offset: int = 0

    def pack(self) -> bytes:
        return ID_HEADER.pack(self.magic, self.method, self.version) + FILE_HEADER.pack(
            self.salt, self.verifier, self.thumb_nonce, self.thumb_size, self.thumb_offset,
            self.movie_nonce, self.movie_size, self.movie_offset)

    @classmethod
    def unpack(cls, data: bytes) -> "Header":
        return cls(*ID_HEADER.unpack(data[:ID_HEADER.size]),
                   *FILE_HEADER.unpack(data[ID_HEADER.size:HEADERS_SIZE]))


def password_bytes(password: str) -> bytes:
    return password.encode("cp1252")


def derive_key(password: str, salt: bytes, method: int) -> bytes:
    key_string = password_bytes(password) + salt
    if method == 0:
        return hashlib.sha256(key_string).digest()
    if method == 1:
        return struct.pack("<I", zlib.crc32(key_string)) + bytes(28)
    raise ValueError(f"unknown method {method}")


def password_verifier(key: bytes) -> int:
    value = 0
    for (word,) in struct.iter_unpack("<I", hashlib.sha256(key).digest()):
        value ^= word
    return value


def ctr_xor(key: bytes, nonce: bytes, data: bytes) -> bytes:
    """Encrypts or decrypts `data` with the keystream that starts at `nonce`."""
    encryptor = Cipher(algorithms.AES(key), modes.CTR(nonce)).encryptor()
    return encryptor.update(data) + encryptor.finalize()


def write(movie: bytes, password: str, thumbnail: bytes = b"", method: int = 0, stub: bytes | None = None,
          salt: bytes | None = None, thumb_nonce: bytes | None = None, movie_nonce: bytes | None = None,
          fields: dict | None = None) -> bytes:
    """The bytes of a container (with `stub`: a self-playing movie). Salt and nonces are random
    unless given; `fields` (Header field names) overwrite header fields after the blocks were
    encrypted, so that damaged headers can be made."""
    start = len(stub) if stub else 0
    salt = os.urandom(8) if salt is None else salt
    key = derive_key(password, salt, method)
    header = Header(method=method, salt=salt, verifier=password_verifier(key),
                    thumb_nonce=os.urandom(16) if thumb_nonce is None else thumb_nonce,
                    thumb_size=len(thumbnail), thumb_offset=start + HEADERS_SIZE,
                    movie_nonce=os.urandom(16) if movie_nonce is None else movie_nonce,
                    movie_size=len(movie), movie_offset=start + HEADERS_SIZE + len(thumbnail))
    blocks = ctr_xor(key, header.thumb_nonce, thumbnail) + ctr_xor(key, header.movie_nonce, movie)
    header = dataclasses.replace(header, **(fields or {}))
    container = header.pack() + blocks
    if not stub:
        return container
    return stub + container + TRAILER.pack(start)


def container_start(data: bytes, self_playing: bool) -> int:
    if not self_playing:
        return 0
    if len(data) < TRAILER.size:
        return 0
    return TRAILER.unpack(data[-TRAILER.size:])[0]


def read_header(data: bytes, self_playing: bool) -> Header:
    start = container_start(data, self_playing)
    if start < 0 or start + ID_HEADER.size > len(data):
        raise FormatError("Error reading ID Header")
    header_bytes = data[start:start + HEADERS_SIZE]
    magic, method, version = ID_HEADER.unpack(header_bytes[:ID_HEADER.size])
    if magic != MAGIC:
        raise FormatError("Invalid header")
    if method > 1:
        raise FormatError("Unknown encryption method")
    if version > FORMAT_VERSION:
        raise FormatError(f"This file requires version {version / 100:.2f} or later")
    if len(header_bytes) < HEADERS_SIZE:
        raise FormatError("Error reading File Header")
    return Header.unpack(header_bytes)


def decrypt(source, password: str, self_playing: bool):
    """(movie, thumbnail, header) of a container given as bytes or a path."""
    data = source if isinstance(source, (bytes, bytearray)) else open(source, "rb").read()
    header = read_header(data, self_playing)
    key = derive_key(password, header.salt, header.method)
    if password_verifier(key) != header.verifier:
        raise WrongPassword()
    thumb = data[header.thumb_offset:header.thumb_offset + header.thumb_size]
    movie = data[header.movie_offset:header.movie_offset + header.movie_size]
    if len(thumb) != header.thumb_size or len(movie) != header.movie_size:
        raise FormatError("Incomplete movie")
    return ctr_xor(key, header.movie_nonce, movie), ctr_xor(key, header.thumb_nonce, thumb), header
