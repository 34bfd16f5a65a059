"""The full-resolution sheets "common_ui.png", "main.png" and "vs_mode.png" and the whole pictures
(splash, screens, plates, dialogs, ads). Drawn with smooth shapes and real fonts at 1:1."""

import math
import os

from PIL import Image, ImageDraw

import draw as D
import dotart
import pixels as P
from captions import JA_EN
from sheet import Sheet, whole

# The maker's app icons of the bundled web content (made by tools/web/make_web_content.py).
WEB_ICONS = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                         "assets", "web", "trevanil", "app_info")

WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
INK = (40, 30, 44)
NAVY = (32, 44, 78)
ORANGE = (255, 146, 38)
GREEN = (70, 184, 90)
BLUE = (56, 136, 228)
SKYBLUE = (40, 170, 240)
YELLOW = (250, 200, 50)
RED = (226, 60, 56)
GREY = (150, 156, 170)


def button(w, h, colour, caption, size=None, radius=None, text_colour=WHITE, stroke=None, arrow=False):
    """A glossy rounded button with a centred caption."""
    r = radius if radius is not None else min(h // 2 - 1, 12)
    img = D.rrect(w, h, r, colour, border=D.shade(colour, 0.6), bwidth=2, top=D.shade(colour, 1.25),
                  shadow=True)
    sz = size or int(h * 0.45)
    st = stroke if stroke is not None else (D.shade(colour, 0.45) if text_colour == WHITE else None)
    cx = w / 2 - (10 if arrow else 0)
    if caption:
        D.text(img, caption, cx, h / 2 - 1, sz, fill=text_colour, stroke=2 if st else 0,
               stroke_fill=st or BLACK, max_w=w - 14 - (30 if arrow else 0), max_h=h - 8)
    if arrow:
        a = D.polygon(14, 18, [(2, 2), (12, 9), (2, 16)], text_colour, outline=st or BLACK, owidth=1)
        img.alpha_composite(a, (int(w - 34), int(h / 2 - 10)))
    return img


def plate(w, h, colour, caption=None, size=None, text_colour=WHITE, radius=8, border=None, gloss=True):
    img = D.rrect(w, h, radius, colour, border=border or D.shade(colour, 0.6), bwidth=2,
                  top=D.shade(colour, 1.2), gloss=gloss)
    if caption:
        D.text(img, caption, w / 2, h / 2, size or int(h * 0.5), fill=text_colour,
               stroke=2, stroke_fill=D.shade(colour, 0.4), max_w=w - 16, max_h=h - 6)
    return img


def header(w, h, caption, colour):
    """A page title bar: a ribbon across the screen with the page's name."""
    img = D.new(w, h)
    body = D.rrect(w - 16, h - 4, 10, colour, border=D.shade(colour, 0.55), bwidth=2,
                   top=D.shade(colour, 1.3))
    img.alpha_composite(body, (8, 2))
    D.text(img, caption, w / 2, h / 2, 20, fill=WHITE, stroke=2, stroke_fill=D.shade(colour, 0.4),
           max_w=w - 40)
    return img


def star(cx, cy, r_out, r_in, n=5, rot=-90):
    pts = []
    for i in range(2 * n):
        r = r_out if i % 2 == 0 else r_in
        a = math.radians(rot + i * 180.0 / n)
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def medal(size, colour, ribbon, mark, stars=0):
    """A round medal on a ribbon; mark is a short text printed on it."""
    img, d, done = D.big_canvas(size, size)
    S = D.SS
    s = size * S
    # ribbon tails
    d.polygon([(s * 0.30, 0), (s * 0.46, 0), (s * 0.56, s * 0.46), (s * 0.40, s * 0.46)], fill=ribbon + (255,))
    d.polygon([(s * 0.54, 0), (s * 0.70, 0), (s * 0.60, s * 0.46), (s * 0.44, s * 0.46)],
              fill=D.shade(ribbon, 0.75) + (255,))
    cx, cy, r = s * 0.5, s * 0.62, s * 0.34
    d.ellipse((cx - r, cy - r, cx + r, cy + r), fill=D.shade(colour, 0.55) + (255,))
    r2 = r * 0.88
    d.ellipse((cx - r2, cy - r2, cx + r2, cy + r2), fill=colour + (255,))
    r3 = r * 0.70
    d.ellipse((cx - r3, cy - r3, cx + r3, cy + r3), fill=D.shade(colour, 1.25) + (255,))
    out = done()
    if mark:
        D.text(out, mark, size * 0.5, size * 0.62, int(size * 0.30), fill=D.shade(colour, 0.45),
               max_w=int(size * 0.42), max_h=int(size * 0.36))
    if stars:
        big, dd, done2 = D.big_canvas(size, size)
        for i in range(stars):
            x = size * (0.5 + (i - (stars - 1) / 2) * 0.16)
            dd.polygon([(px * S, py * S) for px, py in star(x, size * 0.92, size * 0.07, size * 0.03)],
                       fill=(255, 250, 200, 255), outline=(140, 90, 20, 255))
        out.alpha_composite(done2())
    return out


def rank_medal(size, colour, ribbon, rank):
    img = medal(size, colour, ribbon, None)
    big, d, done = D.big_canvas(size, size)
    S = D.SS
    cx, cy = size * 0.5, size * 0.62
    ink = D.shade(colour, 0.5) + (255,)
    if rank < 5:
        layouts = [[(0, 0, 0.17)], [(-0.09, 0, 0.1), (0.09, 0, 0.1)],
                   [(0, -0.08, 0.09), (-0.1, 0.07, 0.09), (0.1, 0.07, 0.09)],
                   [(-0.09, -0.08, 0.085), (0.09, -0.08, 0.085), (-0.09, 0.08, 0.085), (0.09, 0.08, 0.085)],
                   [(0, 0, 0.08), (-0.11, -0.1, 0.075), (0.11, -0.1, 0.075), (-0.11, 0.1, 0.075),
                    (0.11, 0.1, 0.075)]]
        for dx, dy, r in layouts[rank]:
            x, y = cx + dx * size, cy + dy * size
            d.polygon([(px * S, py * S) for px, py in star(x, y, size * r, size * r * 0.45)],
                      fill=(255, 255, 255, 255), outline=ink, width=S * (2 if rank == 0 else 1))
    else:
        base = cy + size * 0.08
        pts = [(cx - 14, base), (cx - 16, base - 18), (cx - 8, base - 10), (cx, base - 22), (cx + 8, base - 10),
               (cx + 16, base - 18), (cx + 14, base)]
        d.polygon([(x * S, y * S) for x, y in pts], fill=(255, 230, 80, 255), outline=ink, width=S * 2)
        for x in (cx - 8, cx, cx + 8):
            d.ellipse(((x - 2) * S, (base - 6) * S, (x + 2) * S, (base - 2) * S), fill=(230, 60, 90, 255))
    img.alpha_composite(done())
    return img


def trophy(size, colour, label):
    """A prize cup that reads on the bonus screen's red band: a dark outline all round, a light
    rim and a white glint on the bowl, a star on its front and the milestone on a dark base."""
    img, d, done = D.big_canvas(size, size)
    S = D.SS
    s = size * S
    ink = (50, 24, 20, 255)
    light = D.shade(colour, 1.25) + (255,)
    body = colour + (255,)
    ow = int(s * 0.035)
    # handles
    for x0 in (0.08, 0.62):
        d.ellipse((s * x0, s * 0.14, s * (x0 + 0.30), s * 0.46), outline=ink, width=int(s * 0.09))
        d.ellipse((s * x0, s * 0.14, s * (x0 + 0.30), s * 0.46), outline=body, width=int(s * 0.05))
    # stem and base
    d.polygon([(s * 0.42, s * 0.56), (s * 0.58, s * 0.56), (s * 0.62, s * 0.74), (s * 0.38, s * 0.74)], fill=body,
              outline=ink, width=ow)
    d.rounded_rectangle((s * 0.22, s * 0.72, s * 0.78, s * 0.97), s * 0.05, fill=(70, 40, 40, 255), outline=ink,
                        width=ow)
    # bowl
    d.pieslice((s * 0.18, -s * 0.22, s * 0.82, s * 0.66), 0, 180, fill=body, outline=ink, width=ow)
    d.rectangle((s * 0.15, s * 0.17, s * 0.85, s * 0.25), fill=light, outline=ink, width=ow)
    d.ellipse((s * 0.27, s * 0.28, s * 0.34, s * 0.46), fill=(255, 255, 255, 200))
    d.polygon([(p[0] * S, p[1] * S) for p in star(size * 0.5, size * 0.40, size * 0.12, size * 0.05)],
              fill=(255, 250, 220, 255), outline=ink)
    out = done()
    D.text(out, label, size * 0.5, size * 0.85, int(size * 0.16), fill=WHITE, max_w=int(size * 0.48))
    return out


def bird_mark(d, ox, oy, k, background):
    """The share mark, a little white bird, drawn on a supersampled canvas: its 40-point design
    scaled by k with its corner at (ox, oy); background shows through its eye."""
    S = D.SS

    def p(x, y):
        return ((ox + k * x) * S, (oy + k * y) * S)

    d.ellipse(p(11, 12) + p(29, 28), fill=WHITE + (255,))
    d.ellipse(p(22, 9) + p(31, 18), fill=WHITE + (255,))
    d.polygon([p(30, 12), p(35, 12), p(30, 16)], fill=(255, 200, 60, 255))
    d.polygon([p(12, 18), p(5, 13), p(11, 24)], fill=WHITE + (255,))
    d.ellipse(p(25, 11) + p(27, 13), fill=background + (255,))


def share_button(w, h, colour):
    """The share button the game shows in every language: no word but the share bird, singing
    between two pairs of arcs and outlined as the other buttons' captions are, so it reads the
    same to every player."""
    img = button(w, h, colour, None)
    big, d, done = D.big_canvas(w, h)
    S = D.SS
    k = 0.9  # the bird's 40-point design, a little smaller than on the title's square button
    cx, cy = w / 2, h / 2 - 1
    bird_mark(d, cx - 20 * k, cy - 18.5 * k, k, colour)
    for r in (22, 29):
        box = ((cx - r) * S, (cy - r) * S, (cx + r) * S, (cy + r) * S)
        for start in (-22, 158):
            d.arc(box, start, start + 44, fill=WHITE + (255,), width=int(2.25 * S))
    img.alpha_composite(D.outline(done(), D.shade(colour, 0.45), diagonal=True))
    return img


def icon_button(kind, size=40):
    colours = {"tweet": SKYBLUE, "facebook": (60, 90, 160), "howto": GREEN, "options": (120, 124, 140)}
    c = colours[kind]
    img = D.rrect(size, size, 9, c, border=D.shade(c, 0.55), bwidth=2, top=D.shade(c, 1.3), shadow=True)
    big, d, done = D.big_canvas(size, size)
    S = D.SS
    if kind == "tweet":  # a little bird
        bird_mark(d, 0, 0, 1, c)
        out = done()
    elif kind == "options":  # a gear
        cx = cy = 19 * S
        pts = []
        for i in range(16):
            r = 12 * S if i % 2 == 0 else 9 * S
            for da in (-7, 7):
                a = math.radians(i * 22.5 + da)
                pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
        d.polygon(pts, fill=WHITE + (255,))
        d.ellipse((cx - 4 * S, cy - 4 * S, cx + 4 * S, cy + 4 * S), fill=c + (255,))
        out = done()
    else:
        out = done()
    img.alpha_composite(out)
    if kind == "facebook":
        D.text(img, "f", size / 2 + 1, size / 2, 28, fill=WHITE, max_h=30)
    if kind == "howto":
        D.text(img, "?", size / 2, size / 2 - 1, 28, fill=WHITE, stroke=2, stroke_fill=D.shade(c, 0.45), max_h=30)
    return img


def arrow_picture(w, h, right):
    pts = [(3, 2), (w - 3, h / 2), (3, h - 2)] if right else [(w - 3, 2), (3, h / 2), (w - 3, h - 2)]
    return D.polygon(w, h, pts, WHITE, outline=(40, 60, 110), owidth=1)


def switch_picture(on):
    c = GREEN if on else (180, 70, 70)
    img = D.rrect(48, 48, 12, c, border=D.shade(c, 0.55), bwidth=3, top=D.shade(c, 1.3), shadow=True)
    D.text(img, "ON" if on else "OFF", 24, 22, 18, fill=WHITE, stroke=2, stroke_fill=D.shade(c, 0.4), max_w=40)
    return img


def shine(size):
    img, d, done = D.big_canvas(size, size)
    S = D.SS
    c = size * S / 2
    for i in range(12):
        a0 = math.radians(i * 30 - 6)
        a1 = math.radians(i * 30 + 6)
        R = c * 0.98
        d.polygon([(c, c), (c + R * math.cos(a0), c + R * math.sin(a0)), (c + R * math.cos(a1), c + R * math.sin(a1))],
                  fill=(255, 236, 120, 150))
    d.ellipse((c - c * 0.4, c - c * 0.4, c + c * 0.4, c + c * 0.4), fill=(255, 250, 200, 120))
    return done()


def hand_picture(w, h):
    img, d, done = D.big_canvas(w, h)
    S = D.SS
    skin = (255, 222, 190, 255)
    line = (110, 70, 50, 255)
    # A finger pointing upwards, drawn in the picture's top 22 rows: the picture's centre lies 24
    # points below the how-to button and the logo's first line starts a little lower, so the
    # hand ends above the logo.
    d.rounded_rectangle((14 * S, 0, 22 * S, 14 * S), 4 * S, fill=skin, outline=line, width=S * 2)
    d.rounded_rectangle((7 * S, 9 * S, 29 * S, 21 * S), 5 * S, fill=skin, outline=line, width=S * 2)
    d.rectangle((16 * S, 8 * S, 20 * S, 12 * S), fill=skin)
    for x in (21, 25):
        d.line((x * S, 11 * S, x * S, 16 * S), fill=line, width=S)
    return done()


def lock_picture(w, h):
    img = D.rrect(w, h, 10, (190, 196, 210), border=(110, 116, 130), bwidth=2, top=(220, 226, 236))
    big, d, done = D.big_canvas(w, h)
    S = D.SS
    d.arc((14 * S, 12 * S, 34 * S, 36 * S), 180, 360, fill=(90, 96, 110, 255), width=4 * S)
    d.rounded_rectangle((10 * S, 24 * S, 38 * S, 48 * S), 4 * S, fill=(110, 116, 130, 255))
    img.alpha_composite(done())
    D.text(img, "?", w / 2, 37, 16, fill=WHITE, max_h=20)
    return img


def close_x(size, colour=(200, 60, 60), disc=None):
    """A round close mark; with disc, a disc of that diameter centred in a size x size picture, so
    the button's touch area stays larger than what is drawn."""
    if disc is not None:
        img = D.new(size, size)
        img.alpha_composite(close_x(disc, colour), ((size - disc) // 2, (size - disc) // 2))
        return img
    img = D.ellipse(size, size, colour, border=D.shade(colour, 0.55), bwidth=max(1, size // 12))
    big, d, done = D.big_canvas(size, size)
    S = D.SS
    m = size * 0.3
    d.line((m * S, m * S, (size - m) * S, (size - m) * S), fill=WHITE + (255,), width=int(max(2, size / 8) * S))
    d.line(((size - m) * S, m * S, m * S, (size - m) * S), fill=WHITE + (255,), width=int(max(2, size / 8) * S))
    img.alpha_composite(done())
    return img


def achievement_panel():
    """The 264 x 56 achievements panel: a black title band over a white value field. The page puts
    the title's 18-point box at panel rows 8 to 25 and the value's at rows 28 to 45, so the band
    runs down to row 27 and the white field starts at row 28. The band's pure black also gives the
    result screen's black dimmer texel at panel pixel (10, 8)."""
    w, h = 264, 56
    band_h = 28
    img = D.new(w, h)
    body = D.rrect(w, h, 10, (250, 250, 252), border=BLACK, bwidth=2, gloss=False)
    img.alpha_composite(body)
    band = D.rrect(w, band_h + 2, 10, BLACK, gloss=False)
    img.alpha_composite(band.crop((0, 0, w, band_h)), (0, 0))
    d = ImageDraw.Draw(img)
    d.rectangle((2, 16, w - 3, band_h - 1), fill=BLACK + (255,))
    return img


# ---------------------------------------------------------------- common_ui.png


def common_ui():
    # Rows from y 512 hold the Japanese variants of pictures with English words.
    s = Sheet("common_ui.png", 512, 640, False, "shared UI pieces (full resolution)")
    for i, kind in enumerate(["tweet", "facebook", "howto", "options"]):
        s.put((40 * i, 0, 40, 40), icon_button(kind), "%s button" % kind, "TitleNodeTitleBase")
    s.put((160, 0, 20, 28), arrow_picture(20, 28, False), "page arrow left", "TitleScrollLayer")
    s.put((180, 0, 20, 28), arrow_picture(20, 28, True), "page arrow right", "TitleScrollLayer")
    dot = D.ellipse(8, 8, WHITE, border=(60, 70, 100), bwidth=1)
    s.put((160, 28, 8, 8), dot, "page mark", "TitleNodePageCollectionBase")
    # Black: the same texel dims (veils at opacity 127), backs the bonus screen under its white
    # prize name, and flashes the result screen out and the bonus in.
    s.fill(208, 8, BLACK, "black texel: flash, bonus background, dim veil, OK highlight",
           "GameMainLayerBase, TitleNodeTitleBase, MessageBoxView, OfflineMessageWindow")
    s.fill(208, 24, WHITE, "white texel tinted red for the bonus band", "GameMainLayerBase")

    medals3 = [((255, 204, 60), (220, 50, 50), "1"), ((206, 212, 224), (50, 110, 210), "2"),
               ((214, 140, 80), (60, 160, 80), "3")]
    for lvl, (c, rib, mark) in enumerate(medals3):
        m = medal(44, c, rib, mark)
        s.put((2 + 48 * lvl, 40, 44, 44), m, "achievement medal level %d" % lvl, "TitleNodeAchievementBase")
    s.view((0, 40, 48, 44), "achievement medal before its level is known (hidden)", "TitleNodeAchievementBase")
    s.put((146, 42, 48, 48), switch_picture(True), "option switch on", "OptionLayerBase")
    s.put((198, 42, 48, 48), switch_picture(False), "option switch off", "OptionLayerBase")
    s.put((0, 92, 264, 56), achievement_panel(), "achievements panel", "TitleNodeAchievementBase")
    s.fill(10, 100, BLACK, "black dimmer texel of the result screen (inside the achievements panel)",
           "GameMainLayerBase")
    s.put((0, 148, 264, 56), button(264, 56, (90, 110, 180), "LEADERBOARD", 20), "leaderboard button",
          "TitleNodeAchievementBase")
    ja, en = JA_EN["more_apps"]
    s.put((0, 204, 136, 40), button(136, 40, BLUE, ja, 17), "more apps button (Japanese)", "GameMainLayerBase")
    s.put((136, 204, 136, 40), button(136, 40, BLUE, en, 17), "more apps button (English)", "GameMainLayerBase")
    for (x, y), lang in (((0, 244), 1), ((0, 512), 0)):
        s.put((x, y, 136, 40), button(136, 40, GREEN, JA_EN["next"][lang], 18, arrow=True),
              "next button (%s)" % ("English" if lang else "Japanese"), "GameMainLayerBase")
    s.put((136, 244, 136, 40), button(136, 40, ORANGE, "VS", 18, arrow=True), "VS start / next-to-VS button",
          "GameMainLayerBase")
    for (x, y), lang in (((0, 284), 1), ((0, 556), 0)):
        banner = plate(232, 32, (230, 50, 60), JA_EN["play_bonus"][lang], 20, radius=14)
        s.put((x, y, 232, 32), banner, "play-count bonus title (%s)" % ("English" if lang else "Japanese"),
              "GameMainLayerBase")
    s.put((4, 324, 16, 16), close_x(16), "message box close button", "MessageBoxView")
    s.put((4, 404, 96, 32), button(96, 32, GREY, "NO", 16), "message box button 3", "MessageBoxView")
    s.put((4, 440, 96, 32), button(96, 32, GREEN, "YES", 16), "message box button 2", "MessageBoxView")
    s.put((4, 476, 96, 32), button(96, 32, BLUE, "OK", 16), "message box button 6", "MessageBoxView")
    # Shown in every language, so it carries the share bird instead of a word.
    s.put((104, 404, 96, 32), share_button(96, 32, SKYBLUE), "message box share button (bird mark, no words)",
          "MessageBoxView")
    ja, en = JA_EN["review"]
    s.put((104, 440, 96, 32), button(96, 32, ORANGE, ja, 15), "message box review button (Japanese)",
          "MessageBoxView")
    s.put((104, 476, 96, 32), button(96, 32, ORANGE, en, 15), "message box review button (English)",
          "MessageBoxView")

    # six rank medals, three on the first row and three on the second: one star more per rank, a
    # crown for the last
    ranks = [((196, 140, 100), (120, 120, 130)), ((214, 140, 80), (60, 160, 80)),
             ((206, 212, 224), (50, 110, 210)), ((255, 204, 60), (220, 50, 50)),
             ((150, 226, 236), (150, 60, 200)), ((255, 150, 180), (40, 40, 60))]
    for r, (c, rib) in enumerate(ranks):
        s.put((272 + 80 * (r % 3), 80 * (r // 3), 80, 80), rank_medal(80, c, rib, r), "rank %d medal" % r,
              "GameMainLayerBase, TitleNodeRankBase")
    prizes = [((232, 150, 84), "1"), ((222, 228, 238), "10"), ((255, 210, 60), "100")]
    for i, (c, label) in enumerate(prizes):
        s.put((272 + 80 * i, 160, 80, 80), trophy(80, c, label), "play-count prize %d" % (i + 1),
              "GameMainLayerBase, TitleNodeRankBase")
    s.put((314, 241, 36, 48), hand_picture(36, 48), "pointing hand", "TitleNodeTitle")
    s.put((352, 240, 48, 64), lock_picture(48, 64), "locked item", "TitleNodeRankBase")
    s.put((400, 240, 112, 112), shine(112), "rotating shine", "GameMainLayerBase")
    for y, lang in ((432, "en"), (472, "ja")):
        cap = JA_EN["world_rank"][0 if lang == "ja" else 1]
        img = D.rrect(256, 32, 14, NAVY, border=(20, 24, 40), bwidth=2, top=(60, 76, 120))
        D.text(img, cap, 48, 16, 13, fill=(255, 230, 120), max_w=84)
        for cx in (128, 216):
            slot = D.rrect(64, 22, 10, (16, 22, 40), gloss=False)
            img.alpha_composite(slot, (cx - 32, 5))
        tri = D.polygon(12, 14, [(2, 2), (10, 7), (2, 12)], (255, 230, 120))
        img.alpha_composite(tri, (166, 9))
        s.put((248, y, 256, 32), img, "world rank plate (%s)" % ("English" if lang == "en" else "Japanese"),
              "TitleNodeTitle")
    return s


# ---------------------------------------------------------------- main.png


def title_background():
    """The title scene's backdrop: a smooth sky over a stadium pitch."""
    w, h = 320, 480
    img = D.vgradient(w, h, (90, 168, 246), (200, 232, 255))
    big, d, done = D.big_canvas(w, h)
    S = D.SS
    for cx, cy, r in ((60, 70, 26), (90, 64, 30), (122, 74, 22), (230, 120, 22), (256, 112, 30), (286, 122, 20)):
        d.ellipse(((cx - r) * S, (cy - r * 0.7) * S, (cx + r) * S, (cy + r * 0.7) * S), fill=(255, 255, 255, 220))
    d.ellipse((-80 * S, 330 * S, 200 * S, 470 * S), fill=(130, 190, 200, 255))
    d.ellipse((120 * S, 320 * S, 420 * S, 470 * S), fill=(120, 182, 196, 255))
    d.rectangle((0, 380 * S, w * S, h * S), fill=(96, 182, 76, 255))
    for i in range(0, 9):
        x0 = i * 40 - 20
        d.polygon([(x0 * S, 480 * S), ((x0 + 20) * S, 380 * S), ((x0 + 40) * S, 380 * S), ((x0 + 20) * S, 480 * S)],
                  fill=(110, 196, 86, 255))
    d.rectangle((0, 378 * S, w * S, 382 * S), fill=(80, 156, 70, 255))
    img.alpha_composite(done())
    return img


def pixel_up(img, f):
    return img.resize((img.width * f, img.height * f), Image.NEAREST)


def title_art():
    """Logo and the two players with their balls. Below y 244 the page puts its banner and buttons,
    so the art stays above that; the top right corner is left to the small buttons."""
    w, h = 320, 332
    img = D.new(w, h)
    for line, y, size, col in (("DOUBLE", 84, 50, (255, 220, 60)), ("HEADER", 136, 50, (255, 120, 60))):
        f = D.fit_font(line, 290, 64, size)
        lay = D.new(w, 80)
        ImageDraw.Draw(lay).text((w / 2, 40), line, font=f, fill=col + (255,), anchor="mm", stroke_width=6,
                                 stroke_fill=(60, 30, 50, 255))
        shadow = D.new(w, 80)
        ImageDraw.Draw(shadow).text((w / 2 + 3, 44), line, font=f, fill=(30, 20, 40, 160), anchor="mm",
                                    stroke_width=6, stroke_fill=(30, 20, 40, 160))
        img.alpha_composite(shadow, (0, y - 40))
        img.alpha_composite(lay, (0, y - 40))
    stand = pixel_up(D.grid(P.PLAYER_STAND, P.PLAYER_PALETTE), 3)
    walk = pixel_up(D.grid(P.PLAYER_WALK, P.PLAYER_PALETTE), 3)
    ball = pixel_up(D.grid(P.BALL, P.BALL_PALETTE), 3)
    bird = pixel_up(D.grid(P.BIRD_WINGS_UP, P.BIRD_PALETTE), 3)
    img.alpha_composite(walk, (36, 194))
    img.alpha_composite(ball, (36, 160))
    img.alpha_composite(stand, (236, 194))
    img.alpha_composite(ball, (240, 150))
    img.alpha_composite(bird, (138, 176))
    return img


def title_items(s):
    used = "TitleNodeTitle"
    s.put((0, 488, 320, 332), title_art(), "title art", used)
    for y, lang in ((856, "ja"), (904, "en")):
        cap = JA_EN["title_banner"][0 if lang == "ja" else 1]
        img = D.new(320, 48)
        band = D.rrect(304, 40, 18, (255, 255, 255), border=(60, 90, 150), bwidth=2, gloss=False)
        img.alpha_composite(band, (8, 4))
        D.text(img, cap, 160, 24, 16, fill=(40, 60, 110), max_w=284)
        s.put((0, y, 320, 48), img, "title banner strip (%s)" % lang, used)
    strip = D.new(320, 16)
    d = ImageDraw.Draw(strip)
    for x in range(0, 320, 16):
        d.rectangle((x, 4, x + 7, 11), fill=(255, 255, 255, 200))
        d.rectangle((x + 8, 4, x + 15, 11), fill=(255, 120, 60, 200))
    s.put((0, 824, 320, 16), strip, "title strip", used)
    for (x, y, w, h), key, col, what in (
            ((430, 670, 100, 44), ("play", 0), ORANGE, "play button (Japanese)"),
            ((430, 614, 100, 44), ("play", 1), ORANGE, "play button (English)"),
            ((534, 620, 84, 38), ("rate", 0), YELLOW, "rate button (Japanese)"),
            ((534, 676, 84, 38), ("rate", 1), YELLOW, "rate button (English)"),
            ((342, 620, 84, 38), ("more_short", 0), BLUE, "more apps button (Japanese)"),
            ((342, 676, 84, 38), ("more_short", 1), BLUE, "more apps button (English)")):
        cap = JA_EN[key[0]][key[1]]
        size = 20 if w == 100 else 15
        s.put((x, y, w, h), button(w, h, col, cap, size), what, used)


def shelf():
    w, h = 256, 224
    img = D.rrect(w, h, 12, (170, 110, 60), border=(100, 60, 30), bwidth=3, top=(200, 140, 80), gloss=False)
    inner = D.rrect(w - 20, h - 20, 8, (250, 236, 210), border=(140, 90, 50), bwidth=2, gloss=False)
    img.alpha_composite(inner, (10, 10))
    d = ImageDraw.Draw(img)
    for r in range(3):
        y = 41 + 72 * r + 30  # icon centres lie at 121 + 72 r on screen, the shelf's top at 80
        d.rectangle((12, y, w - 13, y + 6), fill=(180, 120, 64, 255))
        d.rectangle((12, y + 6, w - 13, y + 8), fill=(120, 74, 36, 255))
    return img


def main_sheet():
    s = Sheet("main.png", 1024, 1024, False, "title scene and result art (full resolution)")
    s.put((0, 0, 320, 480), title_background(), "title scene background", "TitleScrollLayer")
    # Page titles: English at x 328 from y 46, Japanese at x 660 from y 460, one every 40 rows.
    heads = [((60, 150, 90), "TitleNodeCabinet"), ((90, 110, 190), "TitleNodeLog"),
             ((220, 120, 40), "TitleNodeRanking"), ((180, 70, 150), "TitleNodeAchievementCollection"),
             ((40, 150, 190), "TitleNodeAvatar")]
    for k, (col, who) in enumerate(heads):
        en, ja = JA_EN["page_titles"][1][k], JA_EN["page_titles"][0][k]
        s.put((328, 46 + 40 * k, 320, 38), header(320, 38, en, col), "page title: %s (English)" % en.lower(), who)
        s.put((660, 460 + 40 * k, 320, 38), header(320, 38, ja, col), "page title: %s (Japanese)" % en.lower(),
              who)
    s.put((328, 256, 256, 224), shelf(), "app cabinet shelf", "TitleNodeCabinet")
    badge = plate(48, 24, RED, "GET", 13, radius=10)
    s.put((600, 316, 48, 24), badge, "not-installed badge", "TitleNodeCabinet")
    # English pictures at the game's rectangles; their Japanese variants in the free column from
    # x 660, y 260.
    for lang, guide, plate_at, panel in ((1, (655, 168), (750, 6), (662, 94)), (0, (660, 260), (660, 340), (660, 392))):
        what = "English" if lang else "Japanese"
        s.put(guide + (202, 70), guide_picture(JA_EN["drag"][lang]), "drag guide (%s)" % what, "GameMainLayer")
        # The plate's right end lies at the screen's edge (x 320); its rounded end stops 4 pixels
        # short of the rectangle so it is seen whole.
        rp = D.new(226, 44)
        body = D.rrect(222, 44, 16, NAVY, border=(16, 20, 36), bwidth=2, top=(70, 90, 140))
        rp.alpha_composite(body)
        D.text(rp, JA_EN["rank"][lang], 40, 22, 12, fill=(255, 220, 100), max_w=48)
        s.put(plate_at + (226, 44), rp, "rank plate (%s)" % what, "GameMainLayerBase")
        s.put(panel + (308, 58), result_panel(JA_EN["places"][lang]), "best scores panel (%s)" % what,
              "GameMainLayerBase")
    for y, lang in ((488, 0), (544, 1)):
        s.put((328, y, 304, 56), button(304, 56, SKYBLUE, JA_EN["share"][lang], 22),
              "share button (%s)" % ("Japanese" if lang == 0 else "English"), "GameMainLayerBase")
    title_items(s)
    tp = D.rrect(256, 50, 20, (60, 40, 90), border=(30, 20, 50), bwidth=2, top=(110, 80, 150))
    s.put((344, 728, 256, 50), tp, "rank page name plate", "TitleNodeRank")
    return s


def guide_picture(caption):
    w, h = 202, 70
    img = D.rrect(w, h, 16, (255, 255, 255), border=(60, 90, 150), bwidth=2, gloss=False)
    big, d, done = D.big_canvas(w, h)
    S = D.SS
    col = (255, 130, 50, 255)
    d.polygon([(14 * S, 35 * S), (36 * S, 18 * S), (36 * S, 52 * S)], fill=col)
    d.polygon([(188 * S, 35 * S), (166 * S, 18 * S), (166 * S, 52 * S)], fill=col)
    img.alpha_composite(done())
    D.text(img, caption, 101, 35, 28, fill=(40, 60, 110), max_w=120)
    return img


def result_panel(places):
    w, h = 308, 58
    img = D.rrect(w, h, 12, NAVY, border=(16, 20, 36), bwidth=2, top=(70, 90, 140))
    for i, lab in enumerate(places):
        cx = 50 + 104 * i
        D.text(img, lab, cx, 14, 13, fill=(255, 220, 100), max_w=80)
        slot = D.rrect(84, 22, 8, (255, 255, 255), border=(180, 186, 200), bwidth=1, gloss=False)
        img.alpha_composite(slot, (cx - 42, 27))
    return img


# ---------------------------------------------------------------- vs_mode.png


def vs_title(t, lang=1):
    cols = [(255, 200, 40), (120, 150, 220), (200, 200, 210), (255, 90, 70)]
    cap, col = (JA_EN["vs_titles"][lang][t] if t < 3 else "VS"), cols[t]
    img = D.new(276, 38)
    rib = D.rrect(276, 38, 18, D.shade(col, 0.9), border=D.shade(col, 0.45), bwidth=2, top=D.shade(col, 1.3))
    img.alpha_composite(rib)
    D.text(img, cap, 138, 19, 28, fill=WHITE, stroke=3, stroke_fill=D.shade(col, 0.35), max_w=250)
    return img


def vs_panel():
    """The VS panel; it lies at screen (12, 80), so an item at screen (x, y) is panel (x - 12, y - 80):
    names at panel y 60, avatars at 116, scores at 172, the history line at 200."""
    w, h = 296, 224
    img = D.rrect(w, h, 16, (44, 50, 90), border=(18, 20, 40), bwidth=3, top=(80, 90, 150), gloss=False)
    # The name and score plates stand 12 pixels clear of the panel's 3-pixel border (the plates'
    # centres lie 60 pixels from the panel's sides).
    for cx in (60, 236):
        lab = D.rrect(96, 22, 8, (20, 24, 44), gloss=False)
        img.alpha_composite(lab, (cx - 48, 60 - 11))
        win = D.rrect(76, 76, 8, (20, 24, 44), border=(150, 160, 200), bwidth=2, gloss=False)
        img.alpha_composite(win, (cx - 38, 116 - 38))
        sc = D.rrect(96, 30, 10, (20, 24, 44), gloss=False)
        img.alpha_composite(sc, (cx - 48, 172 - 15))
    hist = D.rrect(276, 22, 10, (20, 24, 44), gloss=False)
    img.alpha_composite(hist, (10, 200 - 11))
    D.text(img, "VS", 148, 116, 36, fill=(255, 210, 60), stroke=3, stroke_fill=(120, 40, 30))
    return img


def winner_mark():
    img, d, done = D.big_canvas(84, 84)
    S = D.SS
    for i in range(16):
        a = math.radians(i * 22.5)
        cx, cy = 42 + 38 * math.cos(a), 42 + 38 * math.sin(a)
        d.ellipse(((cx - 5) * S, (cy - 5) * S, (cx + 5) * S, (cy + 5) * S), fill=(255, 220, 60, 255),
                  outline=(160, 100, 20, 255), width=S)
    d.ellipse((4 * S, 4 * S, 80 * S, 80 * S), outline=(255, 200, 40, 255), width=4 * S)
    d.polygon([(p[0] * S, p[1] * S) for p in star(42, 6, 9, 4)], fill=(255, 250, 200, 255),
              outline=(160, 100, 20, 255))
    return done()


def result_icon(kind):
    """16 x 16 badges for won, lost and draw; black outline on the left edge (the draw icon's
    pixel (0, 4) is the VS back image's black texel)."""
    col = [(240, 180, 30), (90, 120, 200), (150, 150, 160)][kind]
    img = D.new(16, 16)
    px = img.load()
    for y in range(1, 15):
        for x in range(0, 16):
            edge = x in (0, 15) or y in (1, 14)
            corner = (x in (0, 15)) and (y in (1, 14))
            if corner:
                continue
            px[x, y] = (BLACK if edge else col) + (255,)
    glyph = "W" if kind == 0 else ("L" if kind == 1 else "D")
    g = D.pixel_text(glyph, 8, (255, 255, 255), (255, 255, 255), edge=D.shade(col, 0.5))
    img.alpha_composite(g, ((16 - g.width) // 2, (16 - g.height) // 2))
    return img


def vs_sheet():
    # The Japanese verdict titles lie 512 pixels below the English ones.
    s = Sheet("vs_mode.png", 512, 640, False, "VS mode art (full resolution)")
    for t in range(4):
        s.put((10, 40 * t + 2, 276, 38), vs_title(t), "VS title %s" % ["won", "lost", "draw", "vs"][t],
              "VSModeWindow")
    for t in range(3):
        s.put((10, 512 + 40 * t + 2, 276, 38), vs_title(t, 0),
              "VS title %s (Japanese)" % ["won", "lost", "draw"][t], "VSModeWindow")
    s.put((0, 164, 296, 224), vs_panel(), "VS panel", "VSModeWindow")
    streak = D.rrect(164, 28, 13, (255, 226, 120), border=(150, 100, 30), bwidth=2, top=(255, 246, 200))
    s.put((302, 94, 164, 28), streak, "winning streak plate", "VSModeWindow")
    s.put((302, 2, 84, 84), winner_mark(), "winner mark", "VSModeWindow")
    for r in range(3):
        s.put(((r + 19) * 16, 128, 16, 16), result_icon(r), "play log result icon %d" % r, "TitleNodeLog")
    s.fill(336, 132, BLACK, "black back-image texel (inside the draw icon's outline)", "VSModeWindow")
    # The page shows this panel in every language, so its caption is the mark both read alike.
    cp = D.rrect(264, 56, 12, (60, 70, 120), border=(24, 28, 50), bwidth=2, top=(100, 110, 170))
    D.text(cp, "VS", 52, 28, 26, fill=(255, 210, 60), stroke=3, stroke_fill=(120, 40, 30), max_w=120)
    slot = D.rrect(82, 38, 10, (30, 34, 50), border=(150, 156, 180), bwidth=2, gloss=False)
    D.text(slot, "OFF", 41, 19, 16, fill=(150, 156, 180))
    cp.alpha_composite(slot, (174, 9))
    s.put((4, 396, 264, 56), cp, "challenge mode panel", "TitleNodeAchievement")
    ind = button(82, 38, GREEN, "ON", 18, radius=10)
    s.put((178, 461, 82, 38), ind, "challenge mode on indicator", "TitleNodeAchievement")
    return s


# ---------------------------------------------------------------- whole pictures


def splash():
    img = title_background()
    art = title_art()
    img.alpha_composite(art, (0, 60))
    return img


def screen_frame(title, colour=(60, 90, 150)):
    """A white 320 x 480 screen with a close mark in the top left corner (8, 8, 32, 32)."""
    img = D.new(320, 480, (255, 255, 255, 255))
    bar = D.rrect(320, 56, 0, colour, top=D.shade(colour, 1.3), gloss=False)
    img.alpha_composite(bar)
    img.alpha_composite(close_x(32), (8, 8))
    D.text(img, title, 172, 28, 24, fill=WHITE, stroke=2, stroke_fill=D.shade(colour, 0.45), max_w=220)
    return img


def howto(lang):
    ja = lang == "ja"
    img = screen_frame(JA_EN["howto_title"][0 if ja else 1], (70, 160, 90))
    # a small scene: background, decks and the players, drawn from the play field art at scale 1
    md = dotart.main_dot().img
    scene = md.crop((0, 60, 160, 240)).copy()
    ov = md.crop((8, 248, 152, 400))
    scene.alpha_composite(ov, (8, 88 - 60))
    for lane_y in (88, 184):
        p = md.crop((168, 48, 184, 64))
        scene.alpha_composite(p, (72, lane_y - 60 - 8))
    ball = md.crop((168, 24, 184, 40))
    scene.alpha_composite(ball, (76, 2))
    scene.alpha_composite(ball, (90, 150 - 60))
    bird = md.crop((312, 24, 328, 40))
    scene.alpha_composite(bird, (112, 88 - 60 - 8))
    scene = scene.resize((160, 180), Image.NEAREST)
    framed = D.rrect(168, 188, 8, (60, 90, 60), gloss=False)
    img.alpha_composite(framed, (76, 68))
    img.alpha_composite(scene, (80, 72))
    big, d, done = D.big_canvas(320, 480)
    S = D.SS
    d.line((100 * S, 236 * S, 220 * S, 236 * S), fill=(255, 120, 40, 255), width=4 * S)
    d.polygon([(92 * S, 236 * S), (104 * S, 228 * S), (104 * S, 244 * S)], fill=(255, 120, 40, 255))
    d.polygon([(228 * S, 236 * S), (216 * S, 228 * S), (216 * S, 244 * S)], fill=(255, 120, 40, 255))
    img.alpha_composite(done())
    rows = JA_EN["howto_steps"][0 if ja else 1]
    D.lines(img, rows, 160, 272, 16 if ja else 17, fill=(40, 50, 70), gap=8, max_w=300)
    return img


def note_mark(kind, size=28, colour=(90, 110, 180)):
    """A music note or a loudspeaker, the options cards' pictures."""
    big, d, done = D.big_canvas(size, size)
    S = D.SS * size / 28.0
    c = colour + (255,)
    if kind == "music":
        d.ellipse((3 * S, 18 * S, 12 * S, 26 * S), fill=c)
        d.ellipse((16 * S, 15 * S, 25 * S, 23 * S), fill=c)
        d.rectangle((10 * S, 4 * S, 12 * S, 22 * S), fill=c)
        d.rectangle((23 * S, 2 * S, 25 * S, 19 * S), fill=c)
        d.polygon([(10 * S, 4 * S), (25 * S, 1 * S), (25 * S, 6 * S), (10 * S, 9 * S)], fill=c)
    else:
        d.rectangle((3 * S, 10 * S, 9 * S, 18 * S), fill=c)
        d.polygon([(9 * S, 10 * S), (17 * S, 3 * S), (17 * S, 25 * S), (9 * S, 18 * S)], fill=c)
        for r in (5, 9):
            d.arc(((17 - r) * S, (14 - r) * S, (17 + r) * S, (14 + r) * S), -45, 45, fill=c, width=int(2 * S))
    return done()


def options_screen(lang):
    """The options screen: two cards with a switch each (the switches lie at UI (88, 124) and
    (232, 124)), the hint under them and the play field's picture filling the lower half, from
    y 260 to 448."""
    img = screen_frame(JA_EN["options"][lang], (90, 110, 180))
    for cx, key in ((88, "music"), (232, "sound")):
        card = D.rrect(120, 132, 14, (236, 240, 250), border=(150, 160, 190), bwidth=2, gloss=False)
        img.alpha_composite(card, (cx - 60, 66))
        D.text(img, JA_EN[key][lang], cx, 84, 18, fill=(50, 60, 100), max_w=110)
        mark = note_mark(key)
        img.alpha_composite(mark, (cx - 14, 160))
    hint = D.rrect(264, 34, 12, (236, 240, 250), border=(150, 160, 190), bwidth=2, gloss=False)
    img.alpha_composite(hint, (28, 214))
    D.text(img, JA_EN["options_hint"][lang], 160, 231, 14, fill=(70, 80, 120), max_w=250)
    D.text(img, JA_EN["game_name"][lang], 160, 464, 16, fill=(90, 100, 140), max_w=280)
    md = dotart.main_dot().img
    scene = md.crop((0, 150, 160, 240)).copy()
    scene.alpha_composite(md.crop((168, 48, 184, 64)), (48, 180 - 150 + 8))
    scene.alpha_composite(md.crop((184, 48, 200, 64)), (96, 180 - 150 + 8))
    scene.alpha_composite(md.crop((168, 24, 184, 40)), (72, 180 - 150 - 10))
    scene.alpha_composite(md.crop((312, 24, 328, 40)), (120, 180 - 150 + 8))
    # The field at twice its pixel size, framed.
    scene = scene.resize((scene.width * 2, scene.height * 2), Image.NEAREST).crop((24, 0, 296, 180))
    framed = D.rrect(280, 188, 12, (150, 160, 190), gloss=False)
    img.alpha_composite(framed, (20, 260))
    img.alpha_composite(scene, (24, 264))
    return img


def log_back():
    return D.rrect(228, 20, 9, (20, 30, 60), border=(120, 140, 190), bwidth=1, top=(50, 64, 110), gloss=False)


def ranking_back():
    w, h = 300, 348
    img = D.rrect(w, h, 14, (250, 250, 246), border=(120, 130, 160), bwidth=2, gloss=False)
    d = ImageDraw.Draw(img)
    # the top three rows lie at screen y 80, 104, 128 (panel y 24 + 24 i), the others from 164
    for i, c in enumerate(((255, 236, 150), (226, 232, 242), (240, 214, 190))):
        y = 24 + 24 * i
        d.rounded_rectangle((8, y - 11, w - 9, y + 11), 6, fill=c + (255,))
    d.line((16, 90, w - 17, 90), fill=(180, 186, 204, 255), width=2)
    for i in range(10):
        y = 108 + 24 * i
        if i % 2 == 0:
            d.rounded_rectangle((8, y - 11, w - 9, y + 11), 6, fill=(238, 242, 250, 255))
    return img


def my_line():
    return _alpha(D.rrect(284, 22, 8, (255, 214, 70), border=(220, 140, 20), bwidth=2, gloss=False), 170)


def _alpha(img, a):
    r, g, b, al = img.split()
    al = al.point(lambda v: v * a // 255)
    return Image.merge("RGBA", (r, g, b, al))


def avatar_panel(w=304, h=336):
    return D.rrect(w, h, 16, (66, 140, 200), border=(30, 60, 100), bwidth=3, top=(120, 190, 240), gloss=False)


def picker_panel(lang):
    img = avatar_panel()
    # the panel lies at screen (8, 48); page image at 126..306 x 74..322, buttons below it
    win = D.rrect(188, 256, 10, (250, 250, 250), border=(30, 60, 100), bwidth=2, gloss=False)
    img.alpha_composite(win, (126 - 8 - 4, 74 - 48 - 4))
    dec = button(96, 40, ORANGE, "OK", 18)
    img.alpha_composite(dec, (216 - 48 - 8, 348 - 20 - 48))
    for cx, right in ((138, False), (290, True)):
        b = D.rrect(40, 40, 12, GREEN, border=D.shade(GREEN, 0.55), bwidth=2, top=D.shade(GREEN, 1.3))
        a = arrow_picture(16, 20, right)
        b.alpha_composite(a, (12, 10))
        img.alpha_composite(b, (cx - 20 - 8, 348 - 20 - 48))
    D.text(img, JA_EN["avatar"][lang], 59, 52, 20, fill=WHITE, stroke=2, stroke_fill=(30, 60, 100), max_w=100)
    return img


def avatar_pictures():
    out = []
    u6 = "avatar screens"
    # The message frame and its chip stand 52 points apart, centre to centre (the friend-ID
    # message at UI y 232 and 180, the delete question at 160 and 108), and the friend-ID message
    # lies under the account screen's friend ID line (UI y 136 to 184). The frame is 72 points
    # tall (y 196 to 268 there, room for two lines of text around y 234); the chip keeps a
    # transparent margin on top so that its body (rows 32 to 51, y 186 to 206) straddles the
    # frame's top edge 2 points below the friend ID line.
    frame = D.rrect(288, 72, 14, (255, 255, 255), border=(30, 60, 100), bwidth=3, gloss=False)
    out.append(whole("avatar_001.png", frame, "message frame", used_by=u6))
    # The input plate is centred at UI y 108, over the account screen's avatar (y 70 to 134) and
    # name plate. Its body fills rows 0 to 75 (y 66 to 142): it covers them whole and ends above
    # the friend ID line's text (from y 145); the rows below are clear. The white field, where the
    # entry is written, is centred on the picture's centre like the entry label.
    inp = D.new(296, 84)
    body = D.rrect(296, 76, 14, (66, 140, 200), border=(30, 60, 100), bwidth=3, top=(120, 190, 240), gloss=False)
    inp.alpha_composite(body, (0, 0))
    field = D.rrect(264, 36, 8, (255, 255, 255), border=(30, 60, 100), bwidth=2, gloss=False)
    inp.alpha_composite(field, (16, 24))
    out.append(whole("avatar_002.png", inp, "friend ID input plate", used_by=u6))
    # The message chip carries an envelope instead of a word, so it reads in every language.
    chip = D.rrect(72, 20, 9, (255, 170, 40), border=(150, 90, 20), bwidth=2, top=(255, 210, 120))
    env = D.new(22, 14)
    de = ImageDraw.Draw(env)
    de.rectangle((1, 1, 20, 12), fill=WHITE + (255,), outline=(150, 90, 20, 255))
    de.line((1, 1, 11, 8, 20, 1), fill=(150, 90, 20, 255), width=1)
    chip.alpha_composite(env, (25, 3))
    pl = D.new(72, 52)
    pl.alpha_composite(chip, (0, 32))
    out.append(whole("avatar_003.png", pl, "message plate", used_by=u6))
    out.append(whole("avatar_004.png", avatar_panel(), "avatar screen panel", used_by=u6))
    out.append(whole("avatar_005.png", picker_panel(1), "avatar picker panel (English)", used_by=u6))
    out.append(whole("avatar_005_ja.png", picker_panel(0), "avatar picker panel (Japanese)", used_by=u6))
    dh = _alpha(D.rrect(96, 40, 12, (255, 255, 255), gloss=False), 110)
    out.append(whole("avatar_006.png", dh, "picker OK pressed highlight", used_by=u6))
    mf = D.rrect(288, 48, 12, (30, 60, 100), border=(16, 30, 60), bwidth=2, gloss=False)
    out.append(whole("avatar_007.png", mf, "message line frame", used_by=u6))
    np_ = D.rrect(280, 80, 12, (40, 90, 140), border=(20, 40, 70), bwidth=2, gloss=False)
    out.append(whole("avatar_008.png", np_, "note panel", used_by=u6))
    # The close mark stands 16 points from the panel's right edge; a 24-point disc keeps it (and its
    # outline) inside the panel's border.
    out.append(whole("avatar_009.png", close_x(32, disc=24), "close button", used_by=u6))
    nm = D.rrect(256, 40, 12, (255, 255, 255), border=(30, 60, 100), bwidth=2, gloss=False)
    out.append(whole("avatar_010.png", nm, "name plate", used_by=u6))
    out.append(whole("avatar_011.png", button(240, 48, ORANGE, None), "avatar screen button", used_by=u6))
    out.append(whole("avatar_012.png", close_x(32, (120, 30, 30), disc=24), "close button pressed", used_by=u6))
    out.append(whole("avatar_013.png", _alpha(D.rrect(240, 48, 14, (255, 255, 255), gloss=False), 110),
                     "button pressed highlight", used_by=u6))
    for lang in ("ja", "en"):
        cap = JA_EN["friends_title"][0 if lang == "ja" else 1]
        img = D.new(240, 32)
        D.text(img, cap, 0, 16, 20, fill=WHITE, stroke=2, stroke_fill=(30, 60, 100), max_w=236, anchor="lm")
        out.append(whole("avatar_title_friends_%s.png" % lang, img, "friends ranking title (%s)" % lang,
                         used_by="TitleNodeAvatarRankingBase (text avatar_014)"))
    return out


def dialogs():
    dlg = D.rrect(48, 48, 12, (255, 255, 255), border=(40, 60, 110), bwidth=3, gloss=False)
    edit = D.rrect(24, 24, 6, (255, 255, 255), border=(120, 130, 160), bwidth=2, gloss=False)
    return [whole("dialog.png", dlg, "message box (nine-slice, 16-pixel corners)", used_by="MessageBoxView",
                  extra={"nine_slice": [16, 16, 16, 16]}),
            whole("edit_box.png", edit, "edit box background (nine-slice, 8-pixel corners)",
                  used_by="TitleNodeAvatarSetting, TitleNodeAvatarFriendID", extra={"nine_slice": [8, 8, 8, 8]})]


def offline(lang):
    ja = lang == "ja"
    w, h = 256, 160
    img = D.rrect(w, h, 16, (255, 255, 255), border=(40, 60, 110), bwidth=3, gloss=False)
    top = D.rrect(w - 6, 32, 13, (226, 80, 70), top=(250, 130, 110), gloss=False)
    img.alpha_composite(top.crop((0, 0, w - 6, 30)), (3, 3))
    D.text(img, JA_EN["offline_title"][0 if ja else 1], w / 2, 19, 17, fill=WHITE, max_w=200)
    D.lines(img, JA_EN["offline_body"][0 if ja else 1], w / 2, 42, 13, fill=(40, 50, 70), gap=5, max_w=236)
    # OK button at the window's (160, 267): picture pixel (128, 107), 77 x 24
    ok = button(77, 24, GREEN, "OK", 14, radius=10)
    img.alpha_composite(ok, (128 - 38, 107 - 12))
    return img


def recommend(kind):
    w, h = 72, 36
    col = RED if kind == "new" else ORANGE
    img, d, done = D.big_canvas(w, h)
    S = D.SS
    d.rounded_rectangle((6 * S, 2 * S, (w - 1) * S, (h - 3) * S), 10 * S, fill=col + (255,),
                        outline=D.shade(col, 0.5) + (255,), width=2 * S)
    d.polygon([(0, 18 * S), (8 * S, 12 * S), (8 * S, 24 * S)], fill=col + (255,))
    out = done()
    if kind == "new":
        cap = "NEW!"
    else:
        cap = JA_EN["recommend"][0 if kind == "ja" else 1]
    D.text(out, cap, 39, 17, 15, fill=WHITE, stroke=2, stroke_fill=D.shade(col, 0.45), max_w=58)
    return out


def recommend_shadow():
    return _alpha(D.rrect(56, 56, 12, (0, 0, 0), gloss=False), 90)


def my_ad(kind):
    w, h = 320, 50
    if kind.startswith("offline"):
        img = D.rrect(w, h, 0, (70, 76, 96), top=(110, 118, 140), gloss=False)
        D.text(img, JA_EN["offline_title"][0 if kind == "offline_ja" else 1], 160, 25, 20, fill=WHITE, max_w=300)
        return img
    # The maker's own banner opens the maker's app page, so it shows the maker's other games (the
    # catalogue's icons, this game's own entry left out) rather than the game it runs in.
    ja = kind == "ja"
    img = D.rrect(w, h, 0, (255, 150, 40), top=(255, 200, 90), gloss=False)
    for k, index in enumerate(("003", "006", "005")):
        icon = Image.open(os.path.join(WEB_ICONS, "app_icon_%s.png" % index)).convert("RGBA")
        icon = icon.resize((40, 40), Image.LANCZOS)
        img.alpha_composite(icon, (6 + 44 * k, 5))
    D.text(img, JA_EN["ad_line1"][0 if ja else 1], 226, 16, 17, fill=WHITE, stroke=2,
           stroke_fill=(150, 70, 10), max_w=180)
    D.text(img, JA_EN["ad_line2"][0 if ja else 1], 226, 37, 12, fill=(80, 40, 10), max_w=180)
    return img


def apps_frame(lang=1):
    """The apps page frame. Row 40 is a separator line in the tile colour: texel (32, 40) is the
    grey of the twelve empty tiles."""
    w, h = 280, 344
    img = D.rrect(w, h, 16, (50, 70, 120), border=(20, 28, 50), bwidth=3, top=(90, 110, 170), gloss=False)
    D.text(img, JA_EN["apps"][lang], w / 2, 20, 18, fill=WHITE, stroke=2, stroke_fill=(20, 28, 50),
           max_w=250)
    d = ImageDraw.Draw(img)
    d.rectangle((8, 39, w - 9, 41), fill=APPS_TILE + (255,))
    return img


APPS_TILE = (214, 222, 236)


def whole_pictures():
    out = [
        whole("Default.png", splash(), "splash", used_by="LaunchLayerBase"),
        whole("screen_option.png", options_screen(1), "options screen (English)", used_by="OptionLayerBase"),
        whole("screen_option_ja.png", options_screen(0), "options screen (Japanese)", used_by="OptionLayerBase"),
        whole("screen_howto_ja.png", howto("ja"), "how-to screen (Japanese)", used_by="HowtoLayerBase (text screenHowto)"),
        whole("screen_howto_en.png", howto("en"), "how-to screen (English)", used_by="HowtoLayerBase (text screenHowto)"),
        whole("screen_log_back.png", log_back(), "play log row back", used_by="TitleNodeLog"),
        whole("screen_ranking_back.png", ranking_back(), "world ranking list back", used_by="TitleNodeRankingBase"),
        whole("screen_ranking_myline.png", my_line(), "world ranking own row highlight",
              used_by="TitleNodeRankingBase"),
        whole("offline_message_ja.png", offline("ja"), "offline notice (Japanese)",
              used_by="OfflineMessageWindow (text OfflineMessageFileName)"),
        whole("offline_message_en.png", offline("en"), "offline notice (English)",
              used_by="OfflineMessageWindow (text OfflineMessageFileName)"),
        whole("recommend_msg_ja.png", recommend("ja"), "recommend message (Japanese)",
              used_by="RecommendLayer (text RecommendMsgFileName)"),
        whole("recommend_msg_en.png", recommend("en"), "recommend message (English)",
              used_by="RecommendLayer (text RecommendMsgFileName)"),
        whole("recommend_msg_new.png", recommend("new"), "recommend message for the newest app",
              used_by="RecommendLayer"),
        whole("recommend_shadow.png", recommend_shadow(), "recommend icon shadow", used_by="RecommendLayer"),
        whole("my_ad_1_ja.png", my_ad("ja"), "own ad banner (Japanese)", used_by="AdLayer (text adFileName1)"),
        whole("my_ad_1_en.png", my_ad("en"), "own ad banner (English)", used_by="AdLayer (text adFileName1)"),
        whole("my_ad_0_offline.png", my_ad("offline"), "own ad banner while offline (English)", used_by="AdLayer"),
        whole("my_ad_0_offline_ja.png", my_ad("offline_ja"), "own ad banner while offline (Japanese)",
              used_by="AdLayer"),
    ]
    out.append(whole("apps_frame_ja.png", apps_frame(0), "apps page frame (Japanese)", used_by="TitleNodeApps"))
    af = whole("apps_frame.png", apps_frame(1), "apps page frame (English)", used_by="TitleNodeApps")
    af.fill(32, 40, APPS_TILE, "empty app tile colour (scaled to 62 x 62)", "TitleNodeApps")
    out.append(af)
    out += avatar_pictures()
    out += dialogs()
    return out
