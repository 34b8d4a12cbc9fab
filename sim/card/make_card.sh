#!/bin/sh
# Makes the sample card: six JPEG pictures of different sizes and their
# 80x60 thumbnails. The pictures are drawn as PPM images by the Python
# below (gradients, shapes, seeded noise, so the sizes differ) and
# compressed with cjpeg (Debian package libjpeg-turbo-progs); add_dates.py
# (Python 3 alone) then writes into each picture the Exif block with the
# date it was taken.
# Run from anywhere; writes sim/card/*.jpg and sim/card/thumbs/*.jpg.
set -eu
card=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import math, random, sys
out = sys.argv[1]

# name, width, height, noise amplitude, pattern
pictures = [
    ("p1_sunset",   640, 480,  6, "sunset"),
    ("p2_gravel",  1024, 768, 24, "rings"),
    ("p3_stripes",  800, 600,  9, "stripes"),
    ("p4_small",    320, 240,  4, "sunset"),
    ("p5_field",   1280, 960, 14, "rings"),
    ("p6_tiny",     160, 120,  0, "stripes"),
]

def pixel(pattern, x, y, w, h):
    u, v = x / w, y / h
    if pattern == "sunset":
        r, g, b = 255 * (1 - v) + 40 * v, 120 + 100 * v * u, 60 + 180 * v
        if (u - 0.5) ** 2 + (v - 0.6) ** 2 < 0.03:
            r, g, b = 255, 210, 40
    elif pattern == "rings":
        d = math.hypot(u - 0.4, v - 0.5)
        s = 0.5 + 0.5 * math.sin(d * 60)
        r, g, b = 200 * s, 120 + 80 * u, 255 * (1 - s) * v
    else:
        band = int(u * 16 + v * 4) % 4
        r, g, b = [(230, 40, 40), (40, 200, 60), (40, 60, 220), (240, 240, 240)][band]
    return r, g, b

def clamp(c):
    return max(0, min(255, int(c)))

for name, w, h, noise, pattern in pictures:
    rnd = random.Random(name)
    rows = []
    for y in range(h):
        row = bytearray()
        for x in range(w):
            r, g, b = pixel(pattern, x, y, w, h)
            n = rnd.randint(-noise, noise) if noise else 0
            row += bytes((clamp(r + n), clamp(g + n), clamp(b - n)))
        rows.append(row)
    with open(f"{out}/{name}.ppm", "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h))
        for row in rows:
            f.write(row)
    # The thumbnail: 80x60, each pixel the mean of its box of the picture.
    tw, th = 80, 60
    with open(f"{out}/{name}_thumb.ppm", "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (tw, th))
        for ty in range(th):
            for tx in range(tw):
                x0, x1 = tx * w // tw, (tx + 1) * w // tw
                y0, y1 = ty * h // th, (ty + 1) * h // th
                acc = [0, 0, 0]
                for y in range(y0, y1):
                    row = rows[y]
                    for x in range(x0, x1):
                        for c in range(3):
                            acc[c] += row[3 * x + c]
                count = (x1 - x0) * (y1 - y0)
                f.write(bytes(a // count for a in acc))
PY

quality() {
    case "$1" in
        p2_gravel) echo 75 ;;
        p5_field) echo 80 ;;
        p3_stripes) echo 80 ;;
        *) echo 75 ;;
    esac
}
for ppm in "$work"/p?_*[!b].ppm; do
    name=$(basename "$ppm" .ppm)
    cjpeg -quality "$(quality "$name")" -optimize "$ppm" > "$card/$name.jpg"
    cjpeg -quality 75 -optimize "$work/${name}_thumb.ppm" > "$card/thumbs/$name.jpg"
done
python3 "$card/add_dates.py"
ls -l "$card"/*.jpg "$card"/thumbs/*.jpg
