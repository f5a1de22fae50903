#!/usr/bin/env python3
"""Builds tellwick.ico from res/icons/*.png: 16, 24, 32 and 48 pixels at 4, 8 and 32 bits
per pixel, and 256 pixels stored as PNG. Run by hand when the picture changes:
    res/windows/make_ico.py
Needs ImageMagick's convert for the palette images."""
import os
import struct
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
ICONS = os.path.join(HERE, "..", "icons")


def png_path(size):
    return os.path.join(ICONS, f"tellwick-{size}.png")


def pixels(size, fmt):
    return subprocess.run(["convert", png_path(size), f"{fmt}:-"], check=True,
                          capture_output=True).stdout


def and_mask(size):
    """1 bit per pixel, rows bottom-up padded to 32 bits: set where the picture is clear."""
    alpha = pixels(size, "rgba")[3::4]
    row_bytes = (size + 31) // 32 * 4
    out = bytearray()
    for y in reversed(range(size)):
        row = bytearray(row_bytes)
        for x in range(size):
            if alpha[y * size + x] < 128:
                row[x // 8] |= 0x80 >> (x % 8)
        out += row
    return bytes(out)


def info_header(size, bits, colors, image_bytes):
    return struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, image_bytes, 0, 0,
                       colors, 0)


def true_colour(size):
    rgba = pixels(size, "rgba")
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            r, g, b, a = rgba[(y * size + x) * 4:(y * size + x) * 4 + 4]
            row += bytes((b, g, r, a))
        rows.append(bytes(row))
    xor = b"".join(reversed(rows))
    mask = and_mask(size)
    return info_header(size, 32, 0, len(xor) + len(mask)) + xor + mask


def palette_image(size, bits):
    """A palette picture from ImageMagick's BMP3 writer, taken apart into an icon entry."""
    colors = 1 << bits
    bmp = subprocess.run(
        ["convert", png_path(size), "-background", "black", "-alpha", "remove", "-colors",
         str(colors), "-type", "Palette", "-depth", str(bits), "-compress", "none",
         f"BMP3:-"], check=True, capture_output=True).stdout
    offset = struct.unpack_from("<I", bmp, 10)[0]
    header_size, _, _, _, file_bits = struct.unpack_from("<IiiHH", bmp, 14)
    used = struct.unpack_from("<I", bmp, 14 + 32)[0] or (1 << file_bits)
    if file_bits != bits:
        raise SystemExit(f"{size}px: convert wrote {file_bits} bits, not {bits}")
    palette = bmp[14 + header_size:14 + header_size + 4 * used]
    palette += bytes(4 * (colors - used))
    xor = bmp[offset:]
    row_bytes = (size * bits + 31) // 32 * 4
    xor = xor[:row_bytes * size]
    mask = and_mask(size)
    return info_header(size, bits, colors, len(xor) + len(mask)) + palette + xor + mask


def main():
    entries = []  # (size, colors, bits, data)
    for bits in (4, 8, 32):
        for size in (16, 24, 32, 48):
            data = true_colour(size) if bits == 32 else palette_image(size, bits)
            entries.append((size, (1 << bits) if bits < 8 else 0, bits, data))
    with open(png_path(256), "rb") as f:
        entries.append((256, 0, 32, f.read()))

    out = bytearray(struct.pack("<HHH", 0, 1, len(entries)))
    offset = 6 + 16 * len(entries)
    for size, colors, bits, data in entries:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, colors, 0, 1, bits, len(data),
                           offset)
        offset += len(data)
    for entry in entries:
        out += entry[3]
    with open(os.path.join(HERE, "tellwick.ico"), "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
