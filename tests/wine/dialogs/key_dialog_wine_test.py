#!/usr/bin/python3
"""The key assignment dialog in the client under Wine, driven as a user drives it: a click on a key
button of the main window opens it beside the button, "分配新按键" and a target are chosen, OK, then
the main window's Apply; the profile file then holds the binding (tw3prof dump) and the key is drawn
marked. On the built-in profile OK shows the refusal and nothing is written. With the main window
dragged near each edge of the screen the dialog opens on the free side and stays on screen. A
screenshot of the dialog is kept in the shots folder."""
import json
import os
import sys

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import wine_session  # noqa: E402 (the shared helpers live one folder up)
from client_numbers import APPLY_BUTTON, KIND_RADIOS, PROFILE_BUTTON, WM_COMMAND  # noqa: E402
from wine_checks import check, until  # noqa: E402
from wine_session import near, windows_path  # noqa: E402

TITLE = "按键设定"
REFUSAL = "你不能在<默认情景模式>下编辑!"
RADIOS = list(zip(KIND_RADIOS, ["默认功能", "无功能(屏蔽按键)", "分配新按键", "启动程序", "播放宏", "停止播放中的宏",
                                 "播放文字块"]))
COMPANIONS = [1011, 1013, 1014, 1017, 1021]
KEY_A, KEY_B, KEY_C, KEY_D = ("KEY_01E", 0x1E), ("KEY_030", 0x30), ("KEY_02E", 0x2E), ("KEY_020", 0x20)
PROGRAM = "C:\\windows\\notepad"  # the file dialog adds the default extension


def centre(rect):
    return (rect[0] + rect[2]) // 2, (rect[1] + rect[3]) // 2


def main_control(expected, key):
    return wine_session.control(expected["Main"], key)


class KeyDialog:
    """The dialog as the probe sees it, found by its title."""

    def __init__(self, s):
        self.s = s
        self.hwnd = s.find("--title", TITLE, wait=8000)

    def info(self, control=0):
        return self.s.info(self.hwnd, control)

    def text(self, control):
        return self.s.probe("text", self.hwnd, str(control))[1].strip()

    def click(self, control):
        self.s.click(*centre(self.info(control)["rect"]))

    def gone(self):
        return until(lambda: self.s.probe("find", "--title", TITLE)[0] != 0, 8)


def open_dialog(s, hwnd, expected, key, what):
    """Clicks the key's button; the dialog once it shows, or None."""
    rect = s.info(hwnd, main_control(expected, key)["id"])["rect"]
    s.click(*centre(rect))
    d = KeyDialog(s)
    if not check(d.hwnd is not None and until(lambda: d.info()["visible"], 5), what):
        return None, rect
    return d, rect


def check_layout(s, d, expected):
    """Size, control rectangles and texts as the skin and the dialog's table give them."""
    rect = d.info()["rect"]
    size = [rect[2] - rect[0], rect[3] - rect[1]]
    check(size == expected["Key"]["size"], "the dialog has the background's size (got %s)" % size)
    misplaced = []
    for c in expected["Key"]["controls"]:
        x, y, w, h = c["rect"]
        got = d.info(c["id"])["rect"]
        got = [got[0] - rect[0], got[1] - rect[1], got[2] - got[0], got[3] - got[1]]
        # A drop-down list's rectangle is its closed box; the skin's height is that of the open list.
        if got[:3] != [x, y, w] or (c.get("class") != "combo" and got[3] != h):
            misplaced.append("%s %s" % (c["key"], got))
    check(not misplaced, "every control is where Key.ini puts it %s" % misplaced)
    texts = [d.text(i) for i, _ in RADIOS]
    check(texts == [t for _, t in RADIOS], "the seven radios read %s" % texts)
    check(d.text(1) == "确定" and d.text(2) == "取消" and d.text(1014) == "...", "OK, Cancel and browse texts")
    check(not d.info(1009)["visible"] and not d.info(1018)["visible"], "Apply and Test are hidden")


def check_radio_look(s, shot, expected):
    """The radios' text is light grey and around it the skin shows through."""
    background = Image.open(os.path.join(s.dist, "Skins", "Key.jpg")).convert("RGB")
    for c in expected["Key"]["controls"]:
        if c.get("class") != "radio":
            continue
        x, y, w, h = c["rect"]
        box = [shot.getpixel((i, j)) for i in range(x + 16, x + w) for j in range(y, y + h)]
        grey = sum(1 for p in box if near(p, (228, 228, 228)))
        free = (x + w - 4, y + h // 2)  # past the end of the text
        check(grey >= 10 and near(shot.getpixel(free), background.getpixel(free)),
              "%s: grey text (%d pixels) on the skin's own background" % (c["caption"], grey))


def assign_target(s, hwnd, expected, shots, profile):
    d, _ = open_dialog(s, hwnd, expected, KEY_A[0], "a click on key A opens the key assignment dialog")
    if not d:
        return
    check_layout(s, d, expected)
    origin = s.info(hwnd)["rect"][:2]
    check(s.wait_colour(origin, main_control(expected, KEY_A[0]), "S2"),
          "key A keeps its hover look while the dialog is open")
    check(all(not d.info(c)["enabled"] for c in COMPANIONS), "on a default binding every companion is disabled")

    d.click(1010)
    check(until(lambda: d.info(1011)["enabled"], 3), "\u201c分配新按键\u201d enables the target list")
    check(not d.info(1013)["enabled"] and not d.info(1017)["enabled"], "the other companions stay disabled")
    first = d.text(1011)
    d.click(1011)
    s.xdo("key", "Down", "Down", "Return")
    chosen = until(lambda: d.text(1011) if d.text(1011) != first else "", 3)
    check(chosen != "", "a target is chosen in the list (%s)" % chosen)
    check(d.info(1009)["enabled"], "the choice makes the dialog dirty (its hidden Apply enabled)")
    d.info()  # the dialog still there
    shot = s.screen().crop(tuple(d.info()["rect"]))
    os.makedirs(shots, exist_ok=True)
    shot.save(os.path.join(shots, "key_dialog.png"))
    check_radio_look(s, shot, expected)

    d.click(1)
    check(d.gone(), "OK closes the dialog")
    check(until(lambda: s.info(hwnd, APPLY_BUTTON)["enabled"], 3), "OK enables the main window's Apply")
    check(s.wait_colour(origin, main_control(expected, KEY_A[0]), "S4"),
          "key A is drawn marked with its usual pictures back")
    check(binding(s, profile, KEY_A[1]) is None, "nothing reaches the file before the main window's Apply")
    s.probe("press", hwnd, str(APPLY_BUTTON))
    check(until(lambda: not s.info(hwnd, APPLY_BUTTON)["enabled"], 5), "the main window's Apply disables itself")
    b = binding(s, profile, KEY_A[1])
    targets = target_codes(s)
    check(b is not None and b["kind"] == "RemapKey" and targets.get(chosen) == b["payload"],
          "the profile file binds A to %s (%s) (got %s)" % (chosen, targets.get(chosen), b))


def run_program(s, hwnd, expected, profile):
    """A program chosen with the browse button's file dialog, saved with its path, shown again."""
    d, _ = open_dialog(s, hwnd, expected, KEY_C[0], "a click on key C opens the dialog")
    if not d:
        return
    d.click(1012)
    check(until(lambda: d.info(1013)["enabled"] and d.info(1014)["enabled"], 3),
          "“启动程序” enables the path and the browse button")
    d.click(1014)
    box = None
    for title in ("Open", "打开"):
        rc, out = s.probe("find", "--title", title, "--wait", "3000" if box is None else "0")
        if rc == 0:
            box = out.strip()
            break
    if check(box is not None, "the browse button opens a file dialog"):
        names = [s.probe("text", box, str(i))[1].strip() for i in (0x47C, 0x480)]  # the file name box
        check("*.exe" in names, "the file dialog proposes “*.exe” (got %s)" % names)
        s.xdo("type", "--delay", "30", PROGRAM)
        s.xdo("key", "Return")
    want = PROGRAM + ".exe"
    check(until(lambda: d.text(1013) == want, 5), "the chosen file's full path with the default extension is in the "
          "path box (got %s)" % d.text(1013))
    d.click(1)
    check(d.gone(), "OK closes the dialog")
    s.probe("press", hwnd, str(APPLY_BUTTON))
    check(until(lambda: (binding(s, profile, KEY_C[1]) or {}).get("text") == want, 5),
          "the profile file holds the program binding with its path (%s)" % binding(s, profile, KEY_C[1]))

    d, _ = open_dialog(s, hwnd, expected, KEY_C[0], "key C opens the dialog again")
    if not d:
        return
    check(d.text(1013) == want, "opened again, the dialog shows the path")
    check(d.info(1013)["enabled"] and d.info(1014)["enabled"] and
          not any(d.info(c)["enabled"] for c in (1011, 1017, 1021)), "only the program's companions are enabled")
    check(not d.info(1009)["enabled"], "and the dialog opens clean")
    s.xdo("key", "Escape")
    check(d.gone(), "Escape closes it")


def type_text(s, hwnd, expected, profile):
    """Enter in the text block is a line break, not OK."""
    d, _ = open_dialog(s, hwnd, expected, KEY_D[0], "a click on key D opens the dialog")
    if not d:
        return
    d.click(1020)
    check(until(lambda: d.info(1021)["enabled"], 3), "\u201c播放文字块\u201d enables the text block")
    d.click(1021)
    s.xdo("type", "--delay", "30", "ab")
    s.xdo("key", "Return")
    s.xdo("type", "--delay", "30", "cd")
    # The probe's output loses the carriage return; the file below keeps it.
    check(until(lambda: d.text(1021) == "ab\ncd", 3) and d.info()["visible"],
          "Enter in the text block breaks the line and leaves the dialog open (got %r)" % d.text(1021))
    d.click(1)
    check(d.gone(), "OK closes the dialog")
    s.probe("press", hwnd, str(APPLY_BUTTON))
    check(until(lambda: (binding(s, profile, KEY_D[1]) or {}).get("text") == "ab\r\ncd", 5),
          "the profile file holds the text block (%s)" % binding(s, profile, KEY_D[1]))


def target_codes(s):
    rc, out = s.tw3prof("targets")
    codes = {}
    for line in out.splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3:
            codes.setdefault(parts[2].strip(), int(parts[1], 0))
    return codes


def binding(s, profile, index):
    rc, out = s.tw3prof("dump", windows_path(profile))
    if rc != 0:
        return None
    return next((b for b in json.loads(out)["bindings"] if b["index"] == index), None)


def built_in_refusal(s, hwnd, expected, profile):
    s.probe("send", hwnd, str(WM_COMMAND), "9000", "0")  # the profile menu's built-in profile
    check(until(lambda: s.probe("text", hwnd, str(PROFILE_BUTTON))[1].strip() == "<默认情景模式>", 5), "the built-in profile is active")
    with open(profile, "rb") as f:
        before = f.read()
    d, _ = open_dialog(s, hwnd, expected, KEY_B[0], "the dialog opens on the built-in profile")
    if not d:
        return
    d.click(1015)
    d.click(1)
    rc, out = s.probe("msgbox", d.hwnd, "--wait", "5000")
    lines = out.splitlines()
    check(rc == 0 and "text " + REFUSAL in lines, "OK on the built-in profile shows \u201c%s\u201d (got %s)" % (REFUSAL, lines))
    if rc == 0:
        s.probe("press", lines[0].strip(), "1")
    check(d.gone(), "the dialog still closes after the refusal")
    check(not s.info(hwnd, APPLY_BUTTON)["enabled"], "the main window's Apply stays disabled")
    origin = s.info(hwnd)["rect"][:2]
    check(s.wait_colour(origin, main_control(expected, KEY_B[0]), "S1"), "key B is not marked")
    s.probe("press", hwnd, str(APPLY_BUTTON))
    with open(profile, "rb") as f:
        check(f.read() == before, "nothing is written to any profile file")


def drag_main(s, hwnd, to):
    """Drags the main window by its background so that its top-left corner lands at `to`."""
    rect = s.info(hwnd)["rect"]
    grab = (rect[0] + 532, rect[1] + 8)
    s.xdo("mousemove", *grab, "mousedown", 1)
    for step in (1, 2, 3, 4):
        s.xdo("mousemove", grab[0] + (to[0] - rect[0]) * step // 4, grab[1] + (to[1] - rect[1]) * step // 4)
    s.xdo("mouseup", 1)
    return until(lambda: s.info(hwnd)["rect"][:2] == list(to), 5)


def placement(s, hwnd, expected):
    screen = s.screen().size
    w, h = expected["Main"]["size"]
    cases = [  # main window's corner, key, the sides the dialog must take
        ("top left", (0, 0), "KEY_01E", "right", "below"),
        ("right edge", (screen[0] - w, 0), "KEY_04E", "left", "below"),
        ("bottom edge", (0, screen[1] - h), "KEY_01E", "right", "above"),
        ("bottom right corner", (screen[0] - w, screen[1] - h), "KEY_04E", "left", "above"),
        # Room on no side: the rules give the key's lower right corner, partly off the screen.
        ("no room on any side", (100, 380 - 244), "KEY_01E", None, None),
    ]
    for what, corner, key, horizontal, vertical in cases:
        if not check(drag_main(s, hwnd, corner), "the main window is dragged to %s %s" % (what, corner)):
            continue
        d, k = open_dialog(s, hwnd, expected, key, "%s: the dialog opens" % what)
        if not d:
            continue
        r = d.info()["rect"]
        check(r[0] >= 0 and r[1] >= 0 and r[2] <= screen[0] and r[3] <= screen[1],
              "%s: the dialog %s lies on the screen %s (key %s)" % (what, r, screen, k))
        if horizontal:
            check(r[0] >= k[2] if horizontal == "right" else r[2] <= k[0], "%s: it opens %s of the key" % (what, horizontal))
            check(r[1] >= k[3] if vertical == "below" else r[3] <= k[1], "%s: it opens %s the key" % (what, vertical))
        s.xdo("key", "Escape")
        check(d.gone(), "%s: Escape closes the dialog" % what)


def shutdown_while_open(s, hwnd, expected, client):
    """The exit comes while the dialog shows its refusal (the built-in profile is still active):
    both the box, which runs its own loop inside the dialog's, and the dialog close."""
    d, _ = open_dialog(s, hwnd, expected, KEY_A[0], "the dialog is open before the exit")
    if not d:
        return
    d.click(1015)
    d.click(1)
    check(s.probe("msgbox", d.hwnd, "--wait", "5000")[0] == 0, "the refusal is shown")
    rc, _ = s.wine(s.client, "/Kill")
    check(until(lambda: client.poll() is not None, 20) and client.returncode == 0,
          "\"/Kill\" with the dialog and its message box open closes both and ends the client with exit code 0")


def main():
    args = wine_session.arguments(("prefix", "dist", "probe", "sim", "expected", "shots"), wine_session.COPY_SHOTS)
    with open(args.expected) as f:
        expected = json.load(f)

    def body(s):
        profile = os.path.join(s.work, "按键.tw3")
        rc, out = s.tw3prof("new", windows_path(profile))
        check(rc == 0, "tw3prof writes an empty profile (%s)" % out.strip())
        s.register_profiles([profile], 0)
        client, hwnd = s.open_client()
        if hwnd is not None:
            assign_target(s, hwnd, expected, args.shots, profile)
            run_program(s, hwnd, expected, profile)
            type_text(s, hwnd, expected, profile)
            built_in_refusal(s, hwnd, expected, profile)
            placement(s, hwnd, expected)
            shutdown_while_open(s, hwnd, expected, client)
    return wine_session.run_test(args, wine_session.Session, "tw3keydlg", body)


if __name__ == "__main__":
    sys.exit(main())
