"""A sprite sheet under construction and the manifest entry it records: every picture pasted at a
rectangle, every rectangle the game reads that shows art already there (a view), and every 1 x 1
fill texel with its colour."""

from PIL import Image


class Sheet:
    def __init__(self, name, w, h, half_res, purpose):
        self.name = name
        self.img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
        self.half_res = half_res
        self.purpose = purpose
        self.rects = []
        self._pictures = []

    @property
    def size(self):
        return self.img.size

    def _check_inside(self, x, y, w, h, purpose):
        W, H = self.img.size
        if x < 0 or y < 0 or w <= 0 or h <= 0 or x + w > W or y + h > H:
            raise ValueError("%s: %s (%d, %d, %d, %d) lies outside the %dx%d sheet" % (
                self.name, purpose, x, y, w, h, W, H))

    def put(self, rect, picture, purpose, used_by=None):
        """Paste picture (exactly the rectangle's size) and record it. Pictures never overlap."""
        x, y, w, h = rect
        self._check_inside(x, y, w, h, purpose)
        if picture.size != (w, h):
            raise ValueError("%s: %s is %dx%d, rectangle wants %dx%d" % (
                self.name, purpose, picture.size[0], picture.size[1], w, h))
        for (px, py, pw, ph), other in self._pictures:
            if x < px + pw and px < x + w and y < py + ph and py < y + h:
                raise ValueError("%s: %s overlaps %s" % (self.name, purpose, other))
        self._pictures.append(((x, y, w, h), purpose))
        self.img.paste(picture.convert("RGBA"), (x, y))
        self._record(rect, purpose, "picture", used_by)

    def view(self, rect, purpose, used_by=None):
        """A rectangle the game reads that shows art placed by other entries."""
        x, y, w, h = rect
        self._check_inside(x, y, w, h, purpose)
        self._record(rect, purpose, "view", used_by)

    def fill(self, x, y, rgb, purpose, used_by=None):
        self._check_inside(x, y, 1, 1, purpose)
        self.img.putpixel((x, y), tuple(rgb) + (255,))
        self._record((x, y, 1, 1), purpose, "fill", used_by, rgb)

    def _record(self, rect, purpose, kind, used_by, rgb=None):
        e = {"x": rect[0], "y": rect[1], "w": rect[2], "h": rect[3], "kind": kind, "purpose": purpose}
        if used_by:
            e["used_by"] = used_by
        if rgb is not None:
            e["fill"] = list(rgb)
        self.rects.append(e)

    def entry(self, folder):
        d = {
            "file": "%s/%s" % (folder, self.name),
            "width": self.img.size[0],
            "height": self.img.size[1],
            "half_resolution": self.half_res,
            "purpose": self.purpose,
            "rects": self.rects,
        }
        d.update(getattr(self, "extra", {}))
        return d


def whole(name, picture, purpose, half_res=False, used_by=None, extra=None):
    """A picture the game shows whole (not cut from a sheet)."""
    s = Sheet(name, picture.size[0], picture.size[1], half_res, purpose)
    s.put((0, 0) + picture.size, picture, "whole picture", used_by)
    if extra:
        s.extra = extra
    return s
