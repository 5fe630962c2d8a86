#!/usr/bin/python3
"""The batch's work done with Pillow, the way a field team's script does it.

For each photo of a folder: decode, stamp the date, UTM position, direction
and altitude in a box at the bottom right, the logo at the top left and a
compass rose at the bottom left (the batch's default layout and ratios),
keep the EXIF and write it back, and encode at the given quality, on a pool
of processes. No journal, no digest, no sync: only what such a script does.

    pillow_batch.py IN OUT PROCESSES QUALITY LOGO FONT
"""

import math
import os
import sys
from multiprocessing import Pool

from PIL import Image, ImageDraw, ImageFont

GPS_IFD = 0x8825
EXIF_IFD = 0x8769
DATE_ORIGINAL = 0x9003


def degrees(values, ref):
    d, m, s = (float(v) for v in values)
    value = d + m / 60 + s / 3600
    return -value if ref in ("S", "W") else value


def utm(lat, lon):
    """Zone, band, easting and northing (WGS84, the usual series)."""
    zone = int((lon + 180) / 6) + 1
    band = "CDEFGHJKLMNPQRSTUVWX"[min(19, max(0, int((lat + 80) / 8)))]
    a, f = 6378137.0, 1 / 298.257223563
    e2 = f * (2 - f)
    ep2 = e2 / (1 - e2)
    k0 = 0.9996
    phi, lam = math.radians(lat), math.radians(lon)
    lam0 = math.radians((zone - 1) * 6 - 180 + 3)
    n = a / math.sqrt(1 - e2 * math.sin(phi) ** 2)
    t = math.tan(phi) ** 2
    c = ep2 * math.cos(phi) ** 2
    aa = math.cos(phi) * (lam - lam0)
    m = a * ((1 - e2 / 4 - 3 * e2 ** 2 / 64) * phi - (3 * e2 / 8 + 3 * e2 ** 2 / 32) * math.sin(2 * phi)
             + (15 * e2 ** 2 / 256) * math.sin(4 * phi))
    easting = k0 * n * (aa + (1 - t + c) * aa ** 3 / 6) + 500000
    northing = k0 * (m + n * math.tan(phi) * (aa ** 2 / 2 + (5 - t + 9 * c) * aa ** 4 / 24))
    if lat < 0:
        northing += 10000000
    return zone, band, easting, northing


def rose(size, font_path):
    image = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    draw.ellipse((1, 1, size - 2, size - 2), fill=(255, 255, 255, 110), outline=(255, 255, 255, 255), width=2)
    font = ImageFont.truetype(font_path, max(8, size // 8))
    half = size // 2
    for label, (x, y) in (("N", (half, size * 0.12)), ("S", (half, size * 0.88)),
                          ("E", (size * 0.88, half)), ("W", (size * 0.12, half))):
        draw.text((x, y), label, font=font, fill=(255, 255, 255, 255), anchor="mm")
    return image


class Stamper:
    def __init__(self, out, quality, logo_path, font_path):
        self.out, self.quality, self.font_path = out, quality, font_path
        self.logo = Image.open(logo_path).convert("RGBA")
        self.cache = {}

    def for_size(self, width, height):
        key = (width, height)
        if key not in self.cache:
            lw = int(0.2 * width)
            logo = self.logo.resize((lw, self.logo.height * lw // self.logo.width), Image.LANCZOS)
            # The batch's ratio is in points at 96 dots an inch.
            font = ImageFont.truetype(self.font_path, int(0.03 * height * 96 / 72))
            self.cache[key] = (logo, font, rose(int(0.18 * min(width, height)), self.font_path))
        return self.cache[key]

    def stamp(self, path):
        image = Image.open(path)
        exif = image.getexif()
        image = image.convert("RGB")
        width, height = image.size
        logo, font, compass = self.for_size(width, height)
        gps = exif.get_ifd(GPS_IFD)
        lat = degrees(gps[2], gps[1])
        lon = degrees(gps[4], gps[3])
        zone, band, easting, northing = utm(lat, lon)
        direction = float(gps.get(17, 0))
        stamp = exif.get_ifd(EXIF_IFD).get(DATE_ORIGINAL, "")
        date = "%s/%s/%s %s" % (stamp[8:10], stamp[5:7], stamp[0:4], stamp[11:19])
        lines = [date, "UTM %d%s %d %d" % (zone, band, easting, northing),
                 "%d° %s" % (direction, "N NE E SE S SW W NW".split()[int((direction + 22.5) % 360 // 45)]),
                 "Altitud: %d msnm" % round(float(gps.get(6, 0)))]

        image.paste(logo, (10, 10), logo)
        arrow = compass.copy()
        draw = ImageDraw.Draw(arrow)
        half = compass.width / 2
        angle = math.radians(direction)
        tip = (half + 0.8 * half * math.sin(angle), half - 0.8 * half * math.cos(angle))
        side = (0.08 * half * math.cos(angle), 0.08 * half * math.sin(angle))
        draw.polygon([tip, (half + side[0], half + side[1]), (half - side[0], half - side[1])], fill=(255, 0, 0, 255))
        image.paste(arrow, (10, height - arrow.height - 10), arrow)

        draw = ImageDraw.Draw(image, "RGBA")
        step = sum(font.getmetrics()) + 5
        widest = max(int(draw.textlength(line, font=font)) for line in lines)
        top = height - step * len(lines) - 25
        draw.rounded_rectangle((width - 35 - widest, top, width - 15, height - 20), radius=6,
                               fill=(255, 255, 255, 70), outline=(255, 255, 255, 255), width=2)
        for i, line in enumerate(lines):
            draw.text((width - 25, top + 5 + i * step), line, font=font, fill=(255, 255, 255, 255), anchor="ra")

        exif[0x0112] = 1
        image.save(os.path.join(self.out, os.path.basename(path)), "JPEG", quality=self.quality,
                   subsampling="4:2:0", exif=exif.tobytes())
        return True


stamper = None


def start(out, quality, logo, font):
    global stamper
    stamper = Stamper(out, quality, logo, font)


def stamp(path):
    return stamper.stamp(path)


def main():
    if len(sys.argv) != 7:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    folder, out, processes, quality, logo, font = sys.argv[1:]
    names = sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.lower().endswith(".jpg"))
    with Pool(int(processes), initializer=start, initargs=(out, int(quality), logo, font)) as pool:
        done = pool.map(stamp, names, chunksize=1)
    return 0 if all(done) else 1


if __name__ == "__main__":
    sys.exit(main())
