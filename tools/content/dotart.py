"""The half-resolution sheets: "main_dot.png" (play field), "avatar_000.png" (avatars) and the
loading mark. One art pixel is one sheet pixel; the game draws them at scale 2."""

import math
import random


import draw as D
import pixels as P
from captions import JA_EN
from sheet import Sheet, whole

SKY_TOP = (96, 172, 246)
SKY_LOW = (196, 230, 255)


def _dither(a, b, t, x, y):
    """Ordered 2 x 2 dither between two colours for t in 0..1."""
    order = [[0, 2], [3, 1]][y % 2][x % 2]
    return b if t * 4 > order + 0.5 else a


def background():
    """The 160 x 240 backdrop: sky in dithered bands, far hills, trees and the pitch."""
    w, h = 160, 240
    img = D.new(w, h)
    px = img.load()
    bands = [(96, 172, 246), (118, 186, 250), (142, 200, 252), (168, 214, 255), (196, 230, 255)]
    for y in range(h):
        t = min(1.0, y / 170.0) * (len(bands) - 1)
        i = min(len(bands) - 2, int(t))
        f = t - i
        for x in range(w):
            px[x, y] = _dither(bands[i], bands[i + 1], f, x, y) + (255,)
    rnd = random.Random(7)
    # sun
    for y in range(14, 34):
        for x in range(118, 140):
            d = ((x - 128.5) ** 2 + (y - 23.5) ** 2) ** 0.5
            if d < 8.5:
                px[x, y] = (255, 246, 190, 255)
            elif d < 10:
                px[x, y] = (255, 232, 150, 255)
    # far hills
    far = (130, 186, 200)
    near = (96, 168, 120)
    for x in range(w):
        top = int(150 + 8 * math.sin(x / 13.0) + 5 * math.sin(x / 5.3 + 1))
        for y in range(top, h):
            px[x, y] = far + (255,)
    for x in range(w):
        top = int(168 + 6 * math.sin(x / 9.0 + 2) + 3 * math.sin(x / 3.1))
        for y in range(top, h):
            px[x, y] = (near if (x + y) % 7 else (86, 156, 110)) + (255,)
    # tree line
    for i in range(18):
        cx = i * 9 + rnd.randint(0, 4)
        r = rnd.randint(4, 6)
        base = 186
        for y in range(base - 2 * r, base + 1):
            for x in range(cx - r, cx + r + 1):
                if 0 <= x < w and ((x - cx) ** 2 + ((y - (base - r)) * 1.1) ** 2) <= r * r:
                    c = (58, 128, 76) if (x - cx) > (y - base + r) // 2 else (76, 150, 88)
                    px[x, y] = c + (255,)
    # pitch with mowing stripes
    for y in range(190, h):
        for x in range(w):
            stripe = ((x + (y - 190) // 2) // 12) % 2
            c = (110, 196, 86) if stripe else (96, 182, 76)
            if y == 190:
                c = (84, 160, 70)
            px[x, y] = c + (255,)
    for i in range(40):
        x = rnd.randint(0, w - 1)
        y = rnd.randint(204, h - 1)
        px[x, y] = ((255, 255, 255) if i % 3 else (255, 230, 90)) + (255,)
    return img


def cloud():
    img = D.new(80, 12)
    px = img.load()
    puffs = [(8, 8, 5), (18, 6, 6), (30, 5, 6), (42, 7, 5), (52, 5, 6), (64, 7, 5), (72, 8, 4)]
    for y in range(12):
        for x in range(80):
            inside = any((x - cx) ** 2 + ((y - cy) * 1.25) ** 2 <= r * r for cx, cy, r in puffs)
            if y >= 10 and 6 <= x <= 74:
                inside = True
            if inside:
                shade = y >= 9 or any((x - cx) ** 2 + ((y - cy - 2) * 1.25) ** 2 > r * r and
                                      (x - cx) ** 2 + ((y - cy) * 1.25) ** 2 <= r * r and y > cy for cx, cy, r in puffs)
                px[x, y] = ((222, 236, 252) if shade else (255, 255, 255)) + (255,)
    return img


def field_pieces():
    """The loose pieces of the two-deck stand; the field overlay is built from the same pieces."""
    wood = (196, 126, 64)
    wood_dark = (150, 88, 44)
    wood_light = (226, 164, 96)
    grass = (120, 210, 90)
    grass_dark = (70, 160, 64)
    edge = P.OUTLINE
    floors = []
    for k in range(3):
        img = D.new(48, 8)
        px = img.load()
        for x in range(48):
            col = [grass, grass, grass_dark, wood_light, wood, wood, wood_dark, edge]
            if x % 16 == 15:
                col[3:7] = [wood_dark] * 4
            if (x % 5 == 2) and k != 1:
                col[1] = (150, 226, 110)
            for y in range(8):
                c = col[y]
                if y >= 3 and x % 16 == 7 and y == 5:
                    c = wood_dark
                px[x, y] = c + (255,)
        if k == 0:
            for y in range(8):
                px[0, y] = edge + (255,)
        if k == 2:
            for y in range(8):
                px[47, y] = edge + (255,)
        floors.append(img)
    steel = (112, 124, 150)
    steel_light = (170, 182, 206)
    steel_dark = (70, 78, 100)

    def post():
        img = D.new(6, 16)
        px = img.load()
        for y in range(16):
            for x, c in enumerate([edge, steel_light, steel, steel, steel_dark, edge]):
                px[x, y] = c + (255,)
        for y in (3, 11):
            px[2, y] = (230, 236, 246, 255)
            px[3, y] = steel_dark + (255,)
        return img

    def cap():  # knob on top of a post, standing on the upper deck
        rows = [
            "...kkkk...",
            "..kLLSSk..",
            "..kLSSDk..",
            "...kSDk...",
            "...kSDk...",
            "..kkSDkk..",
            ".kLLSSDDk.",
            "kkkkkkkkkk",
        ]
        return D.grid(rows, {"k": edge, "L": steel_light, "S": steel, "D": steel_dark})

    bracket_rows = [
        "kkkkkkkkkk",
        "kLLSSSSDDk",
        ".kLSSSSDk.",
        ".kLSSSSDk.",
    ] + ["..kLSSDk.."] * 8
    steel_pal = {"k": edge, "L": steel_light, "S": steel, "D": steel_dark}
    # under a deck: wide at the top, narrowing into the post; the foot is the same upside down
    bracket = D.grid(bracket_rows, steel_pal)
    foot = D.grid(list(reversed(bracket_rows)), steel_pal)

    # the post's shaft is 6 wide (x 0..5); in the 10-wide pieces it is x 2..7
    return floors, post(), cap(), bracket, foot


def player(rows):
    return D.grid(rows, P.PLAYER_PALETTE)


def main_dot():
    s = Sheet("main_dot.png", 512, 512, True, "play field art (half resolution)")
    used = "GameMainLayer"
    s.put((0, 0, 160, 240), background(), "play field background", used)
    # digits 0..9 side by side, 11 x 11 each
    for d in range(10):
        g = D.pixel_text(str(d), 9, (255, 255, 255), (255, 214, 90), edge=(40, 24, 40))
        cell = D.centred(g, 11, 11)
        s.put((168 + 11 * d, 5, 11, 11), cell, "score digit %d" % d, "ValueSprite")
    s.put((168, 24, 16, 16), D.grid(P.BALL, P.BALL_PALETTE), "ball", "CharInfoBall, GameOverEventNode")
    s.put((192, 28, 80, 12), cloud(), "cloud", used)
    s.put((280, 24, 16, 16), D.grid(P.BIRD_WINGS_UP, P.BIRD_PALETTE), "bird flying, wings up", "CharInfoBird")
    s.put((296, 24, 16, 16), D.grid(P.BIRD_WINGS_DOWN, P.BIRD_PALETTE), "bird flying, wings down",
          "CharInfoBird")
    s.put((312, 24, 16, 16), D.grid(P.BIRD_PERCHED, P.BIRD_PALETTE), "bird perched", "CharInfoBird")
    s.put((168, 48, 16, 16), player(P.PLAYER_STAND), "player standing", "CharInfoPlayer, GameOverEventNode")
    s.put((184, 48, 16, 16), player(P.PLAYER_WALK), "player walking", "CharInfoPlayer")
    s.view((184, 47, 16, 16), "player heading (walking frame one row higher)", "CharInfoPlayer")
    s.put((212, 50, 10, 12), D.grid(P.MARKER, P.MARKER_PALETTE), "off-screen ball marker", "CharInfoBall")
    # The banners in English at the game's rectangles, in Japanese below them (kana need a few
    # more pixels than capitals to keep their strokes).
    banners = (("finish_banner", (168, 96, 136, 12), (168, 136, 136, 16), (255, 250, 200), (255, 120, 60),
                (60, 20, 30), used),
               ("start_banner", (168, 112, 78, 12), (168, 156, 78, 16), (255, 255, 255), (120, 230, 255),
                (20, 40, 90), "GameMainLayer"))
    for key, en_rect, ja_rect, top, bottom, edge, user in banners:
        ja, en = JA_EN[key]
        name = key.replace("_", " ")
        pic = D.pixel_text(en, 10, top, bottom, edge=edge)
        s.put(en_rect, D.centred(pic, *en_rect[2:]), name + " (English)", user)
        pic = D.pixel_text_ja(ja, 16, top, bottom, edge=edge)
        s.put(ja_rect, D.centred(pic, *ja_rect[2:]), name + " (Japanese)", user)

    floors, post, cap, bracket, foot = field_pieces()
    for k in range(3):
        s.put((8 + 48 * k, 408, 48, 8), floors[k], "lane floor segment %d" % k, "GameOverEventNode")
    s.put((11, 424, 10, 8), cap, "post top", "GameOverEventNode")
    s.put((27, 424, 10, 12), bracket, "deck bracket", "GameOverEventNode")
    s.put((45, 424, 6, 16), post, "post", "GameOverEventNode")
    s.put((59, 428, 10, 12), foot, "post foot", "GameOverEventNode")

    # The field overlay shows the same pieces where the collapse puts them (UI point (X, Y) of a
    # piece's centre is overlay pixel ((X - 16) / 2, (Y - 176) / 2)).
    ov = D.new(144, 152)
    pieces = []
    for k in range(3):
        for y in (200, 392):
            pieces.append((floors[k], 64 + 96 * k, y))
    for x in (32, 288):
        pieces += [(cap, x, 184), (bracket, x, 220), (bracket, x, 412), (foot, x, 372)]
        for y in (248, 280, 312, 344, 440, 472):
            pieces.append((post, x, y))
    for pic, X, Y in pieces:
        cx = (X - 16) / 2
        cy = (Y - 176) / 2
        _paste_clipped(ov, pic, int(cx - pic.width / 2), int(cy - pic.height / 2))
    s.put((8, 248, 144, 152), ov, "field overlay (the two decks)", used)
    return s


def _paste_clipped(dst, src, x, y):
    h = min(src.height, dst.height - y)
    if h > 0:
        dst.alpha_composite(src.crop((0, 0, src.width, h)), (x, y))


def loading():
    glyphs = [P.LOADING_GLYPHS[ch] for ch in "LOADING"]
    w = sum(len(g[0]) for g in glyphs) + len(glyphs) - 1
    ink = D.new(w, 6)
    px = ink.load()
    x0 = 0
    for g in glyphs:
        for y, row in enumerate(g):
            for x, ch in enumerate(row):
                if ch == "#":
                    px[x0 + x, y] = D.lerp((255, 255, 255), (170, 210, 255), y / 5) + (255,)
        x0 += len(g[0]) + 1
    framed = D.new(w + 2, 8)
    framed.alpha_composite(ink, (1, 1))
    mark = D.outline(framed, (30, 50, 100), diagonal=True)
    return whole("loading.png", D.centred(mark, 40, 10), "loading mark (half resolution)", True, "LaunchLayerBase")


# ---- avatars ----


def _shade(c, f):
    return D.shade(c, f)


def avatar(n):
    page, k = n // 35, n % 35
    row, col = k // 5, k % 5
    kind = P.AVATAR_ORDER[row]
    main = P.AVATAR_COLOURS[kind][col]
    skin = P.SKIN_TONES[(col + page) % 3]
    bg = P.PAGE_BACKGROUNDS[page]
    clothes = P.CLOTHES[(col + 2 * page + row) % 5]
    pal = {
        ".": bg,
        "k": (40, 30, 44),
        "H": main,
        "h": _shade(main, 0.72),
        "S": skin,
        "s": _shade(skin, 0.85),
        "w": (255, 255, 255) if kind != "cat" or col != 2 else (250, 226, 226),
        "e": (30, 22, 34),
        "m": (210, 70, 80),
        "c": (250, 150, 160),
        "C": clothes if kind != "robot" else (255, 240, 120),
    }
    if kind == "frog":
        pal["w"] = (255, 255, 240)
    img = D.grid(P.AVATAR_KINDS[kind], pal)
    px = img.load()
    # a few accessories so neighbours on a page differ in more than colour
    acc = (n * 7 + page * 3) % 6
    if kind in ("boy", "girl", "cap") and acc == 1:  # glasses
        for x in (4, 5, 6, 9, 10, 11):
            px[x, 7] = (40, 30, 44, 255)
    if kind in ("cat", "bear") and acc in (2, 3):  # a bow or a flower on the head
        c = (240, 70, 110) if acc == 2 else (255, 220, 60)
        for x, y in ((11, 4), (12, 4), (11, 5), (12, 5)):
            px[x, y] = c + (255,)
    if acc == 4:  # a star in the corner of the background
        for x, y in ((1, 1), (0, 1), (2, 1), (1, 0), (1, 2)):
            if px[x, y][:3] == bg:
                px[x, y] = (255, 255, 255, 255)
    return img


def avatar_sheet():
    s = Sheet("avatar_000.png", 272, 144, True, "avatars (105, three pages of 5 x 7) and avatar screen texels")
    used = "CAvatarInfo::GetAvatarRect users"
    # Frame (0, 0, 18, 18) with the selection cursor (1, 1, 16, 16) inside it: the cursor's
    # black outer ring also serves as the black 1 x 1 dimmer texel at (1, 1).
    cur = D.new(16, 16)
    cp = cur.load()
    for i in range(16):
        for (x, y) in ((i, 0), (i, 15), (0, i), (15, i)):
            cp[x, y] = (0, 0, 0, 255)
        for (x, y) in ((i, 1), (i, 14), (1, i), (14, i)):
            if 1 <= x <= 14 and 1 <= y <= 14:
                cp[x, y] = (255, 220, 40, 255)
    for (x, y) in ((2, 2), (13, 2), (2, 13), (13, 13)):
        cp[x, y] = (255, 220, 40, 255)
    frame = D.new(18, 18)
    fp = frame.load()
    for i in range(18):
        for (x, y) in ((i, 0), (i, 17), (0, i), (17, i)):
            fp[x, y] = (120, 84, 52, 255)
    frame.paste(cur, (1, 1))
    s.put((0, 0, 18, 18), frame, "avatar frame (ring) with the picker cursor inside", "TitleNodeRankingBase")
    s.view((1, 1, 16, 16), "picker cursor", "TitleNodeAvatarChangeAvatar")
    s.fill(1, 1, (0, 0, 0), "dimmer texel, drawn black at opacity 178",
           "TitleNodeAvatarFriendID, TitleNodeAvatarDeleteRanking")
    for x, rgb, what in ((22, (255, 251, 236), "row bar, even rows"), (32, (238, 228, 204), "row bar, odd rows"),
                         (42, (255, 222, 120), "row bar, the player's own row")):
        s.fill(x, 8, rgb, what, "TitleNodeAvatarRankingBase")
    unk = D.grid(P.UNKNOWN_AVATAR, {".": (190, 196, 206), "k": (60, 64, 80), "w": (255, 255, 255)})
    s.put((73, 1, 16, 16), unk, "avatar of an unknown type", used)
    for n in range(105):
        b, k = n // 35, n % 35
        x = (k % 5) * 18 + b * 90 + 1
        y = (k // 5) * 18 + 18
        s.put((x, y, 16, 16), avatar(n), "avatar %d" % n, used)
    for p in range(3):
        s.view((p * 90 + 1, 19, 90, 124), "picker page %d" % p, "TitleNodeAvatarChangeAvatar")
    return s
