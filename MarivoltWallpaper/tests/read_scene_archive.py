#!/usr/bin/env python3
"""Reads a scene archive from standard input, which is the archive's own descriptor (its offset may
stand anywhere: the archive is read from offset 0), and prints what it holds as JSON:
{"magic": ..., "entries": [{"offset", "name", "size", "sha256"}, ...]}. Exits with status 1 and a
message on standard error when the archive is malformed."""
import hashlib
import json
import os
import struct
import sys


def main():
    archive = os.fdopen(0, "rb", buffering=0)
    archive.seek(0)

    def exactly(count):
        data = b""
        while len(data) < count:
            chunk = archive.read(min(count - len(data), 1 << 20))
            if not chunk:
                sys.exit("truncated archive")
            data += chunk
        return data

    magic = exactly(8)
    entries = []
    offset = 8
    while True:
        head = archive.read(4)
        if not head:
            break
        if len(head) < 4:
            sys.exit("truncated name length")
        (name_length,) = struct.unpack("<I", head)
        name = exactly(name_length).decode("utf-8")
        (size,) = struct.unpack("<q", exactly(8))
        if size < 0:
            sys.exit("negative content length")
        digest = hashlib.sha256()
        left = size
        while left:
            chunk = exactly(min(left, 1 << 20))
            digest.update(chunk)
            left -= len(chunk)
        entries.append({"offset": offset, "name": name, "size": size, "sha256": digest.hexdigest()})
        offset += 4 + name_length + 8 + size
    print(json.dumps({"magic": magic.decode("ascii", "replace"), "entries": entries}))


if __name__ == "__main__":
    main()
