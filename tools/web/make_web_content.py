#!/usr/bin/python3
"""Writes the local copy of the maker's web content under assets/web/trevanil/:

  app_info/app_info_list_old.txt, app_info/app_info_list.txt  the app catalogue (property lists)
  app_info/app_icon_<index>.png                              one icon per app
  ad_info/ad_mediation.plist                                 the ad network settings

The icons are drawn here; each list entry carries the MD5 of its icon as the game computes it
(32 upper-case hex digits). Run it again after changing an app or an icon:
    /usr/bin/python3 tools/web/make_web_content.py
"""
import hashlib
import os
from xml.sax.saxutils import escape

from PIL import Image, ImageDraw

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets", "web", "trevanil")
ICON_SIZE = 60

# (index, package, group_type or None, title, two colours, glyph); the old list's apps first.
OLD_APPS = [
    ("001", "jp.co.pellomarin.puddingtower", 1, "Pudding Tower", ((250, 214, 120), (214, 120, 60)), "tower"),
    ("002", "jp.co.pellomarin.starferry", 1, "Star Ferry", ((60, 70, 160), (20, 24, 70)), "star"),
]
NEW_APPS = [
    ("003", "jp.co.pellomarin.molehop", 1, "Mole Hop", ((140, 200, 90), (70, 120, 40)), "hill"),
    ("004", "jp.co.pellomarin.tinygolfclub", None, "Tiny Golf Club", ((120, 210, 240), (40, 130, 190)), "flag"),
    ("005", "jp.co.pellomarin.nightlanterns", 2, "Night Lanterns", ((70, 40, 90), (20, 10, 40)), "lantern"),
    ("006", "jp.co.pellomarin.cloudsheep", 1, "Cloud Sheep", ((170, 220, 255), (90, 160, 230)), "sheep"),
]


def draw_icon(colours, glyph):
    top, bottom = colours
    img = Image.new("RGBA", (ICON_SIZE, ICON_SIZE), (0, 0, 0, 0))
    fill = Image.new("RGBA", (ICON_SIZE, ICON_SIZE))
    for y in range(ICON_SIZE):
        t = y / (ICON_SIZE - 1)
        row = tuple(int(top[i] + (bottom[i] - top[i]) * t) for i in range(3)) + (255,)
        ImageDraw.Draw(fill).line([(0, y), (ICON_SIZE - 1, y)], fill=row)
    mask = Image.new("L", (ICON_SIZE, ICON_SIZE), 0)
    ImageDraw.Draw(mask).rounded_rectangle([0, 0, ICON_SIZE - 1, ICON_SIZE - 1], radius=11, fill=255)
    img.paste(fill, (0, 0), mask)
    d = ImageDraw.Draw(img)
    white, dark = (255, 255, 255, 255), (40, 30, 30, 255)
    if glyph == "tower":
        for i, w in enumerate((34, 26, 18)):
            y = 44 - i * 11
            d.rounded_rectangle([30 - w // 2, y - 10, 30 + w // 2, y], radius=4, fill=(255, 240, 200, 255), outline=dark)
        d.ellipse([26, 8, 34, 16], fill=(220, 40, 60, 255))
    elif glyph == "star":
        pts = [(30, 10), (35, 24), (50, 24), (38, 33), (43, 48), (30, 39), (17, 48), (22, 33), (10, 24), (25, 24)]
        d.polygon(pts, fill=(255, 226, 90, 255), outline=white)
        d.line([(8, 52), (52, 52)], fill=white, width=2)
    elif glyph == "hill":
        d.pieslice([6, 26, 54, 74], 180, 360, fill=(120, 80, 40, 255))
        d.ellipse([22, 22, 38, 38], fill=(90, 70, 60, 255))
        d.ellipse([26, 27, 29, 30], fill=white)
        d.ellipse([31, 27, 34, 30], fill=white)
        d.ellipse([28, 32, 32, 35], fill=(240, 140, 150, 255))
    elif glyph == "flag":
        d.ellipse([10, 44, 50, 54], fill=(80, 170, 70, 255))
        d.line([(32, 12), (32, 48)], fill=white, width=2)
        d.polygon([(33, 12), (48, 18), (33, 24)], fill=(230, 50, 50, 255))
        d.ellipse([18, 42, 24, 48], fill=white)
    elif glyph == "lantern":
        for cx, cy in ((20, 24), (40, 30)):
            d.line([(cx, 6), (cx, cy - 10)], fill=(200, 200, 200, 255))
            d.ellipse([cx - 9, cy - 10, cx + 9, cy + 12], fill=(250, 150, 60, 255), outline=(255, 220, 120, 255))
        d.ellipse([8, 48, 12, 52], fill=white)
        d.ellipse([46, 44, 49, 47], fill=white)
    elif glyph == "sheep":
        for cx, cy in ((22, 30), (30, 24), (38, 30), (30, 34), (20, 36), (40, 37)):
            d.ellipse([cx - 9, cy - 8, cx + 9, cy + 8], fill=white)
        d.ellipse([40, 22, 52, 34], fill=dark)
        d.line([(24, 42), (24, 50)], fill=dark, width=3)
        d.line([(36, 42), (36, 50)], fill=dark, width=3)
    return img


def plist(body):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" '
            '"http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n'
            '<plist version="1.0">\n<dict>\n' + body + '</dict>\n</plist>\n')


def write_list(path, apps, digests):
    items = []
    for index, package, group, title, _, _ in apps:
        lines = [f"\t\t<!-- {escape(title)} -->", "\t\t<dict>"]
        if group is not None:
            lines += ["\t\t\t<key>group_type</key>", f"\t\t\t<string>{group}</string>"]
        lines += ["\t\t\t<key>index</key>", f"\t\t\t<string>{index}</string>",
                  "\t\t\t<key>app_id_android</key>", f"\t\t\t<string>{package}</string>",
                  "\t\t\t<key>md5_normal</key>", f"\t\t\t<string>{digests[index]}</string>",
                  "\t\t</dict>"]
        items.append("\n".join(lines))
    body = "\t<key>root</key>\n\t<array>\n" + "\n".join(items) + "\n\t</array>\n"
    with open(path, "w", encoding="utf-8") as f:
        f.write(plist(body))


def write_ad_settings(path):
    networks = [  # (index, func, enable)
        (1, "performEventAdMob", True),
        (2, "performEventAdFurikun", True),
        (3, "performEventGameFeat", False),
    ]
    items = []
    for index, func, enable in networks:
        items.append("\t\t<dict>\n"
                     f"\t\t\t<key>enable</key>\n\t\t\t<{'true' if enable else 'false'}/>\n"
                     f"\t\t\t<key>index</key>\n\t\t\t<integer>{index}</integer>\n"
                     f"\t\t\t<key>func</key>\n\t\t\t<string>{func}</string>\n"
                     "\t\t</dict>")
    body = ("\t<key>root</key>\n\t<array>\n" + "\n".join(items) + "\n\t</array>\n"
            "\t<key>enableGameFeat</key>\n\t<true/>\n"
            "\t<key>enableIconAd</key>\n\t<true/>\n"
            "\t<key>enablePopupAd</key>\n\t<false/>\n"
            "\t<key>timeAdRefreshTime</key>\n\t<integer>30</integer>\n")
    with open(path, "w", encoding="utf-8") as f:
        f.write(plist(body))


def main():
    app_info = os.path.join(ROOT, "app_info")
    ad_info = os.path.join(ROOT, "ad_info")
    os.makedirs(app_info, exist_ok=True)
    os.makedirs(ad_info, exist_ok=True)
    digests = {}
    for index, _, _, _, colours, glyph in OLD_APPS + NEW_APPS:
        path = os.path.join(app_info, f"app_icon_{index}.png")
        draw_icon(colours, glyph).save(path, optimize=True)
        with open(path, "rb") as f:
            digests[index] = hashlib.md5(f.read()).hexdigest().upper()
    write_list(os.path.join(app_info, "app_info_list_old.txt"), OLD_APPS, digests)
    write_list(os.path.join(app_info, "app_info_list.txt"), NEW_APPS, digests)
    write_ad_settings(os.path.join(ad_info, "ad_mediation.plist"))


if __name__ == "__main__":
    main()
