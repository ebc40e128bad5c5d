"""The component gallery's "hero" page under Xvfb, for scripts/component-gallery-end-to-end: the
atmospheric hero scroll view over the default catalog's hero items. At rest the hero still fills
the top of the page and the atmosphere below it carries the still's colours; the "next" button
(at the hero's bottom-trailing corner) pages the hero row, after which the atmosphere below the
hero shows the next item's colours; wheel notches over the content scroll the page, and the
content area's tint deepens (it moves towards the background colour)."""

import time

BUTTON = 36  # points, the hero's round buttons
BUTTON_INSET = 24  # from the hero's trailing and bottom edges
BUTTON_GAP = 10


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


def page_step_and_scroll(display, grab_image, left, top, click, wheel_down, shot_base, failure):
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
    # The "next" button: the trailing one of the two, at the hero's bottom-trailing corner.
    bx = left + rest.width - BUTTON_INSET - BUTTON // 2
    by = top + start + height - BUTTON_INSET - BUTTON // 2
    click(display, bx, by)
    time.sleep(1.5)
    paged = pane()
    paged.save(f"{shot_base}-hero-paged.png")
    after_band, after_still = mean(atmosphere_band(paged, start)), mean(paged.crop((0, start, 930, start + height - 60)))
    if distance(before_band, after_band) < 12 or distance(before_still, after_still) < 12:
        raise failure(f"after the page step the atmosphere moved by {distance(before_band, after_band):.0f} levels "
                      f"and the still by {distance(before_still, after_still):.0f}")
    # Scrolled by six notches over the content: the band that showed the atmosphere now lies
    # further under the hero's moved edge, tinted more strongly.
    wheel_down(display, left + rest.width // 2, top + start + height + 150, 6)
    time.sleep(1.5)
    scrolled = pane()
    scrolled.save(f"{shot_base}-hero-scrolled.png")
    scrolled_band = mean(atmosphere_band(scrolled, start))
    moved = distance(after_band, scrolled_band)
    if moved < 8:
        raise failure(f"scrolled, the content area's tint moved by {moved:.0f} levels")
    return (f"paged: the atmosphere below the hero {tuple(round(v) for v in before_band)} -> "
            f"{tuple(round(v) for v in after_band)}, the still {tuple(round(v) for v in before_still)} -> "
            f"{tuple(round(v) for v in after_still)}; scrolled 6 notches: the content area "
            f"{tuple(round(v) for v in scrolled_band)}")
