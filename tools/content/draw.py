"""Drawing helpers for the content generator: smooth full-resolution UI pieces (drawn 4x larger and
box-filtered down) and crisp pixel art from text grids. Everything here is deterministic: the same
inputs, fonts and library versions give the same pixels."""

import os

from PIL import Image, ImageChops, ImageDraw, ImageFont

SS = 4  # supersampling factor for smooth shapes

FONT_DIRS = [
    "/usr/share/fonts/truetype/liberation",
    "/usr/share/fonts/opentype/ipafont-gothic",
]
FONT_FILES = {
    "sans": "LiberationSans-Regular.ttf",
    "bold": "LiberationSans-Bold.ttf",
    "ja": "ipagp.ttf",
}
_font_cache = {}


def font(kind, size):
    key = (kind, size)
    if key not in _font_cache:
        name = FONT_FILES[kind]
        for d in FONT_DIRS:
            p = os.path.join(d, name)
            if os.path.exists(p):
                _font_cache[key] = ImageFont.truetype(p, size)
                break
        else:
            raise SystemExit("font %s not found (install fonts-liberation and fonts-ipafont-gothic)" % name)
    return _font_cache[key]


def has_japanese(text):
    return any(ord(ch) > 0x2E7F for ch in text)


def text_font(text, size, bold=True):
    if has_japanese(text):
        return font("ja", size)
    return font("bold" if bold else "sans", size)


def new(w, h, colour=(0, 0, 0, 0)):
    return Image.new("RGBA", (w, h), colour)


def _down(big):
    """Box-filter a supersampled picture down without dark fringes at transparent edges."""
    return big.convert("RGBa").reduce(SS).convert("RGBA")


def lerp(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(len(a)))


def shade(c, f):
    """Scale a colour towards black (f < 1) or white (f > 1)."""
    if f <= 1:
        return tuple(int(round(v * f)) for v in c[:3])
    return tuple(int(round(v + (255 - v) * (f - 1))) for v in c[:3])


def vgradient(w, h, top, bottom):
    img = new(w, h)
    px = img.load()
    for y in range(h):
        c = lerp(top, bottom, y / max(1, h - 1)) + (255,)
        for x in range(w):
            px[x, y] = c
    return img


def rrect(w, h, radius, fill, border=None, bwidth=2, top=None, gloss=True, shadow=False):
    """A rounded rectangle of w x h; fill is a colour or, with top given, the bottom colour of a
    vertical gradient from top. A soft light band on the upper half gives the button look."""
    W, H, R, B = w * SS, h * SS, radius * SS, bwidth * SS
    inset = SS * 2 if shadow else 0
    mask = Image.new("L", (W, H), 0)
    ImageDraw.Draw(mask).rounded_rectangle((0, 0, W - 1, H - 1 - inset), R, fill=255)
    out = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    if shadow:
        sm = Image.new("L", (W, H), 0)
        ImageDraw.Draw(sm).rounded_rectangle((0, inset, W - 1, H - 1), R, fill=110)
        out.paste(Image.new("RGBA", (W, H), (0, 0, 0, 255)), (0, 0), sm)
    body = vgradient(W, H, top or fill, fill) if top else Image.new("RGBA", (W, H), tuple(fill[:3]) + (255,))
    if border is not None:
        edge = Image.new("RGBA", (W, H), tuple(border[:3]) + (255,))
        out.paste(edge, (0, 0), mask)
        inner = Image.new("L", (W, H), 0)
        ImageDraw.Draw(inner).rounded_rectangle((B, B, W - 1 - B, H - 1 - inset - B), max(0, R - B), fill=255)
        out.paste(body, (0, 0), inner)
        body_mask = inner
    else:
        out.paste(body, (0, 0), mask)
        body_mask = mask
    if gloss:
        g = Image.new("L", (W, H), 0)
        gd = ImageDraw.Draw(g)
        gd.rounded_rectangle((B + SS * 2, B + SS, W - 1 - B - SS * 2, (H - inset) // 2), max(0, R - B), fill=70)
        g = ImageChops.multiply(g, body_mask)
        out.paste(Image.new("RGBA", (W, H), (255, 255, 255, 255)), (0, 0), g)
    return _down(out)


def ellipse(w, h, fill, border=None, bwidth=2, box=None):
    W, H = w * SS, h * SS
    out = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    d = ImageDraw.Draw(out)
    bx = box or (0, 0, w, h)
    b = [v * SS for v in bx]
    b[2] -= 1
    b[3] -= 1
    if border is not None:
        d.ellipse(b, fill=tuple(border[:3]) + (255,))
        bw = bwidth * SS
        d.ellipse((b[0] + bw, b[1] + bw, b[2] - bw, b[3] - bw), fill=tuple(fill[:3]) + (255,))
    else:
        d.ellipse(b, fill=tuple(fill[:3]) + (255,))
    return _down(out)


def polygon(w, h, points, fill, outline=None, owidth=2):
    W, H = w * SS, h * SS
    out = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    d = ImageDraw.Draw(out)
    pts = [(x * SS, y * SS) for x, y in points]
    if outline is not None:
        d.line(pts + [pts[0]], fill=tuple(outline[:3]) + (255,), width=owidth * SS * 2, joint="curve")
    d.polygon(pts, fill=tuple(fill[:3]) + (255,))
    return _down(out)


def big_canvas(w, h):
    """A supersampled canvas and a function that brings it down to w x h."""
    img = Image.new("RGBA", (w * SS, h * SS), (0, 0, 0, 0))
    return img, ImageDraw.Draw(img), (lambda: _down(img))


def over(dst, src, x=0, y=0):
    """Alpha-composite src onto dst at (x, y) in place."""
    dst.alpha_composite(src, (int(x), int(y)))
    return dst


def fit_font(text, max_w, max_h, size, bold=True, min_size=7):
    while size > min_size:
        f = text_font(text, size, bold)
        l, t, r, b = f.getbbox(text)
        if r - l <= max_w and b - t <= max_h:
            return f
        size -= 1
    return text_font(text, min_size, bold)


def text(img, s, cx, cy, size, fill=(255, 255, 255), stroke=0, stroke_fill=(0, 0, 0), max_w=None,
         max_h=None, bold=True, anchor="mm"):
    """Draw s centred on (cx, cy) (or by the given anchor), shrinking the font until it fits."""
    f = fit_font(s, max_w or img.width, max_h or img.height, size, bold)
    d = ImageDraw.Draw(img)
    d.text((cx, cy), s, font=f, fill=tuple(fill[:3]) + (255,), anchor=anchor, stroke_width=stroke,
           stroke_fill=tuple(stroke_fill[:3]) + (255,))
    return img


def lines(img, rows, cx, top, size, fill=(0, 0, 0), gap=4, max_w=None, bold=True, stroke=0,
          stroke_fill=(255, 255, 255)):
    """Several centred lines of text from top downwards."""
    y = top
    for s in rows:
        f = fit_font(s, max_w or img.width, size * 2, size, bold)
        l, t, r, b = f.getbbox("Hg" if not has_japanese(s) else "日")
        h = b - t
        ImageDraw.Draw(img).text((cx, y + h // 2), s, font=f, fill=tuple(fill[:3]) + (255,), anchor="mm",
                                 stroke_width=stroke, stroke_fill=tuple(stroke_fill[:3]) + (255,))
        y += h + gap
    return y


# ---- pixel art ----


def grid(rows, palette):
    """A picture from a list of equal-length strings; each character is a palette key, '.' is
    transparent unless the palette gives it a colour."""
    h = len(rows)
    w = len(rows[0])
    img = new(w, h)
    px = img.load()
    for y, row in enumerate(rows):
        if len(row) != w:
            raise ValueError("grid row %d has %d columns, expected %d: %r" % (y, len(row), w, row))
        for x, ch in enumerate(row):
            if ch == "." and "." not in palette:
                continue
            if ch not in palette:
                raise ValueError("grid colour %r has no palette entry" % ch)
            c = palette[ch]
            px[x, y] = tuple(c[:3]) + ((c[3],) if len(c) > 3 else (255,))
    return img


def outline(img, colour, diagonal=False):
    """Add a one-pixel outline around the opaque pixels (inside the picture's own bounds)."""
    src = img.load()
    w, h = img.size
    out = img.copy()
    px = out.load()
    nb = [(-1, 0), (1, 0), (0, -1), (0, 1)]
    if diagonal:
        nb += [(-1, -1), (1, -1), (-1, 1), (1, 1)]
    for y in range(h):
        for x in range(w):
            if src[x, y][3] != 0:
                continue
            for dx, dy in nb:
                xx, yy = x + dx, y + dy
                if 0 <= xx < w and 0 <= yy < h and src[xx, yy][3] > 0:
                    px[x, y] = tuple(colour[:3]) + (255,)
                    break
    return out


def pixel_text(s, height, colour_top, colour_bottom, edge=(40, 20, 30), width=None, kind="bold"):
    """Crisp bitmap text: the font is rendered large, cut to the wanted cap height by nearest
    sampling and thresholded, then shaded top to bottom and outlined. height is the glyph height
    without the outline; the result is (glyph width + 2) x (height + 2)."""
    f = font(kind, 120)
    l, t, r, b = f.getbbox(s)
    big = Image.new("L", (r - l + 8, b - t + 8), 0)
    ImageDraw.Draw(big).text((4 - l, 4 - t), s, font=f, fill=255)
    bb = big.getbbox()
    big = big.crop(bb)
    scale = height / big.height
    w = max(1, int(round(big.width * scale)))
    if width is not None and w > width:
        w = width
    small = big.resize((w, height), Image.BOX).point(lambda v: 255 if v >= 110 else 0)
    img = new(w + 2, height + 2)
    px = img.load()
    sp = small.load()
    for y in range(height):
        c = lerp(colour_top, colour_bottom, y / max(1, height - 1)) + (255,)
        for x in range(w):
            if sp[x, y]:
                px[x + 1, y + 1] = c
    return outline(img, edge, diagonal=True)


def pixel_text_ja(s, size, colour_top, colour_bottom, edge=(40, 20, 30)):
    """Crisp bitmap Japanese text: the font's own hinted outlines rasterised at size without
    smoothing (small kana keep their strokes and voicing marks, which cutting a large rendering
    down would lose), one pixel bolder to the right, then shaded and outlined as pixel_text."""
    f = font("ja", size)
    big = Image.new("L", (size * 2 * len(s) + 8, size * 2 + 8), 0)
    d = ImageDraw.Draw(big)
    d.fontmode = "1"
    x = 4
    for ch in s:
        d.text((x, 4), ch, font=f, fill=255)
        x += int(round(f.getlength(ch))) + 1
    ink = ImageChops.lighter(big, ImageChops.offset(big, 1, 0))
    ink = ink.crop(ink.getbbox())
    w, h = ink.size
    img = new(w + 2, h + 2)
    px = img.load()
    sp = ink.load()
    for y in range(h):
        c = lerp(colour_top, colour_bottom, y / max(1, h - 1)) + (255,)
        for xx in range(w):
            if sp[xx, y]:
                px[xx + 1, y + 1] = c
    return outline(img, edge, diagonal=True)


def centred(img, w, h, dx=0, dy=0):
    """Place img in the middle of a transparent w x h picture."""
    out = new(w, h)
    out.alpha_composite(img, ((w - img.width) // 2 + dx, (h - img.height) // 2 + dy))
    return out
