#!/usr/bin/env python3
"""scripts/web-fonts.py OUT_DIR STRINGS...: the web page's fonts, built by scripts/build-web.

The desktop's fonts as WOFF2 (fonttools with brotli): Liberation Sans and its bold whole (they are
small), IPAGothic in two faces of one family: the glyphs of the game's own texts (STRINGS, plus
ASCII and the kana blocks) and the rest of the font, each with its unicode-range, so a browser
fetches the rest only for text that needs it. Writes OUT_DIR/fonts.css with the @font-face rules.
"""
import bisect
import sys
from pathlib import Path

from fontTools import subset
from fontTools.ttLib import TTFont

LIBERATION = Path("/usr/share/fonts/truetype/liberation")
IPAG = Path("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf")


def ranges(codepoints):
    """unicode-range text for a set of code points: U+41-5A, U+3042, ..."""
    out, cps = [], sorted(codepoints)
    i = 0
    while i < len(cps):
        j = i
        while j + 1 < len(cps) and cps[j + 1] == cps[j] + 1:
            j += 1
        out.append("U+%X" % cps[i] if i == j else "U+%X-%X" % (cps[i], cps[j]))
        i = j + 1
    return ", ".join(out)


def rest_ranges(rest, game):
    """unicode-range text for the rest: runs of its code points with no game code point between
    them become one range (gaps the font has no glyph for cost nothing), so the rule stays short."""
    game = sorted(game)
    out, cps = [], sorted(rest)
    start = prev = cps[0]
    for cp in cps[1:] + [None]:
        if cp is not None and bisect.bisect_left(game, prev) == bisect.bisect_left(game, cp):
            prev = cp
            continue
        out.append("U+%X" % start if start == prev else "U+%X-%X" % (start, prev))
        if cp is not None:
            start = prev = cp
    return ", ".join(out)


def woff2(src, dst, unicodes=None):
    options = subset.Options()
    options.flavor = "woff2"
    options.layout_features = ["*"]
    options.name_IDs = ["*"]
    options.notdef_outline = True
    options.glyph_names = False
    font = subset.load_font(str(src), options)
    sub = subset.Subsetter(options)
    sub.populate(unicodes=unicodes if unicodes is not None else font.getBestCmap().keys())
    sub.subset(font)
    subset.save_font(font, str(dst), options)


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: web-fonts.py OUT_DIR STRINGS...")
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for name in ("LiberationSans-Regular", "LiberationSans-Bold"):
        woff2(LIBERATION / (name + ".ttf"), out / (name + ".woff2"))

    cmap = set(TTFont(str(IPAG), lazy=True).getBestCmap().keys())
    wanted = set(range(0x20, 0x7F)) | set(range(0x3000, 0x3100)) | set(range(0xFF01, 0xFF61))
    for path in sys.argv[2:]:
        wanted |= {ord(c) for c in Path(path).read_text(encoding="utf-8") if ord(c) >= 0x20}
    game = wanted & cmap
    rest = cmap - game
    if not game or not rest:
        sys.exit("web-fonts: nothing to split in %s" % IPAG)
    woff2(IPAG, out / "ipag-game.woff2", sorted(game))
    woff2(IPAG, out / "ipag-rest.woff2", sorted(rest))

    css = [
        "/* Built by scripts/web-fonts.py: the desktop's fonts as WOFF2. */",
        '@font-face { font-family: "DH Sans"; src: url("LiberationSans-Regular.woff2") format("woff2"); font-display: block; }',
        '@font-face { font-family: "DH Sans Bold"; src: url("LiberationSans-Bold.woff2") format("woff2"); '
        "font-weight: bold; font-display: block; }",
        # Later rules are tried first for a character in both ranges; the ranges do not overlap.
        '@font-face { font-family: "DH Gothic"; src: url("ipag-rest.woff2") format("woff2"); font-display: block; '
        "unicode-range: %s; }" % rest_ranges(rest, game),
        '@font-face { font-family: "DH Gothic"; src: url("ipag-game.woff2") format("woff2"); font-display: block; '
        "unicode-range: %s; }" % ranges(game),
    ]
    (out / "fonts.css").write_text("\n".join(css) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
