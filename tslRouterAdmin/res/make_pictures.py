#!/usr/bin/env python3
"""Draws the administrator's pictures (image strips, toolbar, cursors, icons) as PNG files.
Run it in this folder after changing a picture; the PNG files are kept in the repository."""
import struct
import zlib

WHITE = (255, 255, 255, 255)
MAGENTA = (255, 0, 255, 255)
CLEAR = (0, 0, 0, 0)


def png(path, w, h, pixels):
    raw = b"".join(b"\0" + bytes(c for p in pixels[y * w:(y + 1) * w] for c in p) for y in range(h))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


class Canvas:
    def __init__(self, w, h, bg):
        self.w, self.h = w, h
        self.p = [bg] * (w * h)

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.p[y * self.w + x] = c

    def rect(self, x0, y0, x1, y1, fill, border=None):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                edge = x in (x0, x1) or y in (y0, y1)
                self.put(x, y, border if (edge and border) else fill)

    def disc(self, cx, cy, r, fill, border):
        for y in range(cy - r, cy + r + 1):
            for x in range(cx - r, cx + r + 1):
                d = (x - cx) ** 2 + (y - cy) ** 2
                if d <= r * r:
                    self.put(x, y, border if d > (r - 1.5) ** 2 else fill)

    def diamond(self, cx, cy, r, fill, border):
        for y in range(cy - r, cy + r + 1):
            for x in range(cx - r, cx + r + 1):
                d = abs(x - cx) + abs(y - cy)
                if d <= r:
                    self.put(x, y, border if d >= r - 1 else fill)

    def line(self, x0, y0, x1, y1, c):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            self.put(round(x0 + (x1 - x0) * i / n), round(y0 + (y1 - y0) * i / n), c)

    def blit(self, other, ox, oy):
        for y in range(other.h):
            for x in range(other.w):
                self.put(ox + x, oy + y, other.p[y * other.w + x])


DARK = (40, 40, 40, 255)
GREY = (150, 150, 160, 255)
PAPER = (250, 250, 240, 255)
BLUE = (40, 90, 200, 255)
GREEN = (40, 150, 70, 255)
YELLOW = (235, 190, 60, 255)
RED = (200, 40, 40, 255)


def printer(s, bg):
    c = Canvas(s, s, bg)
    u = s / 16
    c.rect(int(4 * u), int(1 * u), int(11 * u), int(6 * u), PAPER, DARK)
    c.rect(int(1 * u), int(6 * u), int(14 * u), int(12 * u), GREY, DARK)
    c.rect(int(4 * u), int(10 * u), int(11 * u), int(14 * u), PAPER, DARK)
    c.put(int(12 * u), int(8 * u), GREEN)
    return c


def job(s, bg, offset=0):
    c = Canvas(s, s, bg)
    u = s / 16
    c.rect(int(3 * u) + offset, int(1 * u) + offset, int(12 * u) + offset, int(14 * u) + offset, PAPER, DARK)
    for k in range(4):
        y = int((4 + 2.5 * k) * u) + offset
        c.line(int(5 * u) + offset, y, int(10 * u) + offset, y, BLUE)
    return c


def gateway(s, bg):
    c = Canvas(s, s, bg)
    u = s / 16
    c.diamond(s // 2, s // 2, int(7 * u), GREEN, DARK)
    c.line(int(4 * u), s // 2, int(12 * u), s // 2, PAPER)
    return c


def router(s, bg):
    c = Canvas(s, s, bg)
    u = s / 16
    c.disc(s // 2, s // 2, int(7 * u), BLUE, DARK)
    c.line(int(4 * u), s // 2, int(12 * u), s // 2, PAPER)
    c.line(s // 2, int(4 * u), s // 2, int(12 * u), PAPER)
    return c


def folder(s, bg, mark):
    c = Canvas(s, s, bg)
    u = s / 16
    c.rect(int(1 * u), int(3 * u), int(7 * u), int(5 * u), YELLOW, DARK)
    c.rect(int(1 * u), int(5 * u), int(14 * u), int(13 * u), YELLOW, DARK)
    if mark:
        c.blit(mark, int(6 * u), int(6 * u))
    return c


def server(s, bg):
    c = Canvas(s, s, bg)
    u = s / 16
    c.rect(int(4 * u), int(1 * u), int(11 * u), int(14 * u), GREY, DARK)
    for k in range(3):
        y = int((4 + 3 * k) * u)
        c.line(int(6 * u), y, int(9 * u), y, DARK)
    c.put(int(9 * u), int(12 * u), GREEN)
    return c


def unknown(s, bg):
    # A sheet with a question mark: a listed item of a kind the picker does not know.
    c = Canvas(s, s, bg)
    u = s / 16
    c.rect(int(3 * u), int(1 * u), int(12 * u), int(14 * u), PAPER, GREY)
    for x, y in ((6, 4), (7, 3), (8, 3), (9, 4), (9, 5), (8, 6), (7, 7), (7, 8), (7, 11)):
        c.put(int(x * u), int(y * u), GREY)
    return c


def strip(images, w, h, bg):
    c = Canvas(w * len(images), h, bg)
    for i, im in enumerate(images):
        if im:
            c.blit(im, i * w, 0)
    return c


def list_strip(s):
    overlay = Canvas(s, s, WHITE)
    overlay.disc(s // 4, s - s // 4 - 1, max(2, s // 6), RED, RED)
    drag_many = job(s, WHITE)
    drag_many.blit(job(s * 3 // 4, WHITE), s // 4, s // 4)
    images = [None, printer(s, WHITE), job(s, WHITE), gateway(s, WHITE), None, None, None, overlay,
              job(s, WHITE), drag_many]
    return strip(images, s, s, WHITE)


def main():
    c = list_strip(32)
    png("list32.png", c.w, c.h, c.p)
    c = list_strip(16)
    png("list16.png", c.w, c.h, c.p)
    small = lambda f: f(12, MAGENTA)
    tree = [router(16, MAGENTA), folder(16, MAGENTA, small(printer) if False else None), printer(16, MAGENTA),
            folder(16, MAGENTA, None), gateway(16, MAGENTA)]
    tree[1].rect(9, 8, 13, 11, GREY, DARK)
    tree[3].diamond(11, 10, 3, GREEN, DARK)
    c = strip(tree, 16, 16, MAGENTA)
    png("tree16.png", c.w, c.h, c.p)
    # The picker: images 4 server, 5 container, 6 object (a router), 7 an item of another kind,
    # in a strip of eight 16 x 15 images.
    picker = [None, None, None, None, server(15, MAGENTA), folder(15, MAGENTA, None), router(15, MAGENTA),
              unknown(15, MAGENTA)]
    c = strip(picker, 16, 15, MAGENTA)
    png("picker16.png", c.w, c.h, c.p)
    # Toolbar: connect, about.
    connect = Canvas(16, 15, (192, 192, 192, 255))
    connect.line(1, 7, 6, 7, DARK)
    connect.rect(6, 4, 9, 10, GREEN, DARK)
    connect.line(9, 7, 14, 7, DARK)
    about = Canvas(16, 15, (192, 192, 192, 255))
    about.disc(7, 7, 6, BLUE, DARK)
    about.rect(7, 6, 8, 11, PAPER)
    about.rect(7, 3, 8, 4, PAPER)
    c = strip([connect, about], 16, 15, (192, 192, 192, 255))
    png("toolbar.png", c.w, c.h, c.p)
    # Cursors: an arrow with a bar (insert before) or a bar below (append).
    for name, bar_y in (("insert.png", 1), ("append.png", 26)):
        cur = Canvas(32, 32, CLEAR)
        for y in range(16):
            for x in range(y // 2 + 1):
                cur.put(x + 2, y + 4, (0, 0, 0, 255) if x in (0, y // 2) or y == 15 else (255, 255, 255, 255))
        cur.rect(12, bar_y, 30, bar_y + 3, BLUE, DARK)
        png(name, cur.w, cur.h, cur.p)
    for size in (16, 32):
        ic = router(size, CLEAR)
        png("app%d.png" % size, size, size, ic.p)
        ic = printer(size, CLEAR)
        png("prefs%d.png" % size, size, size, ic.p)


main()
