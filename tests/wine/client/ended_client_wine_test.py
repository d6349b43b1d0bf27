#!/usr/bin/python3
"""A client that ends without its shutdown gives the keyboard back: killed (kill -9, as Task Manager
ends a program) while a remapped key is held, while a macro holds a key, and during an Apply, it leaves
no key down and no table with the filter driver, and the keys struck before the next start are not
acted on by it. Skins whose masks are a one-pixel checkerboard (more rectangles than a region takes)
neither end the client nor keep a window from opening. A box shown while the window is in the tray
leaves no hidden window with the keyboard: the next Enter and Space do nothing. "/Kill" and a second
start find a client whose start-up box is open, and "/Kill" closes the box and ends it. Runs the client from a copy of dist/ with the
simulated Crelink.dll."""
import glob
import json
import os
import shutil
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import wine_session  # noqa: E402 (the shared helpers live one folder up)
from wine_checks import check, processes, until  # noqa: E402

W_KEY, E_KEY = 0x11, 0x12  # W plays a macro that holds A, E is remapped to B
VK_A, VK_B = 0x41, 0x42
TRAY_QUERY, TRAY_TAG = 0x8032, 0x54524159
APPLY = 1006
ENTER, SPACE = 0x1C, 0x39


class Session(wine_session.Session):
    def __init__(self, args, work):
        super().__init__(args, work, crelink=args.hid_sim)
        self.env["TW3_HID_PIPE"] = "\\\\.\\pipe\\tw3endedhid%d" % os.getpid()

    def stroke(self, make, flags=0):
        return self.ask("stroke %d %d" % (make, flags)).split()[0]

    def tap_key(self, make):
        self.stroke(make)
        self.stroke(make, 1)

    def table_in_force(self):
        return " table=1 " in self.ask("status") + " "

    def key_down(self, vk):
        return self.probe("keydown", hex(vk))[1].strip() == "1"

    def tray_icon(self, hwnd):
        rc, out = self.probe("send", hwnd, str(TRAY_QUERY), str(TRAY_TAG), "0")
        return int(out.strip()) if rc == 0 and out.strip().lstrip("-").isdigit() else None

    def clients(self):
        return [pid for pid, _ in processes(self.prefix, "Tavvix_TW3.exe")]

    def start_client(self, what):
        """Starts the client and waits until it is ready (the keyboard shown attached) and the guard of
        its simulated device runs: its process and main window, or None."""
        process = self.wine(self.client, background=True)
        hwnd = self.window()
        ready = hwnd is not None and until(lambda: self.tray_icon(hwnd) == 141, 15) and \
            until(lambda: processes(self.prefix, "rundll32.exe"), 10)
        return (process, hwnd) if check(ready, what) else (process, None)

    def kill_client(self, process):
        """kill -9 of the client's process: the milliseconds until the driver had no table any more."""
        pids = self.clients()
        started = time.monotonic()
        for pid in pids:
            os.kill(pid, signal.SIGKILL)
        withdrawn = until(lambda: not self.table_in_force(), 5)
        elapsed = (time.monotonic() - started) * 1000
        try:
            process.wait(timeout=10)
        except Exception:
            pass
        until(lambda: not processes(self.prefix, "rundll32.exe"), 5)  # the guard has done its work
        return elapsed if withdrawn else None


def write_profile(s):
    profile = os.path.join(s.work, "ended.tw3")
    rc, out = s.import_profile({
        "bindings": [{"index": W_KEY, "kind": "PlayMacro", "payload": 1},
                     {"index": E_KEY, "kind": "RemapKey", "payload": 0x30}],
        "macros": [{"name": "宏 1", "macroId": 1,
                    "steps": [{"delayMs": 20, "keyCode": 0x1E, "action": "press"},
                              {"delayMs": 4000, "keyCode": 0x1E, "action": "release"}]}]}, profile)
    if check(rc == 0, "tw3prof writes the test profile (%s)" % out.strip()):
        s.register_profiles([profile], 0)
        return profile
    return None


def killed(s, name, hold, held_vk, before_kill=None):
    """Starts the client, lets HOLD() make it hold HELD_VK down, runs BEFORE_KILL (if any) and kills it."""
    process, hwnd = s.start_client("the client is ready for the kill %s" % name)
    if hwnd is None:
        return
    hold(hwnd)
    if not check(until(lambda: s.key_down(held_vk), 8), "%s: the client holds key 0x%X down" % (name, held_vk)):
        return
    if before_kill:
        before_kill(hwnd)
    ms = s.kill_client(process)
    check(ms is not None, "%s: after kill -9 the filter driver has no table (%s ms)" %
          (name, "%.0f" % ms if ms is not None else "never"))
    check(s.stroke(W_KEY) == "passed", "%s: a bound key acts as itself again" % name)
    check(until(lambda: not s.key_down(held_vk), 3), "%s: key 0x%X is let go" % (name, held_vk))
    check(not s.clients(), "%s: no client process is left" % name)


def kills(s):
    def remap_held(hwnd):
        check(until(lambda: s.stroke(E_KEY) == "dropped", 5), "E goes down through its table entry")

    def macro_playing(hwnd):
        def tap():
            press = s.ask("stroke %d 0" % W_KEY)
            s.stroke(W_KEY, 1)
            return "signalled" in press
        check(until(tap, 5), "W starts its macro")

    def apply_now(hwnd):
        s.probe("post", hwnd, "0x111", str(APPLY), "0")  # the Apply button's command

    # TW3_KILL_ROUNDS repeats the three kills for a figure over many of them (once in the suite).
    for _ in range(int(os.environ.get("TW3_KILL_ROUNDS", "1"))):
        killed(s, "with a remapped key held", remap_held, VK_B)
        s.stroke(E_KEY, 1)
        killed(s, "during a macro", macro_playing, VK_A)
        killed(s, "during an Apply", remap_held, VK_B, apply_now)
        s.stroke(E_KEY, 1)

    # Keys struck while no client runs act as themselves and are not acted on by the next start.
    for _ in range(3):
        s.stroke(W_KEY)
        s.stroke(W_KEY, 1)
    process, hwnd = s.start_client("the client starts after the kills")
    if hwnd is not None:
        time.sleep(1.5)
        check(s.tray_icon(hwnd) == 141 and not s.key_down(VK_A),
              "the next start plays no macro for W struck before it ran")
        check(until(lambda: s.stroke(W_KEY) == "dropped", 5), "and hands the driver its own table")
        s.stroke(W_KEY, 1)
        s.wine(s.client, "/Kill")
        check(until(lambda: process.poll() is not None, 20), "\"/Kill\" ends it")


def checkerboard_masks(s, expected, shots):
    from PIL import Image
    folder = os.path.join(s.work, "checker")
    shutil.copytree(s.dist, folder)
    for mask in glob.glob(os.path.join(folder, "Skins", "*_Mask.bmp")):
        width, height = Image.open(mask).size
        board = Image.new("RGB", (width, height))
        board.putdata([(255, 255, 255) if (x + y) % 2 else (0, 0, 0) for y in range(height) for x in range(width)])
        board.save(mask)
    exe = os.path.join(folder, "Tavvix_TW3.exe")
    client = s.wine(exe, background=True)
    hwnd = s.window()
    if not check(hwnd is not None and until(lambda: s.tray_icon(hwnd) == 141, 15),
                 "with checkerboard masks the client starts"):
        return
    s.wine(exe)  # open
    check(until(lambda: s.info(hwnd)["visible"], 10), "the main window opens")
    key = next(c for c in expected["Main"]["controls"] if c["key"] == "KEY_012")
    s.probe("post", hwnd, "0x111", str(key["id"]), "0")  # E's button: the key assignment dialog
    rc, out = s.probe("find", "--title", "按键设定", "--wait", "8000")
    dialog = out.strip() if rc == 0 else None
    check(dialog is not None and client.poll() is None, "the key assignment dialog opens and the client runs on")
    if dialog:
        r = s.info(dialog)["rect"]
        os.makedirs(shots, exist_ok=True)
        s.screen().crop(tuple(r)).save(os.path.join(shots, "checkerboard_key_dialog.png"))
        s.probe("post", dialog, "0x111", "2", "0")  # Cancel
        check(until(lambda: s.probe("find", "--title", "按键设定")[0] != 0, 8), "and closes again")
    s.wine(exe, "/Kill")
    check(until(lambda: client.poll() is not None, 20) and client.returncode == 0,
          "\"/Kill\" ends it with exit code 0")
    check(not s.table_in_force(), "with the table withdrawn")


def tables_sent(s):
    return int(dict(f.split("=", 1) for f in s.ask("status").split()[1:])["tables"])


def keys_after_hidden_box(s):
    """A quick switch from the tray while a macro plays says that it stops the macro; the box closes
    with Enter and the keys after it reach no hidden window."""
    process, hwnd = s.start_client("the client is ready in the tray")
    if hwnd is None:
        return
    def tap():
        press = s.ask("stroke %d 0" % W_KEY)
        s.stroke(W_KEY, 1)
        return "signalled" in press
    check(until(tap, 5) and until(lambda: s.tray_icon(hwnd) == 142, 5), "W plays its macro")
    s.probe("post", hwnd, "0x111", "9001", "0")  # the profile menu's first profile
    rc, out = s.probe("msgbox", hwnd, "--wait", "8000")
    if check(rc == 0 and "text 切换情景模式会自动停止宏播放!" in out, "the switch says it stops the macro"):
        # Keys as the keyboard gives them (the simulated driver passes them on as input): they go
        # to the window in front, whatever the display's own focus.
        s.tap_key(ENTER)
        check(until(lambda: s.probe("msgbox", hwnd)[0] != 0, 5), "Enter closes the box")
    check(not s.info(hwnd)["visible"], "the window stays in the tray")
    front = s.probe("front")[1].strip()
    check(int(front or "0", 16) != int(hwnd, 16), "the hidden window is not the one in front (%s)" % front)
    before = tables_sent(s)
    s.tap_key(ENTER)
    s.tap_key(SPACE)
    time.sleep(1.5)
    check(tables_sent(s) == before, "the next Enter applies nothing (tables sent %d, then %d)" % (before, tables_sent(s)))
    check(s.probe("find", "--title", "按键设定")[0] != 0 and not s.info(hwnd)["visible"],
          "and Space opens no dialog of the hidden window")
    s.wine(s.client, "/Kill")
    check(until(lambda: process.poll() is not None, 20), "\"/Kill\" ends it")


def kill_during_start_box(s, profile):
    """The active profile is missing: the start says so and waits for the user."""
    s.register_profiles([os.path.join(s.work, "gone.tw3")], 0)
    client = s.wine(s.client, background=True)
    rc, out = s.probe("find", "--title", "Vornel键盘设定", "--wait", "15000")
    box = out.strip() if rc == 0 else None
    text = s.probe("text", box, str(0xFFFF))[1].strip() if box else ""
    if check(box is not None and text != "", "the start shows a box about the missing profile (%s)" % text):
        rc, _ = s.wine(s.client)
        check(rc == 0 and len(s.clients()) == 1 and client.poll() is None,
              "a second start while it is open ends and leaves the one client")
        rc, _ = s.wine(s.client, "/Kill")
        check(until(lambda: client.poll() is not None, 20) and client.returncode == 0,
              "\"/Kill\" while the start-up box is open closes it and ends the client with exit code 0")
        check(not s.table_in_force(), "with no table left with the driver")
    if client.poll() is None:
        for pid in s.clients():
            os.kill(pid, signal.SIGKILL)
    s.register_profiles([profile], 0)


def main():
    args = wine_session.arguments(("prefix", "dist", "probe", "sim", "hid-sim", "expected", "shots"))
    with open(args.expected) as f:
        expected = json.load(f)

    def body(s):
        profile = write_profile(s)
        if profile:
            kills(s)
            keys_after_hidden_box(s)
            kill_during_start_box(s, profile)
            checkerboard_masks(s, expected, args.shots)
    return wine_session.run_test(args, Session, "tw3ended", body)


if __name__ == "__main__":
    sys.exit(main())
