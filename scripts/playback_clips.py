"""Heavy clips for the playback scripts (measure-playback, agent-heavy-playback-end-to-end).

A slow pan over a detailed fractal texture with light grain, the kind of picture a decoder cannot
skim, and a frame counter in the bottom right corner: `COUNTER_BITS` squares in a row, white for
a one, most significant first, so a screenshot tells which frame is on screen (`read_counter`).
Made with the ffmpeg tool (libx265 for HEVC, yuv420p10le for Main 10).
"""

import subprocess

COUNTER_BITS = 11  # frames 0 ... 2047


def block_size(width):
    return max(8, width // 40)


def make_texture(path, width=4800, height=2700):
    """A still of the Mandelbrot set's seahorse valley, larger than the clips, to pan over."""
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    f"mandelbrot=size={width}x{height}:maxiter=160:start_scale=0.6:end_scale=0.6:"
                    "start_x=-0.743643887037151:start_y=0.13182590420533,format=rgb24",
                    "-frames:v", "1", path], check=True)


def make_heavy_clip(path, texture, width, height, fps, seconds, codec="libx265", main10=False, crf=26):
    """`seconds` of a pan across `texture` (scaled so the clip covers 80 % of it) with grain."""
    block = block_size(width)
    counter_width = block * COUNTER_BITS
    margin = block // 2
    tex_w, tex_h = width * 5 // 4, height * 5 // 4
    bit = f"255*mod(floor(N/pow(2\\,{COUNTER_BITS - 1}-floor(X/{block})))\\,2)"
    graph = (f"[0]scale={tex_w}:{tex_h},format=yuv420p,loop=loop=-1:size=1,settb=1/{fps},setpts=N,"
             f"crop={width}:{height}:x='(iw-ow)*t/{seconds}':y='(ih-oh)*t/{seconds}/2',"
             f"noise=alls=8:allf=t+u[bg];"
             f"[1]format=gray,geq=lum='{bit}'[counter];"
             f"[bg][counter]overlay=x=W-w-{margin}:y=H-h-{margin}:shortest=1,"
             f"format={'yuv420p10le' if main10 else 'yuv420p'}")
    args = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", texture, "-f", "lavfi", "-i",
            f"color=black:size={counter_width}x{block}:rate={fps}", "-filter_complex", graph,
            "-frames:v", str(int(round(fps * seconds))), "-r", str(fps), "-c:v", codec,
            "-preset", "ultrafast", "-crf", str(crf)]
    if codec == "libx265":
        args += ["-tag:v", "hvc1", "-x265-params", "log-level=error"]
    subprocess.run(args + [path], check=True)


def read_counter(image, clip_width, clip_height):
    """The frame number shown in `image` (a Pillow image of the clip filling it), or None."""
    gray = image.convert("L")
    scale_x, scale_y = gray.width / clip_width, gray.height / clip_height
    block = block_size(clip_width)
    margin = block // 2
    left = clip_width - margin - block * COUNTER_BITS
    top = clip_height - margin - block
    value = 0
    for b in range(COUNTER_BITS):
        cx, cy = (left + block * b + block / 2) * scale_x, (top + block / 2) * scale_y
        reach = max(1, int(block * scale_x / 4))
        samples = [gray.getpixel((int(cx) + dx, int(cy) + dy))
                   for dx in range(-reach, reach + 1) for dy in range(-reach, reach + 1)]
        mean = sum(samples) / len(samples)
        if 70 < mean < 185:
            return None  # not a clear square: no counter here
        value = value * 2 + (1 if mean >= 185 else 0)
    return value
