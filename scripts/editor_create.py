"""The editor's steps of the end-to-end runs, shared by scripts/editor-end-to-end and
scripts/publish-end-to-end: the Library's create button opens the editor, a generated movie is
chosen through the real open panel, a title is typed and Create saves the wallpaper into the
library's store (read back with its two checksums).

Loaded with `load("editor_create", "editor_create.py")` beside the other end-to-end helpers; the
caller hands in the loaded library-end-to-end module, the display, the window's geometry, a grab
function and the folder for screenshots.
"""

import os
import re
import sqlite3
import subprocess
import time

INSPECTOR = 270  # points: the inspector column at the right of the Library and of the editor
XK_RETURN = 0xFF0D


def type_text(library, display, text):
    """Types `text` with synthesised key events (ASCII; upper case and symbols with Shift)."""
    x11, xtst = library.xtest()
    x11.XStringToKeysym.argtypes = [library.ctypes.c_char_p]
    x11.XStringToKeysym.restype = library.ctypes.c_ulong
    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        raise library.common.Failure(f"cannot open the display {display}")
    names = {"/": "slash", ".": "period", "-": "minus", "_": "underscore", " ": "space", ":": "colon",
             ",": "comma"}
    shifted = set('_:~!@#$%^&*()+{}|"<>?') | set("ABCDEFGHIJKLMNOPQRSTUVWXYZ")
    shift = x11.XKeysymToKeycode(connection, 0xFFE1)
    try:
        for ch in text:
            keysym = x11.XStringToKeysym(names.get(ch, ch).encode())
            code = x11.XKeysymToKeycode(connection, keysym)
            if ch in shifted:
                xtst.XTestFakeKeyEvent(connection, shift, 1, 0)
            xtst.XTestFakeKeyEvent(connection, code, 1, 0)
            xtst.XTestFakeKeyEvent(connection, code, 0, 0)
            if ch in shifted:
                xtst.XTestFakeKeyEvent(connection, shift, 0, 0)
            x11.XFlush(connection)
            time.sleep(0.02)
    finally:
        x11.XCloseDisplay(connection)


def blue_share(image, box):
    pixels = list(image.crop(box).convert("RGB").getdata())
    return sum(1 for r, g, b in pixels if b > 170 and r < 90 and g < 160) / max(1, len(pixels))


def make_movie(folder, name="Sunset Drive", seconds=6):
    """A 1920 x 1080 movie with sound, made with the ffmpeg tool; answers its path."""
    path = os.path.join(folder, name + ".mp4")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                    f"testsrc2=size=1920x1080:rate=30:duration={seconds}", "-f", "lavfi", "-i",
                    f"sine=frequency=440:duration={seconds}", "-c:v", "libx264", "-preset", "ultrafast",
                    "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", path], check=True)
    return path


def create_button(library, image, geometry):
    """The centre of the Library's create button, the "plus" last in the title bar's trailing
    row, next to the inspector column: its dark glyph's pixels."""
    x, y, width, _ = geometry
    box = (x + width - INSPECTOR - 48, y + 8, x + width - INSPECTOR - 2, y + library.TITLE_BAR - 8)
    part = image.crop(box).convert("L")
    dark = [(i % part.width, i // part.width) for i, v in enumerate(part.getdata()) if v < 110]
    if len(dark) < 12:
        return None
    return box[0] + sum(p[0] for p in dark) // len(dark), box[1] + sum(p[1] for p in dark) // len(dark)


def show_library(library, display, geometry, grab):
    """The sidebar's Library row clicked until it is highlighted (a second of waiting a click)."""
    sidebar, gallery, common = library.sidebar, library.gallery, library.common
    for _ in range(3):
        gallery.click(display, *sidebar.row_centre(geometry, "Library"))
        if common.poll(lambda: sidebar.highlighted(grab(display), geometry) == "Library", 1.0):
            return
    raise common.Failure("the Library row does not take the click")


def open_editor_from_library(library, display, geometry, grab, shots, prefix="editor"):
    """Library row, then the Library's create button: the editor's empty canvas with its blue
    "Browse for Video" button. Answers the screenshot and the button's box."""
    sidebar, gallery, common = library.sidebar, library.gallery, library.common
    x, y, width, height = geometry
    show_library(library, display, geometry, grab)
    time.sleep(0.5)
    library.dismiss_alerts(display, geometry)

    # A loaded machine may draw the Library's title bar a while after the row's highlight.
    def library_with_button():
        shot = grab(display)
        found = create_button(library, shot, geometry)
        return (shot, found) if found is not None else None
    image, button = common.wait_for("the create button in the Library's title bar", library_with_button, 15)
    image.save(os.path.join(shots, prefix + "-library-before.png"))
    gallery.click(display, *button)
    canvas = (x + library.SIDEBAR, y + library.TITLE_BAR, x + width - INSPECTOR, y + height)
    centre = ((canvas[0] + canvas[2]) // 2, (canvas[1] + canvas[3]) // 2)
    # The drop card's blue "Browse for Video" button sits in the lower part of the card.
    browse_box = (centre[0] - 150, centre[1], centre[0] + 150, centre[1] + 140)

    def empty_canvas():
        shot = grab(display)
        return shot if blue_share(shot, browse_box) > 0.02 else None
    image = common.wait_for("the editor's empty canvas with its browse button", empty_canvas, 15)
    if sidebar.highlighted(image, geometry) != "Create":
        raise common.Failure("the editor is open but the sidebar's Create row is not highlighted")
    image.save(os.path.join(shots, prefix + "-empty.png"))
    print(f"{prefix}: the Library's create button at {button[0] - x}, {button[1] - y} opens the empty canvas")
    return image, browse_box


def choose_movie(library, display, geometry, grab, shots, image, browse_box, movie, prefix="editor"):
    """"Browse for Video", the movie's path typed into the open panel: the movie in the player."""
    gallery, common = library.gallery, library.common
    x, y, width, height = geometry
    part = image.crop(browse_box).convert("RGB")
    blues = [(i % part.width, i // part.width) for i, (r, g, b) in enumerate(part.getdata())
             if b > 170 and r < 90 and g < 160]
    bx = browse_box[0] + sum(p[0] for p in blues) // len(blues)
    by = browse_box[1] + sum(p[1] for p in blues) // len(blues)
    gallery.click(display, bx, by)
    time.sleep(1.5)
    grab(display).save(os.path.join(shots, prefix + "-panel.png"))
    # Qt's dialog takes a typed path in its file name field, which has the focus.
    type_text(library, display, movie)
    time.sleep(0.3)
    library.key(display, XK_RETURN)
    canvas = (x + library.SIDEBAR, y + library.TITLE_BAR, x + width - INSPECTOR, y + height)
    player = (canvas[0] + 40, canvas[1] + 40, canvas[2] - 40, canvas[1] + 200)

    def loaded():
        shot = grab(display)
        return shot if library.colourful(shot, player) > 0.2 else None
    common.wait_for("the movie in the player", loaded, 30)
    time.sleep(1.0)
    image = grab(display)
    image.save(os.path.join(shots, prefix + "-loaded.png"))
    print(f"{prefix}: the movie plays in the canvas ({library.colourful(image, player):.0%} coloured)")
    return image


def type_title(library, display, geometry, grab, shots, title, prefix="editor"):
    """The title typed into the inspector's field, below the thumbnail box and its caption."""
    gallery, common = library.gallery, library.common
    x, y, width, height = geometry
    inspector_left = x + width - INSPECTOR
    # The field lies below the movie's thumbnail, whose box is shorter (and black) until the
    # thumbnail is made: on a loaded machine that comes after the movie plays in the canvas, and
    # a click meant for the field would land below it.
    thumbnail = (inspector_left + 20, y + 80, inspector_left + 200, y + 170)
    common.wait_for("the movie's thumbnail in the inspector",
                    lambda: library.colourful(grab(display), thumbnail) > 0.2 or None, 30)
    time.sleep(0.3)
    field_y = y + 263
    # Clicks until the field shows its focus ring (the first may only bring the window back to
    # the front after the panel).
    ring = (inspector_left + 15, field_y - 16, inspector_left + 160, field_y + 16)
    for _ in range(6):
        gallery.click(display, inspector_left + 70, field_y)
        if common.poll(lambda: blue_share(grab(display), ring) > 0.02, 0.6):
            break
    grab(display).save(os.path.join(shots, prefix + "-focus.png"))
    type_text(library, display, title)
    time.sleep(0.5)
    # A click on the empty part of the column ends the editing.
    gallery.click(display, inspector_left + INSPECTOR // 2, y + height - 60)
    time.sleep(0.5)
    image = grab(display)
    image.save(os.path.join(shots, prefix + "-titled.png"))
    return image


def press_create(library, display, geometry, grab, shots, image, prefix="editor"):
    """Create: the blue button at the trailing end of the editor's title bar."""
    x, y, width, _ = geometry
    bar = (x + width - 200, y + 4, x + width - 4, y + library.TITLE_BAR - 4)

    def blue_points(shot):
        part = shot.crop(bar).convert("RGB")
        return [(i % part.width, i // part.width) for i, (r, g, b) in enumerate(part.getdata())
                if b > 170 and r < 120 and g < 180]
    blues = blue_points(image)
    if not blues:
        # The button turns blue once the title's edit has ended, which a loaded machine may draw
        # after the screenshot above.
        blues = library.common.wait_for("the Create button in the title bar",
                                        lambda: blue_points(grab(display)) or None, 10)
    cx = bar[0] + sum(p[0] for p in blues) // len(blues)
    cy = bar[1] + sum(p[1] for p in blues) // len(blues)
    library.press(display, cx, cy, 1)
    time.sleep(1.0)
    grab(display).save(os.path.join(shots, prefix + "-creating.png"))
    print(f"{prefix}: Create pressed")


def stored_wallpaper(data_folder, title):
    """The row of the library's store that holds `title`, with its checksums (64 hexadecimal
    digits each): (checksums, row), or None while it is not saved."""
    for folder, _, files in os.walk(data_folder):
        for name in files:
            if not name.endswith(".sqlite"):
                continue
            try:
                db = sqlite3.connect("file:" + os.path.join(folder, name) + "?mode=ro", uri=True)
                try:
                    for (table,) in db.execute("SELECT name FROM sqlite_master WHERE type='table'").fetchall():
                        for row in db.execute(f'SELECT * FROM "{table}"').fetchall():
                            if title in row:
                                sums = [v for v in row if isinstance(v, str) and re.fullmatch(r"[0-9a-f]{64}", v)]
                                if len(sums) >= 2:
                                    return sums, row
                finally:
                    db.close()
            except sqlite3.Error:
                pass
    return None


def create_wallpaper(library, display, geometry, grab, shots, temp, title, movie, prefix="editor"):
    """The whole create step from the Library: answers the stored checksums once the library's
    store holds the new wallpaper."""
    image, browse_box = open_editor_from_library(library, display, geometry, grab, shots, prefix)
    choose_movie(library, display, geometry, grab, shots, image, browse_box, movie, prefix)
    image = type_title(library, display, geometry, grab, shots, title, prefix)
    press_create(library, display, geometry, grab, shots, image, prefix)
    found = library.common.wait_for("the wallpaper in the library's store with its checksums",
                                    lambda: stored_wallpaper(os.path.join(temp, "data"), title), 240)
    sums = found[0]
    print(f"store: the wallpaper is saved with checksums {sums[0][:12]}... and {sums[1][:12]}...")
    return sums, browse_box
