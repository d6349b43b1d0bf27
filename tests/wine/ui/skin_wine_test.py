#!/usr/bin/python3
"""The skinned windows under Wine: each window of the generated skin is opened by skin_viewer.exe
through the window layer, found and read with ui_probe.exe, and compared with what the generator
painted (expected.json): the window's size is the background's, points outside the mask belong to
no window of ours, and every skinned control shows, at its probe point, the colour of the sheet that
its state picks. Hover and press are made with xdotool. A screenshot of each window in each state
is kept in the shots folder."""
import argparse
import json
import os
import subprocess
import sys
import time

TOLERANCE = 28  # JPEG decoders differ by a few levels; the looks differ by far more
MARKED = ["KEY_011", "KEY_01F", "KEY_020", "KEY_039", "KEY_101", "KEY_03B"]
# Where the pointer rests while nothing may hover: the screen's far corner, off every window here
# (they all open at the top left). A point just past one window lies on a button of the next one,
# which would then open under the pointer.
REST = (1270, 790)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import wine_session  # noqa: E402 (the shared helpers live one folder up)
from wine_checks import check  # noqa: E402


# Small Chinese text in dialogs, lists and menus is drawn from the bitmap-hinted WenQuanYi face: the
# outline face loses strokes at 11 and 12 pixels without font smoothing, which bare Xvfb has not.
FONT_REPLACEMENTS = """REGEDIT4

[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]
"MS Shell Dlg"="WenQuanYi Zen Hei Sharp"
"MS Shell Dlg 2"="WenQuanYi Zen Hei Sharp"
"Tahoma"="WenQuanYi Zen Hei Sharp"
"SimSun"="WenQuanYi Zen Hei Sharp"
"""


class Session:
    def __init__(self, args):
        self.args = args
        self.env = dict(os.environ, WINEDEBUG="-all", WINEPREFIX=args.prefix)

    def own_prefix(self, folder):
        """A copy of the build's prefix with the font replacements above, for this test alone."""
        subprocess.run(["rm", "-rf", folder], check=True)
        wine_session.copy_prefix(self.args.prefix, folder)
        self.args.prefix = folder
        self.env["WINEPREFIX"] = folder
        reg = os.path.join(os.path.dirname(folder), "fonts.reg")
        with open(reg, "w") as f:
            f.write(FONT_REPLACEMENTS)
        self.wine("regedit", "/S", self.winpath(reg))

    def end_prefix(self):
        wine_session.end_wine(self.env)

    def wine(self, program, *argv, background=False):
        return wine_session.run([self.args.wine_run, self.args.prefix, program, *argv], self.env, background,
                                timeout=60)

    def probe(self, *argv):
        return self.wine(self.args.probe, *argv)

    def winpath(self, path):
        return wine_session.windows_path(os.path.abspath(path))

    def screen(self):
        return wine_session.screen(self.env)

    def xdotool(self, *argv):
        wine_session.xdotool(self.env, *argv)


def near(a, b):
    return max(abs(a[i] - b[i]) for i in range(3)) <= TOLERANCE


def look_of(control, state):
    """The picture a control shows: disabled, pressed, hover, marked, normal (first that holds)."""
    if not state.get("enabled", True):
        return 3
    if state.get("pressed"):
        return 2
    if state.get("hover"):
        return 1
    if state.get("marked"):
        return 4
    return 0


def wait_colour(s, origin, point, colour, seconds=6.0):
    """Screens until the point shows the colour (the window paints when it gets to it)."""
    deadline = time.monotonic() + seconds
    while True:
        shot = s.screen()
        got = shot.getpixel((origin[0] + point[0], origin[1] + point[1]))
        if near(got, colour) or time.monotonic() > deadline:
            return shot, got


def crop(shot, rect):
    return shot.crop((rect[0], rect[1], rect[2], rect[3]))


def run_window(s, name, skin, win, options, hover_key, press_key, extra_checks=None, shots_for=()):
    title = win["title"]
    controls_file = os.path.join(os.path.dirname(s.args.expected), skin + ".controls")
    viewer = s.wine(s.args.viewer, s.winpath(s.args.skins), s.winpath(controls_file), *options, background=True)
    try:
        rc, out = s.probe("find", "--title", title, "--wait", "20000")
        if not check(rc == 0, "%s: the window \u201c%s\u201d opens" % (name, title)):
            return
        hwnd = out.strip()
        rc, out = s.probe("info", hwnd, "0")
        rect = [int(v) for v in out.split("rect=")[1].split(",")]
        size = [rect[2] - rect[0], rect[3] - rect[1]]
        check(size == win["size"], "%s: window size %s equals the background's %s" % (name, size, win["size"]))
        origin = rect[:2]
        for x, y in win["outside"]:
            rc, out = s.probe("at", str(origin[0] + x), str(origin[1] + y))
            check(out.strip() != hwnd, "%s: (%d, %d) outside the mask is not the window's" % (name, x, y))
        for x, y in win["inside"]:
            rc, out = s.probe("at", str(origin[0] + x), str(origin[1] + y))
            check(out.strip() == hwnd, "%s: (%d, %d) inside the mask is the window's" % (name, x, y))

        # Rest the pointer off the window so nothing hovers.
        s.xdotool("mousemove", *REST)
        by_key = {c["key"]: c for c in win["controls"]}
        states = {}
        for c in win["controls"]:
            st = {"enabled": c["key"] not in options_list(options, "--disable") and c["kind"] not in
                  ("led", "arrow", "label", "flipind"), "marked": c["key"] in options_list(options, "--mark")}
            states[c["key"]] = st

        def expected(c, state):
            pics = c["pictures"]
            if c["key"] in options_list(options, "--lit"):
                pics = ["S2", "S2", "S2", "S2", "S1"]
            if c["kind"] == "flipind" and "--flip" in options:
                pics = ["S1b", "S1b", "S1b", "S1b", "S4"]
            return c["colours"][pics[look_of(c, state)]]

        probe_ctl = by_key[hover_key]
        shot, _ = wait_colour(s, origin, probe_ctl["probe"], expected(probe_ctl, states[hover_key]))
        bad = []
        for c in win["controls"]:
            if "colours" not in c:
                continue
            want = expected(c, states[c["key"]])
            got = shot.getpixel((origin[0] + c["probe"][0], origin[1] + c["probe"][1]))
            if not near(got, want):
                bad.append("%s %s want %s" % (c["key"], got, want))
        check(not bad, "%s: %d skinned controls show their pictures%s" % (
            name, sum(1 for c in win["controls"] if "colours" in c), (": " + "; ".join(bad[:6])) if bad else ""))
        crop(shot, rect).save(os.path.join(s.args.shots, "%s_normal.png" % name.lower()))
        if extra_checks:
            extra_checks(s, hwnd, rect, win)

        c = by_key[hover_key]
        s.xdotool("mousemove", str(origin[0] + c["probe"][0]), str(origin[1] + c["probe"][1]))
        want = expected(c, dict(states[hover_key], hover=True))
        shot, got = wait_colour(s, origin, c["probe"], want)
        check(near(got, want), "%s: %s shows its hover picture (%s, want %s)" % (name, hover_key, got, want))
        if "hover" in shots_for:
            crop(shot, rect).save(os.path.join(s.args.shots, "%s_hover.png" % name.lower()))

        c = by_key[press_key]
        s.xdotool("mousemove", str(origin[0] + c["probe"][0]), str(origin[1] + c["probe"][1]))
        s.xdotool("mousedown", "1")
        want = expected(c, dict(states[press_key], pressed=True))
        shot, got = wait_colour(s, origin, c["probe"], want)
        check(near(got, want), "%s: %s shows its pressed picture (%s, want %s)" % (name, press_key, got, want))
        if "pressed" in shots_for:
            crop(shot, rect).save(os.path.join(s.args.shots, "%s_pressed.png" % name.lower()))
        # Let go outside the button, so the press is no click.
        s.xdotool("mousemove", *REST)
        s.xdotool("mouseup", "1")
        c = by_key[press_key]
        want = expected(c, states[press_key])
        shot, got = wait_colour(s, origin, c["probe"], want)
        check(near(got, want), "%s: %s is back to its own picture after the pointer left" % (name, press_key))

        s.probe("post", hwnd, "0x10", "0", "0")  # WM_CLOSE: the dialog's Cancel
        try:
            viewer.wait(20)
            check(viewer.returncode == 0, "%s: the viewer ends with 0 after Cancel" % name)
        except subprocess.TimeoutExpired:
            check(False, "%s: the viewer ends after Cancel" % name)
    finally:
        if viewer.poll() is None:
            viewer.kill()
            viewer.wait()


def options_list(options, flag):
    if flag in options:
        return options[options.index(flag) + 1].split(",")
    return []


def profile_checks(s, hwnd, rect, win):
    rc, out = s.probe("listview", hwnd, "1007")
    lines = out.splitlines()
    check(rc == 0 and lines[:1] == ["header: 激活\t名称\t路径"], "Profile: the probe reads the list's header (%r)" % lines[:1])
    check(len(lines) == 3 and lines[1].endswith("<默认情景模式>\t") and "射击游戏.tw3" in lines[2],
          "Profile: the probe reads the list's rows from the other process")
    rc, _ = s.probe("press", hwnd, "1011")
    rc, out = s.probe("msgbox", hwnd, "--wait", "10000")
    box = out.splitlines()
    check(rc == 0 and "text 确实要删除选中的情景模式吗?" in box, "Profile: the probe reads the message box (%r)" % box[1:3])
    check(any(line.startswith("button 7 ") for line in box), "Profile: the message box offers No")
    if rc == 0:
        s.probe("press", box[0], "7")
        deadline = time.monotonic() + 10
        text = ""
        while time.monotonic() < deadline:
            _, text = s.probe("text", hwnd, "1011")
            if text.strip() == "answer=7":
                break
        check(text.strip() == "answer=7", "Profile: the message box's No came back to the dialog")


def menu_checks(s, hwnd, rect):
    s.probe("post", hwnd, "0x8005", "0", "0")  # the viewer's "show the tray menu"
    rc, menu = s.probe("find", "--class", "#32768", "--wait", "10000")
    if not check(rc == 0, "Main: the owner-drawn menu opens"):
        return
    rc, out = s.probe("info", menu.strip(), "0")
    box = [int(v) for v in out.split("rect=")[1].split(",")]
    check(box[2] - box[0] > 80 and box[3] - box[1] > 5 * 20, "Main: the menu has room for its items (%s)" % box)
    # The menu is painted by the time the item under the pointer is highlighted.
    s.xdotool("mousemove", str(box[0] + 40), str(box[1] + 12))
    deadline = time.monotonic() + 5
    while True:
        shot = s.screen()
        first = shot.getpixel((box[0] + 60, box[1] + 6))
        if first != shot.getpixel((box[0] + 60, box[3] - 6)) or time.monotonic() > deadline:
            break
    check(first != shot.getpixel((box[0] + 60, box[3] - 6)), "Main: the item under the pointer is highlighted")
    crop(shot, [box[0] - 10, box[1] - 10, box[2] + 10, box[3] + 10]).save(os.path.join(s.args.shots, "main_menu.png"))
    s.xdotool("click", "1")
    deadline = time.monotonic() + 10
    text = ""
    while time.monotonic() < deadline:
        _, text = s.probe("text", hwnd, "4000")
        if text.startswith("menu="):
            break
    check(text.strip() == "menu=32771", "Main: choosing the menu's first item returns its command (%s)" % text.strip())


def tooltip_checks(s, hwnd, rect, win):
    rc, out = s.probe("info", hwnd, "1122")  # Help, with the tooltip "帮助"
    help_rect = [int(v) for v in out.split("rect=")[1].split(",")]
    help_ctl = next(c for c in win["controls"] if c["key"] == "CONTROL_HELP")
    cx, cy = rect[0] + help_ctl["probe"][0], rect[1] + help_ctl["probe"][1]
    s.xdotool("mousemove", str(cx), str(cy))
    # The tooltip is made when the button shows its hover look; the moves after that start its delay.
    wait_colour(s, rect[:2], help_ctl["probe"], help_ctl["colours"]["S2"])
    s.xdotool("mousemove", str(cx + 1), str(cy))
    s.xdotool("mousemove", str(cx), str(cy))
    rc, tip = s.probe("find", "--class", "tooltips_class32", "--wait", "8000")
    if check(rc == 0, "Main: resting on Help shows its tooltip"):
        rc, out = s.probe("info", tip.strip(), "0")
        box = [int(v) for v in out.split("rect=")[1].split(",")]
        shot = s.screen()
        crop(shot, [min(box[0], help_rect[0]) - 40, help_rect[1] - 10, max(box[2], help_rect[2]) + 40,
                    max(box[3], help_rect[3]) + 10]).save(os.path.join(s.args.shots, "main_tooltip.png"))
    s.xdotool("mousemove", *REST)
    if rc == 0:
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and s.probe("find", "--class", "tooltips_class32")[0] == 0:
            pass
        check(s.probe("find", "--class", "tooltips_class32")[0] != 0, "Main: the tooltip goes when the pointer leaves")


def main_checks(s, hwnd, rect, win):
    rc, out = s.probe("find", "--userdata", wine_session.MAIN_TAG)
    check(rc == 0 and out.strip() == hwnd, "Main: the probe finds the window by its user data")
    rc, out = s.probe("text", hwnd, "1005")
    check(out.strip() == "<默认情景模式>", "Main: the probe reads the profile button's text")
    rc, out = s.probe("info", hwnd, "1006")
    check(out.startswith("enabled=0 visible=1"), "Main: Apply reads as disabled (%s)" % out.strip())
    menu_checks(s, hwnd, rect)
    tooltip_checks(s, hwnd, rect, win)


def main():
    p = argparse.ArgumentParser()
    for a in ("wine-run", "prefix", "viewer", "probe", "skins", "expected", "shots"):
        p.add_argument("--" + a, required=True)
    args = p.parse_args()
    if not os.environ.get("DISPLAY"):
        print("skipped: no DISPLAY (run under scripts/test, which starts Xvfb)")
        return 0
    os.makedirs(args.shots, exist_ok=True)
    with open(args.expected, encoding="utf-8") as f:
        expected = json.load(f)
    s = Session(args)
    s.own_prefix(os.path.join(os.path.dirname(os.path.abspath(args.shots)), "wineprefix-ui"))
    try:
        run_all(s, expected)
    finally:
        s.end_prefix()
    return wine_session.summary()


def run_all(s, expected):
    run_window(s, "Key", "Key", expected["Key"], [], "CONTROL_OK", "FUNC_EXTRA_2_2", shots_for=("hover", "pressed"))
    run_window(s, "Main", "Main", expected["Main"],
               ["--mark", ",".join(MARKED), "--lit", "LOCK_CAPS,LOCK_NUM", "--disable", "CONTROL2_APPLY"],
               "KEY_01E", "KEY_023", main_checks, shots_for=("hover", "pressed"))
    run_window(s, "Main_flip", "Main", expected["Main"], ["--flip", "--lit", "LOCK_AB"], "FUNC_MACRO", "KEY_023")
    run_window(s, "Profile", "Profile", expected["Profile"], ["--disable", "CONTROL2_APPLY"], "FUNC_ADD", "FUNC_LOAD", profile_checks, shots_for=("hover",))
    run_window(s, "Macro", "Macro", expected["Macro"], ["--disable", "FUNC_UP_TOP,FUNC_UP"], "FUNC_DOWN_BOTTOM",
               "FUNC_DOWN", shots_for=("hover",))
    run_window(s, "Macro_recording", "Macro", expected["Macro"], ["--mark", "FUNC_RECORD,CONTROL2_APPLY"], "FUNC_CLEAR",
               "FUNC_ADD")


if __name__ == "__main__":
    sys.exit(main())
