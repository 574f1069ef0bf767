#!/usr/bin/env python3
"""Draws the images that Tallyweave's pages name and writes them as GIF files.

The report page shows the logo tw14-reg.gif (278 x 75) in its summary box and draws
its bar charts with red2x5.gif and blue2x5.gif (2 x 5, stretched by the browser).
This script paints each image into a small palette canvas and writes a GIF89a file
with its own LZW encoder, so it needs nothing beyond the Python standard library.

Usage: make_images.py [OUTPUT_DIR]   (default: the folder of this script, beside index.html)
       make_images.py --check DIR     (exit 1 unless DIR holds exactly what this script draws)
"""

import os
import sys

# One palette for every image: index -> (red, green, blue).
PALETTE = [
    (0xFF, 0xFF, 0xFF),  # 0 paper
    (0x1F, 0x29, 0x33),  # 1 ink
    (0xC8, 0x3A, 0x2E),  # 2 red thread
    (0x1D, 0x5F, 0xA8),  # 3 blue thread
    (0x8E, 0x24, 0x1C),  # 4 red thread in shadow
    (0x12, 0x3F, 0x73),  # 5 blue thread in shadow
    (0xE9, 0xEE, 0xF3),  # 6 light panel
    (0xF0, 0x8A, 0x7E),  # 7 red thread in light
]
BLUE_LIGHT = (0x6F, 0xA6, 0xE0)

# Letters of the word mark on a 5 x 9 grid: rows 0-6 stand on the line, 7-8 hang below it.
GLYPHS = {
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#..", ".....", "....."],
    "a": [".....", ".....", ".###.", "....#", ".####", "#...#", ".####", ".....", "....."],
    "l": [".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###.", ".....", "....."],
    "y": [".....", ".....", "#...#", "#...#", "#...#", "#...#", ".####", "....#", ".###."],
    "w": [".....", ".....", "#...#", "#...#", "#.#.#", "#.#.#", ".#.#.", ".....", "....."],
    "e": [".....", ".....", ".###.", "#...#", "#####", "#....", ".###.", ".....", "....."],
    "v": [".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#..", ".....", "....."],
}


class Canvas:
    """A width x height grid of palette indices, row by row."""

    def __init__(self, width, height, fill=0):
        self.width = width
        self.height = height
        self.pixels = bytearray([fill]) * (width * height)

    def put(self, x, y, index):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y * self.width + x] = index

    def rect(self, x0, y0, w, h, index):
        for y in range(y0, y0 + h):
            for x in range(x0, x0 + w):
                self.put(x, y, index)


def lzw_encode(pixels, min_code_size):
    """Returns the GIF LZW code stream (not yet cut into sub-blocks) for palette indices."""
    clear = 1 << min_code_size
    end = clear + 1
    out = bytearray()
    acc = 0
    nbits = 0
    size = min_code_size + 1

    def emit(code):
        nonlocal acc, nbits
        acc |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8

    def fresh_table():
        return {bytes([i]): i for i in range(clear)}, end + 1

    table, next_code = fresh_table()
    emit(clear)
    word = b""
    for p in pixels:
        grown = word + bytes([p])
        if grown in table:
            word = grown
            continue
        emit(table[word])
        table[grown] = next_code
        next_code += 1
        # The reader widens its codes once the table outgrows the current width.
        if next_code > (1 << size) and size < 12:
            size += 1
        if next_code == 4096:
            emit(clear)
            table, next_code = fresh_table()
            size = min_code_size + 1
        word = bytes([p])
    if word:
        emit(table[word])
    emit(end)
    if nbits:
        out.append(acc & 0xFF)
    return bytes(out)


def gif_bytes(canvas, palette):
    """Returns a complete GIF89a file for the canvas with the given palette."""
    bits = 1
    while (1 << bits) < len(palette):
        bits += 1
    table = list(palette) + [(0, 0, 0)] * ((1 << bits) - len(palette))
    data = bytearray(b"GIF89a")
    data += canvas.width.to_bytes(2, "little") + canvas.height.to_bytes(2, "little")
    data += bytes([0x80 | ((bits - 1) << 4) | (bits - 1), 0, 0])
    for r, g, b in table:
        data += bytes([r, g, b])
    data += b","  # image descriptor
    data += (0).to_bytes(2, "little") * 2
    data += canvas.width.to_bytes(2, "little") + canvas.height.to_bytes(2, "little")
    data += b"\x00"
    min_code_size = max(2, bits)
    data += bytes([min_code_size])
    stream = lzw_encode(canvas.pixels, min_code_size)
    for i in range(0, len(stream), 255):
        chunk = stream[i:i + 255]
        data += bytes([len(chunk)]) + chunk
    data += b"\x00;"
    return bytes(data)


def draw_weave(c, x0, y0, strips, strip, gap):
    """A small square of interlaced threads: red runs across, blue runs down."""
    step = strip + gap
    span = strips * step - gap
    for y in range(y0, y0 + span):
        for x in range(x0, x0 + span):
            i, di = divmod(x - x0, step)
            j, dj = divmod(y - y0, step)
            in_down = di < strip
            in_across = dj < strip
            if not (in_down or in_across):
                continue
            if in_down and in_across:
                across_on_top = (i + j) % 2 == 0
            else:
                across_on_top = in_across
            if across_on_top:
                c.put(x, y, 7 if dj == 0 else (4 if dj == strip - 1 else 2))
            else:
                c.put(x, y, 5 if di == strip - 1 else 3)


def draw_word(c, text, x0, y0, scale, gap, index):
    x = x0
    for ch in text:
        rows = GLYPHS[ch]
        for gy, row in enumerate(rows):
            for gx, cell in enumerate(row):
                if cell == "#":
                    c.rect(x + gx * scale, y0 + gy * scale, scale, scale, index)
        x += 5 * scale + gap
    return x


def logo():
    c = Canvas(278, 75, 6)
    # A thin frame so the logo stands apart from a grey table cell.
    c.rect(0, 0, 278, 1, 3)
    c.rect(0, 74, 278, 1, 3)
    c.rect(0, 0, 1, 75, 3)
    c.rect(277, 0, 1, 75, 3)
    draw_weave(c, 16, 10, 4, 10, 2)
    draw_word(c, "Tallyweave", 80, 14, 3, 3, 1)
    # A woven ribbon under the word: alternating threads passing over and under.
    for x in range(80, 257):
        k = (x - 80) // 9
        top = 3 if k % 2 == 0 else 2
        low = 2 if k % 2 == 0 else 3
        c.put(x, 52, 5 if top == 3 else 4)
        c.rect(x, 53, 1, 3, top)
        c.rect(x, 56, 1, 3, low)
        c.put(x, 59, 5 if low == 3 else 4)
    return c


def bar(base, light, dark):
    """A 2 x 5 bar piece: a light top row, three rows of the colour, a dark bottom row."""
    c = Canvas(2, 5, 1)
    c.rect(0, 0, 2, 1, 0)
    c.rect(0, 4, 2, 1, 2)
    return c, [light, base, dark]


def all_images():
    """Returns file name -> GIF bytes for every image the pages use."""
    red, red_palette = bar(PALETTE[2], PALETTE[7], PALETTE[4])
    blue, blue_palette = bar(PALETTE[3], BLUE_LIGHT, PALETTE[5])
    return {
        "tw14-reg.gif": gif_bytes(logo(), PALETTE),
        "red2x5.gif": gif_bytes(red, red_palette),
        "blue2x5.gif": gif_bytes(blue, blue_palette),
    }


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    args = sys.argv[1:]
    if args[:1] == ["--check"] and len(args) == 2:
        stale = []
        for name, data in all_images().items():
            path = os.path.join(args[1], name)
            if not os.path.isfile(path) or open(path, "rb").read() != data:
                stale.append(name)
        if stale:
            print("out of date (run www/make_images.py): " + ", ".join(stale))
            return 1
        print("images match the script")
        return 0
    out_dir = args[0] if args else here
    os.makedirs(out_dir, exist_ok=True)
    for name, data in all_images().items():
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)
        print(f"{name}: {len(data)} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
