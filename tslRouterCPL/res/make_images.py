#!/usr/bin/env python3
"""Draws the applet's pictures as PNG files (run once; the PNGs are kept in the sources).

icon 100: the applet's icon (16, 32, 48 pixels): a router box with three lines out.
icons 154-156: the banner of the settings dialog in three sizes (160x64, 190x76, 228x91).
bitmap 107: the object picker's strip of eight 16x15 images on magenta (server, container,
object at 4, 5, 6, an item of another kind at 7), kept with the picker in tslObjTree/res.
Run in this folder."""
import struct
import zlib


def png(path, width, height, pixel):
    rows = b""
    for y in range(height):
        rows += b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(rows, 9)))
        f.write(chunk(b"IEND", b""))


BLUE = (0, 84, 147, 255)
LIGHT = (120, 180, 230, 255)
WHITE = (255, 255, 255, 255)
NONE = (0, 0, 0, 0)
GREEN = (40, 160, 70, 255)


def icon(size):
    def pixel(x, y):
        u, v = x / size, y / size
        if 0.15 <= u <= 0.85 and 0.45 <= v <= 0.8:  # the box
            if 0.25 <= u <= 0.35 and 0.58 <= v <= 0.68:
                return GREEN  # its light
            return BLUE
        for cx in (0.25, 0.5, 0.75):  # three lines up
            if abs(u - cx) < 0.05 and 0.1 <= v < 0.45:
                return LIGHT
        return NONE
    return pixel


def banner(w, h):
    def pixel(x, y):
        u, v = x / w, y / h
        if v > 0.82:
            return LIGHT
        if 0.05 <= u <= 0.3 and 0.2 <= v <= 0.7:  # a router box
            return BLUE if not (0.09 <= u <= 0.13 and 0.38 <= v <= 0.5) else GREEN
        for k in range(4):  # signal bars growing to the right
            left = 0.4 + k * 0.14
            if left <= u <= left + 0.08 and v >= 0.7 - (k + 1) * 0.13 and v <= 0.7:
                return BLUE
        return NONE
    return pixel


def strip(x, y):
    MAGENTA = (255, 0, 255, 255)
    i, px = divmod(x, 16)
    if i == 4:  # server: a tower
        return BLUE if 4 <= px <= 11 and 1 <= y <= 13 and not (6 <= px <= 9 and y in (4, 7)) else MAGENTA
    if i == 5:  # container: a folder
        if 1 <= px <= 14 and 4 <= y <= 12:
            return (230, 180, 40, 255)
        if 1 <= px <= 6 and y == 3:
            return (230, 180, 40, 255)
        return MAGENTA
    if i == 6:  # object: a router box
        if 2 <= px <= 13 and 6 <= y <= 11:
            return GREEN if px in (4, 5) and y in (8, 9) else BLUE
        if px in (5, 10) and 2 <= y < 6:
            return LIGHT
        return MAGENTA
    if i == 7:  # an item of another kind: a grey sheet with a question mark
        if (px, y) in ((6, 4), (7, 3), (8, 3), (9, 4), (9, 5), (8, 6), (7, 7), (7, 8), (7, 11)):
            return (150, 150, 160, 255)
        if 3 <= px <= 12 and 1 <= y <= 14:
            return (150, 150, 160, 255) if px in (3, 12) or y in (1, 14) else (250, 250, 240, 255)
        return MAGENTA
    return MAGENTA


if __name__ == "__main__":
    for size in (16, 32, 48):
        png(f"applet{size}.png", size, size, icon(size))
    for name, (w, h) in {"banner154": (160, 64), "banner155": (190, 76), "banner156": (228, 91)}.items():
        png(f"{name}.png", w, h, banner(w, h))
    png("../../tslObjTree/res/objtree.png", 128, 15, strip)
