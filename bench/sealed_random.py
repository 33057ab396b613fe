#!/usr/bin/python3
"""A container whose payload is new random bytes, made without its plaintext ever being in memory.

    sealed_random.py OUTPUT SIZE_BYTES PASSWORD_FILE
    sealed_random.py --plain OUTPUT SIZE_BYTES

Decrypting it writes bytes that exist nowhere else, which a benchmark of decryption needs on a
machine whose host makes writing bytes already in memory slow (see bench/README.md). The container
is what zelk writes with its defaults (PBKDF2 with 100000 iterations, AES-256-CTR, the header key
with 10000), built with the test corpus's own encoder; its plaintext is the random payload
deciphered, which nobody computes until zelk decrypts it.

With --plain, the same new bytes are written alone, in pieces that end on the same boundaries of
the file: a file to encrypt that is made exactly as the containers to decrypt are, so that a
benchmark gives both directions inputs with the same history.
"""
import base64
import hashlib
import hmac
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "vectors"))
import make_vectors as mv  # noqa: E402

PIECE = 1 << 20


def write_new_bytes(out, size, mac=None):
    """SIZE new bytes at the file's position, in pieces of PIECE; MAC, if given, covers them.

    The pieces end on multiples of PIECE in the file (the first is shorter where the position is
    past one), as zelk's own writes do. Written behind the header in whole pieces, every write
    began inside a page, and encrypting such a 4 GiB file took more system time than encrypting a
    plain one (3.45-3.56 s in three runs of four, against 2.55-2.77 s); as every decryption reads
    a container, that counted against decryption alone. See bench/README.md."""
    # An AES-256-CTR keystream under a key that is thrown away: new bytes every run, like
    # os.urandom's, but at memory speed (os.urandom gives about 0.3 GB/s here, and a 4 GiB
    # container took longer to make than to decrypt).
    keystream = subprocess.Popen(
        ["openssl", "enc", "-aes-256-ctr", "-K", os.urandom(32).hex(), "-iv",
         os.urandom(16).hex(), "-in", "/dev/zero"],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    left = size
    first = PIECE - out.tell() % PIECE
    while left > 0:
        piece = keystream.stdout.read(min(first, left))
        first = PIECE
        if not piece:
            raise SystemExit("sealed_random.py: the keystream ended early")
        if mac is not None:
            mac.update(piece)
        out.write(piece)
        left -= len(piece)
    keystream.kill()
    keystream.wait()


def main(argv):
    if argv[1] == "--plain":
        with open(argv[2], "wb") as out:
            write_new_bytes(out, int(argv[3]))
        return 0
    output, size, password_file = argv[1], int(argv[2]), argv[3]
    with open(password_file, encoding="utf-8") as f:
        password = f.readline().rstrip("\r\n")
    salt, nonce = os.urandom(16), os.urandom(16)
    header_iv, header_salt = os.urandom(16), os.urandom(16)
    mac_key = mv.pbkdf2(password, salt, 100000, 64)[32:]

    def members(tag):
        return [
            ("magic", "ZELK"), ("version", 1), ("algorithm", "AES_CTR"), ("chunk", False),
            ("keyMode", "PBKDF2"), ("iterations", 100000), ("salt", mv.b64(salt)),
            ("iv", mv.b64(nonce)), ("hmac", mv.b64(tag)), ("originalExtension", "bin"),
            ("headerSalt", mv.b64(header_salt)), ("headerIterations", mv.HEADER_ITERATIONS),
        ]

    def head(tag):
        return mv.encode_container(mv.header_text(members(tag)), header_iv, header_salt,
                                   password=password)

    # The MAC is in the header, before the payload; its text has the same length whatever the
    # MAC, so the payload goes behind a header of that length, which is written last.
    start = len(head(bytes(32)))
    mac = hmac.new(mac_key, digestmod=hashlib.sha256)
    with open(output, "wb") as out:
        out.seek(start)
        write_new_bytes(out, size, mac)
        out.seek(0)
        header = head(mac.digest())
        assert len(header) == start
        out.write(header)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
