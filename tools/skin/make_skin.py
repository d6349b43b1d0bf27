#!/usr/bin/python3
"""Paints the client's skin from layout.py: for each window its INI file, background, mask and state
pictures; the three icons; and a JSON of every control's rectangle with the colour expected at its
probe point in each sheet, for the tests.

Every window is painted for each display scale in SCALES: at 100 % into SKIN_FOLDER, at any other
scale into the folder SKIN_FOLDER/<percent> beside it, with the same file names. The layout's
coordinates are the 100 % ones; a scaled skin has its rectangles, lines, radii and fonts multiplied
by the scale and drawn at that size, never a resampled 100 % picture. EXPECTED_JSON describes the
100 % skin; EXPECTED_<percent>.json (beside it) each other scale.

    make_skin.py SKIN_FOLDER ICON_FOLDER EXPECTED_JSON VERSION
"""
import json
import math
import os
import sys

from PIL import Image, ImageDraw, ImageFont

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import layout  # noqa: E402

CJK = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc"
LATIN_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
LATIN = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

SCALES = (100, 125, 150, 175, 200)
_scale = 1.0  # the scale being painted

_fonts = {}


def S(v):
    """A 100 % length or position in pixels of the scale being painted."""
    return round(v * _scale)


def scaled_rect(rect):
    """A 100 % rectangle (x, y, w, h) at the scale: its edges scaled, so neighbours stay neighbours."""
    x, y, w, h = rect
    return (S(x), S(y), S(x + w) - S(x), S(y + h) - S(y))


def font(path, size):
    """The font at SIZE points of the 100 % skin, set at its size for the scale being painted."""
    px = max(1, round(size * _scale))
    key = (path, px)
    if key not in _fonts:
        _fonts[key] = ImageFont.truetype(path, px, index=0)
    return _fonts[key]


class ScaledDraw:
    """Draws in the layout's 100 % coordinates onto a picture of the scale being painted: points,
    boxes, radii, line widths and (through font()) text sizes are multiplied by the scale. Boxes keep
    their inclusive far edge on the pixel before the next box's near edge."""

    def __init__(self, img):
        self._image = img
        self._draw = ImageDraw.Draw(img)

    @staticmethod
    def box(box):
        x0, y0, x1, y1 = box
        return (S(x0), S(y0), S(x1 + 1) - 1, S(y1 + 1) - 1)

    @staticmethod
    def _points(xy):
        if len(xy) and isinstance(xy[0], (tuple, list)):
            return [(S(x), S(y)) for x, y in xy]
        return [S(v) for v in xy]

    @staticmethod
    def _width(width):
        return max(1, S(width))

    def rectangle(self, box, **kw):
        self._draw.rectangle(self.box(box), **kw)

    def rounded_rectangle(self, box, radius, **kw):
        self._draw.rounded_rectangle(self.box(box), S(radius), **kw)

    def ellipse(self, box, **kw):
        self._draw.ellipse(self.box(box), **kw)

    def line(self, xy, fill=None, width=1):
        self._draw.line(self._points(xy), fill=fill, width=self._width(width))

    def polygon(self, xy, **kw):
        self._draw.polygon(self._points(xy), **kw)

    def text(self, xy, text, font, fill):
        self._draw.text((S(xy[0]), S(xy[1])), text, font=font, fill=fill)

    def textbbox(self, xy, text, font):
        """The text's box in 100 % coordinates (fractions kept, so centring stays exact)."""
        l, t, r, b = self._draw.textbbox((S(xy[0]), S(xy[1])), text, font=font)
        return (l / _scale, t / _scale, r / _scale, b / _scale)


def new_picture(size, colour):
    """A picture of SIZE (100 % pixels) at the scale being painted, and its drawing surface."""
    img = Image.new("RGB", (S(size[0]), S(size[1])), colour)
    return img, ScaledDraw(img)


def cjk(size):
    return font(CJK, size)


def has_cjk(text):
    return any(ord(ch) > 0x2E80 for ch in text)


# --- Colours -----------------------------------------------------------------------------------------
BODY = (30, 33, 39)          # the window body
BODY_EDGE = (70, 76, 88)
PLATE = (20, 22, 26)         # the keyboard plate and panels under program-drawn text
TITLE = (236, 240, 246)
ACCENT = (0, 168, 255)       # hover
ACCENT_DARK = (0, 96, 160)
MARK = (245, 140, 30)        # marked keys
TEXT = (238, 240, 244)
DIM_TEXT = (120, 126, 136)

LOOKS = ("normal", "hover", "pressed", "disabled", "marked")


def lerp(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


def vgradient(draw, box, top, bottom, radius=0):
    """A vertical gradient over BOX (100 % coordinates, far edges exclusive), painted pixel row by
    pixel row at the scale."""
    x0, y0, x1, y1 = S(box[0]), S(box[1]), S(box[2]), S(box[3])
    w, h = max(1, x1 - x0), max(1, y1 - y0)
    grad = Image.new("RGB", (w, h))
    gd = ImageDraw.Draw(grad)
    for y in range(h):
        gd.line((0, y, w, y), fill=lerp(top, bottom, y / h))
    mask = Image.new("L", (w, h), 0 if radius else 255)
    if radius:
        ImageDraw.Draw(mask).rounded_rectangle((0, 0, w - 1, h - 1), S(radius), fill=255)
    draw._image.paste(grad, (x0, y0), mask)


def text_box(draw, text, fnt):
    l, t, r, b = draw.textbbox((0, 0), text, font=fnt)
    return l, t, r, b


def centred_text(draw, box, text, fnt, fill, dy=0):
    x0, y0, x1, y1 = box
    l, t, r, b = text_box(draw, text, fnt)
    x = x0 + (x1 - x0 - (r - l)) / 2 - l
    y = y0 + (y1 - y0 - (b - t)) / 2 - t + dy
    draw.text((x, y), text, font=fnt, fill=fill)
    return (round(x + l), round(y + t), round(x + r), round(y + b))


# --- Controls ------------------------------------------------------------------------------------------
# Each painter draws a control in one look and returns the box of its legend (or None), so that the
# probe point of the tests can be put beside the legend rather than on it.

def paint_key(draw, rect, legend, look):
    x, y, w, h = rect
    face = {"normal": ((74, 80, 92), (52, 57, 66)), "disabled": ((74, 80, 92), (52, 57, 66)),
            "hover": ((40, 150, 230), (16, 102, 176)), "pressed": ((10, 60, 104), (14, 76, 128)),
            "marked": ((255, 166, 60), (226, 112, 16))}[look]
    edge = {"normal": (16, 17, 20), "disabled": (16, 17, 20), "hover": (120, 210, 255),
            "pressed": (0, 168, 255), "marked": (255, 214, 150)}[look]
    ink = {"marked": (40, 22, 4), "pressed": (150, 220, 255)}.get(look, TEXT)
    draw.rounded_rectangle((x, y, x + w - 1, y + h - 1), 5, fill=(12, 13, 16))
    top_inset = 2 if look == "pressed" else 1
    vgradient(draw, (x + 1, y + top_inset, x + w - 1, y + h - 3 + (2 if look == "pressed" else 0)), face[0], face[1], 4)
    draw.rounded_rectangle((x + 1, y + top_inset, x + w - 2, y + h - 3 + (2 if look == "pressed" else 0)), 4,
                           outline=edge)
    dy = 1 if look == "pressed" else 0
    box = None
    if look == "marked":  # a dot as well as the colour, so a marked key reads in grey too
        draw.ellipse((x + w - 10, y + 5, x + w - 5, y + 10), fill=(255, 255, 255))
    if not legend:
        return None
    lines = legend.split("\n")
    if len(lines) == 2:
        f = font(LATIN_BOLD, 11)
        b1 = centred_text(draw, (x + 2, y + 3, x + w - 2, y + h // 2), lines[0], f, ink, dy)
        b2 = centred_text(draw, (x + 2, y + h // 2 - 3, x + w - 2, y + h - 4), lines[1], f, ink, dy)
        box = (min(b1[0], b2[0]), b1[1], max(b1[2], b2[2]), b2[3])
    else:
        size = 14 if len(legend) == 1 else (11 if len(legend) <= 3 else 10)
        f = font(LATIN_BOLD, size)
        box = centred_text(draw, (x + 2, y + 1, x + w - 2, y + h - 3), legend, f, ink, dy)
    return box


def paint_button(draw, rect, caption, look, size=15, recording=False):
    x, y, w, h = rect
    if recording:
        face, edge, ink = ((190, 36, 36), (130, 16, 16)), (255, 120, 120), (255, 255, 255)
    else:
        face = {"normal": ((70, 78, 92), (44, 49, 58)), "hover": ((30, 150, 235), (10, 100, 180)),
                "pressed": ((8, 56, 100), (12, 80, 136)), "disabled": ((46, 49, 55), (40, 43, 48)),
                "marked": ((70, 78, 92), (44, 49, 58))}[look]
        edge = {"normal": (98, 106, 120), "hover": (130, 212, 255), "pressed": (0, 168, 255),
                "disabled": (58, 61, 68), "marked": (98, 106, 120)}[look]
        ink = {"disabled": (98, 102, 110), "pressed": (170, 226, 255)}.get(look, TEXT)
    draw.rounded_rectangle((x, y, x + w - 1, y + h - 1), 6, fill=(10, 11, 13))
    vgradient(draw, (x + 1, y + 1, x + w - 1, y + h - 1), face[0], face[1], 5)
    draw.rounded_rectangle((x + 1, y + 1, x + w - 2, y + h - 2), 5, outline=edge)
    if recording:
        draw.ellipse((x + 10, y + h // 2 - 5, x + 20, y + h // 2 + 5), fill=(255, 255, 255))
        return centred_text(draw, (x + 18, y, x + w, y + h), caption, cjk(size), ink, 1 if look == "pressed" else 0)
    f = cjk(size) if has_cjk(caption) else font(LATIN_BOLD, size - 2)
    return centred_text(draw, (x, y, x + w, y + h), caption, f, ink, 1 if look == "pressed" else 0)


def paint_winbtn(draw, rect, glyph, look, close=False):
    x, y, w, h = rect
    bg = {"normal": (44, 48, 56), "hover": ((200, 40, 40) if close else (0, 130, 210)),
          "pressed": ((130, 20, 20) if close else (0, 70, 130))}.get(look, (44, 48, 56))
    draw.rounded_rectangle((x, y, x + w - 1, y + h - 1), 5, fill=bg, outline=(80, 86, 98))
    return centred_text(draw, (x, y, x + w, y + h), glyph, font(LATIN_BOLD, 16), TEXT, 1 if look == "pressed" else 0)


def paint_led(draw, rect, label, lit):
    x, y, w, h = rect
    draw.rounded_rectangle((x, y, x + w - 1, y + h - 1), 4, fill=PLATE, outline=(56, 60, 68))
    cx, cy = x + w // 2, y + 9
    if lit:
        draw.ellipse((cx - 7, cy - 7, cx + 7, cy + 7), fill=(20, 90, 40))
        draw.ellipse((cx - 5, cy - 5, cx + 5, cy + 5), fill=(60, 255, 110))
        ink = (150, 255, 170)
    else:
        draw.ellipse((cx - 5, cy - 5, cx + 5, cy + 5), fill=(40, 58, 46), outline=(70, 80, 74))
        ink = DIM_TEXT
    f = font(LATIN_BOLD, 9)
    return centred_text(draw, (x, y + 18, x + w, y + h - 1), label, f, ink)


def paint_link(draw, rect, look):
    x, y, w, h = rect
    ink = {"hover": (90, 200, 255), "marked": (0, 110, 180)}.get(look, TEXT)
    if look == "pressed":
        ink = (0, 110, 180)
    draw.rectangle((x, y, x + w - 1, y + h - 1), fill=BODY)
    f = font(LATIN_BOLD, 21)
    box = centred_text(draw, (x, y, x + w, y + h - 4), "VORNEL", f, ink)
    draw.line((x + 6, y + h - 3, x + w - 7, y + h - 3), fill=ACCENT if look != "pressed" else ACCENT_DARK, width=2)
    return box


def paint_profile_panel(draw, rect):
    x, y, w, h = rect
    draw.rounded_rectangle((x, y, x + w - 1, y + h - 1), 8, fill=PLATE, outline=(64, 70, 82))
    draw.text((x + 8, y + 4), "情景模式", font=cjk(11), fill=DIM_TEXT)
    return (x + 8, y + 4, x + 60, y + 16)


def paint_flip_indicator(draw, rect, flipped):
    x, y, w, h = rect
    draw.rounded_rectangle((x, y, x + w - 1, y + h - 1), 5, fill=(52, 40, 20) if flipped else PLATE,
                           outline=MARK if flipped else (64, 70, 82))
    text = "多媒体" if flipped else "标准"
    return centred_text(draw, (x, y, x + w, y + h), text, cjk(12), (255, 200, 120) if flipped else TEXT)


def paint_flip_toggle(draw, rect, look, side):
    x, y, w, h = rect
    bg = {"hover": (0, 130, 210), "pressed": (0, 70, 130)}.get(look, (56, 62, 72))
    draw.rounded_rectangle((x, y, x + w - 1, y + h - 1), 5, fill=bg, outline=(96, 104, 118))
    return centred_text(draw, (x, y, x + w, y + h), "Fn", font(LATIN_BOLD, 10), TEXT, 1 if look == "pressed" else 0)


def paint_arrow_frame(draw, box, up):
    x, y, w, h = box
    draw.rectangle((x, y, x + w - 1, y + h - 1), fill=BODY)
    cx, cy = x + w / 2, y + h / 2
    colour = MARK if up else ACCENT
    if up:
        pts = [(cx, cy - 7), (cx - 6, cy + 4), (cx + 6, cy + 4)]
    else:
        pts = [(cx, cy + 7), (cx - 6, cy - 4), (cx + 6, cy - 4)]
    draw.polygon(pts, fill=colour)


# --- Windows -----------------------------------------------------------------------------------------

def window_body(size, title, main):
    w, h = size
    img, d = new_picture(size, (255, 255, 255))
    d.rounded_rectangle((0, 0, w - 1, h - 1), 16, fill=BODY_EDGE)
    vgradient(d, (2, 2, w - 2, h - 2), (44, 48, 56), (24, 26, 31), 14)
    # Title strip.
    line_y = 52 if main else 42
    d.line((18, line_y, w - 19, line_y), fill=(58, 63, 73), width=1)
    d.line((18, line_y + 1, w - 19, line_y + 1), fill=(14, 15, 18), width=1)
    f = cjk(17)
    if main:
        d.text((170, 16), title.replace("Vornel ", ""), font=f, fill=TITLE)
    else:
        d.text((22, 12), title, font=f, fill=TITLE)
        d.rectangle((22, 39, 22 + text_box(d, title, f)[2], 40), fill=ACCENT)
    return img, d


def paint_main(sheet_index):
    win = layout.main_window()
    flipped = sheet_index >= 4
    base_look = ["normal", "hover", "pressed", "marked"][sheet_index % 4]
    img, d = window_body(win.size, win.title, True)
    # The keyboard plate.
    d.rounded_rectangle((layout.MACRO_X - 10, 100, layout.PAD_X + 4 * layout.U + 6, 370), 10, fill=PLATE,
                        outline=(52, 56, 64))
    d.text((layout.MACRO_X, 146), "宏按键", font=cjk(11), fill=DIM_TEXT)
    d.text((layout.MAIN_X + 2 * layout.U - 4, 58), "F1-F4 功能切换", font=cjk(11), fill=DIM_TEXT)
    d.text((layout.PAD_X + 4, 90), "指示灯", font=cjk(11), fill=DIM_TEXT)
    boxes = {}
    for c in win.controls:
        look = base_look
        if c.kind in ("key", "macrokey"):
            boxes[c.key] = paint_key(d, c.rect, c.legend, look)
        elif c.kind == "button":
            bl = {"marked": "disabled" if c.key == "CONTROL2_APPLY" else "normal"}.get(look, look)
            boxes[c.key] = paint_button(d, c.rect, c.caption, bl)
        elif c.kind == "winbtn":
            boxes[c.key] = paint_winbtn(d, c.rect, c.legend, look if look != "marked" else "normal",
                                        c.key == "CONTROL_CLOSE")
        elif c.kind == "led":
            boxes[c.key] = paint_led(d, c.rect, c.legend if c.key != "LOCK_AB" else "A/B", look == "hover")
        elif c.kind == "link":
            boxes[c.key] = paint_link(d, c.rect, {"marked": "pressed", "pressed": "normal"}.get(look, look))
        elif c.kind == "profile":
            boxes[c.key] = paint_profile_panel(d, c.rect)
        elif c.kind == "flipind":
            boxes[c.key] = paint_flip_indicator(d, c.rect, flipped)
        elif c.kind == "fliptoggle":
            boxes[c.key] = paint_flip_toggle(d, c.rect, look if look in ("hover", "pressed") else "normal", c.key)
        elif c.kind == "arrow":
            paint_arrow_frame(d, (*c.rect[:2], c.rect[2], c.rect[3]), flipped)
            boxes[c.key] = None
        elif c.kind == "label":
            x, y, w, h = c.rect
            boxes[c.key] = centred_text(d, (x, y, x + w, y + h), c.legend, font(LATIN, 10), DIM_TEXT)
    return img, boxes


def paint_dialog(win, sheet_index):
    base_look = ["normal", "hover", "pressed", "disabled", "marked"][sheet_index]
    img, d = window_body(win.size, win.title, False)
    boxes = {}
    for c in win.controls:
        x, y, w, h = c.rect
        if c.kind == "placed":
            if c.cls in ("list", "memo", "edit"):
                d.rectangle((x - 2, y - 2, x + w + 1, y + h + 1), fill=PLATE, outline=(60, 66, 78))
            elif c.cls == "combo":
                d.rectangle((x - 2, y - 2, x + w + 1, y + 24 + 1), fill=PLATE, outline=(60, 66, 78))
            else:  # radio and check box: the program draws them, grey on transparent; keep it dark
                d.rounded_rectangle((x - 4, y - 2, x + w + 3, y + h + 1), 4, fill=PLATE)
            boxes[c.key] = None
            continue
        recording = base_look == "marked" and c.pictures[4] != c.pictures[0]
        look = base_look if base_look != "marked" else "normal"
        if recording and c.key == "FUNC_RECORD":
            boxes[c.key] = paint_button(d, c.rect, "停止录制", "normal", 14, recording=True)
        elif recording:
            boxes[c.key] = paint_button(d, c.rect, c.caption, "disabled")
        else:
            boxes[c.key] = paint_button(d, c.rect, c.caption, look)
    if win.name == "Macro":
        d.text((24, 47), "宏列表", font=cjk(12), fill=DIM_TEXT)
        d.text((344, 47), "宏步骤", font=cjk(12), fill=DIM_TEXT)
    elif win.name == "Key":
        d.text((196, 47), "设定内容", font=cjk(12), fill=DIM_TEXT)
        d.text((28, 47), "按键功能", font=cjk(12), fill=DIM_TEXT)
    elif win.name == "Profile":
        d.text((24, 47), "情景模式列表", font=cjk(12), fill=DIM_TEXT)
    return img, boxes


def mask_of(size):
    w, h = size
    m, d = new_picture(size, (255, 255, 255))
    d.rounded_rectangle((0, 0, w - 1, h - 1), 16, fill=(0, 0, 0))
    return m


def arrow_picture():
    img, d = new_picture((72, 26), BODY)
    for i, up in enumerate((True, False, True, False)):
        paint_arrow_frame(d, (i * 18, 0, 18, 26), up)
    return img


def probe_point(rect, legend_box):
    """The centre, or the middle of the widest free band beside the legend when the centre is on it."""
    x, y, w, h = rect
    cx, cy = x + w // 2, y + h // 2
    if not legend_box:
        return cx, cy
    l, t, r, b = legend_box
    if not (l - 2 <= cx <= r + 2 and t - 2 <= cy <= b + 2):
        return cx, cy
    below, above = (y + h - 3) - (b + 2), (t - 2) - (y + 2)
    left, right = (l - 2) - (x + 2), (x + w - 3) - (r + 2)
    best = max(below, above, left, right)
    if best == left:
        return (x + 2 + l - 2) // 2, cy
    if best == right:
        return (r + 2 + x + w - 3) // 2, cy
    if best == below:
        return cx, (b + 2 + y + h - 3) // 2
    return cx, (y + 2 + t - 2) // 2


def save_jpeg(img, path):
    img.save(path, "JPEG", quality=95, subsampling=0, optimize=True)


def scaled_value(value):
    """An INI rectangle "x,y,w,h" of the 100 % skin at the scale."""
    return "%d,%d,%d,%d" % scaled_rect([int(v) for v in value.split(",")])


def write_ini(path, win):
    lines = ["[SCREEN]", "Main=%s.jpg" % win.name, "Mask=%s_Mask.bmp" % win.name, "", "[BUTTONINFO]"]
    for c in win.controls:
        lines.append("%s=%d,%d,%d,%d" % ((c.key,) + scaled_rect(c.rect)))
    for section, values in win.ini_extra.items():
        lines += ["", "[%s]" % section] + ["%s=%s" % (k, scaled_value(v)) for k, v in values.items()]
    with open(path, "w", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")


def make_icons(folder):
    def icon(bg, mark):
        big = Image.new("RGBA", (256, 256), (0, 0, 0, 0))
        d = ImageDraw.Draw(big)
        d.rounded_rectangle((8, 8, 248, 248), 48, fill=bg)
        # A keyboard: a light body with three rows of keys.
        d.rounded_rectangle((36, 84, 220, 196), 16, fill=(240, 244, 250))
        for row in range(3):
            for col in range(6 - (row == 2) * 0):
                x = 50 + col * 28
                y = 96 + row * 30
                if row == 2 and 1 <= col <= 4:
                    continue
                d.rounded_rectangle((x, y, x + 20, y + 22), 4, fill=(40, 46, 58))
        d.rounded_rectangle((78, 156, 78 + 104, 178), 4, fill=(40, 46, 58))
        if mark == "plug":
            d.ellipse((160, 20, 244, 104), fill=(255, 255, 255))
            d.line((178, 62, 196, 82), fill=(20, 160, 60), width=14)
            d.line((194, 82, 230, 40), fill=(20, 160, 60), width=14)
        elif mark == "play":
            d.ellipse((160, 20, 244, 104), fill=(255, 255, 255))
            d.polygon([(188, 38), (188, 86), (228, 62)], fill=(220, 40, 40))
        return big
    # A sheet of the three at the sizes the tray and the window use, to look at them side by side.
    preview = Image.new("RGBA", (3 * 96, 96), (40, 42, 46, 255))
    for i, (name, bg, mark) in enumerate((("app", (0, 120, 215), None), ("attached", (20, 150, 70), "plug"),
                                          ("macro", (200, 40, 40), "play"))):
        big = icon(bg, mark)
        big.save(os.path.join(folder, name + ".ico"), sizes=[(16, 16), (24, 24), (32, 32), (48, 48), (64, 64), (256, 256)])
        preview.alpha_composite(big.resize((48, 48), Image.LANCZOS), (i * 96 + 8, 8))
        preview.alpha_composite(big.resize((16, 16), Image.LANCZOS), (i * 96 + 64, 24))
        preview.alpha_composite(big.resize((32, 32), Image.LANCZOS), (i * 96 + 8, 60))
    preview.save(os.path.join(folder, "icons.png"))


def paint_scale(skin_dir):
    """Paints every window at the scale being painted into SKIN_DIR: the tests' expectations."""
    os.makedirs(skin_dir, exist_ok=True)
    expected = {}
    for win in layout.windows():
        sheets = {}
        boxes_by_sheet = {}
        short = {}
        for i, name in enumerate(win.sheets):
            if win.name == "Main":
                img, boxes = paint_main(i)
                short[("S%d" % (i + 1)) if i < 4 else ("S%db" % (i - 3))] = name
            else:
                img, boxes = paint_dialog(win, i)
                short[win.name[0] + str(i + 1)] = name
            path = os.path.join(skin_dir, name + ".jpg")
            save_jpeg(img, path)
            sheets[name] = Image.open(path).convert("RGB")
            boxes_by_sheet[name] = boxes
        if win.name == "Main":
            short["AR"] = "Arrow"
            arrow = arrow_picture()
            save_jpeg(arrow, os.path.join(skin_dir, "Arrow.jpg"))
            sheets["Arrow"] = Image.open(os.path.join(skin_dir, "Arrow.jpg")).convert("RGB")
        # The background is the normal sheet: what lies between the controls.
        first = sheets[win.sheets[0]]
        save_jpeg(first, os.path.join(skin_dir, win.name + ".jpg"))
        mask_of(win.size).save(os.path.join(skin_dir, win.name + "_Mask.bmp"), "BMP")
        write_ini(os.path.join(skin_dir, win.name + ".ini"), win)

        controls = []
        for c in win.controls:
            entry = {"key": c.key, "id": c.cid, "kind": c.kind, "rect": list(scaled_rect(c.rect)),
                     "caption": c.caption}
            if c.cls:
                entry["class"] = c.cls
            if c.tip:
                entry["tooltip"] = c.tip
            if c.legend:
                entry["legend"] = c.legend
            if c.pictures:
                entry["pictures"] = [short_name for short_name in c.pictures]
                if c.kind != "arrow":
                    # The legend box differs little between sheets; take the union so the probe avoids it.
                    union = None
                    for name in win.sheets:
                        b = boxes_by_sheet[name].get(c.key)
                        if b:
                            union = b if union is None else (min(union[0], b[0]), min(union[1], b[1]),
                                                             max(union[2], b[2]), max(union[3], b[3]))
                    px, py = (S(v) for v in probe_point(c.rect, union))
                    entry["probe"] = [px, py]
                    entry["colours"] = {s: list(sheets[n].getpixel((px, py))) for s, n in short.items() if n != "Arrow"}
            controls.append(entry)
        w, h = S(win.size[0]), S(win.size[1])
        expected[win.name] = {
            "size": [w, h], "title": win.title, "sheets": short, "controls": controls,
            "outside": [[1, 1], [w - 2, 1], [1, h - 2], [w - 2, h - 2]],
            "inside": [[w // 2, S(8)]],
        }
        if win.ini_extra:
            expected[win.name]["extra"] = {section: {k: scaled_value(v) for k, v in values.items()}
                                           for section, values in win.ini_extra.items()}
    return expected


def main():
    global _scale
    skin_dir, icon_dir, expected_path, layout.VERSION = sys.argv[1:5]
    os.makedirs(icon_dir, exist_ok=True)
    for percent in SCALES:
        _scale = percent / 100
        expected = paint_scale(skin_dir if percent == 100 else os.path.join(skin_dir, str(percent)))
        path = expected_path if percent == 100 else "%s_%d.json" % (os.path.splitext(expected_path)[0], percent)
        with open(path, "w", encoding="utf-8") as f:
            json.dump(expected, f, ensure_ascii=False, indent=1)
        if percent == 100:
            # The same as plain lines for the Win32 test programs: one file per window.
            write_controls(os.path.dirname(expected_path), expected)
    _scale = 1.0
    make_icons(icon_dir)


def write_controls(folder, expected):
    for name, win in expected.items():
        path = os.path.join(folder, name + ".controls")
        with open(path, "w", encoding="utf-8", newline="\r\n") as f:
            f.write("title\t%s\n" % win["title"])
            for short, file_name in win["sheets"].items():
                f.write("sheet\t%s\t%s\n" % (short, file_name))
            for c in win["controls"]:
                f.write("control\t%s\t%d\t%s\t%s\t%s\t%s\t%s\n" % (
                    c["key"], c["id"], c["kind"], c.get("class", "-"), ",".join(c.get("pictures", [])) or "-",
                    c["caption"] or "-", c.get("tooltip", "-")))


if __name__ == "__main__":
    main()
