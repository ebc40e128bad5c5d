"""Pillow's caption band of a poster, timed: resize the source to the poster's pixels, crop the
rows the band's blur reaches, Gaussian blur, crop the band. Prints the median of the rounds."""
import sys
import time

from PIL import Image, ImageFilter

path, width, height, strip, sigma, reach, rounds = sys.argv[1:8]
width, height, strip, reach, rounds = int(width), int(height), int(strip), int(reach), int(rounds)
sigma = float(sigma)
source = Image.open(path).convert("RGB")
source.load()
times = []
for _ in range(rounds):
    start = time.perf_counter()
    poster = source.resize((width, height), Image.LANCZOS)
    top = max(0, height - strip - reach)
    window = poster.crop((0, top, width, height)).filter(ImageFilter.GaussianBlur(sigma))
    band = window.crop((0, window.height - strip, width, window.height))
    band.tobytes()
    times.append((time.perf_counter() - start) * 1000)
times.sort()
print("median_ms %f" % times[len(times) // 2])
