#!/usr/bin/env python3
"""The playback store's load and save done with Python's json and plistlib, on the same suite file.

Usage: store_reference.py <suite file> <rounds>

Load (what the other process does after a change): read and parse the whole suite file, hash the
legacy configuration's sorted JSON with SHA-256 and compare it with the stored fingerprint, and
decode the configuration and its surfaces (a JSON round trip stands in for the record coder).

Save of a change: move one display's queue on by one item, encode the record (JSON round trip),
compare it with the stored one, make the legacy form (video items only) and its fingerprint, and
write the whole suite file as a binary property list: a temporary file, synced, renamed over.

Prints one line: "load_ms <median> save_ms <median>".
"""

import hashlib
import json
import os
import plistlib
import statistics
import sys
import time


def fingerprint(value):
    text = json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
    return hashlib.sha256(text.replace("/", "\\/").encode("utf-8")).hexdigest()


def project_queue(queue, looping):
    items = queue["items"]
    kept = [i for i, item in enumerate(items) if item["type"] == "video"]
    if len(kept) == len(items):
        return queue
    projected = dict(queue)
    projected["items"] = [items[i] for i in kept]
    if not kept:
        projected["index"] = 0
        return projected
    old = queue["index"] if 0 <= queue["index"] < len(items) else 0
    place = next((k for k, i in enumerate(kept) if i >= old), None)
    if place is None:
        place = 0 if looping else len(kept) - 1
    projected["index"] = place
    return projected


def project(configuration):
    looping = configuration.get("isLooping", True)
    projected = dict(configuration)
    projected["mirrored"] = project_queue(configuration["mirrored"], looping)
    projected["individual"] = {k: project_queue(q, looping) for k, q in configuration["individual"].items()}
    return projected


def load(path):
    with open(path, "rb") as f:
        root = plistlib.load(f)
    current = root["playerConfiguration2"]
    legacy = root.get("playerConfiguration")
    stored = root.get("playerConfiguration2.legacyFingerprint")
    same = stored == fingerprint(legacy)
    configuration = json.loads(json.dumps(current))
    surfaces = json.loads(json.dumps(root["playerSurfaces"]))
    return root, configuration, surfaces, same


def save(path, root, configuration):
    first = sorted(configuration["individual"])[0]
    configuration["individual"][first]["index"] += 1
    current = json.loads(json.dumps(configuration))
    changed = current != root["playerConfiguration2"]
    legacy = json.loads(json.dumps(project(configuration)))
    if changed:
        root["playerConfiguration2"] = current
    if legacy != root.get("playerConfiguration"):
        root["playerConfiguration"] = legacy
    root["playerConfiguration2.legacyFingerprint"] = fingerprint(legacy)
    temporary = path + ".python-tmp"
    with open(temporary, "wb") as f:
        plistlib.dump(root, f, fmt=plistlib.FMT_BINARY, sort_keys=True)
        f.flush()
        os.fsync(f.fileno())
    os.replace(temporary, path)


def main():
    path, rounds = sys.argv[1], int(sys.argv[2])
    loads, saves = [], []
    for _ in range(rounds):
        start = time.perf_counter()
        root, configuration, _, _ = load(path)
        loads.append(time.perf_counter() - start)
        start = time.perf_counter()
        save(path, root, configuration)
        saves.append(time.perf_counter() - start)
    print("load_ms %.3f save_ms %.3f" % (statistics.median(loads) * 1000, statistics.median(saves) * 1000))


if __name__ == "__main__":
    main()
