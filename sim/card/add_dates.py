#!/usr/bin/env python3
"""Gives each picture of the sample card the Exif block a camera writes
into it: an APP1 segment after the JFIF segment, with DateTime in IFD0 and
DateTimeOriginal and DateTimeDigitized in the Exif directory, the moment
each picture was "taken". Half the pictures are written big-endian ("MM"),
half little-endian ("II"), as cameras differ; p4_small has DateTime alone.
An Exif segment the picture already has is replaced, so the script can run
again. The thumbnails are left as they are: they carry no date.

Needs Python 3 and nothing else. Run from anywhere; make_card.sh runs it
after it has drawn the pictures.
"""
import os
import struct
import sys

CARD = os.path.dirname(os.path.abspath(__file__))

# name: (taken, byte order, DateTimeOriginal present)
DATES = {
    "p1_sunset.jpg": ("2002:07:14 20:41:07", ">", True),
    "p2_gravel.jpg": ("2002:07:15 09:12:30", "<", True),
    "p3_stripes.jpg": ("2002:07:15 11:03:58", ">", True),
    "p4_small.jpg": ("2002:07:16 16:27:45", "<", False),
    "p5_field.jpg": ("2002:07:17 08:55:12", ">", True),
    "p6_tiny.jpg": ("2002:07:18 19:30:01", "<", True),
}

ASCII, LONG, UNDEFINED = 2, 4, 7


def directory(order, entries, at, data):
    """One IFD at offset at: entries (tag, type, count, value bytes) in tag
    order; values longer than four bytes go to data, which follows."""
    out = struct.pack(order + "H", len(entries))
    data_at = at + 2 + 12 * len(entries) + 4
    for tag, kind, count, value in entries:
        if len(value) <= 4:
            field = value.ljust(4, b"\0")
        else:
            field = struct.pack(order + "I", data_at + len(data))
            data += value
        out += struct.pack(order + "HHI", tag, kind, count) + field
    return out + struct.pack(order + "I", 0), data


def exif_block(taken, order, original):
    text = taken.encode("ascii") + b"\0"
    mark = b"MM" if order == ">" else b"II"
    header = mark + struct.pack(order + "HI", 42, 8)
    date = (0x0132, ASCII, len(text), text)
    if not original:
        ifd0, data = directory(order, [date], 8, b"")
        return header + ifd0 + data
    # IFD0 of two entries is 30 bytes, then its one text (20 bytes).
    exif_at = 8 + 30 + len(text)
    pointer = (0x8769, LONG, 1, struct.pack(order + "I", exif_at))
    ifd0, data0 = directory(order, [date, pointer], 8, b"")
    assert len(header + ifd0 + data0) == exif_at
    exif, data1 = directory(order, [
        (0x9000, UNDEFINED, 4, b"0220"),
        (0x9003, ASCII, len(text), text),
        (0x9004, ASCII, len(text), text),
    ], exif_at, b"")
    return header + ifd0 + data0 + exif + data1


def segments(jpeg):
    """The segments before the picture's data: (marker, whole segment)."""
    assert jpeg[:2] == b"\xff\xd8", "not a JPEG"
    at = 2
    while True:
        marker = jpeg[at + 1]
        if marker == 0xDA:
            return at
        length = struct.unpack(">H", jpeg[at + 2:at + 4])[0]
        yield marker, jpeg[at:at + 2 + length]
        at += 2 + length


def with_date(jpeg, block):
    kept, rest_at = [], None
    walk = segments(jpeg)
    try:
        while True:
            marker, segment = next(walk)
            if not (marker == 0xE1 and segment[4:10] == b"Exif\0\0"):
                kept.append((marker, segment))
    except StopIteration as end:
        rest_at = end.value
    body = b"Exif\0\0" + block
    app1 = b"\xff\xe1" + struct.pack(">H", len(body) + 2) + body
    # After the JFIF segment, where there is one; else first.
    place = 1 if kept and kept[0][0] == 0xE0 else 0
    kept.insert(place, (0xE1, app1))
    return b"\xff\xd8" + b"".join(s for _, s in kept) + jpeg[rest_at:]


def main():
    for name, (taken, order, original) in sorted(DATES.items()):
        path = os.path.join(CARD, name)
        with open(path, "rb") as f:
            jpeg = f.read()
        dated = with_date(jpeg, exif_block(taken, order, original))
        with open(path, "wb") as f:
            f.write(dated)
        print(f"{name}: {taken} ({'big' if order == '>' else 'little'}-endian), {len(dated)} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
