#!/usr/bin/python3
"""Picture rules over the screens a player sees, in English and Japanese. The headless runner walks
to each screen and dumps its scene graph; every visible sprite is placed on the screen by its
node chain and measured by the opaque pixels of its picture:

- nothing drawn past the screen's edge: the opaque part of a sprite that is on the screen lies
  inside 320 x 480 (a rotating sprite by the farthest opaque pixel from its centre);
- no two buttons overlap (buttons are the pictures the manifest calls buttons);
- a close mark stands inside its panel, clear of the panel's edge;
- the friend-ID entry's message leaves the friend ID line above it clear;
- a Japanese screen shows no English picture where the manifest has its Japanese variant (the
  play scene's start and finish banners and the review request's buttons included);
- a store link the desktop does not open is named on screen, with its address;
- the result screen shows its row of three icons in both languages.

The VS panel (its opening and its verdict) is walked against the reference game server: one
player posts a score, the next meets that player as a challenger.

Usage: check_screens.py REPO_ROOT RUNNER SERVER"""

import json
import math
import os
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

ROOT = os.path.abspath(sys.argv.pop(1))
RUNNER = os.path.abspath(sys.argv.pop(1))
SERVER = os.path.abspath(sys.argv.pop(1))
ASSETS = os.path.join(ROOT, "assets")
W, H = 320, 480
with open(os.path.join(ASSETS, "manifest.json"), encoding="utf-8") as _f:
    MANIFEST = json.load(_f)
PURPOSE = {}
for _e in MANIFEST["images"]:
    _name = os.path.basename(_e["file"])
    PURPOSE[(_name, None)] = _e["purpose"]
    for _r in _e["rects"]:
        # A whole picture's one rectangle is named by its picture.
        _p = _e["purpose"] if _r["purpose"] == "whole picture" else _r["purpose"]
        PURPOSE[(_name, (_r["x"], _r["y"], _r["w"], _r["h"]))] = _p
ALL_PURPOSES = set(PURPOSE.values())

# What the runner does to reach each screen; each list ends on the screen that is dumped.
FIRST_USE = ["wait 4", "tap 175 103", "wait 0.5", "type Amy", "enter", "wait 2"]
SCREENS = {
    "first_use": FIRST_USE,
    "title": FIRST_USE + ["tap 296 80", "wait 2"],
    "options": FIRST_USE + ["tap 296 80", "wait 2", "tap 296 24", "wait 1.5"],
    "result": FIRST_USE + ["tap 296 80", "wait 2", "scene play", "wait 18"],
    "bonus": FIRST_USE + ["tap 296 80", "wait 2", "scene play", "wait 18", "tap 240 400", "wait 3"],
    # The title's rate button: the desktop does not open the store, it says so on screen.
    "rate": FIRST_USE + ["tap 296 80", "wait 2", "tap 256 345", "frames 3"],
    "picker": FIRST_USE + ["tap 160 176", "wait 1.5"],
}
# The title scene's pages, one swipe after another: other apps, play log, world ranking, rank,
# achievements, avatar, apps.
_SWIPE = ["drag 300 240 20 240 0.3", "wait 1.5"]
for _k in range(1, 8):
    SCREENS["page%d" % _k] = SCREENS["title"] + _SWIPE * _k
SCREENS["friends_ranking"] = SCREENS["page6"] + ["tap 160 208", "wait 2"]
# The play scene's banners: the start banner from the moment it stands at full strength (the
# game first asks the server for a challenger), the finish banner once the field falls apart.
_PLAY = SCREENS["title"] + ["scene play", "wait 1"]
SCREENS["start"] = _PLAY
SCREENS["finish"] = _PLAY + ["wait-until node GameOverEventNode 30", "wait 0.5"]
# The review request after the tenth game: its bonus screen's next button asks first.
_GAME = ["scene play", "wait 1", "wait-until node GameOverEventNode 30", "wait 4"]
SCREENS["review"] = SCREENS["title"] + _GAME * 10 + ["tap 240 400", "wait 3", "tap 240 400", "wait 1"]
# Screens dumped once a picture stands on them at full strength: a dump every few frames, and the
# first that shows it is the screen's.
AWAIT = {"start": "start banner"}
SCREENS["friend_id"] = SCREENS["page6"] + ["tap 160 272", "wait 1.5", "type AB12", "frames 2"]
# Nobody answers at the server's address: the check fails and its message comes up.
SCREENS["friend_id_message"] = SCREENS["friend_id"] + ["enter", "wait-until node TitleNodeAvatarMessage 600",
                                                       "frames 2"]

_opaque = {}


def opaque(texture, rect):
    """The opaque part of a picture: its box (left, top, right, bottom) in the rectangle's pixels,
    and the farthest opaque pixel's distance from the rectangle's centre."""
    key = (texture, tuple(rect))
    if key not in _opaque:
        img = Image.open(os.path.join(ASSETS, "images", texture)).convert("RGBA")
        x, y, w, h = rect
        alpha = img.crop((x, y, x + w, y + h)).getchannel("A")
        box = alpha.getbbox()
        radius = 0.0
        if box:
            px = alpha.load()
            for j in range(box[1], box[3]):
                for i in range(box[0], box[2]):
                    if px[i, j] > 16:
                        radius = max(radius, math.hypot(i + 0.5 - w / 2, j + 0.5 - h / 2))
        _opaque[key] = (box, radius)
    return _opaque[key]


class Drawn:
    """A visible sprite on the screen: its picture and its opaque box in UI points (y down)."""

    def __init__(self, node, box, texture, rect):
        self.node, self.box, self.texture, self.rect = node, box, texture, rect
        self.purpose = PURPOSE.get((texture, tuple(rect)), PURPOSE.get((texture, None), ""))

    def __repr__(self):
        return "%s %s at (%.1f, %.1f, %.1f, %.1f)" % (self.texture, self.purpose, *self.box)


def drawn_sprites(dump):
    """Every sprite that draws: visible up its chain, not transparent, with a picture. Each node is
    placed by its parent's transform (translation and scale; rotation is taken by radius)."""
    out = []

    def walk(node, ox, oy, sx, sy, rotating):
        if not node.get("visible", True):
            return
        size = node.get("size") or [0, 0]
        # Scenes, layers and other plain nodes keep their corner at their position; pictures are
        # placed by their anchor.
        ax, ay = (node.get("anchor") or [0, 0]) if node.get("texture") and node.get("rect") else (0, 0)
        nsx, nsy = sx * node.get("scaleX", 1), sy * node.get("scaleY", 1)
        # The node's origin (bottom left of its content) in screen GL points.
        px, py = ox + sx * node.get("x", 0), oy + sy * node.get("y", 0)
        left, bottom = px - nsx * ax * size[0], py - nsy * ay * size[1]
        rot = rotating or abs(node.get("rotation", 0)) > 1e-3
        tex, rect = node.get("texture"), node.get("rect")
        # Opacity does not pass down to children: a transparent picture's children still draw.
        if tex and rect and rect[2] > 1 and rect[3] > 1 and node.get("opacity", 255) > 0:
            box, radius = opaque(tex, rect)
            if box:
                if rot:
                    cx, cy = left + nsx * size[0] / 2, bottom + nsy * size[1] / 2
                    r = radius * max(abs(nsx), abs(nsy)) * size[0] / rect[2]
                    gl = (cx - r, cy - r, cx + r, cy + r)
                else:
                    fx, fy = nsx * size[0] / rect[2], nsy * size[1] / rect[3]
                    gl = (left + box[0] * fx, bottom + (rect[3] - box[3]) * fy, left + box[2] * fx,
                          bottom + (rect[3] - box[1]) * fy)
                out.append(Drawn(node, (gl[0], H - gl[3], gl[2], H - gl[1]), tex, rect))
        for child in node.get("children", []):
            walk(child, left, bottom, nsx, nsy, rot)

    walk(dump, 0, 0, 1, 1, False)
    return out


def on_screen(d):
    x0, y0, x1, y1 = d.box
    return x1 > 0 and x0 < W and y1 > 0 and y0 < H


def overlap(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


_dumps = {}
_raw = {}


def raw(lang, screen):
    dump(lang, screen)
    return _raw[(lang, screen)]


def shown_nodes(node, visible=True):
    """Every node that is visible up its chain."""
    visible = visible and node.get("visible", True)
    if not visible:
        return
    yield node
    for child in node.get("children", []):
        yield from shown_nodes(child, visible)


def dump(lang, screen):
    if (lang, screen) not in _dumps:
        with tempfile.TemporaryDirectory() as tmp:
            script = os.path.join(tmp, "s.txt")
            with open(script, "w") as f:
                # A server address nobody listens on: online, so the buttons show at full strength.
                polls = ["frames 3\ndump d%d" % k for k in range(200)] if screen in AWAIT else ["dump d0"]
                f.write("\n".join(["seed 3", "lang " + lang, "online on", "server 127.0.0.1 9",
                                   "launch"] + SCREENS[screen] + polls + ["quit"]) + "\n")
            subprocess.run([RUNNER, "--headless", "--script", script, "--out", os.path.join(tmp, "o")],
                           check=True, stdout=subprocess.DEVNULL, timeout=120)
            for k in range(len(polls)):
                with open(os.path.join(tmp, "o", "d%d.json" % k), encoding="utf-8") as f:
                    _raw[(lang, screen)] = json.load(f)
                _dumps[(lang, screen)] = drawn_sprites(_raw[(lang, screen)])
                if any(AWAIT.get(screen, "") in d.purpose and d.node.get("opacity") == 255
                       for d in _dumps[(lang, screen)]):
                    break
    return _dumps[(lang, screen)]


CASES = [(lang, screen) for screen in SCREENS for lang in ("en", "ja")]


class Screens(unittest.TestCase):
    def test_nothing_drawn_past_the_screen_edge(self):
        for lang, screen in CASES:
            with self.subTest(lang=lang, screen=screen):
                for d in dump(lang, screen):
                    # Half-resolution scenery (clouds, the pitch) may run off the side; the
                    # screen's pictures may not.
                    if not on_screen(d) or d.node.get("type") == "SpriteUnRetina":
                        continue
                    x0, y0, x1, y1 = d.box
                    self.assertTrue(x0 >= -0.5 and y0 >= -0.5 and x1 <= W + 0.5 and y1 <= H + 0.5, d)

    def test_no_two_buttons_overlap(self):
        for lang, screen in CASES:
            with self.subTest(lang=lang, screen=screen):
                buttons = [d for d in dump(lang, screen) if on_screen(d) and "button" in d.purpose
                           and "pressed" not in d.purpose and "highlight" not in d.purpose]
                for i, a in enumerate(buttons):
                    for b in buttons[i + 1:]:
                        self.assertFalse(overlap(a.box, b.box), "%r overlaps %r" % (a, b))

    def test_close_marks_stand_inside_their_panels(self):
        for lang, screen in [(l, s) for s in ("first_use", "friends_ranking") for l in ("en", "ja")]:
            with self.subTest(lang=lang, screen=screen):
                sprites = dump(lang, screen)
                panels = [d for d in sprites if d.texture == "avatar_004.png"]
                marks = [d for d in sprites if d.texture == "avatar_009.png"]
                self.assertTrue(panels and marks, "the avatar setting screen shows its panel and close mark")
                p = panels[0].box
                for m in marks:
                    # 2 points: the panel's outline is drawn that far in.
                    self.assertTrue(m.box[0] >= p[0] + 2 and m.box[1] >= p[1] + 2 and m.box[2] <= p[2] - 2
                                    and m.box[3] <= p[3] - 2, "%r against panel %s" % (m, p))

    def test_japanese_screens_show_no_english_picture_that_has_a_japanese_variant(self):
        for screen in SCREENS:
            with self.subTest(screen=screen):
                for d in dump("ja", screen):
                    if "(English)" in d.purpose:
                        self.assertFalse(d.purpose.replace("(English)", "(Japanese)") in ALL_PURPOSES,
                                         "%r on a Japanese screen" % d)
                for d in dump("en", screen):
                    self.assertNotIn("(Japanese)", d.purpose, d)

    def test_the_rules_see_the_screens(self):
        # The walk reaches the screens it names: each dump holds the screen's own pictures.
        expect = {"result": "rank plate", "bonus": "play-count bonus title", "options": "options screen",
                  "first_use": "close button", "title": "play button", "rate": "rate button",
                  "picker": "avatar picker panel", "page1": "page title: other apps",
                  "page2": "page title: play log", "page3": "page title: world ranking",
                  "page4": "page title: rank & achievements", "page5": "page title: rank & achievements",
                  "page6": "page title: avatar & friends", "page7": "apps page frame",
                  "friends_ranking": "friends ranking title", "friend_id": "friend ID input plate",
                  "start": "start banner", "finish": "finish banner", "review": "message box share button",
                  "friend_id_message": "message frame"}
        for lang, screen in CASES:
            with self.subTest(lang=lang, screen=screen):
                self.assertTrue(any(expect[screen] in d.purpose for d in dump(lang, screen)),
                                [d.purpose for d in dump(lang, screen)])


    def test_a_store_link_not_opened_is_noted_on_screen(self):
        for lang, note in (("en", "Opens the store page"), ("ja", "ストアのページを開きます")):
            with self.subTest(lang=lang):
                texts = [n.get("text") for n in shown_nodes(raw(lang, "rate")) if n.get("text")]
                self.assertIn(note, texts)
                self.assertTrue(any("play.google.com" in t for t in texts), texts)

    def test_the_friend_id_field_shows_what_is_typed(self):
        for lang in ("en", "ja"):
            with self.subTest(lang=lang):
                sprites = dump(lang, "friend_id")
                plate = [d for d in sprites if d.texture == "avatar_002.png"]
                self.assertTrue(plate, "the input plate is shown")
                x0, y0, x1, y1 = plate[0].box
                shown = [n for n in shown_nodes(raw(lang, "friend_id")) if n.get("text") == "AB12"
                         and n.get("type") == "eng::Label"]
                self.assertTrue(shown, "the typed ID is on screen")
                # The account screen's avatar (UI y 62..126) lies under the plate, ears and all.
                avatar = [d for d in sprites if d.texture == "avatar_000.png" and d.box[2] - d.box[0] >= 60]
                for a in avatar:
                    self.assertTrue(a.box[1] >= y0 and a.box[3] <= y1, "%r sticks out of the plate %s" % (a, plate[0].box))

    def test_the_friend_id_message_leaves_the_friend_id_line_clear(self):
        # The message frame and its chip come up under the account screen's friend ID line.
        for lang in ("en", "ja"):
            with self.subTest(lang=lang):
                sprites = dump(lang, "friend_id_message")
                line = [d for d in sprites if d.texture == "avatar_007.png"]
                message = [d for d in sprites if d.texture in ("avatar_001.png", "avatar_003.png")]
                self.assertTrue(line, "the friend ID line is on screen")
                self.assertEqual(len(message), 2, "the message frame and its chip are on screen")
                for m in message:
                    self.assertFalse(overlap(m.box, line[0].box), "%r covers the friend ID line %r" % (m, line[0]))

    def test_the_result_screen_has_its_icon_row_in_both_languages(self):
        # The game's own icon row (English) or the host's icon-ad view (Japanese), drawn on the
        # desktop by stand-in tiles: three pictures between the best scores and the buttons.
        for lang in ("en", "ja"):
            with self.subTest(lang=lang):
                icons = []
                for n in shown_nodes(raw(lang, "result")):
                    size = n.get("size") or [0, 0]
                    if 48 <= size[0] <= 64 and 48 <= size[1] <= 64 and n.get("opacity", 255) > 0 and \
                            n.get("type") in ("eng::Sprite", "eng::ColorLayer"):
                        icons.append(n)
                rows = {}
                for n in icons:
                    rows.setdefault(round(n["y"]), []).append(n)
                self.assertTrue(any(len(r) == 3 for r in rows.values()), [(n["type"], n["x"], n["y"]) for n in icons])


class VSScreens(unittest.TestCase):
    """The VS opening and the VS result, in both languages, on the reference server."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        port_file = os.path.join(cls.tmp.name, "port")
        cls.server = subprocess.Popen([SERVER, "--address", "127.0.0.1", "--port", "0", "--db",
                                       os.path.join(cls.tmp.name, "server.sqlite3"), "--port-file", port_file],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Listening once it has written its port.
        import time
        deadline = time.monotonic() + 30
        while not (os.path.exists(port_file) and os.path.getsize(port_file) > 0):
            if cls.server.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("the game server did not start")
            time.sleep(0.02)
        with open(port_file) as f:
            cls.port = int(f.read().strip())
        cls.dumps = {}
        for n, lang in enumerate(("en", "ja")):
            # A first player posts a score; the next one meets that player in VS mode.
            cls.play(lang, 2 * n + 1, "Ann" + lang, ["realtime off", "scene play", "wait 18", "realtime on",
                                                    "wait-until idle 10"])
            out = cls.play(lang, 2 * n + 2, "Ben" + lang, [
                "scene play", "wait-until node VSModeWindow 10", "realtime off", "wait 1",
                "dump opening",
                "tap 160 400", "wait 18", "tap 240 400", "wait 1.5", "dump result"])
            for screen in ("opening", "result"):
                with open(os.path.join(out, screen + ".json"), encoding="utf-8") as f:
                    cls.dumps[(lang, screen)] = json.load(f)

    @classmethod
    def play(cls, lang, seed, name, steps):
        out = os.path.join(cls.tmp.name, "run%d" % seed)
        script = os.path.join(cls.tmp.name, "s%d.txt" % seed)
        # The game waits for the server with time-outs of its own (the account, the challengers):
        # the first use and the VS opening run on the wall clock's pace, so an answer is in time
        # however fast the runner would run frames; the game itself runs fast.
        with open(script, "w") as f:
            f.write("\n".join(["seed %d" % seed, "lang " + lang, "online on", "server 127.0.0.1 %d" % cls.port,
                               "realtime on", "launch", "wait 4", "tap 175 103", "wait 0.5", "type " + name, "enter",
                               "wait 2", "tap 296 80", "wait 2"] + steps + ["quit"]) + "\n")
        subprocess.run([RUNNER, "--headless", "--script", script, "--out", out], check=True,
                       stdout=subprocess.DEVNULL, timeout=180)
        return out

    @classmethod
    def tearDownClass(cls):
        cls.server.terminate()
        cls.server.wait(timeout=30)
        cls.tmp.cleanup()

    def test_the_vs_screens_keep_the_picture_rules(self):
        for lang in ("en", "ja"):
            for screen in ("opening", "result"):
                with self.subTest(lang=lang, screen=screen):
                    dump = self.dumps[(lang, screen)]
                    self.assertTrue(any(n.get("type") == "VSModeWindow" for n in shown_nodes(dump)),
                                    "the VS panel is up")
                    sprites = [d for d in drawn_sprites(dump) if on_screen(d)]
                    for d in sprites:
                        if d.node.get("type") == "SpriteUnRetina":
                            continue
                        x0, y0, x1, y1 = d.box
                        self.assertTrue(x0 >= -0.5 and y0 >= -0.5 and x1 <= W + 0.5 and y1 <= H + 0.5, d)
                    buttons = [d for d in sprites if "button" in d.purpose]
                    guides = [d for d in sprites if "drag guide" in d.purpose]
                    for b in buttons:
                        for g in guides:
                            self.assertFalse(overlap(b.box, g.box), "%r overlaps the drag hint %r" % (b, g))
                    if lang == "ja":
                        for d in sprites:
                            if "(English)" in d.purpose:
                                self.assertFalse(d.purpose.replace("(English)", "(Japanese)") in ALL_PURPOSES,
                                                 "%r on a Japanese screen" % d)


if __name__ == "__main__":
    unittest.main()
