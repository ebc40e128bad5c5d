"""The component gallery's "hero" page under Xvfb, for scripts/component-gallery-end-to-end: the
atmospheric hero scroll view over the default catalog's hero items, its hero the hero carousel.
At rest the hero still fills the top of the page and the atmosphere below it carries the still's
colours; a sideways wheel swipe over the hero pages the carousel to the second item, after which
the atmosphere below the hero shows its colours; after a click on the artwork, Tab focuses the
carousel (its focus ring drawn round the hero) and the Right arrow moves on to the third item; wheel notches over the
content scroll the page, and the content area's tint deepens (it moves towards the background
colour)."""

import ctypes
import time

SIDEWAYS_NOTCHES = 11  # 40 points each: past half of the hero's 0.7-wide page


def hero_height(width):
    # The page's configuration: 320 ... 560 points at 2.35.
    return min(560, max(320, width / 2.35))


def page_top(pane, colourful_share):
    """The first row of the pane (below any title bar the window draws) where the hero's still
    starts: the first band of 6 rows mostly in colour."""
    for y in range(0, min(120, pane.height - 6), 2):
        if colourful_share(pane.crop((0, y, pane.width, y + 6)).resize((pane.width, 24))) > 0.4:
            return y
    return None


def mean(image):
    pixels = list(image.convert("RGB").resize((32, 8)).getdata())
    return tuple(sum(p[i] for p in pixels) / len(pixels) for i in range(3))


def distance(a, b):
    return max(abs(a[i] - b[i]) for i in range(3))


CARDS_RIGHT = 24 + 4 * 200 + 3 * 16  # the rows of four 200-point cards, 16 apart, from 24


def atmosphere_band(pane, top):
    """Beside the cards, 40 to 280 points below the hero's bottom edge: the atmosphere alone."""
    edge = top + int(hero_height(pane.width))
    return pane.crop((CARDS_RIGHT + 8, edge + 40, pane.width - 4, min(pane.height, edge + 280)))


def check_page(pane, colourful_share):
    top = page_top(pane, colourful_share)
    if top is None:
        return None
    still = colourful_share(pane.crop((0, top, pane.width, top + int(hero_height(pane.width)) - 40)))
    band = atmosphere_band(pane, top)
    tinted = colourful_share(band)
    if still < 0.5:
        return None
    return (f"the hero still from {top} points down, {still:.0%} in colour; the atmosphere below the hero "
            f"{tinted:.0%} in colour, mean {tuple(round(v) for v in mean(band))}")


def _xtest(display):
    x11 = ctypes.CDLL("libX11.so.6")
    xtst = ctypes.CDLL("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XStringToKeysym.restype = ctypes.c_ulong
    x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x11.XKeysymToKeycode.restype = ctypes.c_ubyte
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
    xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    connection = x11.XOpenDisplay(display.encode())
    return x11, xtst, connection


def wheel_sideways(display, x, y, notches, button=7):
    """`notches` sideways wheel notches (button 7 scrolls the content on, 6 back) at (x, y)."""
    x11, xtst, connection = _xtest(display)
    try:
        xtst.XTestFakeMotionEvent(connection, -1, int(x), int(y), 0)
        x11.XFlush(connection)
        time.sleep(0.2)
        for _ in range(notches):
            time.sleep(0.03)
            xtst.XTestFakeButtonEvent(connection, button, 1, 0)
            xtst.XTestFakeButtonEvent(connection, button, 0, 0)
            x11.XFlush(connection)
    finally:
        x11.XCloseDisplay(connection)


def press_keys(display, names):
    """Each key (an X keysym name: "Tab", "Right") pressed and released in turn."""
    x11, xtst, connection = _xtest(display)
    try:
        for name in names:
            code = x11.XKeysymToKeycode(connection, x11.XStringToKeysym(name.encode()))
            xtst.XTestFakeKeyEvent(connection, code, 1, 0)
            x11.XFlush(connection)
            time.sleep(0.05)
            xtst.XTestFakeKeyEvent(connection, code, 0, 0)
            x11.XFlush(connection)
            time.sleep(0.3)
    finally:
        x11.XCloseDisplay(connection)


def ring_pixels(pane, top, height):
    """Pixels of the focus ring's blue along the hero's leading edge (2 to 5 points in)."""
    strip = pane.convert("RGB").crop((1, top + 20, 7, top + height - 20))
    return sum(1 for r, g, b in strip.getdata() if b > r + 60 and b > g + 20)


# Looks the page must stand unchanged for before a step's picture is taken (a tenth of a second
# apart): the carousel may pause between the swipe's notches and its snap to the item.
STILL_LOOKS = 4


def page_step_and_scroll(display, grab_image, left, top, click, wheel_down, shot_base, failure, settled):
    from PIL import Image  # noqa: F401  (the caller checked Pillow is there)

    def pane():
        whole = grab_image(display)
        return whole.crop((left, top, left + 930, top + 720))

    def share(image):
        small = image.convert("RGB").resize((max(1, image.width // 4), max(1, image.height // 4)))
        pixels = list(small.getdata())
        return sum(1 for r, g, b in pixels if max(r, g, b) - min(r, g, b) > 40) / max(1, len(pixels))

    rest = pane()
    start = page_top(rest, share)
    if start is None:
        raise failure("the hero page shows no still at its top")
    rest.save(f"{shot_base}-hero-rest.png")
    height = int(hero_height(rest.width))
    before_band, before_still = mean(atmosphere_band(rest, start)), mean(rest.crop((0, start, 930, start + height - 60)))
    # A sideways swipe of wheel notches over the middle of the hero: the carousel comes to rest
    # on the second item.
    wheel_sideways(display, left + rest.width // 2, top + start + height // 3, SIDEWAYS_NOTCHES)
    paged = settled(pane, rest, 1.5, STILL_LOOKS)
    paged.save(f"{shot_base}-hero-paged.png")
    after_band, after_still = mean(atmosphere_band(paged, start)), mean(paged.crop((0, start, 930, start + height - 60)))
    if distance(before_band, after_band) < 12 or distance(before_still, after_still) < 12:
        raise failure(f"after the sideways swipe the atmosphere moved by {distance(before_band, after_band):.0f} "
                      f"levels and the still by {distance(before_still, after_still):.0f}")
    # A click on the artwork gives the page the keys; Tab into the carousel (past the page's own
    # keyboard scrolling target, which may come first) until its ring shows, then the Right
    # arrow: the third item.
    click(display, left + rest.width // 2, top + start + height // 3)
    time.sleep(0.5)
    for _ in range(3):
        press_keys(display, ["Tab"])
        time.sleep(0.4)
        if ring_pixels(pane(), start, height) >= 40:
            break
    focused = pane()
    press_keys(display, ["Right"])
    keyed = settled(pane, focused, 1.5, STILL_LOOKS)
    keyed.save(f"{shot_base}-hero-keyed.png")
    keyed_still = mean(keyed.crop((0, start, 930, start + height - 60)))
    ring = ring_pixels(keyed, start, height)
    if distance(after_still, keyed_still) < 12:
        raise failure(f"after Tab and Right the still moved by {distance(after_still, keyed_still):.0f} levels")
    if ring < 40:
        raise failure(f"after Tab the focus ring shows {ring} pixels along the hero's edge")
    after_band = mean(atmosphere_band(keyed, start))
    # Scrolled by six notches over the content: the band that showed the atmosphere now lies
    # further under the hero's moved edge, tinted more strongly.
    wheel_down(display, left + rest.width // 2, top + start + height + 150, 6)
    time.sleep(1.5)  # a wheel's scrolling eases out in steps that can stand still for a moment
    scrolled = pane()
    scrolled.save(f"{shot_base}-hero-scrolled.png")
    scrolled_band = mean(atmosphere_band(scrolled, start))
    moved = distance(after_band, scrolled_band)
    if moved < 8:
        raise failure(f"scrolled, the content area's tint moved by {moved:.0f} levels")
    return (f"swiped: the atmosphere below the hero {tuple(round(v) for v in before_band)} -> "
            f"{tuple(round(v) for v in mean(atmosphere_band(paged, start)))}, the still "
            f"{tuple(round(v) for v in before_still)} -> {tuple(round(v) for v in after_still)}; Tab and Right: "
            f"the still {tuple(round(v) for v in keyed_still)}, the focus ring {ring} pixels; scrolled 6 notches: "
            f"the content area {tuple(round(v) for v in scrolled_band)}")
