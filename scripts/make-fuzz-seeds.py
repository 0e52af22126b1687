#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target under tests/fuzz/corpus/.

Archives are made by qel itself (QEL, default build-test/qel) from a few tiny
inputs: one standard and one solid archive per method, and garbled ones with
the password the targets use. The decoder seeds are the packed items of the
standard archives (selector byte, 3-byte size, packed data); the round-trip
seeds are the inputs behind a few selector bytes. Run it again after a
format change; the results are small and committed.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
QEL = os.path.abspath(os.environ.get("QEL", os.path.join(ROOT, "build-test", "qel")))
CORPUS = os.path.join(ROOT, "tests", "fuzz", "corpus")
METHODS = [0, 1, 2, 3, 4, 5, 6, 9]
DICTIONARIES = [2, 4, 8, 16, 64, 128, 256, 512, 1024]
PASSWORD = "fuzz"


def inputs():
    text = b"the quick brown fox jumps over the lazy dog; " * 6 + b"\r\nend of text\r\n"
    calls = b"".join(b"\x55\x8b\xec\xe8" + struct.pack("<i", -16 * i) + b"\x90" for i in range(24))
    sound = bytes((128 + int(60 * ((i % 32) - 16) / 16)) & 255 for i in range(320))
    bitmap = bytes((x * 3 + c * 40) & 255 for x in range(48) for c in range(3)) * 2
    return {
        "a.txt": text,
        "sub\\c.bin": calls,
        "b.wav": sound,
        "d.bmp": bitmap,
        "e.run": b"r" * 150,
        "f.empty": b"",
    }


def run(args, cwd):
    subprocess.run([QEL] + args, cwd=cwd, check=True, stdout=subprocess.DEVNULL)


def write(target, name, data):
    os.makedirs(os.path.join(CORPUS, target), exist_ok=True)
    with open(os.path.join(CORPUS, target, name), "wb") as f:
        f.write(data)


def standard_items(archive):
    """(method, param, original size, packed data) of each item."""
    items = []
    pos = 8
    while pos + 56 <= len(archive):
        header = archive[pos:pos + 56]
        header_size = struct.unpack_from("<H", header, 6)[0]
        method = header[8]
        param = struct.unpack_from("<H", header, 9)[0]
        packed = struct.unpack_from("<I", header, 46)[0]
        original = struct.unpack_from("<I", header, 50)[0]
        data = archive[pos + header_size:pos + header_size + packed]
        items.append((method, param, original, data))
        pos += header_size + packed
    return items


def selector(method, param):
    if method in (2, 3, 4, 9):
        return DICTIONARIES.index(param)
    if method == 5:
        return 64 if param == 4 else 0
    return 0


def main():
    if not os.path.exists(QEL):
        sys.exit(f"no qel at {QEL}; build it or set QEL")
    shutil.rmtree(CORPUS, ignore_errors=True)
    files = inputs()
    with tempfile.TemporaryDirectory() as work:
        src = os.path.join(work, "src")
        os.makedirs(os.path.join(src, "sub"))
        for name, data in files.items():
            with open(os.path.join(src, name.replace("\\", "/")), "wb") as f:
                f.write(data)
        variants = []
        for m in METHODS:
            dictionary = "-md64" if m in (3, 9) else "-md8"
            memory = ["-mu4"] if m == 5 else []
            variants.append((f"m{m}", [f"-m{m}", dictionary] + memory))
        variants.append(("m2_garbled", ["-m2", "-g" + PASSWORD]))
        variants.append(("m5_garbled", ["-m5", "-g" + PASSWORD]))
        for label, switches in variants:
            for solid in (False, True):
                out = os.path.join(work, f"{'solid' if solid else 'std'}_{label}.qel")
                # An argument starting with '/' is read as switches: the
                # archive is named relative to the input directory.
                run(["a", "-r"] + switches + (["-s"] if solid else []) + [os.path.relpath(out, src), "*"], src)
                with open(out, "rb") as f:
                    archive = f.read()
                seed = os.path.basename(out)[:-len(".qel")]  # *.qel is ignored by git
                if solid:
                    write("solid_archive", seed, archive)
                    continue
                write("standard_archive", seed, archive)
                write("copy_items", seed, archive)
                if "garbled" in label:
                    continue
                for i, (method, param, original, data) in enumerate(standard_items(archive)):
                    if method not in METHODS or original == 0:
                        continue
                    seed = bytes([selector(method, param)]) + struct.pack("<I", original)[:3] + data
                    write(f"decode_m{method}", f"{label}_{i}", seed)
    for m in METHODS:
        for i, (name, data) in enumerate(files.items()):
            for sel in (0, 2 + 16, 8 + 32 + 64):
                write(f"roundtrip_m{m}", f"input{i}_sel{sel}", bytes([sel]) + data)
    # Every decoder gets at least the empty item and a byte of noise.
    for m in METHODS:
        write(f"decode_m{m}", "tiny", bytes([0, 1, 0, 0, 0x5A]))
    total = sum(len(fs) for _, _, fs in os.walk(CORPUS))
    print(f"seeds: {total} files under {os.path.relpath(CORPUS, ROOT)}")


if __name__ == "__main__":
    main()
