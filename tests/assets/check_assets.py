#!/usr/bin/python3
"""Checks the committed content against its manifest and against the names the game uses:

- every rectangle of the manifest lies inside its picture and shows something (not fully
  transparent); 1 x 1 fill texels have exactly their colour; pictures on one sheet do not overlap;
  the 105 avatars are 105 different pictures and the ten digits ten different ones;
- every picture file under assets/images is in the manifest, and every picture file named in the
  game's sources or in the localized texts exists;
- every sound is a well-formed Ogg Vorbis stream (page checksums, the three Vorbis headers, an end
  of stream) of a sensible length.

Usage: check_assets.py REPO_ROOT"""

import glob
import json
import os
import re
import struct
import sys
import unittest

from PIL import Image

ROOT = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
ASSETS = os.path.join(ROOT, "assets")
with open(os.path.join(ASSETS, "manifest.json"), encoding="utf-8") as _f:
    MANIFEST = json.load(_f)
GAME_SOUNDS = {"se00", "se02", "se03", "se50", "se80", "bgm1"}

_images = {}


def image(entry):
    if entry["file"] not in _images:
        _images[entry["file"]] = Image.open(os.path.join(ASSETS, entry["file"])).convert("RGBA")
    return _images[entry["file"]]


class Pictures(unittest.TestCase):
    def test_every_rectangle_lies_inside_and_shows_art(self):
        for e in MANIFEST["images"]:
            img = image(e)
            self.assertEqual(img.size, (e["width"], e["height"]), e["file"])
            for r in e["rects"]:
                with self.subTest(file=e["file"], rect=r["purpose"]):
                    x, y, w, h = r["x"], r["y"], r["w"], r["h"]
                    self.assertTrue(w > 0 and h > 0 and x >= 0 and y >= 0, r)
                    self.assertLessEqual(x + w, img.width, r)
                    self.assertLessEqual(y + h, img.height, r)
                    alpha = img.crop((x, y, x + w, y + h)).getchannel("A")
                    self.assertGreater(alpha.getextrema()[1], 0, "fully transparent")
                    if r["kind"] == "fill":
                        self.assertEqual((w, h), (1, 1))
                        self.assertEqual(img.getpixel((x, y)), tuple(r["fill"]) + (255,))

    def test_pictures_on_a_sheet_do_not_overlap(self):
        for e in MANIFEST["images"]:
            pics = [r for r in e["rects"] if r["kind"] == "picture"]
            for i, a in enumerate(pics):
                for b in pics[i + 1:]:
                    overlap = (a["x"] < b["x"] + b["w"] and b["x"] < a["x"] + a["w"] and
                               a["y"] < b["y"] + b["h"] and b["y"] < a["y"] + a["h"])
                    self.assertFalse(overlap, "%s: %s overlaps %s" % (e["file"], a["purpose"], b["purpose"]))

    def test_series_are_all_different(self):
        def series(file, pattern):
            e = next(e for e in MANIFEST["images"] if e["file"].endswith("/" + file))
            img = image(e)
            rects = [r for r in e["rects"] if re.fullmatch(pattern, r["purpose"])]
            return [img.crop((r["x"], r["y"], r["x"] + r["w"], r["y"] + r["h"])).tobytes() for r in rects]

        for file, pattern, count in (("avatar_000.png", r"avatar \d+", 105), ("main_dot.png", r"score digit \d", 10),
                                     ("common_ui.png", r"rank \d medal", 6)):
            with self.subTest(series=pattern):
                pics = series(file, pattern)
                self.assertEqual(len(pics), count)
                self.assertEqual(len(set(pics)), count, "two pictures of the series are identical")

    def test_avatar_picker_pages_line_up_with_the_avatar_rectangles(self):
        # A page (p * 90 + 1, 19, 90, 124) scaled 2 puts avatar (c, r) of that page at 36 c .. 36 c + 32
        # across and 36 r - 2 .. from the top: its picture must be what GetAvatarRect cuts.
        e = next(e for e in MANIFEST["images"] if e["file"].endswith("/avatar_000.png"))
        img = image(e)
        for n in (0, 4, 34, 35, 69, 104):
            b, k = divmod(n, 35)
            r, c = divmod(k, 5)
            ax, ay = c * 18 + b * 90 + 1, r * 18 + 18
            page = img.crop((b * 90 + 1, 19, b * 90 + 91, 143))
            px, py = ax - (b * 90 + 1), ay - 19
            top = max(0, py)
            self.assertEqual(page.crop((px, top, px + 16, py + 16)).tobytes(),
                             img.crop((ax, ay + (top - py), ax + 16, ay + 16)).tobytes(), n)

    def test_every_picture_file_is_in_the_manifest(self):
        listed = {e["file"] for e in MANIFEST["images"]}
        on_disk = {os.path.relpath(p, ASSETS) for p in glob.glob(os.path.join(ASSETS, "images", "*.png"))}
        self.assertEqual(on_disk - listed, set(), "pictures missing from the manifest")
        self.assertEqual(listed - on_disk, set(), "manifest names missing pictures")

    def test_pictures_named_by_the_game_exist(self):
        names = {os.path.basename(e["file"]) for e in MANIFEST["images"]}
        wanted = {}
        sources = glob.glob(os.path.join(ROOT, "src", "**", "*.*"), recursive=True)
        sources += glob.glob(os.path.join(ASSETS, "strings", "**", "*"), recursive=True)
        for path in sources:
            if not os.path.isfile(path):
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for m in re.finditer(r'([A-Za-z0-9_%.-]+\.png)\b', f.read()):
                    n = m.group(1)
                    # formats ("app_icon_%s.png") and downloaded icons are not shipped content
                    if "%" in n or n.startswith("app_icon_"):
                        continue
                    wanted.setdefault(n, os.path.relpath(path, ROOT))
        missing = {n: where for n, where in wanted.items() if n not in names}
        self.assertEqual(missing, {}, "pictures named but not shipped")
        for n in ("main.png", "main_dot.png", "common_ui.png", "vs_mode.png", "avatar_000.png", "Default.png",
                  "loading.png"):
            self.assertIn(n, names)


_TABLE = []


def crc_fast(data):
    if not _TABLE:
        for i in range(256):
            c = i << 24
            for _ in range(8):
                c = ((c << 1) ^ 0x04C11DB7) if c & 0x80000000 else (c << 1)
            _TABLE.append(c & 0xFFFFFFFF)
    crc = 0
    for b in data:
        crc = ((crc << 8) & 0xFFFFFFFF) ^ _TABLE[((crc >> 24) ^ b) & 0xFF]
    return crc


def read_ogg(path):
    """Pages of an Ogg stream as (header type, granule, packets data) with every checksum verified."""
    with open(path, "rb") as f:
        data = f.read()
    pos, pages = 0, []
    while pos < len(data):
        if data[pos:pos + 4] != b"OggS":
            raise AssertionError("no page at byte %d" % pos)
        version, htype, granule, serial, seq, crc, nseg = struct.unpack_from("<BBqIIIB", data, pos + 4)
        lacing = data[pos + 27:pos + 27 + nseg]
        body_len = sum(lacing)
        end = pos + 27 + nseg + body_len
        if end > len(data):
            raise AssertionError("page at byte %d is cut short" % pos)
        page = bytearray(data[pos:end])
        page[22:26] = b"\0\0\0\0"
        if crc_fast(bytes(page)) != crc:
            raise AssertionError("bad checksum in page %d" % seq)
        pages.append((htype, granule, data[pos + 27 + nseg:end]))
        pos = end
    return pages


class Sounds(unittest.TestCase):
    def test_every_game_sound_is_a_valid_ogg_vorbis_file(self):
        names = {s["name"] for s in MANIFEST["sounds"]}
        self.assertEqual(names, GAME_SOUNDS)
        for s in MANIFEST["sounds"]:
            with self.subTest(sound=s["name"]):
                path = os.path.join(ASSETS, s["file"])
                self.assertTrue(path.endswith("/%s.ogg" % s["name"]))
                pages = read_ogg(path)
                self.assertGreaterEqual(len(pages), 3)
                self.assertTrue(pages[0][0] & 0x02, "first page lacks the begin-of-stream flag")
                self.assertTrue(pages[-1][0] & 0x04, "last page lacks the end-of-stream flag")
                ident = pages[0][2]
                self.assertEqual(ident[:7], b"\x01vorbis")
                channels, rate = struct.unpack_from("<BI", ident, 11)
                self.assertIn(channels, (1, 2))
                self.assertGreaterEqual(rate, 22050)
                self.assertEqual(pages[1][2][:7], b"\x03vorbis", "comment header")
                self.assertIn(b"\x05vorbis", b"".join(p[2] for p in pages[1:3]), "setup header")
                seconds = pages[-1][1] / rate
                if s["loop"]:
                    # a piece long enough not to wear thin within a game, short enough to ship
                    self.assertGreaterEqual(seconds, 60.0)
                    self.assertLessEqual(seconds, 150.0)
                    self.assertLessEqual(os.path.getsize(path), 400 * 1024)
                else:
                    self.assertGreater(seconds, 0.02)
                    self.assertLessEqual(seconds, 2.0)

    def test_effects_are_about_equally_loud_and_the_music_sits_under_them(self):
        # Decoded with oggdec (vorbis-tools, which the generator needs too); loudness is the RMS
        # over the part of each sound within 30 dB of its peak.
        import shutil
        import subprocess
        import tempfile
        import wave

        import numpy as np

        self.assertIsNotNone(shutil.which("oggdec"), "oggdec (vorbis-tools) is needed to decode the sounds")
        loud = {}
        for s in MANIFEST["sounds"]:
            with tempfile.TemporaryDirectory() as tmp:
                out = os.path.join(tmp, "x.wav")
                subprocess.run(["oggdec", "-Q", "-o", out, os.path.join(ASSETS, s["file"])], check=True)
                with wave.open(out) as w:
                    x = np.frombuffer(w.readframes(w.getnframes()), "<i2") / 32768.0
            a = np.abs(x)
            sounding = x[a >= a.max() * 10 ** (-30 / 20.0)]
            loud[s["name"]] = 20 * np.log10(np.sqrt(np.mean(sounding ** 2)))
            with self.subTest(sound=s["name"]):
                self.assertLess(a.max(), 1.0, "clipped")
        effects = {k: v for k, v in loud.items() if k != "bgm1"}
        self.assertLessEqual(max(effects.values()) - min(effects.values()), 4.0, loud)
        self.assertLessEqual(loud["bgm1"], min(effects.values()) - 3.0, loud)

    def test_a_damaged_stream_is_detected(self):
        # the checker itself must fail on a flipped byte
        import tempfile

        src = os.path.join(ASSETS, MANIFEST["sounds"][0]["file"])
        with open(src, "rb") as f:
            data = bytearray(f.read())
        data[len(data) // 2] ^= 0x40
        with tempfile.NamedTemporaryFile(suffix=".ogg") as f:
            f.write(data)
            f.flush()
            with self.assertRaises(AssertionError):
                read_ogg(f.name)


if __name__ == "__main__":
    unittest.main(verbosity=1)
