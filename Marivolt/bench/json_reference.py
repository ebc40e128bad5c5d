#!/usr/bin/env python3
"""Python's json decoding and encoding the same configuration text, for ConfigurationCodingBench.

Usage: json_reference.py <JSON file> <rounds>
Prints one line: "decode_ms <median> encode_ms <median>" (json.loads of the text; json.dumps of the
decoded value, compact).
"""

import json
import statistics
import sys
import time


def main():
    path, rounds = sys.argv[1], int(sys.argv[2])
    with open(path, "rb") as f:
        text = f.read().decode("utf-8")
    decodes, encodes = [], []
    for _ in range(rounds):
        start = time.perf_counter()
        value = json.loads(text)
        decodes.append(time.perf_counter() - start)
        start = time.perf_counter()
        json.dumps(value, separators=(",", ":"), ensure_ascii=False)
        encodes.append(time.perf_counter() - start)
    print("decode_ms %.3f encode_ms %.3f" % (statistics.median(decodes) * 1000, statistics.median(encodes) * 1000))


if __name__ == "__main__":
    main()
