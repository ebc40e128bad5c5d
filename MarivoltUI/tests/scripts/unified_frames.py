#!/usr/bin/env python3
"""An independent reading of the card grid's geometry, for the tests and the benchmark.

Reads one case a line from the file named first ("count layout maxItemWidth width minItemWidth
spacing", the maximum "none" when absent) and writes, for each case, one line of its frames as
"x y w h" groups separated by spaces, every number in Python's repr (exact for a double). With
--time it prints only the seconds the frames took, summed over all the cases.
"""

import math
import sys
import time

INSET = 14.0
ASPECT = 1.6


def columns_for(available, spacing, min_width, max_width):
    try:
        if max_width is not None and math.isfinite(max_width) and max_width > 0:
            quotient = math.ceil((available + spacing) / (spacing + max_width))
        else:
            quotient = math.trunc((available + spacing) / (min_width + spacing))
    except (ZeroDivisionError, OverflowError, ValueError):
        return 1
    if quotient >= 2 ** 63 or quotient < -(2 ** 63):
        return 1
    return max(int(quotient), 1)


def frames_for(count, layout, max_width, width, min_width, spacing):
    difference = width - 2 * INSET
    available = difference if difference >= 0 else 0.0
    columns = columns_for(available, spacing, min_width, max_width)
    card_w = (available - spacing * (columns - 1)) / columns
    if not card_w >= 0:
        card_w = 0.0
    card_h = card_w / ASPECT
    frames = []
    if layout == "grid":
        for i in range(count):
            c, r = i % columns, i // columns
            frames.append(((spacing + card_w) * c + INSET, (spacing + card_h) * r, card_w, card_h))
        return frames
    tall = card_h + (spacing * 0.5 + card_h * 0.5)
    per_column = {}
    for i in range(count):
        per_column.setdefault(i % columns, []).append(i)
    out = [None] * count
    for c, members in per_column.items():
        x = (spacing + card_w) * c + INSET
        top = 0.0
        for position, index in enumerate(members):
            if c % 2 == 0:
                is_tall = position == 0
            else:
                is_tall = position == len(members) - 1
            h = tall if is_tall else card_h
            out[index] = (x, top, card_w, h)
            top = top + spacing + h
    return out


def parse(line):
    count, layout, max_width, width, min_width, spacing = line.split()
    return (int(count), layout, None if max_width == "none" else float(max_width), float(width),
            float(min_width), float(spacing))


def main():
    timing = "--time" in sys.argv[1:]
    path = [a for a in sys.argv[1:] if a != "--time"][0]
    with open(path) as source:
        cases = [parse(line) for line in source if line.strip()]
    if timing:
        start = time.perf_counter()
        for case in cases:
            frames_for(*case)
        print(time.perf_counter() - start)
        return
    for case in cases:
        print(" ".join("%r %r %r %r" % frame for frame in frames_for(*case)))


if __name__ == "__main__":
    main()
