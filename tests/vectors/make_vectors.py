#!/usr/bin/python3
"""Writes the frozen corpus of .zelk containers, and reads containers, from docs/format.md alone.

This is a second writer of the format, independent of the engine: it shares no code with it, so
a container it writes that the engine misreads shows a fault in one of the two. Every salt, IV,
nonce and ZIP timestamp is fixed, so the output is the same byte for byte on every run. It is a
second reader as well, for the other direction: a container that the engine writes and that this
reader cannot read, or finds written otherwise than the format says, shows a fault just as well.

    make_vectors.py [FOLDER]   writes the corpus into FOLDER (default: this script's folder)
    make_vectors.py --check    writes it into a temporary folder and compares it with the
                               checked-in corpus beside this script; exits 1 on any difference
    make_vectors.py --read CONTAINER --password-file FILE
                               reads a container (one that zelk wrote, say) with the password on
                               the first line of FILE and prints as JSON what it holds and where
                               it departs from how the format is written; exits 1 if it cannot be
                               read or departs

Needs Debian's python3 with python3-cryptography, and libargon2.so.1 (libargon2-1).
"""

import base64
import ctypes
import filecmp
import hashlib
import hmac
import io
import json
import os
import struct
import sys
import tempfile
import unicodedata
import zipfile
import zlib

from cryptography.hazmat.primitives import hashes, padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC

PASSWORD = "correct horse"
HEADER_ITERATIONS = 10000
# Small costs keep the whole corpus quick to write and to read.
PBKDF2_ITERATIONS = 1000

# ---------------------------------------------------------------------------------------------
# Primitives


def pbkdf2(password, salt, iterations, length):
    kdf = PBKDF2HMAC(algorithm=hashes.SHA256(), length=length, salt=salt, iterations=iterations)
    return kdf.derive(password.encode("utf-8"))


_argon2 = ctypes.CDLL("libargon2.so.1")
_argon2.argon2id_hash_raw.argtypes = [
    ctypes.c_uint32, ctypes.c_uint32, ctypes.c_uint32,
    ctypes.c_char_p, ctypes.c_size_t,
    ctypes.c_char_p, ctypes.c_size_t,
    ctypes.c_char_p, ctypes.c_size_t,
]
_argon2.argon2id_hash_raw.restype = ctypes.c_int


def argon2id(password, salt, passes, memory_kib, lanes, length):
    """Argon2id version 0x13, no secret, no associated data."""
    pwd = password.encode("utf-8")
    out = ctypes.create_string_buffer(length)
    rc = _argon2.argon2id_hash_raw(passes, memory_kib, lanes, pwd, len(pwd), salt, len(salt),
                                   out, length)
    if rc != 0:
        raise RuntimeError("argon2id_hash_raw failed with %d" % rc)
    return out.raw


def key_material(kdf, salt, password=PASSWORD):
    """The 64 bytes of key material; kdf is ("PBKDF2", iterations) or ("Argon2", t, m, p)."""
    if kdf[0] == "Argon2":
        return argon2id(password, salt, kdf[1], kdf[2], kdf[3], 64)
    return pbkdf2(password, salt, kdf[1], 64)


def stream_encrypt(algorithm, key, nonce, data):
    if algorithm == "ChaCha20":
        # cryptography takes the RFC 7539 nonce behind a 32-bit little-endian block counter.
        cipher = Cipher(algorithms.ChaCha20(key, struct.pack("<I", 0) + nonce), mode=None)
    else:
        cipher = Cipher(algorithms.AES(key), modes.CTR(nonce))
    enc = cipher.encryptor()
    return enc.update(data) + enc.finalize()


def aes_cbc_encrypt(key, iv, data):
    padder = padding.PKCS7(128).padder()
    padded = padder.update(data) + padder.finalize()
    enc = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    return enc.update(padded) + enc.finalize()


def b64(data):
    return base64.b64encode(data).decode("ascii")


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def fixed(case, label, length):
    """A fixed value per case and purpose, so that no two cases share salts or nonces."""
    return hashlib.sha256(("%s:%s" % (label, case)).encode("utf-8")).digest()[:length]


def pattern(length, seed):
    """Reproducible bytes that do not compress."""
    out = bytearray()
    counter = 0
    while len(out) < length:
        out += hashlib.sha256(b"%s:%d" % (seed.encode(), counter)).digest()
        counter += 1
    return bytes(out[:length])


# ---------------------------------------------------------------------------------------------
# The header: members as (key, value) pairs in the writers' order, so that a case can drop one,
# change its type or repeat it. A Raw value is written into the JSON text as it stands.


class Raw:
    def __init__(self, text):
        self.text = text


def json_value(value):
    if isinstance(value, Raw):
        return value.text
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def header_text(members):
    return "{" + ",".join(json_value(k) + ":" + json_value(v) for k, v in members) + "}"


def set_member(members, key, value):
    out = []
    found = False
    for k, v in members:
        if k == key and not found:
            out.append((k, value))
            found = True
        else:
            out.append((k, v))
    if not found:
        raise KeyError(key)
    return out


def drop_members(members, *keys):
    return [(k, v) for k, v in members if k not in keys]


def encode_container(text, header_iv, header_salt, n=HEADER_ITERATIONS, password=PASSWORD,
                     key_n=None):
    """Prefix and encrypted header. key_n: the N the header key is derived with, when the prefix
    carries another (a bound the reader refuses before deriving anything)."""
    key = pbkdf2(password, header_salt, key_n or n, 32)
    encrypted = aes_cbc_encrypt(key, header_iv, text.encode("utf-8"))
    prefix = struct.pack(">I", len(encrypted)) + header_iv + header_salt + struct.pack(">I", n)
    return prefix + encrypted


class Sealed:
    """One container as the writer makes it, before any damage."""

    def __init__(self, case, plaintext, algorithm="AES_CTR", kdf=("PBKDF2", PBKDF2_ITERATIONS),
                 extension="txt", chunk=False, nonce=None, salt=None, password=PASSWORD):
        self.case = case
        self.plaintext = plaintext
        self.password = password
        if salt is None:
            salt = fixed(case, "salt", 16)
        if nonce is None:
            nonce = fixed(case, "nonce", 12 if algorithm == "ChaCha20" else 16)
        material = key_material(kdf, salt, password)
        self.payload = stream_encrypt(algorithm, material[:32], nonce, plaintext)
        tag = hmac.new(material[32:], self.payload, hashlib.sha256).digest()
        self.header_iv = fixed(case, "header-iv", 16)
        self.header_salt = fixed(case, "header-salt", 16)
        members = [
            ("magic", "ZELK"),
            ("version", 1),
            ("algorithm", algorithm),
            ("chunk", chunk),
            ("keyMode", kdf[0]),
            ("iterations", kdf[1]),
            ("salt", b64(salt)),
            ("iv", b64(nonce)),
            ("hmac", b64(tag)),
            ("originalExtension", extension),
        ]
        if kdf[0] == "Argon2":
            members += [("argon2Memory", kdf[2]), ("argon2Parallelism", kdf[3])]
        members += [("headerSalt", b64(self.header_salt)), ("headerIterations", HEADER_ITERATIONS)]
        self.members = members

    def text(self):
        return header_text(self.members)

    def bytes(self, n=HEADER_ITERATIONS, key_n=None, text=None):
        text = self.text() if text is None else text
        return encode_container(text, self.header_iv, self.header_salt, n, self.password,
                                key_n=key_n) + \
            self.payload


# ---------------------------------------------------------------------------------------------
# ZIP archives, written record by record so that hostile forms can be exact.

DOS_TIME = (3 << 11) | (4 << 5) | (6 // 2)  # 03:04:06
DOS_DATE = ((2024 - 1980) << 9) | (1 << 5) | 2  # 2024-01-02


class Entry:
    def __init__(self, name, content, method=8, flags=0, declared_size=None, data=None):
        self.name = name.encode("utf-8")
        self.content = content
        self.method = method
        self.flags = flags | (0x0800 if any(b >= 0x80 for b in self.name) else 0)
        self.crc = zlib.crc32(content)
        self.size = len(content) if declared_size is None else declared_size
        if data is not None:
            self.data = data
        elif method == 8:
            c = zlib.compressobj(9, zlib.DEFLATED, -15)
            self.data = c.compress(content) + c.flush()
        else:
            self.data = content

    def local_header(self):
        return struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, self.flags, self.method, DOS_TIME,
                           DOS_DATE, self.crc, len(self.data), self.size, len(self.name),
                           0) + self.name

    def central_record(self, offset):
        return struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, (3 << 8) | 20, 20, self.flags,
                           self.method, DOS_TIME, DOS_DATE, self.crc, len(self.data), self.size,
                           len(self.name), 0, 0, 0, 0, 0o100644 << 16, offset) + self.name


def end_record(count, directory_size, directory_offset):
    return struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, directory_size,
                       directory_offset, 0)


def zip_archive(entries):
    body = b""
    directory = b""
    for e in entries:
        directory += e.central_record(len(body))
        body += e.local_header() + e.data
    return body + directory + end_record(len(entries), len(directory), len(body))


# The unpacker's fuzzer found these two archives (165 and 185 bytes), kept exactly as found.
FUZZED_SECOND_END_RECORD = (
    "UEsDBBQAAAAIAIMYIli2g3cWFgAAABQAAAALAAAALi0uL2V2fWwudHjLLS0uUcggICAJICAgICAgIEnN4wIAUEsBAhQD"
    "FAAAAAgAgxgiWLaDdxYWAAAAFAAAAAsAAAAAAAAAAAAAAKSBAAAAAC4tLi9ldn1sLnR4dFBLBQYAAAAAAQABADkAAAA/"
    "AAAAAABQSwUGAAAAAAAAAAAAAAAAAAAAAAAA")
FUZZED_SECOND_END_RECORD_AFTER_JUNK = (
    "UEsDBBQAAAAIAIMYIli2g3cWFgAAABQAAAALAAAALi0uL2V2fWwudHjLLS0uUcjLL1FISlUoL8osKUnN4wIAUEsBAhQD"
    "FAAAAAgAgxgiWLaDdxYWAAAAFAAAAAsAAAAAAAAAAAAAAKSBAAAAAC4tLi9ldn1sLnR4dFBLBQYAAAAAAQABADkAAAA/"
    "AAAAAABQS2kKJQIgUDR6LgAuY3RyY3h0dFBLBQYAAAAAAAAAAAAAAAAUAAAAAAA=")


def overlapping_zip():
    """Two entries listed in the central directory, the second's local header inside the first
    entry's (stored) data: each record is consistent on its own."""
    inner = Entry("inner.txt", b"inner entry\n")
    inner_bytes = inner.local_header() + inner.data
    outer = Entry("outer.txt", inner_bytes, method=0)
    outer_local = outer.local_header()
    body = outer_local + outer.data
    directory = outer.central_record(0) + inner.central_record(len(outer_local))
    return body + directory + end_record(2, len(directory), len(body))


# ---------------------------------------------------------------------------------------------
# Expected outcomes, as `zelk decrypt` reports them (the engine's message texts).


def exception(message):
    return "Exception: " + message


MAC_FAILURE = exception("HMAC-Überprüfung fehlgeschlagen: Datenintegrität verletzt.")
TOO_SHORT = exception("Ungültiger Header: Payload zu kurz")
MISSING_KDF = exception("Fehlende Parameter im Header (keyMode/salt/iterations)")
PADDING = "Invalid or corrupted pad block"


def wrong_type(key, kind):
    return 'Header member "%s" must be %s' % (key, kind)


def unsafe_extension(extension):
    return 'Invalid header: originalExtension "%s" is not a file name extension' % extension


def unpack_failure(why, rescued):
    return exception("Fehler beim Extrahieren des ZIP-Archivs: %s; das Archiv bleibt erhalten: "
                     "{dir}/%s" % (why, rescued))


def expect_text(comment, lines):
    return "".join("# %s\n" % c for c in comment.split("\n")) + "".join(l + "\n" for l in lines)


def escape_message(message):
    # A NUL cannot stand in a text line.
    return message.replace("\0", "{NUL}")


class Corpus:
    def __init__(self):
        self.files = {}  # relative path -> bytes

    def _add(self, path, data):
        if path in self.files:
            raise ValueError("two cases named " + path)
        self.files[path] = data

    def _seeds(self, case, header=None, archive=None):
        if header is not None:
            self._add("seeds/header/%s.json" % case, header.encode("utf-8"))
        if archive is not None:
            self._add("seeds/zip/%s.zip" % case, archive)

    def plain(self, case, comment, container, output, plaintext, header=None, password=None):
        lines = ["password " + password] if password else []
        lines += ["output " + output, "plaintext " + sha256(plaintext)]
        read_back(container, password or PASSWORD, plaintext)
        self._add(case + ".zelk", container)
        self._add(case + ".expect", expect_text(comment, lines).encode("utf-8"))
        self._seeds(case, header)

    def group(self, case, comment, container, archive, files, header=None):
        lines = ["file %s %s" % (name, sha256(data)) for name, data in files]
        read_back(container, PASSWORD, archive)
        self._add(case + ".zelk", container)
        self._add(case + ".expect", expect_text(comment, lines).encode("utf-8"))
        self._seeds(case, header, archive)

    def error(self, case, comment, container, message, header=None, archive=None, rescued=None,
              password=None):
        lines = ["password " + password] if password else []
        lines.append("error " + escape_message(message))
        if rescued is not None:
            lines.append("rescued %s %s" % (rescued[0], sha256(rescued[1])))
        self._add(case + ".zelk", container)
        self._add(case + ".expect", expect_text(comment, lines).encode("utf-8"))
        self._seeds(case, header, archive)


# ---------------------------------------------------------------------------------------------
# Reading: the other direction. A reader of the format written from docs/format.md as well, so
# that containers written by the engine are checked by code that shares none with it: it
# decrypts them, and it checks that they are written the way the format says writers write.


class Refused(Exception):
    """The container cannot be read; the text says why."""


MAX_HEADER_LENGTH = 1 << 20
MAX_HEADER_ITERATIONS = 1000000
MAX_PBKDF2_ITERATIONS = 10000000
MAX_ARGON2_LANES = 64
MAX_ARGON2_MEMORY_KIB = 4 * 1024 * 1024
MAX_ARGON2_PASSES = 1000
MAX_ARGON2_WORK_KIB = 4 * MAX_ARGON2_MEMORY_KIB
CHUNK_THRESHOLD = 5242880
WRITTEN_ORDER = ["magic", "version", "algorithm", "chunk", "keyMode", "iterations", "salt", "iv",
                 "hmac", "originalExtension", "argon2Memory", "argon2Parallelism", "headerSalt",
                 "headerIterations"]


def _no_constant(name):
    raise Refused("the header holds %s, which is no JSON number" % name)


def _decode_b64(key, text):
    try:
        return base64.b64decode(text.encode("ascii"), validate=True)
    except (ValueError, UnicodeEncodeError) as e:
        raise Refused("%s is not Base64: %s" % (key, e))


def parse_header(plain):
    """The header's members as (key, value) pairs in their order, from the decrypted bytes."""
    try:
        text = plain.decode("utf-8")
        pairs = json.loads(text, object_pairs_hook=lambda p: p, parse_constant=_no_constant)
    except (UnicodeDecodeError, ValueError) as e:
        raise Refused("the header is not JSON in UTF-8: %s" % e)
    if not isinstance(pairs, list):
        raise Refused("the header is not a JSON object")
    return text, pairs


def read_container(data, password):
    """Reads a container as docs/format.md says a reader does; returns the header text, its
    members as pairs, and the plaintext. Raises Refused at the first thing that is wrong."""
    if len(data) < 40:
        raise Refused("the prefix is cut short")
    length, n = struct.unpack(">I", data[:4])[0], struct.unpack(">I", data[36:40])[0]
    if len(data) < 40 + length:
        raise Refused("the header is cut short")
    if length > MAX_HEADER_LENGTH or not 1 <= n <= MAX_HEADER_ITERATIONS:
        raise Refused("L = %d or N = %d is beyond the bounds" % (length, n))
    key = pbkdf2(password, data[20:36], n, 32)
    dec = Cipher(algorithms.AES(key), modes.CBC(data[4:20])).decryptor()
    try:
        padded = dec.update(data[40:40 + length]) + dec.finalize()
        unpadder = padding.PKCS7(128).unpadder()
        plain = unpadder.update(padded) + unpadder.finalize()
    except ValueError:
        raise Refused("the header's padding check fails (a wrong password?)")
    text, pairs = parse_header(plain)
    header = dict(pairs)  # a member given twice takes its last value

    def member(key, kind, default=None):
        if key not in header:
            return default
        value = header[key]
        ok = type(value) is int if kind is int else isinstance(value, kind)
        if not ok:
            raise Refused("%s has another JSON type: %r" % (key, value))
        return value

    tag_text = member("hmac", str)
    if tag_text is None:
        raise Refused("hmac is missing")
    if any(k not in header for k in ("keyMode", "salt", "iterations")):
        raise Refused("keyMode, salt or iterations is missing")
    key_mode = member("keyMode", str)
    salt = _decode_b64("salt", member("salt", str))
    iterations = member("iterations", int)
    if key_mode == "Argon2":
        memory = member("argon2Memory", int, 4096)
        lanes = member("argon2Parallelism", int, 1)
        if not (1 <= lanes <= MAX_ARGON2_LANES and 8 * lanes <= memory <= MAX_ARGON2_MEMORY_KIB
                and 1 <= iterations <= MAX_ARGON2_PASSES
                and iterations * memory <= MAX_ARGON2_WORK_KIB):
            raise Refused("Argon2 t = %d, m = %d, p = %d is beyond the bounds" %
                          (iterations, memory, lanes))
        kdf = ("Argon2", iterations, memory, lanes)
    else:
        if not 1 <= iterations <= MAX_PBKDF2_ITERATIONS:
            raise Refused("PBKDF2 iterations %d is beyond the bounds" % iterations)
        kdf = ("PBKDF2", iterations)
    extension = member("originalExtension", str, "")
    if any(ch in extension for ch in "/\\\0") or extension in (".", ".."):
        raise Refused("originalExtension %r is no file name extension" % extension)
    material = key_material(kdf, salt, password)
    payload = data[40 + length:]
    tag = b64(hmac.new(material[32:], payload, hashlib.sha256).digest())
    if not hmac.compare_digest(tag.encode("ascii"), tag_text.encode("utf-8")):
        raise Refused("the MAC check fails")
    algorithm = member("algorithm", str, "AES_CTR")
    if algorithm not in ("AES_CTR", "ChaCha20"):
        raise Refused("unknown algorithm %r" % algorithm)
    iv = member("iv", str)
    if iv is None:
        raise Refused("iv is missing")
    nonce = _decode_b64("iv", iv)
    if len(nonce) != (12 if algorithm == "ChaCha20" else 16):
        raise Refused("iv has %d bytes" % len(nonce))
    # Both ciphers are stream ciphers: decrypting is encrypting once more.
    return text, pairs, stream_encrypt(algorithm, material[:32], nonce, payload)


def writer_problems(data, text, pairs, plaintext):
    """Where a container read by read_container departs from how docs/format.md says writers
    write one: every member in its order and type, canonical Base64, N = 10000, compact JSON."""
    problems = []
    header = dict(pairs)
    keys = [k for k, _ in pairs]
    argon2 = header.get("keyMode") == "Argon2"
    expected = [k for k in WRITTEN_ORDER
                if argon2 or k not in ("argon2Memory", "argon2Parallelism")]
    if keys != expected:
        problems.append("members %s, not %s" % (keys, expected))
    if text != header_text(pairs):
        problems.append("the header is not compact JSON")
    length, n = struct.unpack(">I", data[:4])[0], struct.unpack(">I", data[36:40])[0]
    if n != HEADER_ITERATIONS or header.get("headerIterations") != HEADER_ITERATIONS:
        problems.append("N = %d, headerIterations = %r" % (n, header.get("headerIterations")))
    if length - len(text.encode("utf-8")) not in range(1, 17):
        problems.append("L = %d for a header text of %d bytes" % (length, len(text)))
    if header.get("headerSalt") != b64(data[20:36]):
        problems.append("headerSalt is not the prefix's header salt")
    if header.get("magic") != "ZELK" or header.get("version") != 1:
        problems.append("magic %r, version %r" % (header.get("magic"), header.get("version")))
    if header.get("keyMode") not in ("PBKDF2", "Argon2"):
        problems.append("keyMode %r" % header.get("keyMode"))
    if header.get("chunk") is not (len(plaintext) >= CHUNK_THRESHOLD):
        problems.append("chunk %r for %d bytes" % (header.get("chunk"), len(plaintext)))
    lengths = {"salt": 16, "iv": 12 if header.get("algorithm") == "ChaCha20" else 16, "hmac": 32,
               "headerSalt": 16}
    for key, size in lengths.items():
        value = header.get(key)
        if not isinstance(value, str) or b64(_decode_b64(key, value)) != value or \
                len(_decode_b64(key, value)) != size:
            problems.append("%s is not the canonical Base64 of %d bytes: %r" % (key, size, value))
    if len(data) - 40 - length != len(plaintext):
        problems.append("the payload is not as long as the plaintext")
    return problems


def zip_entries(archive):
    """The entries of a packed group as (name, SHA-256 of the content), read with Python's own
    ZIP reader, which checks each CRC-32; and where the archive departs from the format (one
    deflate-compressed entry per distinct name)."""
    problems = []
    with zipfile.ZipFile(io.BytesIO(archive)) as z:
        infos = z.infolist()
        names = [i.filename for i in infos]
        if len(set(names)) != len(names):
            problems.append("names repeat: %s" % names)
        for i in infos:
            if i.compress_type != zipfile.ZIP_DEFLATED:
                problems.append("%s is not deflate-compressed" % i.filename)
        return [[i.filename, sha256(z.read(i))] for i in infos], problems


def read_back(container, password, plaintext):
    """A case this generator writes as readable reads back to its plaintext."""
    try:
        _, _, plain = read_container(container, password)
    except Refused as e:
        raise AssertionError("the reader refuses a readable case: %s" % e)
    assert plain == plaintext, "the reader decrypts a case to other bytes"


def first_line(path):
    """The password: the first line of the file, as `zelk --password-file` reads it."""
    with open(path, "rb") as f:
        line = f.readline()
    return line.rstrip(b"\n").rstrip(b"\r").decode("utf-8")


def read_command(container_path, password_path):
    """--read: decrypts a container with the password from a file and prints what it holds, as
    JSON: the parameters, the plaintext's length and SHA-256, a group's entries, and every way in
    which it departs from how the format is written. Exit status 0 for a container that reads and
    is written as the format says, 1 otherwise."""
    with open(container_path, "rb") as f:
        data = f.read()
    try:
        text, pairs, plaintext = read_container(data, first_line(password_path))
    except Refused as e:
        print(json.dumps({"refused": str(e)}))
        return 1
    header = dict(pairs)
    problems = writer_problems(data, text, pairs, plaintext)
    report = {key: header.get(key) for key in ("algorithm", "keyMode", "iterations",
                                               "argon2Memory", "argon2Parallelism",
                                               "originalExtension")}
    report["plaintextLength"] = len(plaintext)
    report["plaintextSha256"] = sha256(plaintext)
    if header.get("originalExtension") == "zip":
        try:
            report["entries"], zip_problems = zip_entries(plaintext)
            problems += zip_problems
        except zipfile.BadZipFile as e:
            problems.append("the group is no ZIP archive: %s" % e)
    report["problems"] = problems
    print(json.dumps(report, ensure_ascii=False))
    return 1 if problems else 0


# ---------------------------------------------------------------------------------------------
# The worked example of docs/format.md: if this writer does not reproduce it, it does not write
# the format, and nothing it writes below means anything.

def check_worked_example():
    key = pbkdf2(PASSWORD, bytes.fromhex("202122232425262728292a2b2c2d2e2f"), 1000, 64)
    assert key.hex() == ("df9bd2895674615f3130fb7b984635df3450cf22756fcd9a2b94b362aee33ccb"
                         "758a02c4c7d1732c2c446ea76e8b8a2d8b881b8545454d356b2202bf7637eeaf")
    nonce = bytes.fromhex("303132333435363738393a3b3c3d3e3f")
    payload = stream_encrypt("AES_CTR", key[:32], nonce, b"hello\n")
    assert payload.hex() == "f9253d95b0be"
    tag = hmac.new(key[32:], payload, hashlib.sha256).digest()
    assert b64(tag) == "ONresttr8/LF3OThDGUHNKljHKlbQ3EgFwlkZPpXFzY="
    members = [("magic", "ZELK"), ("version", 1), ("algorithm", "AES_CTR"), ("chunk", False),
               ("keyMode", "PBKDF2"), ("iterations", 1000),
               ("salt", "ICEiIyQlJicoKSorLC0uLw=="), ("iv", "MDEyMzQ1Njc4OTo7PD0+Pw=="),
               ("hmac", b64(tag)), ("originalExtension", "txt"),
               ("headerSalt", "EBESExQVFhcYGRobHB0eHw=="), ("headerIterations", 10000)]
    text = header_text(members)
    assert len(text) == 312
    whole = encode_container(text, bytes(range(16)), bytes(range(16, 32))) + payload
    assert len(whole) == 366
    assert whole[:48].hex() == ("00000140000102030405060708090a0b0c0d0e0f101112131415161718191a1b"
                                "1c1d1e1f00002710c6907cbe3798f2ae")
    assert whole[-18:].hex() == "4f7201a16700e81c109d7f0cf9253d95b0be"


# ---------------------------------------------------------------------------------------------
# The cases


def single_file_cases(c):
    hello = b"hello, frozen world\n"

    for algorithm, kdf, label in [
        ("AES_CTR", ("PBKDF2", PBKDF2_ITERATIONS), "aes-ctr-pbkdf2"),
        ("AES_CTR", ("Argon2", 2, 64, 1), "aes-ctr-argon2"),
        ("ChaCha20", ("PBKDF2", PBKDF2_ITERATIONS), "chacha20-pbkdf2"),
        ("ChaCha20", ("Argon2", 1, 256, 2), "chacha20-argon2"),
    ]:
        s = Sealed(label, hello, algorithm=algorithm, kdf=kdf)
        costs = ("%d iterations" % kdf[1] if kdf[0] == "PBKDF2" else
                 "t = %d, m = %d KiB, p = %d" % kdf[1:])
        c.plain(label, "%s payload, %s key material (%s)" % (algorithm, kdf[0], costs), s.bytes(),
                label + ".txt", hello, s.text())

    s = Sealed("empty-plaintext", b"", extension="txt")
    c.plain("empty-plaintext", "an empty file: no payload bytes, the MAC over nothing",
            s.bytes(), "empty-plaintext.txt", b"", s.text())

    for algorithm, label in [("AES_CTR", "several-blocks-aes-ctr"),
                             ("ChaCha20", "several-blocks-chacha20")]:
        data = pattern(5000, label)
        s = Sealed(label, data, algorithm=algorithm, extension="bin")
        c.plain(label, "5000 bytes: one keystream over many cipher blocks, the last one partial",
                s.bytes(), label + ".bin", data, s.text())

    data = pattern(100, "aes-ctr-counter-wraps")
    s = Sealed("aes-ctr-counter-wraps", data, extension="bin",
               nonce=bytes.fromhex("fffffffffffffffffffffffffffffffe"))
    c.plain("aes-ctr-counter-wraps",
            "AES-CTR from the counter block ff..fe: the 128-bit counter wraps to zero in the "
            "payload", s.bytes(), "aes-ctr-counter-wraps.bin", data, s.text())

    s = Sealed("no-extension", hello, extension="")
    c.plain("no-extension", 'originalExtension "": the output is the container name without '
            '.zelk', s.bytes(), "no-extension", hello, s.text())

    s = Sealed("optional-members-absent", hello)
    s.members = drop_members(s.members, "algorithm", "chunk", "originalExtension")
    c.plain("optional-members-absent", "no algorithm (AES_CTR), no chunk (false), no "
            'originalExtension ("")', s.bytes(), "optional-members-absent", hello, s.text())

    s = Sealed("argon2-defaults", hello, kdf=("Argon2", 1, 4096, 1))
    s.members = drop_members(s.members, "argon2Memory", "argon2Parallelism")
    c.plain("argon2-defaults", "Argon2 without argon2Memory and argon2Parallelism: 4096 KiB, 1 "
            "lane", s.bytes(), "argon2-defaults.txt", hello, s.text())

    s = Sealed("ignored-members-changed", hello)
    s.members = set_member(s.members, "magic", "NOPE")
    s.members = set_member(s.members, "version", 99)
    s.members = set_member(s.members, "headerSalt", b64(bytes(16)))
    s.members = set_member(s.members, "headerIterations", 1)
    c.plain("ignored-members-changed", "magic, version, headerSalt and headerIterations are "
            "ignored: N in the prefix governs", s.bytes(), "ignored-members-changed.txt", hello,
            s.text())

    s = Sealed("ignored-members-absent", hello)
    s.members = drop_members(s.members, "magic", "version", "headerSalt", "headerIterations")
    c.plain("ignored-members-absent", "no magic, version, headerSalt or headerIterations",
            s.bytes(), "ignored-members-absent.txt", hello, s.text())

    s = Sealed("ignored-members-other-types", hello)
    s.members = set_member(s.members, "magic", 5)
    s.members = set_member(s.members, "version", "one")
    s.members = set_member(s.members, "headerSalt", None)
    s.members = set_member(s.members, "headerIterations", [10000])
    c.plain("ignored-members-other-types", "magic, version, headerSalt and headerIterations of "
            "other JSON types: a reader does not use them", s.bytes(),
            "ignored-members-other-types.txt", hello, s.text())

    s = Sealed("pbkdf2-ignores-argon2-members", hello)
    members = list(s.members)
    at = [k for k, _ in members].index("headerSalt")
    members[at:at] = [("argon2Memory", 99999999), ("argon2Parallelism", "none")]
    s.members = members
    c.plain("pbkdf2-ignores-argon2-members", "argon2Memory and argon2Parallelism, out of bounds "
            "and of another type, under PBKDF2:\nthey are only for Argon2", s.bytes(),
            "pbkdf2-ignores-argon2-members.txt", hello, s.text())

    s = Sealed("header-iv-bit-flipped", hello)
    container = bytearray(s.bytes())
    container[4 + 13] ^= 0x01  # the "K" of "ZELK" in the first block becomes "J"
    text = s.text()
    c.plain("header-iv-bit-flipped", 'a flipped header-IV bit changes only the first block '
            '("ZELK" becomes "ZELJ"): magic is ignored, so it still decrypts', bytes(container),
            "header-iv-bit-flipped.txt", hello, text[:13] + "J" + text[14:])

    s = Sealed("key-mode-other-text", hello)
    s.members = set_member(s.members, "keyMode", "scrypt")
    c.plain("key-mode-other-text", 'keyMode "scrypt": any text but "Argon2" means PBKDF2',
            s.bytes(), "key-mode-other-text.txt", hello, s.text())

    s = Sealed("chunk-true", hello, chunk=True)
    c.plain("chunk-true", "chunk true on a small plaintext changes nothing but error wording",
            s.bytes(), "chunk-true.txt", hello, s.text())

    s = Sealed("member-repeated", hello)
    members = list(s.members)
    members.insert(2, ("originalExtension", "first"))
    s.members = members
    c.plain("member-repeated", "originalExtension given twice: the last value counts",
            s.bytes(), "member-repeated.txt", hello, s.text())

    s = Sealed("header-n-1", hello)
    c.plain("header-n-1", "N = 1 in the prefix, the lowest count a reader takes", s.bytes(n=1),
            "header-n-1.txt", hello, s.text())

    s = Sealed("header-n-1000000", hello)
    c.plain("header-n-1000000", "N = 1,000,000 in the prefix, the highest count a reader takes",
            s.bytes(n=1000000), "header-n-1000000.txt", hello, s.text())

    s = Sealed("pbkdf2-iterations-1", hello, kdf=("PBKDF2", 1))
    c.plain("pbkdf2-iterations-1", "PBKDF2 with 1 iteration, the lowest count a reader takes",
            s.bytes(), "pbkdf2-iterations-1.txt", hello, s.text())

    s = Sealed("argon2-memory-8-per-lane", hello, kdf=("Argon2", 1, 16, 2))
    c.plain("argon2-memory-8-per-lane", "Argon2 with m = 8 x p (16 KiB, 2 lanes), the least "
            "memory a reader takes", s.bytes(), "argon2-memory-8-per-lane.txt", hello, s.text())

    s = Sealed("argon2-lanes-64", hello, kdf=("Argon2", 1, 512, 64))
    c.plain("argon2-lanes-64", "Argon2 with 64 lanes, the most a reader takes", s.bytes(),
            "argon2-lanes-64.txt", hello, s.text())

    s = Sealed("unicode-extension", hello, extension="tëxt")
    c.plain("unicode-extension", "a UTF-8 extension ends the output name as it is",
            s.bytes(), "unicode-extension.tëxt", hello, s.text())


def decrypt_header(container, password):
    """The header's plaintext under `password`, or None when its padding check fails."""
    length = struct.unpack(">I", container[:4])[0]
    n = struct.unpack(">I", container[36:40])[0]
    key = pbkdf2(password, container[20:36], n, 32)
    dec = Cipher(algorithms.AES(key), modes.CBC(container[4:20])).decryptor()
    padded = dec.update(container[40:40 + length]) + dec.finalize()
    unpadder = padding.PKCS7(128).unpadder()
    try:
        return unpadder.update(padded) + unpadder.finalize()
    except ValueError:
        return None


def wrong_password_cases(c):
    hello = b"hello, frozen world\n"

    def first_wrong(container, accept):
        # The same candidate on every run, since the salts are fixed.
        for i in range(100000):
            candidate = "wrong%d" % i
            if accept(decrypt_header(container, candidate)):
                return candidate
        raise RuntimeError("no candidate")

    s = Sealed("wrong-password", hello)
    container = s.bytes()
    password = first_wrong(container, lambda plain: plain is None)
    c.error("wrong-password", "a wrong password: the header's padding check fails", container,
            PADDING, s.text(), password=password)

    # About one wrong key in 256 leaves valid padding; N = 1 makes the search for one cheap. Its
    # garbage must not start like JSON, so that the parser stops at the first byte.
    s = Sealed("wrong-password-valid-padding", hello)
    container = s.bytes(n=1)
    password = first_wrong(container, lambda plain: plain is not None and len(plain) > 0 and
                           plain[0] not in b' \t\r\n{["-0123456789tfn')
    c.error("wrong-password-valid-padding", "a wrong password whose garbage header passes the "
            "padding check fails as JSON,\nwithout quoting the garbage", container,
            "Invalid header: the decrypted header is not valid JSON (at byte 1)", s.text(),
            password=password)


def damaged_cases(c):
    hello = b"hello, frozen world\n"

    s = Sealed("truncated", pattern(100, "truncated"))
    whole = s.bytes()
    length = struct.unpack(">I", whole[:4])[0]
    for cut, case, why in [
        (2, "truncated-in-length", "fehlende Länge"),
        (12, "truncated-in-header-iv", "headerIV fehlt"),
        (30, "truncated-in-header-salt", "headerSalt fehlt"),
        (38, "truncated-in-header-n", "headerIterations fehlt"),
    ]:
        c.error(case, "the file ends after %d bytes, inside the prefix" % cut, whole[:cut],
                exception("Ungültiger Header: " + why))
    c.error("truncated-in-header", "the file ends inside the encrypted header",
            whole[:40 + length // 2], TOO_SHORT, s.text())
    c.error("truncated-in-payload", "the file ends inside the payload: the MAC fails",
            whole[:40 + length + 50], MAC_FAILURE, s.text())
    c.error("truncated-no-payload", "the file ends right after the header: the MAC fails",
            whole[:40 + length], MAC_FAILURE, s.text())

    s = Sealed("payload-bit-flipped", pattern(100, "payload-bit-flipped"))
    container = bytearray(s.bytes())
    container[-37] ^= 0x10
    c.error("payload-bit-flipped", "one flipped payload bit: the MAC fails", bytes(container),
            MAC_FAILURE, s.text())

    s = Sealed("payload-extended", hello)
    c.error("payload-extended", "one byte appended to the payload: the MAC fails",
            s.bytes() + b"\0", MAC_FAILURE, s.text())

    s = Sealed("hmac-other-tag", hello)
    s.members = set_member(s.members, "hmac", b64(hashlib.sha256(b"another tag").digest()))
    c.error("hmac-other-tag", "hmac names another tag", s.bytes(), MAC_FAILURE, s.text())

    s = Sealed("iterations-changed", hello)
    s.members = set_member(s.members, "iterations", PBKDF2_ITERATIONS + 1)
    c.error("iterations-changed", "iterations changed after writing: other keys, the MAC fails",
            s.bytes(), MAC_FAILURE, s.text())

    s = Sealed("argon2-memory-changed", hello, kdf=("Argon2", 1, 64, 1))
    s.members = set_member(s.members, "argon2Memory", 72)
    c.error("argon2-memory-changed", "argon2Memory changed after writing: other keys, the MAC "
            "fails", s.bytes(), MAC_FAILURE, s.text())

    s = Sealed("header-length-shortened", hello)
    container = bytearray(s.bytes())
    container[0:4] = struct.pack(">I", struct.unpack(">I", container[:4])[0] - 16)
    container = bytes(container)
    assert decrypt_header(container, PASSWORD) is None
    c.error("header-length-shortened", "L 16 bytes short: the header's last block is missing and "
            "its padding check fails", container, PADDING, s.text())

    s = Sealed("header-salt-changed", hello)
    container = bytearray(s.bytes())
    container[20] ^= 0x01
    container = bytes(container)
    assert decrypt_header(container, PASSWORD) is None
    c.error("header-salt-changed", "a changed header salt: another header key, the padding "
            "check fails", container, PADDING, s.text())

    s = Sealed("header-n-changed", hello)
    container = s.bytes(n=HEADER_ITERATIONS + 1, key_n=HEADER_ITERATIONS)
    assert decrypt_header(container, PASSWORD) is None
    c.error("header-n-changed", "N changed to 10001: another header key, the padding check fails",
            container, PADDING, s.text())

    text = ("This is a plain text file that someone named .zelk by mistake.\n"
            "It has no prefix and no header; its first four bytes read as a huge length.\n")
    c.error("foreign-file", "not a container at all: a text file named .zelk",
            text.encode("ascii"), TOO_SHORT)

    s = Sealed("header-length-over-limit", hello)
    body = bytearray(s.bytes())
    limit = 1 << 20
    body[0:4] = struct.pack(">I", limit + 1)
    body = bytes(body[:40]) + bytes(limit + 1)
    c.error("header-length-over-limit", "L = 1,048,577 in a file long enough to hold it",
            body, exception("Ungültiger Header: Länge 1048577 überschreitet die Grenze von "
                            "1048576 Bytes"))

    for n, case, message in [
        (0, "header-n-0", "Invalid argument: PBKDF2 header iterations 0 must be at least 1"),
        (1000001, "header-n-1000001",
         "Invalid argument: PBKDF2 header iterations 1000001 exceed the limit of 1000000"),
    ]:
        s = Sealed(case, hello)
        c.error(case, "N = %d in the prefix, refused before any key derivation" % n,
                s.bytes(n=n, key_n=HEADER_ITERATIONS), message, s.text())


def header_cases(c):
    hello = b"hello, frozen world\n"

    s = Sealed("header-not-json", hello)
    text = '{"magic":"ZELK","version":1,"algorithm":AES_CTR}'
    c.error("header-not-json", "the header decrypts to text that is not JSON",
            s.bytes(text=text),
            "Invalid header: the decrypted header is not valid JSON (at byte 41)", text)

    s = Sealed("header-not-object", hello)
    text = '["ZELK",1]'
    c.error("header-not-object", "the header decrypts to JSON that is not an object",
            s.bytes(text=text), "Invalid header: the JSON value is not an object", text)

    for key in ["keyMode", "salt", "iterations"]:
        case = "missing-" + key.lower()
        s = Sealed(case, hello)
        s.members = drop_members(s.members, key)
        c.error(case, "the required member %s is missing" % key, s.bytes(), MISSING_KDF,
                s.text())

    s = Sealed("missing-hmac", hello)
    s.members = drop_members(s.members, "hmac")
    c.error("missing-hmac", "the required member hmac is missing", s.bytes(),
            exception("Kein HMAC im Header!"), s.text())

    s = Sealed("missing-iv", hello)
    s.members = drop_members(s.members, "iv")
    c.error("missing-iv", "no iv: the payload cannot be decrypted (reported after the MAC "
            "check)", s.bytes(), 'Invalid header: the member "iv" is missing', s.text())

    for case, key, value, kind in [
        ("wrong-type-keymode", "keyMode", 1, "a string"),
        ("wrong-type-salt", "salt", 16, "a string"),
        ("wrong-type-iterations-string", "iterations", "1000", "an integer"),
        ("wrong-type-iterations-float", "iterations", Raw("1000.0"), "an integer"),
        ("wrong-type-hmac", "hmac", True, "a string"),
        ("wrong-type-algorithm", "algorithm", ["AES_CTR"], "a string"),
        ("wrong-type-chunk", "chunk", "false", "a boolean"),
        ("wrong-type-extension", "originalExtension", 7, "a string"),
        ("wrong-type-iv", "iv", None, "a string"),
    ]:
        s = Sealed(case, hello)
        s.members = set_member(s.members, key, value)
        c.error(case, "%s has another JSON type (%s)" % (key, json_value(value)), s.bytes(),
                wrong_type(key, kind), s.text())

    for case, key, value, kind in [
        ("wrong-type-argon2-memory", "argon2Memory", "256", "an integer"),
        ("wrong-type-argon2-parallelism", "argon2Parallelism", Raw("1.5"), "an integer"),
    ]:
        s = Sealed(case, hello, kdf=("Argon2", 1, 256, 1))
        s.members = set_member(s.members, key, value)
        c.error(case, "%s has another JSON type (%s)" % (key, json_value(value)), s.bytes(),
                wrong_type(key, kind), s.text())

    s = Sealed("salt-not-base64", hello)
    s.members = set_member(s.members, "salt", "not*base64*at*all")
    c.error("salt-not-base64", "salt is not Base64", s.bytes(),
            "Invalid Base64: length is not a multiple of 4", s.text())

    for case, extension in [
        ("extension-parent-slash", "../x"),
        ("extension-slash", "a/b"),
        ("extension-backslash", "a\\b"),
        ("extension-dot", "."),
        ("extension-dot-dot", ".."),
    ]:
        s = Sealed(case, hello, extension=extension)
        c.error(case, "originalExtension %s could lead out of the folder" % json_value(extension),
                s.bytes(), unsafe_extension(extension), s.text())

    # A NUL would end the message where it stands: it is shown escaped, like any control character.
    s = Sealed("extension-nul", hello, extension="a\0b")
    c.error("extension-nul", "originalExtension with a NUL", s.bytes(),
            unsafe_extension("a\\x00b"), s.text())

    s = Sealed("algorithm-escape-sequence", hello)
    s.members = set_member(s.members, "algorithm", "\x1b[2JX")
    c.error("algorithm-escape-sequence",
            "an unknown algorithm holding a terminal escape sequence, shown escaped", s.bytes(),
            exception("Unsupported algorithm: \\x1b[2JX (no chunk mode)"), s.text())

    s = Sealed("algorithm-unknown", hello)
    s.members = set_member(s.members, "algorithm", "AES_GCM")
    c.error("algorithm-unknown", "an unknown algorithm (reported after the MAC check)",
            s.bytes(), exception("Unsupported algorithm: AES_GCM (no chunk mode)"), s.text())

    s = Sealed("algorithm-unknown-chunk", hello, chunk=True)
    s.members = set_member(s.members, "algorithm", "AES_GCM")
    c.error("algorithm-unknown-chunk", "an unknown algorithm with chunk true: the other wording",
            s.bytes(), exception("Unsupported chunk algorithm: AES_GCM"), s.text())

    s = Sealed("chacha20-iv-16-bytes", hello, algorithm="ChaCha20")
    s.members = set_member(s.members, "iv", b64(fixed("chacha20-iv-16-bytes", "long-iv", 16)))
    c.error("chacha20-iv-16-bytes", "a ChaCha20 nonce of 16 bytes instead of 12", s.bytes(),
            "ChaCha20-7539 requires exactly 12 bytes of IV", s.text())

    s = Sealed("aes-ctr-iv-12-bytes", hello)
    s.members = set_member(s.members, "iv", b64(fixed("aes-ctr-iv-12-bytes", "short-iv", 12)))
    c.error("aes-ctr-iv-12-bytes", "an AES-CTR counter block of 12 bytes instead of 16",
            s.bytes(), "AES-CTR requires exactly 16 bytes of IV", s.text())


def bound_cases(c):
    hello = b"hello, frozen world\n"
    pbkdf2_bound = "Invalid argument: PBKDF2 iterations %s"
    for case, iterations, message in [
        ("pbkdf2-iterations-0", 0, pbkdf2_bound % "0 must be at least 1"),
        ("pbkdf2-iterations-negative", -1, pbkdf2_bound % "-1 must be at least 1"),
        ("pbkdf2-iterations-10000001", 10000001,
         pbkdf2_bound % "10000001 exceed the limit of 10000000"),
        ("pbkdf2-iterations-uint64-max", 2 ** 64 - 1,
         pbkdf2_bound % "9223372036854775807 exceed the limit of 10000000"),
    ]:
        s = Sealed(case, hello)
        s.members = set_member(s.members, "iterations", iterations)
        c.error(case, "PBKDF2 iterations %d, refused before any key derivation" % iterations,
                s.bytes(), message, s.text())

    argon2 = "Invalid argument: Argon2 "
    for case, (t, m, p), message in [
        ("argon2-lanes-0", (1, 64, 0), argon2 + "parallelism 0 must be at least 1"),
        ("argon2-lanes-65", (1, 520, 65), argon2 + "parallelism 65 exceeds the limit of 64"),
        ("argon2-memory-below-8-per-lane", (1, 15, 2),
         argon2 + "memory 15 KiB must be at least 8 x parallelism (16 KiB)"),
        ("argon2-memory-over-limit", (1, 4194305, 1),
         argon2 + "memory 4194305 KiB exceeds the limit of 4194304 KiB"),
        ("argon2-passes-0", (0, 64, 1), argon2 + "iterations 0 must be at least 1"),
        ("argon2-passes-1001", (1001, 64, 1), argon2 + "iterations 1001 exceed the limit of 1000"),
        ("argon2-work-over-limit", (1000, 16778, 1),
         argon2 + "iterations x memory 1000 x 16778 KiB exceeds the limit of 16777216 KiB"),
    ]:
        s = Sealed(case, hello, kdf=("Argon2", 1, 64, 1))
        s.members = set_member(s.members, "iterations", t)
        s.members = set_member(s.members, "argon2Memory", m)
        s.members = set_member(s.members, "argon2Parallelism", p)
        c.error(case, "Argon2 t = %d, m = %d KiB, p = %d, refused before any key derivation" %
                (t, m, p), s.bytes(), message, s.text())


def password_cases(c):
    """Passwords beyond ASCII. The password is used as its UTF-8 bytes, without Unicode
    normalisation, so the same text in NFC and in NFD is two passwords: each opens only the
    containers written with it, and the other form fails as any wrong password does, at the
    header's padding check."""
    hello = b"hello, frozen world\n"
    nfc = "Fran\u00e7oise \u00e0 l'\u00e9t\u00e9"
    nfd = unicodedata.normalize("NFD", nfc)
    assert nfc != nfd and unicodedata.normalize("NFC", nfd) == nfc
    assert len(nfc.encode("utf-8")) != len(nfd.encode("utf-8"))
    for form, password, other_form, other in [("nfc", nfc, "nfd", nfd),
                                              ("nfd", nfd, "nfc", nfc)]:
        case = "password-" + form
        s = Sealed(case, hello, password=password)
        c.plain(case, "a non-ASCII password in %s, given in %s" % (form.upper(), form.upper()),
                s.bytes(), case + ".txt", hello, s.text(), password=password)
        case = "password-%s-given-%s" % (form, other_form)
        s = Sealed(case, hello, password=password)
        container = s.bytes()
        assert decrypt_header(container, other) is None
        c.error(case, "a container written with a password in %s, given the same text in %s: "
                "another password" % (form.upper(), other_form.upper()), container, PADDING,
                s.text(), password=other)

    emoji = "\U0001f40e\U0001f50b correct horse \U0001f4ce\u200d\u2764\ufe0f"
    s = Sealed("password-emoji", hello, kdf=("Argon2", 1, 64, 1), password=emoji)
    c.plain("password-emoji", "a password of emoji (4-byte UTF-8, a zero-width joiner, a variation "
            "selector) under Argon2", s.bytes(), "password-emoji.txt", hello, s.text(),
            password=emoji)


B64_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"


def with_trailing_bits(text):
    """The same Base64 with the unused low bits of its last character set: it decodes to the
    same bytes, but is not the text an encoder writes (RFC 4648, section 3.5)."""
    body = text.rstrip("=")
    last = B64_ALPHABET.index(body[-1])
    unused = {2: 0x0F, 1: 0x03}[len(text) - len(body)]
    assert last & unused == 0
    return body[:-1] + B64_ALPHABET[last | 1] + text[len(body):]


def base64_cases(c):
    """Base64 that is not in the one form the format writes (RFC 4648 section 4, standard
    alphabet, "=" padding, unused bits zero). salt and iv are decoded, strictly as to alphabet,
    length and padding; hmac is never decoded but compared as text. Each row says why its
    outcome is the right one."""
    hello = b"hello, frozen world\n"

    def url_safe(text):
        assert "+" in text or "/" in text
        return text.replace("+", "-").replace("/", "_")

    def embedded_newline(text):
        return text[:12] + "\n" + text[12:]

    forms = {
        "no-padding": ("without its padding", lambda t: t.rstrip("=")),
        "url-alphabet": ("in the URL alphabet", url_safe),
        "trailing-bits": ("with unused bits set", with_trailing_bits),
        "newline": ("with a line feed inside", embedded_newline),
    }
    length = "Invalid Base64: length is not a multiple of 4"
    character = "Invalid Base64: unexpected character"
    before = "refused before any key derivation"
    after = "refused after the MAC check, as every fault of iv (the MAC does not cover it)"
    same = ("decodes to the same bytes, so to the same %s: accepting it changes nothing the MAC "
            "protects")
    as_text = ("hmac is compared as text with the Base64 of the reader's own tag, so this other "
               "spelling of the right tag fails the MAC check")
    rows = [
        # member, form, expected error (None: decrypts), why
        ("salt", "no-padding", length, "a length that no padded Base64 has; " + before),
        ("salt", "url-alphabet", character, "\"-\" and \"_\" are not in the alphabet; " + before),
        ("salt", "trailing-bits", None, same % "keys"),
        ("salt", "newline", length, "a line break is no Base64 character (here it also breaks "
         "the length); " + before),
        ("iv", "no-padding", length, "a length that no padded Base64 has; " + after),
        ("iv", "url-alphabet", character, "\"-\" and \"_\" are not in the alphabet; " + after),
        ("iv", "trailing-bits", None, same % "nonce"),
        ("iv", "newline", length, "a line break is no Base64 character (here it also breaks "
         "the length); " + after),
        ("hmac", "no-padding", MAC_FAILURE, as_text),
        ("hmac", "url-alphabet", MAC_FAILURE, as_text),
        ("hmac", "trailing-bits", MAC_FAILURE, as_text),
        ("hmac", "newline", MAC_FAILURE, as_text),
    ]
    for key, form, outcome, why in rows:
        how, rewrite = forms[form]
        case = "base64-%s-%s" % (key, form)
        # The first of the case's salts and nonces whose value has a "+" or "/" to rewrite.
        for attempt in range(1000):
            s = Sealed(case, hello, salt=fixed(case, "salt%d" % attempt, 16),
                       nonce=fixed(case, "nonce%d" % attempt, 16))
            value = dict(s.members)[key]
            if "+" in value or "/" in value:
                break
        s.members = set_member(s.members, key, rewrite(value))
        comment = "%s %s: %s\n%s" % (key, how, json_value(dict(s.members)[key]), why)
        if outcome is None:
            c.plain(case, comment, s.bytes(), case + ".txt", hello, s.text())
        else:
            c.error(case, comment, s.bytes(), outcome, s.text())


def number_cases(c):
    """JSON numbers written in forms other than a plain integer, in the members the reader uses
    and in members it ignores. Each row says why its outcome is the right one."""
    hello = b"hello, frozen world\n"
    too_large = "Invalid header: the decrypted header is not valid JSON"
    integer = "an integer"
    float_form = ("%s makes it a JSON float, refused by type even with a whole value, so that "
                  "one value has one spelling")
    minus_zero = "-0 is the integer 0, refused by the bounds as 0 is"
    overflow = ("a number too large for a double makes the header no JSON that can be read "
                "exactly; the JSON reader refuses it%s")
    ignored = "a member the reader ignores is not examined, whatever form its number takes"
    cases = [
        # case, kdf, member, number as written, expected error (None: decrypts), why
        ("number-iterations-exponent", ("PBKDF2", 100000), "iterations", "1e5",
         wrong_type("iterations", integer), float_form % "an exponent"),
        ("number-iterations-fraction", ("PBKDF2", 100000), "iterations", "100000.0",
         wrong_type("iterations", integer), float_form % "a fraction"),
        ("number-iterations-negative-zero", ("PBKDF2", 1000), "iterations", "-0",
         "Invalid argument: PBKDF2 iterations 0 must be at least 1", minus_zero),
        ("number-iterations-huge-exponent", ("PBKDF2", 1000), "iterations", "1e400", too_large,
         overflow % ""),
        ("number-iterations-beyond-64-bits", ("PBKDF2", 1000), "iterations", "1" + "0" * 30,
         wrong_type("iterations", integer),
         "an integer beyond 64 bits is read as a float, refused by type"),
        ("number-argon2-memory-exponent", ("Argon2", 1, 64, 1), "argon2Memory", "6.4e1",
         wrong_type("argon2Memory", integer), float_form % "an exponent"),
        ("number-argon2-memory-fraction", ("Argon2", 1, 64, 1), "argon2Memory", "64.0",
         wrong_type("argon2Memory", integer), float_form % "a fraction"),
        ("number-argon2-lanes-negative-zero", ("Argon2", 1, 64, 1), "argon2Parallelism", "-0",
         "Invalid argument: Argon2 parallelism 0 must be at least 1", minus_zero),
        ("number-argon2-lanes-exponent", ("Argon2", 1, 64, 1), "argon2Parallelism", "1E0",
         wrong_type("argon2Parallelism", integer), float_form % "an exponent"),
        ("number-version-exponent", ("PBKDF2", 1000), "version", "1e5", None, ignored),
        ("number-version-negative-zero", ("PBKDF2", 1000), "version", "-0", None, ignored),
        ("number-header-iterations-fraction", ("PBKDF2", 1000), "headerIterations", "10000.0",
         None, ignored),
        ("number-version-huge-exponent", ("PBKDF2", 1000), "version", "1e400", too_large,
         overflow % ", even in a member the reader would ignore"),
    ]
    for case, kdf, key, number, outcome, why in cases:
        s = Sealed(case, hello, kdf=kdf)
        s.members = set_member(s.members, key, Raw(number))
        comment = "%s written as %s\n%s" % (key, number, why)
        if outcome is None:
            c.plain(case, comment, s.bytes(), case + ".txt", hello, s.text())
        else:
            c.error(case, comment, s.bytes(), outcome, s.text())


def group_cases(c):
    files = [
        ("alpha.txt", b"the first file of the group\n"),
        ("gr\u00fc\u00dfe.txt", "Grüße aus einer gepackten Gruppe.\n".encode("utf-8") * 40),
        ("empty.dat", b""),
    ]
    archive = zip_archive([Entry(name, data) for name, data in files])
    s = Sealed("group", archive, extension="zip")
    c.group("group", "a packed group of three files (deflate; a UTF-8 name; an empty file)",
            s.bytes(), archive, files,
            s.text())

    archive = zip_archive([Entry("beta.txt", b"a group sealed with ChaCha20 and Argon2\n")])
    s = Sealed("group-chacha20-argon2", archive, algorithm="ChaCha20", kdf=("Argon2", 1, 128, 1),
               extension="zip")
    c.group("group-chacha20-argon2", "a packed group under ChaCha20 and Argon2", s.bytes(),
            archive, [("beta.txt", b"a group sealed with ChaCha20 and Argon2\n")], s.text())

    s = Sealed("group-payload-bit-flipped", archive, extension="zip")
    container = bytearray(s.bytes())
    container[-20] ^= 0x01
    c.error("group-payload-bit-flipped", "a packed group with one flipped payload bit: the MAC "
            "fails, nothing is unpacked or kept", bytes(container), MAC_FAILURE, s.text())

    def hostile(case, comment, archive, why):
        s = Sealed(case, archive, extension="zip")
        c.error(case, comment + "; the archive is kept", s.bytes(), unpack_failure(why, case),
                s.text(), archive, rescued=(case, archive))

    def refused(name, why):
        return 'Refusing the entry "%s": %s' % (name, why)

    for case, name, why in [
        ("group-entry-parent", "../evil.txt", "the name leads out of the target folder"),
        ("group-entry-parent-backslash", "..\\evil.txt", "the name leads out of the target folder"),
        ("group-entry-absolute", "/tmp/evil.txt", "the name is absolute"),
        ("group-entry-drive-letter", "C:x", "the name carries a drive letter"),
    ]:
        hostile(case, "a packed group whose entry is named %s" % name,
                zip_archive([Entry(name, b"must not be written\n")]), refused(name, why))

    hostile("group-entries-overlap", "a packed group whose second entry's local header lies "
            "inside the first entry's data", overlapping_zip(),
            "Not a valid ZIP archive: entries overlap")

    content = b"this entry holds more than its header declares\n" * 4
    hostile("group-entry-larger-than-declared", "a packed group whose entry declares 10 bytes "
            "and inflates to more", zip_archive([Entry("big.txt", content, declared_size=10)]),
            refused("big.txt", "it is larger than it declares"))

    entry = Entry("crc.txt", b"this entry's CRC-32 does not match its content\n")
    entry.crc ^= 0x00000001
    hostile("group-entry-crc-mismatch", "a packed group whose entry's CRC-32 does not match",
            zip_archive([entry]), 'Cannot read the entry "crc.txt": CRC error')

    secret = b"\x00" * 12 + b"encrypted by ZIP\n"
    hostile("group-entry-encrypted", "a packed group whose entry carries the ZIP encryption flag",
            zip_archive([Entry("secret.txt", secret, method=0, flags=0x0001)]),
            'Cannot read the entry "secret.txt": No password provided')

    hostile("group-not-a-zip", 'originalExtension "zip" over a plaintext that is no ZIP archive',
            pattern(300, "group-not-a-zip"),
            "Not a valid ZIP archive: no end of central directory")

    # Two archives that the unpacker's fuzzer found, as it found them: one entry, and after its
    # end record a second one that declares no entries (in the second, after stray bytes). The
    # last end record says the archive is empty and libzip reads the other, so an unpacker that
    # trusts either alone reports a success with nothing written, or writes an entry that the
    # other never saw. An archive that can be read two ways is refused.
    for case, archive in [
        ("group-second-end-record", FUZZED_SECOND_END_RECORD),
        ("group-second-end-record-after-junk", FUZZED_SECOND_END_RECORD_AFTER_JUNK),
    ]:
        hostile(case, "a packed group whose one entry's end record is followed by a second end "
                "record declaring none" + (", after stray bytes" if "junk" in case else ""),
                base64.b64decode(archive),
                "Not a valid ZIP archive: more than one end of central directory")


def build():
    check_worked_example()
    c = Corpus()
    single_file_cases(c)
    wrong_password_cases(c)
    damaged_cases(c)
    header_cases(c)
    bound_cases(c)
    password_cases(c)
    base64_cases(c)
    number_cases(c)
    group_cases(c)
    return c.files


def write(folder, files):
    for path, data in files.items():
        target = os.path.join(folder, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(data)


def corpus_files(folder):
    """The generated files in a folder: the cases and the seeds, not this script or the README."""
    found = set()
    for name in os.listdir(folder):
        if name.endswith(".zelk") or name.endswith(".expect"):
            found.add(name)
    for sub in ("seeds/header", "seeds/zip"):
        path = os.path.join(folder, sub)
        if os.path.isdir(path):
            found.update(sub + "/" + n for n in os.listdir(path))
    return found


def check(corpus_folder):
    with tempfile.TemporaryDirectory(prefix="zelk-vectors-") as fresh:
        write(fresh, build())
        produced = corpus_files(fresh)
        checked_in = corpus_files(corpus_folder)
        problems = ["not in the corpus: " + p for p in sorted(produced - checked_in)]
        problems += ["no longer generated: " + p for p in sorted(checked_in - produced)]
        for p in sorted(produced & checked_in):
            if not filecmp.cmp(os.path.join(fresh, p), os.path.join(corpus_folder, p),
                               shallow=False):
                problems.append("differs from the corpus: " + p)
    for p in problems:
        print(p)
    if problems:
        print("The generator and the checked-in corpus have drifted apart.")
        return 1
    print("The generator reproduces all %d corpus files." % len(produced))
    return 0


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    if argv[1:] == ["--check"]:
        return check(here)
    if len(argv) == 5 and argv[1] == "--read" and argv[3] == "--password-file":
        return read_command(argv[2], argv[4])
    if len(argv) > 2 or (len(argv) == 2 and argv[1].startswith("-")):
        print(__doc__)
        return 2
    folder = argv[1] if len(argv) == 2 else here
    files = build()
    write(folder, files)
    stale = sorted(corpus_files(folder) - set(files))
    for p in stale:
        print("not generated any more (remove it by hand if that is meant): " + p)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
