#!/usr/bin/python3
"""Independent reference values for the atmosphere tests and benchmark, written from the published
OKLab matrices and the published BlurHash encoder and decoder with NumPy.

Commands (numbers on the command line, pixels as raw RGBA bytes in a file):
  oklab R G B            -> L a b
  srgb L A B             -> r g b (clipped per channel in linear light)
  limit R G B            -> r g b of the colour held to lightness 0.3 and chroma 0.125
  encode FILE W H CX CY  -> the hash of W x H RGBA bytes
  decode HASH W H        -> the decoded RGBA bytes as hex
  time-encode FILE W H CX CY REPEATS / time-decode HASH W H REPEATS
                         -> seconds per run of the same work
  time-output FILE W H REPEATS
                         -> seconds per atmosphere material of premultiplied RGBA bytes: the
                            reduction to 64 pixels on the longer side (block means; W and H are
                            multiples of the block), the 4 x 3 cosine sums, the 32 x 32 decode and
                            the pale variant
  time-canvas FILE W H REPEATS
                         -> seconds per canvas colour with Pillow (lower half, 40 x 40 box resize, mean)
"""
import math
import sys
import time

import numpy as np

M1 = np.array([[0.4122214708, 0.5363325363, 0.0514459929],
               [0.2119034982, 0.6806995451, 0.1073969566],
               [0.0883024619, 0.2817188376, 0.6299787005]])
M2 = np.array([[0.2104542553, 0.7936177850, -0.0040720468],
               [1.9779984951, -2.4285922050, 0.4505937099],
               [0.0259040371, 0.7827717662, -0.8086757660]])
M2_INV = np.array([[1.0, 0.3963377774, 0.2158037573],
                   [1.0, -0.1055613458, -0.0638541728],
                   [1.0, -0.0894841775, -1.2914855480]])
M1_INV = np.array([[4.0767416621, -3.3077115913, 0.2309699292],
                   [-1.2684380046, 2.6097574011, -0.3413193965],
                   [-0.0041960863, -0.7034186147, 1.7076147010]])

ALPHABET = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz#$%*+,-.:;=?@[]^_{|}~"


def to_linear(c):
    c = np.asarray(c, dtype=np.float64)
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


def to_gamma(c):
    c = np.asarray(c, dtype=np.float64)
    return np.where(c <= 0.0031308, 12.92 * c, 1.055 * np.power(np.maximum(c, 0), 1 / 2.4) - 0.055)


def oklab(rgb):
    lms = M1 @ to_linear(rgb)
    return M2 @ np.cbrt(lms)


def srgb(lab):
    lms = (M2_INV @ np.asarray(lab, dtype=np.float64)) ** 3
    linear = np.clip(M1_INV @ lms, 0, 1)
    return to_gamma(linear)


def limit(rgb):
    L, a, b = oklab(rgb)
    L = min(L, 0.3)
    c = math.hypot(a, b)
    if c > 0.125:
        a, b = a * 0.125 / c, b * 0.125 / c
    return srgb([L, a, b])


# --- The published BlurHash encoder and decoder ---------------------------------------------

def encode83(value, length):
    out = ""
    for i in range(1, length + 1):
        digit = (value // (83 ** (length - i))) % 83
        out += ALPHABET[digit]
    return out


def decode83(text):
    value = 0
    for c in text:
        value = value * 83 + ALPHABET.index(c)
    return value


def linear_to_srgb_byte(v):
    v = max(0.0, min(1.0, v))
    if v <= 0.0031308:
        return int(v * 12.92 * 255 + 0.5)
    return int((1.055 * math.pow(v, 1 / 2.4) - 0.055) * 255 + 0.5)


def sign_pow(v, exp):
    return math.copysign(abs(v) ** exp, v)


def encode(pixels, width, height, cx, cy):
    image = np.frombuffer(pixels, dtype=np.uint8).reshape(height, width, 4)[:, :, :3] / 255.0
    linear = to_linear(image)
    xs = np.arange(width)
    ys = np.arange(height)
    factors = []
    for j in range(cy):
        for i in range(cx):
            normalisation = 1 if i == 0 and j == 0 else 2
            basis = normalisation * np.outer(np.cos(math.pi * j * ys / height), np.cos(math.pi * i * xs / width))
            factors.append((basis[:, :, None] * linear).sum(axis=(0, 1)) / (width * height))
    dc, ac = factors[0], factors[1:]
    out = encode83((cx - 1) + (cy - 1) * 9, 1)
    if ac:
        actual_max = max(float(np.max(np.abs(f))) for f in ac)
        quantised = int(max(0, min(82, math.floor(actual_max * 166 - 0.5))))
        maximum = (quantised + 1) / 166
        out += encode83(quantised, 1)
    else:
        maximum = 1
        out += encode83(0, 1)
    out += encode83((linear_to_srgb_byte(dc[0]) << 16) + (linear_to_srgb_byte(dc[1]) << 8)
                    + linear_to_srgb_byte(dc[2]), 4)
    for f in ac:
        q = [int(max(0, min(18, math.floor(sign_pow(v / maximum, 0.5) * 9 + 9.5)))) for v in f]
        out += encode83(q[0] * 19 * 19 + q[1] * 19 + q[2], 2)
    return out


def decode(text, width, height):
    flag = decode83(text[0])
    ny, nx = flag // 9 + 1, flag % 9 + 1
    maximum = (decode83(text[1]) + 1) / 166
    colors = []
    for k in range(nx * ny):
        if k == 0:
            v = decode83(text[2:6])
            colors.append([float(to_linear((v >> 16) / 255)), float(to_linear(((v >> 8) & 255) / 255)),
                           float(to_linear((v & 255) / 255))])
        else:
            v = decode83(text[4 + k * 2:6 + k * 2])
            q = [v // 361, (v // 19) % 19, v % 19]
            colors.append([sign_pow((c - 9) / 9, 2.0) * maximum for c in q])
    colors = np.array(colors).reshape(ny, nx, 3)
    cos_x = np.cos(math.pi * np.outer(np.arange(width), np.arange(nx)) / width)   # (w, nx)
    cos_y = np.cos(math.pi * np.outer(np.arange(height), np.arange(ny)) / height)  # (h, ny)
    linear = np.einsum('yj,xi,jic->yxc', cos_y, cos_x, colors)
    out = np.full((height, width, 4), 255, dtype=np.uint8)
    out[:, :, :3] = np.vectorize(linear_to_srgb_byte)(linear)
    return out.tobytes()


def light_variant(pixels):
    rgb = pixels[:, :, :3].reshape(-1, 3).T / 255.0
    lab = M2 @ np.cbrt(M1 @ to_linear(rgb))
    L = np.where(lab[0] <= 0, 0.775, 0.775 + 0.18 * np.minimum(lab[0], 1))
    k = np.minimum(0.6 * (1 - L), 0.085)
    c = np.hypot(lab[1], lab[2])
    f = np.where(c > 0, np.minimum(k / np.where(c > 0, c, 1), 0.8), 1)
    lms = (M2_INV @ np.stack([L, lab[1] * f, lab[2] * f])) ** 3
    out = np.rint(to_gamma(np.clip(M1_INV @ lms, 0, 1)) * 255).astype(np.uint8)
    result = pixels.copy()
    result[:, :, :3] = out.T.reshape(pixels.shape[0], pixels.shape[1], 3)
    return result


def material(pixels, width, height):
    block = max(width, height) // 64
    w, h = width // block, height // block
    image = np.frombuffer(pixels, dtype=np.uint8).reshape(height, width, 4).astype(np.float64)
    reduced = image.reshape(h, block, w, block, 4).mean(axis=(1, 3)).round().astype(np.uint8)
    text = encode(reduced.tobytes(), w, h, 4, 3)
    original = np.frombuffer(decode(text, 32, 32), dtype=np.uint8).reshape(32, 32, 4)
    return original, light_variant(original)


def canvas_with_pillow(pixels, width, height):
    from PIL import Image
    image = Image.frombytes("RGBa", (width, height), pixels)
    half = height // 2
    part = image.crop((0, half, width, half + half)) if half > 0 else image
    reduced = np.asarray(part.resize((40, 40), Image.BOX), dtype=np.float64)
    sums = reduced.reshape(-1, 4).sum(axis=0)
    if sums[3] == 0:
        return limit([0.12, 0.17, 0.23])
    return limit(sums[:3] / sums[3])


def main(argv):
    command = argv[1]
    if command == "oklab":
        print(" ".join(repr(float(v)) for v in oklab([float(x) for x in argv[2:5]])))
    elif command == "srgb":
        print(" ".join(repr(float(v)) for v in srgb([float(x) for x in argv[2:5]])))
    elif command == "limit":
        print(" ".join(repr(float(v)) for v in limit([float(x) for x in argv[2:5]])))
    elif command == "encode":
        pixels = open(argv[2], "rb").read()
        print(encode(pixels, *[int(x) for x in argv[3:7]]))
    elif command == "decode":
        print(decode(argv[2], int(argv[3]), int(argv[4])).hex())
    elif command == "time-encode":
        pixels = open(argv[2], "rb").read()
        width, height, cx, cy, repeats = [int(x) for x in argv[3:8]]
        start = time.perf_counter()
        for _ in range(repeats):
            encode(pixels, width, height, cx, cy)
        print((time.perf_counter() - start) / repeats)
    elif command == "time-decode":
        repeats = int(argv[5])
        start = time.perf_counter()
        for _ in range(repeats):
            decode(argv[2], int(argv[3]), int(argv[4]))
        print((time.perf_counter() - start) / repeats)
    elif command == "time-output":
        pixels = open(argv[2], "rb").read()
        width, height, repeats = [int(x) for x in argv[3:6]]
        start = time.perf_counter()
        for _ in range(repeats):
            material(pixels, width, height)
        print((time.perf_counter() - start) / repeats)
    elif command == "time-canvas":
        pixels = open(argv[2], "rb").read()
        width, height, repeats = [int(x) for x in argv[3:6]]
        start = time.perf_counter()
        for _ in range(repeats):
            canvas_with_pillow(pixels, width, height)
        print((time.perf_counter() - start) / repeats)
    else:
        raise SystemExit("unknown command " + command)


if __name__ == "__main__":
    main(sys.argv)
