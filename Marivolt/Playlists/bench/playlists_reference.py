#!/usr/bin/env python3
"""One playlist edit done with Python's plistlib and json on the same suite file.

Usage: playlists_reference.py <suite file> <rounds>

Each round: read and parse the whole suite file, decode the stored playlists (the JSON held in
the "playlists2" value), append one wallpaper to the first playlist, encode the list again,
decode the configuration and its surfaces (what the queue reconciliation reads), and write the
whole suite file as a binary property list: a temporary file, synced, renamed over.

Prints one line: "edit_ms <median>".
"""

import json
import os
import plistlib
import statistics
import sys
import time


def decoded(value):
    # The store keeps each record as a property-list form of its JSON; a JSON round trip stands
    # in for the record coder.
    return json.loads(json.dumps(value, default=str))


def edit(path, n):
    with open(path, "rb") as f:
        suite = plistlib.load(f)
    playlists = decoded(suite["playlists2"])
    first = playlists["playlists"][0]
    item = dict(first["items"][0])
    item["marivoltId"] = "python-added-%d" % n
    first["items"].append(item)
    decoded(suite.get("playerConfiguration2", {}))
    decoded(suite.get("playerSurfaces", {}))
    suite["playlists2"] = playlists
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        plistlib.dump(suite, f, fmt=plistlib.FMT_BINARY)
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, path)


def main():
    path, rounds = sys.argv[1], int(sys.argv[2])
    times = []
    for n in range(rounds):
        start = time.perf_counter()
        edit(path, n)
        times.append((time.perf_counter() - start) * 1000.0)
    print("edit_ms %.3f" % statistics.median(times))


if __name__ == "__main__":
    main()
