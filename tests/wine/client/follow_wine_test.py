#!/usr/bin/python3
"""Profiles that follow the program in front, in the client under Wine with the simulated filter
driver: notepad is linked to a profile that blocks W while the user's own profile blocks E (and R
plays a macro). Notepad in front hands the filter the linked profile's table, and the profile button
and the tray tip say "(自动)"; another program in front, or notepad gone, brings the user's table
back; the stored ACTIVE never changes; while following is paused nothing follows. The only values
the client adds are the PROGRAMxx ones. With the simulated Crelink.dll a macro plays, and notepad
coming to the front meanwhile gets its profile only once the macro has ended."""
import argparse
import json
import os
import re
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import client_wine_test as base  # noqa: E402
from client_wine_test import SETTINGS, TRAY_QUERY, TRAY_TAG, WM_COMMAND, check, until  # noqa: E402

W_KEY, E_KEY, R_KEY, SHIFT = 0x11, 0x12, 0x13, 0x2A
CMD_PAUSE = 32790
KEY_A_BUTTON, BLOCKED_RADIO, APPLY = 1058, 1015, 1006
AUTOMATIC = " (自动)"
PLAIN_TIP = "Vornel键盘"
GAME_TIP = PLAIN_TIP + " - 当前情景模式: 游戏" + AUTOMATIC
ICON_ATTACHED, ICON_PLAYING = 141, 142
# The user's profile: E blocked, and R plays a macro that waits six seconds before a Shift tap,
# harmless in whatever window is in front.
USER_MACRO = [{"name": "宏 1", "macroId": 1,
               "steps": [{"delayMs": 6000, "keyCode": SHIFT, "action": "press"},
                         {"delayMs": 20, "keyCode": SHIFT, "action": "release"}]}]


def write_profile(s, name, key, macros=()):
    json_path = os.path.join(s.work, name + ".json")
    bindings = [{"index": key, "kind": "Blocked", "keyCode": 0}]
    if macros:
        bindings.append({"index": R_KEY, "kind": "PlayMacro", "payload": macros[0]["macroId"]})
    with open(json_path, "w") as f:
        json.dump({"bindings": bindings, "macros": list(macros)}, f, ensure_ascii=False)
    profile = os.path.join(s.work, name + ".tw3")
    rc, out = s.wine(os.path.join(s.dist, "tw3prof.exe"), "import", "Z:" + json_path.replace("/", "\\"),
                     "Z:" + profile.replace("/", "\\"))
    check(rc == 0, "tw3prof writes the profile %s (%s)" % (name, out.strip()))
    return "Z:" + profile.replace("/", "\\")


def values(s):
    """The profile list's values in the registry, by name."""
    rc, out = s.reg("query", SETTINGS)
    found = {}
    for line in out.splitlines():
        parts = line.split(None, 2)
        if len(parts) >= 2 and parts[1].startswith("REG_"):
            found[parts[0]] = parts[2].strip() if len(parts) > 2 else ""
    return found


def table(s):
    """Which of the two profiles' tables the filter holds: "game", "user" or something else."""
    w, e = s.stroke(W_KEY), s.stroke(E_KEY)
    return {("dropped", "passed"): "game", ("passed", "dropped"): "user"}.get((w, e), w + "/" + e)


def button(s, hwnd):
    return s.probe("text", hwnd, "1005")[1].strip()


def icon(s, hwnd):
    """The icon resource the tray shows, or None."""
    rc, out = s.probe("send", hwnd, str(TRAY_QUERY), str(TRAY_TAG), "0")
    return int(out) if rc == 0 and out.strip().isdigit() else None


def tip(s, hwnd):
    """The tray tip, read from the atom the client answers with, or None."""
    rc, out = s.probe("send-atom", hwnd, str(TRAY_QUERY), str(TRAY_TAG), "1")
    return out.rstrip("\n") if rc == 0 else None


def end_client(s, client):
    s.wine(s.client, "/Kill")
    check(until(lambda: client.poll() is not None, 20) and client.returncode == 0, "the client ends with exit code 0")


def follow(s):
    game = write_profile(s, "游戏", W_KEY)
    user = write_profile(s, "办公", E_KEY, USER_MACRO)
    for name, value in [("PROFILE00", "2"), ("PROFILE01", game), ("PROFILE02", user), ("ACTIVE", "1")]:
        s.reg("add", SETTINGS, "/v", name, "/d", value, "/f")

    # A run without links leaves the values an older client knows.
    client = s.wine(s.client, background=True)
    hwnd = s.window()
    check(hwnd is not None and until(lambda: table(s) == "user", 10), "without links the user's profile is in effect")
    check(tip(s, hwnd) == PLAIN_TIP, "the tray tip is the plain one (got %s)" % tip(s, hwnd))
    check(s.probe("send-atom", hwnd, str(TRAY_QUERY), "0x12345678", "1")[0] != 0, "a query with another tag is ignored")
    end_client(s, client)
    before = values(s)

    s.reg("add", SETTINGS, "/v", "PROGRAM01", "/d", "notepad.exe", "/f")
    client = s.wine(s.client, background=True)
    hwnd = s.window()
    if not check(hwnd is not None and until(lambda: table(s) == "user", 10), "the client starts with the user's profile"):
        return
    notepad = s.wine("notepad", background=True)
    check(until(lambda: table(s) == "game", 10), "notepad in front: the filter holds its profile's table")
    check(button(s, hwnd) == "游戏" + AUTOMATIC,
          "the profile button names it as the automatic choice (got \u201c%s\u201d)" % button(s, hwnd))
    check(until(lambda: tip(s, hwnd) == GAME_TIP, 5),
          "the tray tip names it as the automatic choice (got %s)" % tip(s, hwnd))
    check(values(s).get("ACTIVE") == "1", "the stored ACTIVE still names the user's profile")

    mine = s.wine("winemine", background=True)
    check(until(lambda: table(s) == "user", 10), "another program in front: the user's table comes back")
    check(button(s, hwnd) == "办公", "the profile button names the user's profile (got \u201c%s\u201d)" % button(s, hwnd))
    check(tip(s, hwnd) == PLAIN_TIP, "the tray tip is the plain one again (got %s)" % tip(s, hwnd))
    second = s.wine("notepad", background=True)
    check(until(lambda: table(s) == "game", 10), "notepad in front again: its profile again")
    s.wine("taskkill", "/f", "/im", "notepad.exe")
    check(until(lambda: table(s) == "user", 10), "notepad gone: the user's table comes back")

    # Paused: the user's profile holds whatever is in front, and resuming follows again.
    s.probe("post", hwnd, str(WM_COMMAND), str(CMD_PAUSE), "0")
    third = s.wine("notepad", background=True)
    rc, _ = s.probe("find", "--class", "Notepad", "--wait", "10000")
    check(rc == 0, "notepad is open while following is paused")
    time.sleep(0.5)  # 25 looks of the client's 20 ms watch: had it followed, the table would have changed
    check(table(s) == "user", "while paused, notepad in front leaves the user's table")
    check(button(s, hwnd) == "办公", "while paused, the button names the user's profile")
    check(tip(s, hwnd) == PLAIN_TIP, "while paused, the tray tip is the plain one")
    s.probe("post", hwnd, str(WM_COMMAND), str(CMD_PAUSE), "0")
    check(until(lambda: table(s) == "game", 10), "resumed: notepad in front gets its profile")
    s.probe("post", hwnd, str(WM_COMMAND), str(CMD_PAUSE), "0")
    check(until(lambda: table(s) == "user", 10), "pausing while notepad is in front brings the user's table back")

    end_client(s, client)
    after = values(s)
    check(after.get("ACTIVE") == "1", "ACTIVE never changed")
    added = sorted(set(after) - set(before))
    check(all(re.fullmatch(r"PROGRAM\d{2,}", name) for name in added) and after.get("PROGRAM01") == "notepad.exe",
          "the only values added are PROGRAMxx (added: %s)" % added)
    check(all(after.get(k) == v for k, v in before.items()), "the values an older client reads are unchanged")
    s.wine("taskkill", "/f", "/im", "notepad.exe")
    s.wine("taskkill", "/f", "/im", "winemine.exe")
    for p in (notepad, mine, second, third):
        try:
            p.wait(timeout=10)
        except Exception:
            p.kill()


def macro_holds_switch(s):
    """Notepad comes to the front while a macro plays: the filter keeps the user's table until the
    macro has ended, and gets notepad's profile's table soon after. Nothing else changes in front
    meanwhile, so only the client's second try can make that switch."""
    folder = os.path.join(s.work, "simrun")
    shutil.copytree(s.dist, folder)
    shutil.copy(s.args.hid_sim, os.path.join(folder, "Crelink.dll"))
    exe = os.path.join(folder, "Tavvix_TW3.exe")
    env = dict(s.env, TW3_HID_PIPE="\\\\.\\pipe\\tw3followhid%d" % os.getpid())
    client = s.wine(exe, background=True, env=env)
    hwnd = s.window()
    if not check(hwnd is not None and until(lambda: table(s) == "user", 10)
                 and until(lambda: icon(s, hwnd) == ICON_ATTACHED, 10),
                 "the client with the simulated keyboard starts with the user's profile"):
        return
    check(s.tap_signalled(R_KEY) and until(lambda: icon(s, hwnd) == ICON_PLAYING, 5), "R plays the macro")
    notepad = s.wine("notepad", background=True)
    rc, out = s.probe("find", "--class", "Notepad", "--wait", "10000")
    check(rc == 0 and until(lambda: s.probe("front")[1].strip() == out.strip(), 10)
          and icon(s, hwnd) == ICON_PLAYING, "notepad comes to the front while the macro plays")
    # Had the switch not waited, it would have come within a few of the client's 20 ms looks.
    seen = set()
    end = time.monotonic() + 0.6
    while time.monotonic() < end:
        seen.add(table(s))
    check(seen == {"user"} and icon(s, hwnd) == ICON_PLAYING,
          "while the macro plays the filter keeps the user's table (saw %s)" % sorted(seen))
    check(until(lambda: icon(s, hwnd) == ICON_ATTACHED, 10), "the macro ends")
    check(until(lambda: table(s) == "game", 2), "soon after, the filter holds notepad's profile's table")
    check(tip(s, hwnd) == GAME_TIP, "and the tray tip names it as the automatic choice")
    end_client(s, client)
    end_notepad(s, notepad)


def dialogs_edit_profile_in_effect(s):
    """The built-in profile is the user's choice and notepad, linked to a profile, is in front: the
    key dialog edits that profile instead of refusing as on the built-in one, and the profile
    manager checks the user's choice (no row) and marks the linked one as the automatic choice."""
    linked = write_profile(s, "关联", W_KEY)
    for name, value in [("PROFILE00", "1"), ("PROFILE01", linked), ("ACTIVE", "-1"), ("PROGRAM01", "notepad.exe")]:
        s.reg("add", SETTINGS, "/v", name, "/d", value, "/f")
    for name in ("PROFILE02", "PROGRAM02"):
        s.reg("delete", SETTINGS, "/v", name, "/f")
    client = s.wine(s.client, background=True)
    hwnd = s.window()
    if not check(hwnd is not None, "the client starts on the built-in profile"):
        return
    notepad = s.wine("notepad", background=True)
    check(until(lambda: s.stroke(W_KEY) == "dropped", 10), "notepad in front: its linked profile is in effect")
    s.wine(s.client)  # a second start opens the window; the client's own window keeps what is in effect
    check(until(lambda: s.info(hwnd)["visible"], 10), "the main window opens")
    check(s.stroke(W_KEY) == "dropped", "the client's own window in front keeps the linked profile")

    s.click(*centre(s.info(hwnd, KEY_A_BUTTON)["rect"]))
    dialog = s.find("--title", "按键设定")
    if check(dialog is not None and until(lambda: s.info(dialog)["visible"], 5), "the key dialog opens"):
        s.click(*centre(s.info(dialog, BLOCKED_RADIO)["rect"]))
        s.click(*centre(s.info(dialog, 1)["rect"]))
        rc, out = s.probe("msgbox", dialog, "--wait", "1500")
        check(rc != 0, "OK edits the linked profile instead of refusing (got %s)" % out.splitlines()[1:2])
        if rc == 0:
            s.probe("press", out.splitlines()[0].strip(), "1")
        check(until(lambda: s.probe("find", "--title", "按键设定", "--wait", "0")[0] != 0, 5), "the dialog closes")
        check(until(lambda: s.info(hwnd, APPLY)["enabled"], 5), "the edit waits for Apply")

    s.probe("press", hwnd, "1005")
    manager = s.find("--title", "情景模式管理")
    if check(manager is not None, "the profile manager opens"):
        rc, out = s.probe("listrow", manager, "1007", "0")
        check(rc == 0 and "checked=0" in out.split(), "the manager checks the user's choice, the built-in one (%s)" % out)
        _, rows = s.listview(manager, 1007)
        check(rows and rows[0][0].strip() == AUTOMATIC.strip(), "the linked profile's row says (自动) (got %s)" % rows)
        s.probe("press", manager, "2")
    s.wine(s.client, "/Kill")
    check(until(lambda: client.poll() is not None, 20), "the client ends")
    check(values(s).get("ACTIVE") == "-1", "the automatic choice was never stored")
    end_notepad(s, notepad)


def end_notepad(s, notepad):
    s.wine("taskkill", "/f", "/im", "notepad.exe")
    try:
        notepad.wait(timeout=10)
    except Exception:
        notepad.kill()


def centre(rect):
    return (rect[0] + rect[2]) // 2, (rect[1] + rect[3]) // 2


def main():
    p = argparse.ArgumentParser()
    for name in ("prefix", "dist", "probe", "sim", "hid-sim"):
        p.add_argument("--" + name, required=True)
    args = p.parse_args()
    for name in ("prefix", "dist", "probe", "sim", "hid_sim"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    base.subprocess.run([os.path.join(os.path.dirname(__file__), "..", "..", "..", "scripts", "wine-prefix"),
                         args.prefix], check=True)
    with tempfile.TemporaryDirectory(prefix="tw3follow") as work:
        s = base.Session(args, work)
        try:
            s.start_sim()
            follow(s)
            macro_holds_switch(s)
            dialogs_edit_profile_in_effect(s)
        finally:
            s.close()
    print("%d failure(s)" % len(base.failures))
    return 1 if base.failures else 0


if __name__ == "__main__":
    sys.exit(main())
