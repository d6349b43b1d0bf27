#!/usr/bin/python3
"""The client program under Wine, started from a copy of dist/ with the simulated keyboard filter
driver: start-up in the tray, single instance, "/Kill", quiet ends without a required part, the
session messages, a bound key drawn marked, the lock indicator, the tray's clicks and menu commands,
and exit while the About box is open. With the simulated Crelink.dll: the tray icon while attached and
while a macro plays, the bank report rewritten on a time change, a binding's tooltip, the question of
an Apply while a macro plays, a "/Kill" while that question is open, the end of the session, and a
fault forced while a remapped key is held. Screenshots of the open
window, the menus, the About box and a tooltip are kept in the shots folder."""
import glob
import json
import os
import shutil
import sys
import time
import xml.etree.ElementTree as ElementTree

W_KEY = 0x11  # the key the test profile blocks
E_KEY = 0x12
MACRO_A1, Z_MAKE, VK_Z = 256, 0x2C, 0x5A  # the first macro key, bound to Z

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import wine_session  # noqa: E402 (the shared helpers live one folder up)
from client_numbers import (APPLY_BUTTON, CMD_ABOUT, CMD_EXIT, F1_KEY, FLIP_LEFT, ICON_ATTACHED,  # noqa: E402
                            ICON_PLAYING, MSG_KILL, MSG_TEST_FAULT, PROFILE_BUTTON, TAG_TEST_FAULT, TRAY_CALLBACK,
                            TRAY_ID, TRAY_QUERY, TRAY_TAG, WM_COMMAND, WM_TIMECHANGE, WM_WTSSESSION_CHANGE)
from client_numbers import MSG_MACRO_BANK as MACRO_BANK, TAG_BANK as MACRO_BANK_TAG  # noqa: E402
from wine_checks import check, until  # noqa: E402
from wine_session import SETTINGS, control  # noqa: E402


SUPPORTED_OS = {  # Windows 7, 8, 8.1, and 10 with 11
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}


def manifest(s):
    """The manifest built into the client parses (Windows refuses to start a program whose manifest does
    not) and names the versions of Windows the client is made for."""
    data = open(os.path.join(s.dist, "Tavvix_TW3.exe"), "rb").read()
    start, end = data.find(b"<?xml"), data.find(b"</assembly>")
    if not check(0 <= start < end, "the client carries a manifest"):
        return
    try:
        root = ElementTree.fromstring(data[start:end + len(b"</assembly>")])
    except ElementTree.ParseError as e:
        check(False, "the client's manifest parses (%s)" % e)
        return
    found = {e.get("Id") for e in root.iter("{urn:schemas-microsoft-com:compatibility.v1}supportedOS")}
    check(found == SUPPORTED_OS, "the manifest declares Windows 7 to 11 (got %s)" % sorted(found))


def quiet_ends(s):
    rc, _ = s.wine(s.client, "/Kill")
    check(rc == 0 and not s.clients(), "\"/Kill\" with nothing running ends at once and leaves nothing running")
    for missing in ["Kemdo.dll", os.path.join("Skins", "Main.ini")]:
        broken = os.path.join(s.work, "broken")
        shutil.rmtree(broken, ignore_errors=True)
        shutil.copytree(s.dist, broken)
        os.remove(os.path.join(broken, missing))
        rc, _ = s.wine(os.path.join(broken, "Tavvix_TW3.exe"))
        check(rc == 0 and not s.clients(), "without %s the client ends at once with exit code 0" % missing)


def fresh_start(s, expected, shots):
    first = s.wine(s.client, background=True)
    hwnd = s.window()
    if not check(hwnd is not None, "a fresh start makes the main window"):
        return
    check(until(lambda: not s.info(hwnd)["visible"], 5), "the fresh start stays hidden in the tray")
    check(len(s.clients()) == 1, "one client process runs")
    rc, out = s.reg("query", SETTINGS, "/v", "PROFILE00")
    check(rc == 0 and out.split()[-1] == "0", "PROFILE00 reads \"0\" after a fresh start")

    rc, _ = s.wine(s.client)
    check(rc == 0, "a second start ends with exit code 0")
    check(until(lambda: s.info(hwnd)["visible"], 10), "a second start opens the first one's window")
    check(len(s.clients()) == 1, "the second start leaves one process")
    info = s.info(hwnd)
    rect = info["rect"]
    size = [rect[2] - rect[0], rect[3] - rect[1]]
    check(size == expected["size"], "the window has the background's size %s (got %s)" % (expected["size"], size))
    rc, out = s.probe("text", hwnd, "0")
    check(out.strip() == "Vornel键盘设定", "the title is \u201cVornel键盘设定\u201d (got \u201c%s\u201d)" % out.strip())
    rc, out = s.probe("text", hwnd, str(PROFILE_BUTTON))
    check(out.strip() == "<默认情景模式>", "the profile button names the built-in profile")
    check(not s.info(hwnd, APPLY_BUTTON)["enabled"], "Apply starts disabled")

    # The lock indicator follows Caps Lock once a window of the program has the focus.
    origin = rect[:2]
    caps = control(expected, "LOCK_CAPS")
    s.click(origin[0] + 532, origin[1] + 8)
    s.xdo("key", "Caps_Lock")
    check(s.wait_colour(origin, caps, "S2"), "Caps Lock turned on is shown lit")
    s.xdo("key", "Caps_Lock")
    check(s.wait_colour(origin, caps, "S1"), "Caps Lock turned off is shown dark")

    shot = s.screen().crop((rect[0], rect[1], rect[2], rect[3]))
    os.makedirs(shots, exist_ok=True)
    shot.save(os.path.join(shots, "client_main.png"))

    # With another program's window in front the lights follow all the same: they are read on a
    # thread of their own, which takes no keyboard input and so sees the system's state.
    other = s.wine(s.args.target, background=True)
    front = s.find("--title", "TW3 target", wait=20000)
    if check(front is not None, "another program's window opens"):
        r = s.info(front)["rect"]
        s.click((r[0] + r[2]) // 2, (r[1] + r[3]) // 2)
        s.xdo("key", "Caps_Lock")
        check(s.wait_colour(origin, caps, "S2"), "Caps Lock turned on in another program's window is shown lit")
        s.xdo("key", "Caps_Lock")
        check(s.wait_colour(origin, caps, "S1"), "and turned off there, dark")
    other.kill()
    other.wait(timeout=20)

    # Cancel hides; the tray's double click opens again.
    s.probe("press", hwnd, "2")
    check(until(lambda: not s.info(hwnd)["visible"], 5), "Cancel hides the window")
    # A real double click on the icon in Wine's own tray window (there is no other tray host here).
    rc, out = s.probe("find", "--title", "Wine System Tray", "--wait", "3000")
    if check(rc == 0, "Wine shows the icon in its tray window"):
        tray = s.info(out.strip())["rect"]
        s.screen().crop((tray[0], tray[1], tray[2], tray[3])).save(os.path.join(shots, "client_tray.png"))
        s.xdo("mousemove", tray[0] + 13, tray[1] + 32, "click", "--repeat", 2, "--delay", 80, 1)
        check(until(lambda: s.info(hwnd)["visible"], 5), "a double click on the tray icon opens the window")
        check(s.probe("find", "--class", "#32768", "--wait", "1500")[0] != 0,
              "and shows no profile menu after the double-click time")
        # The shell restarts: the icon comes back with the same id and callback, so clicks still work.
        s.probe("press", hwnd, "2")
        until(lambda: not s.info(hwnd)["visible"], 5)
        rc, out = s.probe("register", "TaskbarCreated")
        s.probe("send", hwnd, out.strip(), "0", "0")
        rc, out = s.probe("find", "--title", "Wine System Tray", "--wait", "3000")
        if check(rc == 0, "after \u201cTaskbarCreated\u201d the icon is back in the tray"):
            tray = s.info(out.strip())["rect"]
            s.xdo("mousemove", tray[0] + 13, tray[1] + 32, "click", "--repeat", 2, "--delay", 80, 1)
            check(until(lambda: s.info(hwnd)["visible"], 5), "and its double click opens the window")

    rc, _ = s.wine(s.client, "/Kill")
    check(rc == 0, "\"/Kill\" ends with exit code 0")
    check(until(lambda: first.poll() is not None, 20) and first.returncode == 0,
          "\"/Kill\" ends the running client with exit code 0")
    check(not s.clients(), "no client process is left")


def bound_profile(s, expected, shots):
    """A profile that blocks W: the key is drawn marked and the driver drops it while the table stands."""
    if not write_profile(s, "游戏", {"bindings": [{"index": W_KEY, "kind": "Blocked", "keyCode": 0}]}):
        return
    s.reg("add", SETTINGS, "/v", "Flip", "/d", "5", "/f")  # any state but 0 is flipped

    client = s.wine(s.client, background=True)
    hwnd = s.window()
    if not check(hwnd is not None, "the client starts with the test profile"):
        return
    check(until(lambda: s.stroke(W_KEY) == "dropped", 10), "the driver drops the blocked key")
    rc, out = s.probe("text", hwnd, str(PROFILE_BUTTON))
    check(out.strip() == "游戏", "the profile button names the active profile (got \u201c%s\u201d)" % out.strip())
    check(not s.info(hwnd, F1_KEY)["enabled"], "a stored flip value of 5 disables F1..F4")
    s.probe("press", hwnd, str(FLIP_LEFT))
    check(until(lambda: s.info(hwnd, F1_KEY)["enabled"], 5), "the next flip toggle enables them again")
    rc, out = s.reg("query", SETTINGS, "/v", "Flip")
    check(rc == 0 and out.split()[-1] == "0", "and stores 0")

    # Wine reports no session changes: the probe sends them.
    s.probe("send", hwnd, str(WM_WTSSESSION_CHANGE), "7", "0")
    check(s.stroke(W_KEY) == "passed", "locking the session withdraws the table")
    s.probe("send", hwnd, str(WM_WTSSESSION_CHANGE), "2", "0")
    s.probe("send", hwnd, str(WM_WTSSESSION_CHANGE), "8", "0")
    check(s.stroke(W_KEY) == "passed", "after lock and disconnect, unlock does not restore the table")
    s.probe("send", hwnd, str(WM_WTSSESSION_CHANGE), "1", "0")
    check(s.stroke(W_KEY) == "dropped", "reconnecting restores the table")
    s.probe("send", hwnd, str(MSG_KILL), "0x12345678", "0")
    check(client.poll() is None, "the exit message with another tag is ignored")

    s.wine(s.client)  # open
    check(until(lambda: s.info(hwnd)["visible"], 10), "the window opens")
    rect = s.info(hwnd)["rect"]
    check(s.wait_colour(rect[:2], control(expected, "KEY_011"), "S4"), "the bound key W is drawn marked")
    check(s.wait_colour(rect[:2], control(expected, "KEY_012"), "S1"), "the unbound key E is drawn plain")

    # The tray menu's About, then exit from the tray while the About box is open.
    # A single click shows the profile menu once the double-click time has passed; the right
    # button shows the tray menu. Escape closes each.
    for mouse, what in [(0x201, "a single click shows the profile menu"),
                        (0x205, "a right click shows the tray menu")]:
        s.probe("post", hwnd, str(TRAY_CALLBACK), str(TRAY_ID), str(mouse))
        rc, out = s.probe("find", "--class", "#32768", "--wait", "5000")
        if check(rc == 0, what):
            menu = s.info(out.strip())["rect"]
            s.screen().crop(tuple(menu)).save(os.path.join(shots, "client_menu_%x.png" % mouse))
            s.xdo("key", "Escape")
            check(until(lambda: s.probe("find", "--class", "#32768")[0] != 0, 5), "Escape closes it")
    s.probe("send", hwnd, str(WM_COMMAND), str(CMD_ABOUT), "0")
    rc, out = s.probe("find", "--title", "关于", "--wait", "5000")
    if check(rc == 0, "the tray menu's About opens the About box"):
        about = s.info(out.strip())["rect"]
        s.screen().crop(tuple(about)).save(os.path.join(shots, "client_about.png"))
    s.probe("post", hwnd, str(WM_COMMAND), str(CMD_EXIT), "0")
    check(until(lambda: client.poll() is not None, 20) and client.returncode == 0,
          "exit from the tray while the About box is open ends the client with exit code 0")
    check(s.stroke(W_KEY) == "passed", "the exit withdrew the table")
    check(not s.clients(), "no client process is left")


def write_profile(s, name, doc):
    profile = os.path.join(s.work, name + ".tw3")
    rc, out = s.import_profile(doc, profile)
    if not check(rc == 0, "tw3prof writes the profile %s (%s)" % (name, out.strip())):
        return None
    s.register_profiles([profile], 0)
    return profile


class SimulatedRun:
    """A copy of dist/ with the simulated Crelink.dll, which records the bank reports and turns the
    injected reports into input; its control pipe is named in the environment."""

    def __init__(self, s, name="simrun"):
        self.s = s
        folder = os.path.join(s.work, name)
        if not os.path.isdir(folder):
            shutil.copytree(s.dist, folder)
            shutil.copy(s.args.hid_sim, os.path.join(folder, "Crelink.dll"))
        self.exe = os.path.join(folder, "Tavvix_TW3.exe")
        self.pipe = "\\\\.\\pipe\\tw3clienthid%d" % os.getpid()
        # Every bank report is also kept in this file, which outlives the client: what a process
        # that is ending wrote last cannot be asked of the pipe it serves.
        self.record = os.path.join(s.work, name + "_bank_report.txt")
        self.env = dict(s.env, TW3_HID_PIPE=self.pipe, TW3_HID_RECORD=wine_session.windows_path(self.record))

    def hid(self, line):
        rc, out = self.s.probe("pipe", self.pipe, line)
        return out.strip() if rc == 0 else None

    def watch_led(self):
        """Forgets the bank reports so far; last_answer() then gives the first one of the end, {5, 0},
        or the last one written."""
        if os.path.exists(self.record):
            os.remove(self.record)
        return self.record


def last_answer(record):
    def read():
        try:
            with open(record, encoding="ascii", errors="replace") as f:
                return f.read().strip()
        except OSError:
            return ""
    until(lambda: read() == "ok 05 00", 20)
    return read()


def tray_icon_of(s, hwnd):
    rc, out = s.probe("send", hwnd, str(TRAY_QUERY), str(TRAY_TAG), "0")
    return int(out.strip()) if rc == 0 and out.strip().lstrip("-").isdigit() else None


def with_simulated_hid(s, expected, shots):
    """W plays a macro of about two seconds, E is remapped to B."""
    if not write_profile(s, "macro", {
            "bindings": [{"index": W_KEY, "kind": "PlayMacro", "payload": 1},
                         {"index": E_KEY, "kind": "RemapKey", "payload": 0x30},
                         {"index": MACRO_A1, "kind": "RemapKey", "keyCode": 0x1302, "payload": Z_MAKE}],
            "macros": [{"name": "宏 1", "macroId": 1,
                        "steps": [{"delayMs": 2000, "keyCode": 0x58, "action": "press"},
                                  {"delayMs": 20, "keyCode": 0x58, "action": "release"}]}]}):
        return
    run = SimulatedRun(s)
    exe, env, hid = run.exe, run.env, run.hid

    def tray_icon():
        return tray_icon_of(s, hwnd)

    def counter(name):
        status = hid("status") or ""
        fields = dict(f.split("=", 1) for f in status.split()[1:] if "=" in f)
        return int(fields.get(name, "-1"))

    def led_writes():
        return counter("led_writes")

    client = s.wine(exe, background=True, env=env)
    hwnd = s.window()
    if not check(hwnd is not None, "the client starts with the simulated HID library"):
        return
    check(until(lambda: tray_icon() == ICON_ATTACHED, 10), "the tray shows icon 141 while the keyboard is attached")
    check(hid("led") == "ok 05 02", "the start writes the bank report {5, 2}")

    before = led_writes()
    s.probe("post", hwnd, str(WM_TIMECHANGE), "0", "0")
    check(until(lambda: led_writes() > before, 10), "a time change writes the bank report again")
    # As Windows delivers it: sent to the top-level window, past every message loop; acted on once.
    before = led_writes()
    s.probe("send", hwnd, str(WM_TIMECHANGE), "0", "0")
    check(until(lambda: led_writes() > before, 10), "a time change sent to the window writes the bank report again")
    time.sleep(0.5)
    check(led_writes() == before + 1, "once (%d writes)" % (led_writes() - before))

    macro_key_while_away(s, hwnd, hid, counter)

    check(s.tap_signalled(W_KEY), "the driver signals the macro key")
    check(until(lambda: tray_icon() == ICON_PLAYING, 5), "the tray shows icon 142 while a macro plays")
    check(until(lambda: tray_icon() == ICON_ATTACHED, 10), "after playback the tray shows icon 141 again")

    # The tooltip of the remapped key, shown after the pointer rests on it.
    s.wine(exe, env=env)  # open
    if check(until(lambda: s.info(hwnd)["visible"], 10), "the window opens"):
        origin = s.info(hwnd)["rect"][:2]
        e = control(expected, "KEY_012")
        x, y = origin[0] + e["probe"][0], origin[1] + e["probe"][1]
        s.xdo("mousemove", x, y, "sleep", 0.2, "mousemove", x + 1, y)
        rc, out = s.probe("find", "--class", "tooltips_class32", "--wait", "8000")
        tip = out.strip() if rc == 0 else None
        if check(tip is not None, "the remapped key shows a tooltip"):
            rc, text = s.probe("text", tip, "0")
            check(text.strip() == "分配新按键: B", "the tooltip says \u201c分配新按键: B\u201d (got \u201c%s\u201d)" % text.strip())
            r = s.info(tip)["rect"]
            s.screen().crop((max(0, r[0] - 60), max(0, r[1] - 60), r[2] + 20, r[3] + 20)).save(
                os.path.join(shots, "client_tooltip.png"))

    # The bank key flips the macro keys' captions; a bank message from elsewhere, with our tag and
    # lParam 0, only makes the window show the bank it reads for itself.
    def caption():
        return s.probe("text", hwnd, "1000")[1].strip()

    def flip_bank():
        return hid("macro bank") is not None and hid("macro release") is not None

    if check(flip_bank() and until(lambda: caption() == "B1", 5), "the bank key shows bank B (got %s)" % caption()):
        s.probe("post", hwnd, str(MACRO_BANK), str(MACRO_BANK_TAG), "0")
        check(not until(lambda: caption() != "B1", 2),
              "a bank message with lParam 0 leaves bank B shown (got %s)" % caption())
        check(flip_bank() and until(lambda: caption() == "A1", 5), "the bank key shows bank A again")

    # Apply while a macro plays asks first; a "/Kill" meanwhile closes the question and ends the client
    # after the full shutdown, whose bank report is {5, 0}.
    s.tap_signalled(W_KEY)
    check(until(lambda: tray_icon() == ICON_PLAYING, 5), "the macro plays again")
    s.probe("press", hwnd, str(APPLY_BUTTON))
    rc, out = s.probe("msgbox", hwnd, "--wait", "5000")
    check(rc == 0 and "text 正在宏播放，确实需要停止?" in out,
          "Apply while a macro plays asks whether to stop it (%d: %s)" % (rc, out.strip().replace("\n", " | ")))
    watch = run.watch_led()
    rc, _ = s.wine(exe, "/Kill", env=env)
    check(until(lambda: client.poll() is not None, 20) and client.returncode == 0,
          "\"/Kill\" while the question is open ends the client with exit code 0")
    last = last_answer(watch)
    check(last.strip() == "ok 05 00", "the last bank report before the end is {5, 0} (got %s)" % last.strip())
    check(s.stroke(W_KEY) == "passed", "the kill withdrew the table")
    check(not s.clients(), "no client process is left")


def macro_key_while_away(s, hwnd, hid, counter):
    """The macro key A1 acts for an unlocked console only: locked, and switched away and back, neither
    it nor the bank key does anything until the unlock, which writes the bank report again."""
    def z_down():
        return s.probe("keydown", hex(VK_Z))[1].strip() == "1"

    def tap_a1():
        ok = (hid("macro m1") or "").startswith("ok delivered")
        held = until(z_down, 5)
        hid("macro release")
        return ok and held and until(lambda: not z_down(), 5)

    check(tap_a1(), "the macro key A1 holds Z down until its release")
    for event in (7, 2, 1):  # lock, disconnect, and connect while the credential screen shows
        s.probe("send", hwnd, str(WM_WTSSESSION_CHANGE), str(event), "0")
    written, leds = counter("written"), counter("led_writes")
    for report in ("m1", "bank", "release", "m1"):
        check((hid("macro " + report) or "").startswith("ok delivered"), "the keyboard reports %s" % report)
    hid("wait")
    check(counter("written") == written and not z_down(), "while the console is away A1 injects nothing")
    check(counter("led_writes") == leds and hid("led") == "ok 05 02", "and the bank key changes neither bank nor light")
    hid("macro release")
    s.probe("send", hwnd, str(WM_WTSSESSION_CHANGE), "8", "0")
    check(until(lambda: counter("led_writes") > leds, 5) and hid("led") == "ok 05 02",
          "the unlock writes the bank report again")
    check(tap_a1(), "after the unlock A1 holds Z down again")


def session_end_and_fault(s):
    """The end of the session runs the full shutdown; a fault while a remapped key is held leaves no
    key down, the table withdrawn and a line in the fault log, which the next start keeps."""
    run = SimulatedRun(s)  # the profile of with_simulated_hid: W plays a macro, E is remapped to B
    client = s.wine(run.exe, background=True, env=run.env)
    hwnd = s.window()
    if not check(hwnd is not None and until(lambda: tray_icon_of(s, hwnd) == ICON_ATTACHED, 10), "the client is ready"):
        return
    rc, out = s.probe("send", hwnd, "0x11", "0", "0")
    check(out.strip() == "1", "the client lets the session end")
    watch = run.watch_led()
    s.probe("send", hwnd, "0x16", "1", "0")
    check(until(lambda: client.poll() is not None, 20) and client.returncode == 0,
          "the end of the session ends the client with exit code 0")
    check(last_answer(watch) == "ok 05 00", "the end of the session resets the bank report to {5, 0}")
    check(s.stroke(W_KEY) == "passed", "the end of the session withdrew the table")

    # The session ends while the question of an Apply during a macro is open: what must not outlive
    # the session goes at once, the question closes, and the rest of the shutdown follows.
    client = s.wine(run.exe, background=True, env=run.env)
    hwnd = s.window()
    if check(hwnd is not None and until(lambda: tray_icon_of(s, hwnd) == ICON_ATTACHED, 10), "the client starts again"):
        s.tap_signalled(W_KEY)
        until(lambda: tray_icon_of(s, hwnd) == ICON_PLAYING, 5)
        s.probe("press", hwnd, str(APPLY_BUTTON))
        check(s.probe("msgbox", hwnd, "--wait", "5000")[0] == 0, "the question of Apply is open")
        watch = run.watch_led()
        s.probe("send", hwnd, "0x16", "1", "0")  # sent, as the system does, into the question's loop
        check(last_answer(watch) == "ok 05 00", "the end of the session with the question open resets the bank report")
        check(until(lambda: client.poll() is not None, 20) and client.returncode == 0,
              "and ends the client with exit code 0 once the question is closed")

    log_pattern = os.path.join(s.prefix, "drive_c", "users", "*", "AppData", "Roaming", "Tenwick3x_HB2700LX",
                               "Tavvix_TW3_fault.log")
    check(not glob.glob(log_pattern), "no fault was logged before the forced one")
    # The test build of the client, which alone can be made to fault, in the shipped one's place.
    shipped = run.exe + ".shipped"
    shutil.copy(run.exe, shipped)
    shutil.copy(s.args.fault_client, run.exe)
    fault_env = dict(run.env, TW3_TEST_FAULT="1")
    # The fault comes in a thread of its own, then in the window procedure, inside a message sent from
    # another process: on 64-bit Windows the kernel calls the procedure back for such a message.
    text = ""
    for faults, where in [(1, "in a thread"), (2, "in a window procedure")]:
        client = s.wine(run.exe, background=True, env=fault_env)
        hwnd = s.window()
        if not check(hwnd is not None and until(lambda: tray_icon_of(s, hwnd) == ICON_ATTACHED, 10),
                     "the client starts again to fault %s" % where):
            return
        check(until(lambda: s.stroke(E_KEY) == "dropped", 5), "E is held down through its table entry")
        check(until(lambda: s.probe("keydown", "0x42")[1].strip() == "1", 5), "the remapped B is down")
        if faults == 1:
            s.probe("post", hwnd, str(MSG_TEST_FAULT), str(TAG_TEST_FAULT), "1")
        else:
            sender = s.wine(s.args.probe, "send", hwnd, str(MSG_TEST_FAULT), str(TAG_TEST_FAULT), "0", background=True)
        check(until(lambda: client.poll() is not None, 20), "the fault %s ends the client" % where)
        check(until(lambda: s.probe("keydown", "0x42")[1].strip() == "0", 5),
              "no key is left down after the fault %s" % where)
        check(s.stroke(W_KEY) == "passed", "the fault %s withdrew the table" % where)
        if faults == 2:
            check(until(lambda: sender.poll() is not None, 10), "the message's sender is answered once the client is gone")
        logs = glob.glob(log_pattern)
        text = open(logs[0], encoding="ascii", errors="replace").read() if logs else ""
        lines = text.splitlines()
        check(len(lines) == faults and " exception C0000005 at 0x" in (lines or [""])[-1],
              "the fault log names the exception and its address (%s)" % text.strip())
        s.ask("stroke %d 1" % E_KEY)

    shutil.copy(shipped, run.exe)
    client = s.wine(run.exe, background=True, env=run.env)
    hwnd = s.window()
    check(hwnd is not None and until(lambda: s.stroke(W_KEY) == "dropped", 10), "the next start runs as usual")
    check(logs and open(logs[0], encoding="ascii", errors="replace").read() == text, "the next start keeps the log")
    s.wine(run.exe, "/Kill", env=run.env)
    check(until(lambda: client.poll() is not None, 20), "and ends on \"/Kill\"")


def two_at_once(s):
    a = s.wine(s.client, background=True)
    b = s.wine(s.client, background=True)
    check(until(lambda: (a.poll() is None) != (b.poll() is None), 30), "of two starts at the same moment one ends")
    check(s.window() is not None and len(s.clients()) == 1, "two starts at the same moment leave one process")
    # The kill arrives while the tray menu runs its own loop: the menu closes, then the client ends.
    hwnd = s.window()
    s.probe("post", hwnd, str(TRAY_CALLBACK), str(TRAY_ID), str(0x205))
    rc, _ = s.probe("find", "--class", "#32768", "--wait", "5000")
    check(rc == 0, "the tray menu is open")
    rc, _ = s.wine(s.client, "/kill")
    check(until(lambda: a.poll() is not None and b.poll() is not None, 20),
          "\"/kill\" in lower case ends it, also while the tray menu is open")


def main():
    args = wine_session.arguments(("prefix", "dist", "probe", "sim", "hid-sim", "fault-client", "target", "expected",
                                   "shots"),
                                  wine_session.COPY_SHOTS)
    with open(args.expected) as f:
        expected = json.load(f)["Main"]

    def body(s):
        manifest(s)
        quiet_ends(s)
        fresh_start(s, expected, args.shots)
        two_at_once(s)
        bound_profile(s, expected, args.shots)
        with_simulated_hid(s, expected, args.shots)
        session_end_and_fault(s)
    return wine_session.run_test(args, wine_session.Session, "tw3client", body)


if __name__ == "__main__":
    sys.exit(main())
