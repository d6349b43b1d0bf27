#!/usr/bin/python3
"""The client at each display scale under Wine: the system DPI (HKCU\\Control Panel\\Desktop LogPixels,
read when the prefix's wineserver starts) set to 96, 120, 144 and 192, one client start each. The
main window, the key dialog, the macro editor and the profile manager have the size of the skin
painted for the nearest scale, the About box grows at least with the scale, and every caption fits its
control: each text is measured in the client's own process with the font its control draws with
(ui_probe measure). The combo boxes stay inside their places. At 96 DPI each skinned window is
also sent the WM_DPICHANGED of a move to a 144 and a 192 DPI monitor and back: it takes the size and
the control places of that scale, and an unapplied edit stays. At 144 and 192 DPI a screenshot of
each window and of the profile menu is kept, and of each window moved from 96 to 144 DPI. The test runs on a display of its own, large enough for
the main window at 200 %."""
import json
import math
import os
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, ".."))
import wine_session  # noqa: E402 (the shared helpers live one folder up)
from client_numbers import TRAY_CALLBACK, TRAY_ID, WM_COMMAND  # noqa: E402
from wine_checks import check, until  # noqa: E402
from wine_session import control  # noqa: E402

DESKTOP = r"HKCU\Control Panel\Desktop"
SCALE_OF_DPI = {96: 100, 120: 125, 144: 150, 192: 200}
SHOT_DPIS = (144, 192)
KEY_TITLE, MACRO_TITLE, MANAGER_TITLE, ABOUT_TITLE = "按键设定", "宏编辑器", "情景模式管理", "关于"
ABOUT_COMMAND, MACRO_COMMAND, PROFILES_BUTTON = 32773, 1007, 1005
BS_TYPE = {2: "check", 3: "check", 4: "radio", 5: "check", 6: "check", 9: "radio", 11: "owner"}
SCREEN = (2400, 1400)


def own_display():
    """A display of this test's own: its number and the Xvfb process."""
    n = 160
    while os.path.exists("/tmp/.X%d-lock" % n) or os.path.exists("/tmp/.X11-unix/X%d" % n):
        n += 1
    xvfb = subprocess.Popen(["Xvfb", ":%d" % n, "-screen", "0", "%dx%dx24" % SCREEN, "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    until(lambda: os.path.exists("/tmp/.X11-unix/X%d" % n), 5)
    return n, xvfb


def measure(s, hwnd):
    """Each visible window of HWND (itself first) as the client measures it: a dict a line."""
    rc, out = s.probe("measure", hwnd)
    found = []
    for line in out.split("\n") if rc == 0 else []:
        f = line.split("\t", 7)
        if len(f) < 8:
            continue
        rect = [int(v) for v in f[3].split(",")]
        extent = [int(v) for v in f[4].split(",")]
        found.append({"id": int(f[0]), "class": f[1], "style": int(f[2], 16), "rect": rect,
                      "w": rect[2] - rect[0], "h": rect[3] - rect[1], "text_w": extent[0], "text_h": extent[1],
                      "font": int(f[5]), "dpi": int(f[6]), "text": f[7]})
    return found


def unfit(c, dpi):
    """Why the text of control C does not fit it, or None."""
    if not c["text"].strip() or c["font"] == 0:
        return None  # no text, or one its pictures carry
    kind = c["class"].lower()
    if kind == "button":
        style = BS_TYPE.get(c["style"] & 0xF, "push")
        # Wine's box glyph is 12 px at 96 DPI plus a pixel, then 4 px to the text; an owner-drawn
        # button that draws its caption answers the font it draws with.
        glyph = 12 * dpi // 96 + 1 + 4 if style in ("check", "radio") else 0 if style == "owner" else 6
        if c["text_w"] + glyph > c["w"]:
            return "%s text %d px + %d in %d" % (style, c["text_w"], glyph, c["w"])
        if c["text_h"] > c["h"]:
            return "text %d px high in %d" % (c["text_h"], c["h"])
    elif kind == "static":
        lines = -(-c["text_w"] // max(1, c["w"]))  # a long text wraps
        if lines * c["text_h"] > c["h"]:
            return "%d line(s) of %d px in %d x %d" % (lines, c["text_h"], c["w"], c["h"])
    return None


def rotated_unfit(c):
    """The profile name rises at 26.8 degrees across its button: its baseline's run fits the button."""
    a = math.radians(26.8)
    run, rise = c["text_w"] * math.cos(a), c["text_w"] * math.sin(a)
    if run > c["w"] or rise > c["h"]:
        return "a baseline of %d x %d px in %d x %d" % (run, rise, c["w"], c["h"])
    return None


def check_window(s, hwnd, name, dpi, size=None, places=None, rotated=()):
    """The window's size against SIZE, each caption against its control, each combo box against its
    place in PLACES (id: the skin's rectangle). The window's size."""
    found = measure(s, hwnd)
    if not check(found, "%s at %d DPI: the client measures its texts" % (name, dpi)):
        return None
    top = found[0]
    got = [top["w"], top["h"]]
    if size is not None:
        check(got == size, "%s at %d DPI is %s, the skin of its scale (got %s)" % (name, dpi, size, got))
    bad = []
    for c in found[1:]:
        why = rotated_unfit(c) if c["id"] in rotated else unfit(c, dpi)
        if why:
            bad.append("%d \u201c%s\u201d: %s" % (c["id"], c["text"], why))
        if places and c["class"].lower() == "combobox" and c["id"] in places:
            if c["h"] > places[c["id"]][3]:
                bad.append("combo box %d is %d px high in a place of %d" % (c["id"], c["h"], places[c["id"]][3]))
    check(not bad, "%s at %d DPI: every caption fits its control%s" % (name, dpi, "".join("; " + b for b in bad)))
    return got


def misplaced(found, window):
    """The controls of FOUND (a measure of the window) that are not where the skin WINDOW puts them
    (x, y and width against the window's corner: a combo box's height is its list's)."""
    at = {c["id"]: c for c in found[1:]}
    origin = found[0]["rect"][:2]
    bad = []
    for c in window["controls"]:
        m = at.get(c["id"])
        if m is None or c["rect"][2] <= 1:
            continue
        got = [m["rect"][0] - origin[0], m["rect"][1] - origin[1], m["w"]]
        if got != c["rect"][:3]:
            bad.append("%s at %s, not %s" % (c["key"], got, c["rect"][:3]))
    return bad


def change_dpi(s, hwnd, name, dpi, skin, keep, shot=None):
    """A move to a monitor of DPI, as Windows reports it: the window HWND (the skin's window SKIN)
    loads that scale in place. KEEP: (control, what) pairs whose enabled state must not change; SHOT:
    where a screenshot of the window is kept then."""
    before = {c: s.info(hwnd, c)["enabled"] for c, _ in keep}
    rc, out = s.probe("dpichange", hwnd, str(dpi))
    found = measure(s, hwnd)
    if not check(rc == 0 and found, "the %s takes a change to %d DPI" % (name, dpi)):
        return
    check([found[0]["w"], found[0]["h"]] == skin["size"],
          "after a change to %d DPI the %s is %s (got %s)" % (dpi, name, skin["size"], [found[0]["w"], found[0]["h"]]))
    bad = misplaced(found, skin)
    check(not bad, "and each of its controls is at its place of that scale%s" % "".join("; " + b for b in bad))
    for c, what in keep:
        check(s.info(hwnd, c)["enabled"] == before[c], "and %s stays as it was" % what)
    if shot:
        shoot(s, hwnd, *shot)


def shoot(s, hwnd, shots, name):
    rect = s.info(hwnd)["rect"]
    time.sleep(0.3)  # the last paint of a window just shown
    s.screen().crop(tuple(rect)).save(os.path.join(shots, name))


def places_of(window):
    return {c["id"]: c["rect"] for c in window["controls"]}


def one_scale(s, dpi, expected, shots, sizes):
    scale = SCALE_OF_DPI[dpi]
    skin = expected[scale]
    s.reg("add", DESKTOP, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f")
    wine_session.end_wine(s.env)
    subprocess.run(["wineserver", "-w"], env=s.env, timeout=60)
    s.start_sim("the filter simulator is ready at %d DPI" % dpi)
    client, hwnd = s.open_client("the client starts at %d DPI" % dpi)
    if hwnd is None:
        return
    shot = dpi in SHOT_DPIS
    sizes[dpi] = {}
    name_button = control(skin["Main"], "FUNC_PROFILES")["id"]
    sizes[dpi]["main"] = check_window(s, hwnd, "the main window", dpi, skin["Main"]["size"],
                                      rotated={name_button})
    if dpi == 96:
        for to in (144, 192, 96):
            change_dpi(s, hwnd, "main window", to, expected[SCALE_OF_DPI[to]]["Main"], [(1006, "Apply")],
                       (shots, "moved144_main.png") if to == 144 else None)
    if shot:
        shoot(s, hwnd, shots, "dpi%d_main.png" % dpi)
        s.probe("post", hwnd, str(TRAY_CALLBACK), str(TRAY_ID), "0x201")
        rc, out = s.probe("find", "--class", "#32768", "--wait", "5000")
        if check(rc == 0, "the profile menu opens at %d DPI" % dpi):
            shoot(s, out.strip(), shots, "dpi%d_profile_menu.png" % dpi)
            s.xdo("key", "Escape")
            until(lambda: s.probe("find", "--class", "#32768")[0] != 0, 5)

    # The key dialog from a click on a key, with 分配新按键 chosen (its companions enabled); the macro
    # editor from its command, the profile manager from its button.
    key = s.info(hwnd, control(skin["Main"], "KEY_01E")["id"])["rect"]
    dialogs = [
        (lambda: s.click((key[0] + key[2]) // 2, (key[1] + key[3]) // 2), KEY_TITLE, "key dialog", "Key",
         lambda d: s.probe("post", d, str(WM_COMMAND), "1010", "0")),
        (lambda: s.probe("post", hwnd, str(WM_COMMAND), str(MACRO_COMMAND), "0"), MACRO_TITLE, "macro editor",
         "Macro", None),
        (lambda: s.probe("press", hwnd, str(PROFILES_BUTTON)), MANAGER_TITLE, "profile manager", "Profile", None),
    ]
    moved = dpi == 96  # one run moves each window to other monitors' scales and back
    for open_it, title, name, window, then in dialogs:
        open_it()
        d = s.find("--title", title, wait=8000)
        if not check(d is not None and until(lambda: s.info(d)["visible"], 5), "the %s opens at %d DPI" % (name, dpi)):
            continue
        if then:
            then(d)
        sizes[dpi][name] = check_window(s, d, "the " + name, dpi, skin[window]["size"], places_of(skin[window]))
        if shot:
            shoot(s, d, shots, "dpi%d_%s.png" % (dpi, name.replace(" ", "_")))
        if moved:
            keep = [(1009, "its unapplied edit")] if window == "Key" else []
            for to in (144, 192, 96):
                change_dpi(s, d, name, to, expected[SCALE_OF_DPI[to]][window], keep,
                           (shots, "moved%d_%s.png" % (to, name.replace(" ", "_"))) if to == 144 else None)
            check_window(s, d, "the " + name + " moved back", dpi, skin[window]["size"], places_of(skin[window]))
        s.probe("press", d, "2")
        check(until(lambda: s.probe("find", "--title", title)[0] != 0, 8), "Cancel closes the " + name)

    s.probe("post", hwnd, str(WM_COMMAND), str(ABOUT_COMMAND), "0")
    about = s.find("--title", ABOUT_TITLE, wait=5000)
    if check(about is not None, "the About box opens at %d DPI" % dpi):
        got = check_window(s, about, "the About box", dpi)
        sizes[dpi]["about box"] = got
        base = sizes.get(96, {}).get("about box")
        if base and got:
            # The dialog manager sizes it from its font, whose cells do not grow exactly with the DPI.
            check(all(got[i] >= base[i] * scale / 100 * 0.9 for i in range(2)),
                  "the About box at %d DPI has at least about %d %% of its 96 DPI size %s (got %s)" %
                  (dpi, scale, base, got))
        if shot:
            shoot(s, about, shots, "dpi%d_about.png" % dpi)
    rc, _ = s.wine(s.client, "/Kill")
    check(rc == 0 and until(lambda: client.poll() is not None, 20), "\"/Kill\" ends the client at %d DPI" % dpi)


def main():
    args = wine_session.arguments(("prefix", "dist", "probe", "sim", "expected", "shots"), wine_session.COPY_SHOTS)
    expected = {}
    for scale in sorted(set(SCALE_OF_DPI.values())):
        path = args.expected if scale == 100 else "%s_%d.json" % (os.path.splitext(args.expected)[0], scale)
        with open(path) as f:
            expected[scale] = json.load(f)
    os.makedirs(args.shots, exist_ok=True)
    sizes = {}
    display, xvfb = own_display()
    try:
        def body(s):
            for dpi in SCALE_OF_DPI:
                one_scale(s, dpi, expected, args.shots, sizes)
        code = wine_session.run_test(args, lambda a, work: wine_session.Session(a, work, DISPLAY=":%d" % display), "tw3dpi",
                                     body)
    finally:
        xvfb.kill()
        xvfb.wait()
    for dpi, windows in sizes.items():
        print("sizes at %d DPI: %s" % (dpi, ", ".join("%s %s" % (n, "x".join(map(str, v or []))) for n, v in
                                                      windows.items())))
    with open(os.path.join(args.shots, "dpi_sizes.json"), "w") as f:
        json.dump(sizes, f, indent=1)
    return code


if __name__ == "__main__":
    sys.exit(main())
