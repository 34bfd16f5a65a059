#!/usr/bin/python3
"""Builds the game's pictures, sounds and the content manifest from the sources in this folder.

  generate.py                 write everything into assets/ (images/, sounds/, manifest.json)
  generate.py --out DIR       write into DIR instead
  generate.py --check         build into a temporary folder and compare byte for byte with assets/
  generate.py --sheet DIR     also write an enlarged contact sheet of the pixel art into DIR

Needs Debian's python3 with python3-pil and python3-numpy, fonts-liberation, fonts-ipafont-gothic
and vorbis-tools (oggenc)."""

import sys

sys.dont_write_bytecode = True  # keep the source folder free of caches

import argparse
import filecmp
import json
import os
import shutil
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import dotart  # noqa: E402
import sounds  # noqa: E402
import ui  # noqa: E402

REPO = os.path.dirname(os.path.dirname(HERE))
ASSETS = os.path.join(REPO, "assets")
IMAGES = "images"
SOUNDS = "sounds"
MANIFEST = "manifest.json"
# Generated folders and files; nothing else under assets/ is touched.
OUTPUTS = [IMAGES, SOUNDS, MANIFEST]


def build_sheets():
    sheets = [dotart.main_dot(), dotart.avatar_sheet(), dotart.loading(), ui.common_ui(), ui.main_sheet(),
              ui.vs_sheet()]
    sheets += ui.whole_pictures()
    names = [s.name for s in sheets]
    if len(names) != len(set(names)):
        raise SystemExit("two pictures share a file name")
    return sheets


def build(out_dir):
    img_dir = os.path.join(out_dir, IMAGES)
    snd_dir = os.path.join(out_dir, SOUNDS)
    for d in (img_dir, snd_dir):
        if os.path.isdir(d):
            shutil.rmtree(d)
        os.makedirs(d)
    manifest = {
        "comment": "Made by tools/content/generate.py; do not edit by hand.",
        "images": [],
        "sounds": [],
    }
    for s in sorted(build_sheets(), key=lambda s: s.name):
        # optimize=False and no metadata keep the bytes a pure function of the pixels
        s.img.save(os.path.join(img_dir, s.name), "PNG", optimize=False, compress_level=9)
        manifest["images"].append(s.entry(IMAGES))
    with tempfile.TemporaryDirectory() as tmp:
        for i, (name, fn, purpose, loop) in enumerate(sounds.SOUNDS):
            sounds.encode(name, fn, snd_dir, tmp, serial=4100 + i)
            manifest["sounds"].append({"file": "%s/%s.ogg" % (SOUNDS, name), "name": name, "purpose": purpose,
                                       "loop": loop})
    with open(os.path.join(out_dir, MANIFEST), "w", encoding="utf-8") as f:
        json.dump(manifest, f, indent=1, ensure_ascii=False)
        f.write("\n")
    return manifest


def compare(a, b):
    """Differences between two generated trees, as a list of relative paths."""
    diffs = []
    for top in OUTPUTS:
        pa, pb = os.path.join(a, top), os.path.join(b, top)
        if os.path.isfile(pa) or os.path.isfile(pb):
            if not (os.path.isfile(pa) and os.path.isfile(pb) and filecmp.cmp(pa, pb, shallow=False)):
                diffs.append(top)
            continue
        names = set(os.listdir(pa) if os.path.isdir(pa) else []) | set(os.listdir(pb) if os.path.isdir(pb) else [])
        for n in sorted(names):
            fa, fb = os.path.join(pa, n), os.path.join(pb, n)
            if not (os.path.isfile(fa) and os.path.isfile(fb) and filecmp.cmp(fa, fb, shallow=False)):
                diffs.append(os.path.join(top, n))
    return diffs


def contact_sheet(out_dir, assets_dir):
    from PIL import Image

    os.makedirs(out_dir, exist_ok=True)
    for name, f in (("main_dot.png", 3), ("avatar_000.png", 4), ("loading.png", 6)):
        img = Image.open(os.path.join(assets_dir, IMAGES, name)).convert("RGBA")
        bg = Image.new("RGBA", img.size, (90, 90, 100, 255))
        bg.alpha_composite(img)
        bg.resize((img.width * f, img.height * f), Image.NEAREST).save(os.path.join(out_dir, "x%d_%s" % (f, name)))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", default=ASSETS)
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--sheet")
    args = ap.parse_args()
    if args.check:
        with tempfile.TemporaryDirectory() as tmp:
            build(tmp)
            diffs = compare(tmp, ASSETS)
        if diffs:
            print("generated content differs from assets/:", file=sys.stderr)
            for d in diffs:
                print("  " + d, file=sys.stderr)
            return 1
        print("assets/ matches the generator")
        return 0
    os.makedirs(args.out, exist_ok=True)
    m = build(args.out)
    print("wrote %d pictures, %d sounds and %s to %s" % (len(m["images"]), len(m["sounds"]), MANIFEST, args.out))
    if args.sheet:
        contact_sheet(args.sheet, args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
