#!/usr/bin/python3
"""The whole road of a key press under Wine: the real client from a run folder (dist/ with the
simulated Crelink.dll in place of the real one), the simulated filter driver, and the target text
window. A stroke goes through the driver's table and event, the dispatcher, OndraDll, Crelink and
the hosted minidriver core, and arrives in the target window as input."""
import os
import random
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wine"))
import wine_checks  # noqa: E402 (the helpers shared with the Wine tests)
import wine_session  # noqa: E402
from wine_checks import check, until  # noqa: E402
from wine_session import TARGET_CLEAR, TARGET_KEY_DOWN, TARGET_KEYS_DOWN, windows_path  # noqa: E402

WM_NULL, WM_COMMAND, WM_TIMECHANGE, WM_WTSSESSION_CHANGE = 0x0000, 0x0111, 0x001E, 0x02B1
PROFILE_FIRST = 9001
MACRO_BUTTON_FIRST = 1000

# Key codes (set-1 scan codes; 0x100 for E0 keys).
A, B, D, F, G, H, I, J, K, L, M, R, S, T, Z = (0x1E, 0x30, 0x20, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                               0x13, 0x1F, 0x14, 0x2C)
LSHIFT = 0x2A
SLOT_B1 = 261
TEXT_BLOCK = "你好，世界。键盘"
LONG_STEPS = 40

def macro(macro_id, name, steps):
    return {"name": name, "macroId": macro_id,
            "steps": [{"delayMs": d, "keyCode": k, "action": a} for d, k, a in steps]}


class Suite(wine_session.TargetSession):
    def __init__(self, args, work):
        tag = "%d" % os.getpid()
        self.filter_pipe = "\\\\.\\pipe\\tw3e2e-link" + tag
        self.control_pipe = "\\\\.\\pipe\\tw3e2e-filter" + tag
        self.hid_pipe = "\\\\.\\pipe\\tw3e2e-hid" + tag
        # The run folder: the installed layout with the simulated Crelink.dll in place of the real one.
        super().__init__(args, work, app="app", crelink=args.sim_crelink, timeout=120,
                         TW3_FILTER_PIPE=self.filter_pipe, TW3_FILTER_CONTROL=self.control_pipe,
                         TW3_HID_PIPE=self.hid_pipe)
        self.marks = os.path.join(work, "marks.txt")
        self.client_process = self.hwnd = None

    # --- processes -------------------------------------------------------------------------------
    def tw3sim(self, *argv):
        return self.wine(self.args.tw3sim, *argv)

    def start_sim(self, what="the filter simulator is ready"):
        return super().start_sim(what, self.args.filtersim, self.filter_pipe, self.control_pipe)

    def stop_sim(self):
        self.sim.kill()

    def stroke(self, code, release=False):
        make, flags = code & 0xFF, (2 if code & 0x100 else 0) | (1 if release else 0)
        return self.ask("stroke %d %d" % (make, flags))

    def tap(self, code):
        self.stroke(code)
        self.stroke(code, True)

    def status(self):
        return dict(f.split("=", 1) for f in self.ask("status").split()[1:])

    def hid(self, line):
        rc, out = self.tw3sim(*line.split())
        return out.strip()

    def seen(self):
        """tw3sim status: what both simulators saw, by line label (filter, hid, led, last report)."""
        rc, out = self.tw3sim("status")
        lines = {}
        for line in out.splitlines():
            label, _, rest = line.partition(": ")
            lines[label] = rest.strip()
        return lines

    def led(self):
        return self.seen().get("led", "")

    def led_writes(self):
        fields = dict(f.split("=", 1) for f in self.seen().get("hid", "").split()[1:] if "=" in f)
        return int(fields.get("led_writes", "-1"))

    def close(self):
        if self.client_process and self.client_process.poll() is None:
            self.client_process.kill()
        super().close()

    # --- profiles and the client -----------------------------------------------------------------
    def write_profile(self, name, bindings, macros=()):
        path = os.path.join(self.work, name + ".tw3")
        rc, out = self.import_profile({"bindings": bindings, "macros": list(macros)}, path)
        check(rc == 0, "tw3prof writes the profile %s (%s)" % (name, out.strip()))
        return path

    def start_client(self):
        self.client_process = self.wine(self.client, background=True)
        self.hwnd = self.window(30000)
        return self.hwnd is not None and until(lambda: self.status()["table"] == "1", 20)

    def main_send(self, msg, wparam=0, lparam=0, post=False):
        rc, out = self.probe("post" if post else "send", self.hwnd, str(msg), str(wparam), str(lparam))
        return rc == 0

    def keys_down(self, codes_vk):
        return [vk for vk in codes_vk if self.target_send(TARGET_KEY_DOWN, vk) != 0]


def profile_bindings(marker, helper, target_text):
    run = '"%s" mark %s' % (windows_path(helper), windows_path(marker))
    return [
        {"index": A, "kind": "RemapKey", "payload": B},
        {"index": S, "kind": "Blocked"},
        {"index": M, "kind": "PlayMacro", "payload": 1},
        {"index": L, "kind": "PlayMacro", "payload": 2},
        {"index": K, "kind": "StopMacro"},
        {"index": T, "kind": "TypeText", "text": target_text},
        {"index": R, "kind": "RunProgram", "text": run},
        {"index": SLOT_B1, "kind": "RemapKey", "payload": Z, "keyCode": 0x2302},
    ]


def profile_macros():
    hi = macro(1, "hi", [(0, H, 0), (40, H, 1), (95, I, 0), (40, I, 1)])
    steps = []
    for _ in range(LONG_STEPS):
        steps += [(150, J, 0), (20, J, 1)]
    return [hi, macro(2, "long", steps)]


# --- the tests ----------------------------------------------------------------------------------
class TrayIcons:
    """Tells which of the client's icons the tray shows, by matching its pixels against the icon
    files the client's resources are built from."""

    def __init__(self, s):
        from PIL import Image
        self.s = s
        self.icons = {}
        for number, name in ((128, "app"), (141, "attached"), (142, "macro")):
            im = Image.open(os.path.join(s.args.icons, name + ".ico"))
            self.icons[number] = im.ico.getimage((16, 16)).convert("RGBA")
        self.where = None

    def distance(self, shot, icon, x, y, background):
        total = 0
        for j in range(16):
            for i in range(16):
                r, g, b, a = icon.getpixel((i, j))
                want = [(c * a + bg * (255 - a)) // 255 for c, bg in zip((r, g, b), background)]
                got = shot.getpixel((x + i, y + j))
                total += sum(abs(want[k] - got[k]) for k in range(3))
        return total

    def shown(self):
        """The resource number of the icon in the tray (None when there is no tray window)."""
        rc, out = self.s.probe("find", "--title", "Wine System Tray", "--wait", "5000")
        if rc != 0:
            return None
        rect = [int(v) for v in dict(f.split("=") for f in self.s.probe("info", out.strip(), "0")[1].split())
                ["rect"].split(",")]
        shot = self.s.screen()
        background = shot.getpixel((rect[2] - 4, rect[3] - 4))
        if self.where is None:
            best = None
            for y in range(rect[1] + 16, min(rect[3], rect[1] + 48) - 16):
                for x in range(rect[0], rect[0] + 32):
                    for number, icon in self.icons.items():
                        d = self.distance(shot, icon, x, y, background)
                        if best is None or d < best[0]:
                            best = (d, x, y)
            self.where = best[1:]
        scores = {n: self.distance(shot, icon, *self.where, background) for n, icon in self.icons.items()}
        return min(scores, key=scores.get)


def tray_icon(s):
    tray = TrayIcons(s)
    check(until(lambda: tray.shown() == 141, 10), "the tray icon is 141 while the simulator reports attached")
    s.tap(L)
    check(until(lambda: tray.shown() == 142, 10), "the tray icon is 142 while a macro plays")
    s.tap(K)
    check(until(lambda: tray.shown() == 141, 10), "it is 141 again once the macro stopped")
    s.ask("attach 0")
    check(until(lambda: tray.shown() == 128, 10), "the keyboard gone, the tray shows the program's icon")
    s.ask("attach 1")
    check(until(lambda: tray.shown() == 141, 10), "attached again, 141")


def remapped_keys(s):
    s.fresh_target()
    s.tap(A)
    check(s.typed("b") == "b", "A bound to B types \u201cb\u201d and not \u201ca\u201d")
    s.tap(D)
    check(s.typed("bd") == "bd", "an unbound key passes straight through")
    s.tap(S)
    s.tap(D)
    check(s.typed("bdd") == "bdd", "a blocked key types nothing")
    s.stroke(LSHIFT)
    s.tap(A)
    # Shift is held until B has arrived, as a hand holds it: its release takes the short way.
    check(s.typed("bddB") == "bddB", "Shift held with A bound to B types \u201cB\u201d")
    s.stroke(LSHIFT, True)
    rc, out = s.tw3sim("tap", "A")
    check(rc == 0 and s.typed("bddBb") == "bddBb", "\u201ctw3sim tap A\u201d types \u201cb\u201d")
    check(s.target_send(TARGET_KEYS_DOWN) == 0, "no key is left down")


def macros(s):
    s.fresh_target()
    s.tap(M)
    check(s.typed("hi") == "hi", "a macro of H and I with delays types \u201chi\u201d")
    s.fresh_target()
    s.tap(L)
    check(until(lambda: s.text().count("j") >= 2, 15), "a long macro plays")
    s.tap(K)
    at_stop = s.text().count("j")
    # A macro queued behind a player that kept going would come only after the long one's end.
    s.tap(M)
    after = until(lambda: s.text().endswith("hi") and s.text(), 15)
    check(bool(after), "a macro played after the stop types")
    check(after and after.count("j") <= at_stop + 1,
          "the stop key ends the long macro within one step (%d at the stop, %d after)" %
          (at_stop, after.count("j") if after else -1))
    check(s.keys_down([0x48, 0x49, 0x4A]) == [], "no key the macros pressed is left down")


def text_and_program(s):
    s.fresh_target()
    s.tap(T)
    check(s.typed(TEXT_BLOCK) == TEXT_BLOCK, "a text-block key types the Chinese text")
    s.stroke(R)
    for _ in range(6):  # the keyboard repeats a held key's press
        s.stroke(R)
    s.stroke(R, True)
    lines = lambda: open(s.marks).read().count("started") if os.path.exists(s.marks) else 0
    check(until(lambda: lines() >= 1, 15), "a program key starts the program")
    # Everything the dispatcher was given before this key has been handled once it types.
    s.fresh_target()
    s.tap(A)
    s.typed("b")
    check(lines() == 1, "the program starts once however long the key is held (%d starts)" % lines())


def banks(s):
    s.fresh_target()
    rc, out = s.probe("text", s.hwnd, str(MACRO_BUTTON_FIRST))
    check(out.strip() == "A1", "the first macro-key button reads A1 in bank A")
    s.hid("macro m1")
    s.hid("macro release")
    s.tap(D)
    check(s.typed("d") == "d", "macro key 1 in bank A does nothing (B1 acts only in bank B)")
    before = s.led()
    s.hid("macro bank")
    s.hid("macro release")
    check(until(lambda: s.led() not in (before, ""), 10), "the bank key flips the LED report (%s, then %s)" %
          (before, s.led()))
    check(until(lambda: s.probe("text", s.hwnd, str(MACRO_BUTTON_FIRST))[1].strip() == "B1", 10),
          "the bank key turns the captions to B1..B5")
    s.hid("macro m1")
    s.hid("macro release")
    check(s.typed("dz") == "dz", "macro key B1 bound to Z types \u201cz\u201d in bank B")
    led_b = s.led()
    count = s.led_writes()
    s.main_send(WM_TIMECHANGE, post=True)
    check(until(lambda: s.led_writes() > count, 10) and s.led() == led_b,
          "a time change writes the bank report again (%s)" % led_b)
    s.hid("macro bank")
    s.hid("macro release")
    until(lambda: s.probe("text", s.hwnd, str(MACRO_BUTTON_FIRST))[1].strip() == "A1", 10)


def sessions(s):
    s.fresh_target()
    s.main_send(WM_WTSSESSION_CHANGE, 7)  # locked
    s.tap(A)
    check(s.typed("a") == "a", "locking the session withdraws the table: A types itself")
    s.main_send(WM_WTSSESSION_CHANGE, 8)  # unlocked
    s.tap(A)
    check(s.typed("ab") == "ab", "unlocking restores the table")
    s.main_send(WM_WTSSESSION_CHANGE, 7)
    s.main_send(WM_WTSSESSION_CHANGE, 2)  # console disconnected
    s.main_send(WM_WTSSESSION_CHANGE, 8)
    s.tap(A)
    check(s.typed("aba") == "aba", "after lock and disconnect, unlock does not restore the table")
    s.main_send(WM_WTSSESSION_CHANGE, 1)  # console connected
    s.tap(A)
    check(s.typed("abab") == "abab", "reconnecting restores it")


def restarted_simulator(s):
    s.fresh_target()
    s.stop_sim()
    if not s.start_sim("the filter simulator starts again"):
        return
    # The new simulator wakes the client's attach watcher; its request reconnects the link.
    check(until(lambda: s.status()["table"] == "1", 20), "the client hands the restarted simulator its table")
    s.tap(A)
    check(s.typed("b") == "b", "after the restart A types \u201cb\u201d again")


def profile_switch(s):
    s.fresh_target()
    s.main_send(WM_COMMAND, PROFILE_FIRST + 1)  # the plain profile
    s.tap(A)
    check(s.typed("a") == "a", "switching to a profile without the binding: A types itself, without a restart")
    s.main_send(WM_COMMAND, PROFILE_FIRST)
    s.tap(A)
    check(s.typed("ab") == "ab", "switching back binds A to B again")


KEY_DIALOG = "按键设定"
BANK_REFUSAL = "正在编辑宏按键，不可以切换宏指示灯"
KEY_D_BUTTON, APPLY, RADIO_REMAP, TARGET_LIST = 1060, 1006, 1010, 1011
TARGET_G = 23  # the position of G in the target list


def rect_of(s, hwnd, control=0):
    rc, out = s.probe("info", hwnd, str(control))
    if rc != 0:
        return None
    return [int(v) for v in dict(f.split("=") for f in out.split())["rect"].split(",")]


def click(s, hwnd, control):
    r = rect_of(s, hwnd, control)
    s.click((r[0] + r[2]) // 2, (r[1] + r[3]) // 2)


def open_main_window(s):
    s.wine(s.client)  # a second start opens the running client's window
    return until(lambda: s.probe("info", s.hwnd, "0")[1].find("visible=1") >= 0, 10)


def open_key_dialog(s, button):
    click(s, s.hwnd, button)
    return s.find("--title", KEY_DIALOG, wait=8000)


def dialog_gone(s):
    return until(lambda: s.probe("find", "--title", KEY_DIALOG)[0] != 0, 8)


def key_dialog_apply(s):
    """A binding changed in the key assignment dialog and applied changes the next stroke."""
    if not check(open_main_window(s), "the main window opens"):
        return
    d = open_key_dialog(s, KEY_D_BUTTON)
    if not check(d is not None, "a click on key D opens the key assignment dialog"):
        return
    click(s, d, RADIO_REMAP)
    check(until(lambda: s.probe("info", d, str(TARGET_LIST))[1].find("enabled=1") >= 0, 3),
          "\u201c分配新按键\u201d enables the target list")
    click(s, d, TARGET_LIST)
    s.xdo("key", "Home", *(["Down"] * TARGET_G), "Return")
    check(until(lambda: s.probe("text", d, str(TARGET_LIST))[1].strip() == "G", 5), "G is chosen as the target")
    s.probe("press", d, "1")
    check(dialog_gone(s), "OK closes the dialog")
    s.probe("press", s.hwnd, str(APPLY))
    check(until(lambda: s.probe("info", s.hwnd, str(APPLY))[1].find("enabled=0") >= 0, 5),
          "the main window's Apply takes it")
    s.fresh_target()
    s.tap(D)
    check(s.typed("g") == "g", "D now types \u201cg\u201d, without a restart")


def bank_refused_while_editing(s):
    """With the dialog open on a macro key, the bank key is refused and nothing flips."""
    if not check(open_main_window(s), "the main window opens"):
        return
    before = s.led()
    d = open_key_dialog(s, MACRO_BUTTON_FIRST)
    if not check(d is not None, "a click on the first macro key opens the key assignment dialog"):
        return
    s.hid("macro bank")
    rc, box = s.wine(s.args.helper, "box", BANK_REFUSAL, "8000")
    check(rc == 0, "the bank key is refused with \u201c%s\u201d" % BANK_REFUSAL)
    if rc == 0:
        s.probe("press", box.strip(), "1")
    s.hid("macro release")
    check(s.led() == before, "the LED report is unchanged (%s)" % s.led())
    check(s.probe("text", s.hwnd, str(MACRO_BUTTON_FIRST))[1].strip() == "A1", "the captions still read A1..A5")
    s.probe("press", d, "2")
    check(dialog_gone(s), "Cancel closes the dialog")


def random_strokes(s):
    """Strokes over bound and unbound keys while a profile is applied every 100 ms."""
    count = s.args.strokes
    s.fresh_target()
    # Two profiles that bind A to B alike, so every switch applies a table without changing the outcome.
    alternate = None
    if s.args.switch_ms:
        alternate = s.wine(s.args.helper, "alternate", s.hwnd, str(WM_COMMAND), str(PROFILE_FIRST),
                           str(PROFILE_FIRST + 2), str(s.args.switch_ms), "100000", background=True)
    rng = random.Random(16)
    keys = {A: "b", D: "d", F: "f", G: "g"}
    want = {c: 0 for c in keys.values()}
    got = {c: 0 for c in keys.values()}
    sent = 0
    complete = True
    # In chunks: an edit control's work per character grows with its text, so each chunk's text is
    # read and cleared once it has all arrived.
    while sent < count and complete:
        held, chunk = [], {c: 0 for c in keys.values()}
        for _ in range(min(500, count - sent)):
            if held and (len(held) == 2 or rng.random() < 0.5):
                s.stroke(held.pop(rng.randrange(len(held))), True)
            else:
                code = rng.choice([k for k in keys if k not in held])
                s.stroke(code)
                held.append(code)
                chunk[keys[code]] += 1
            sent += 1
        for code in held:
            s.stroke(code, True)
            sent += 1
        total = sum(chunk.values())
        text = until(lambda: len(s.text()) >= total and s.text(), 30) or s.text()
        complete = len(text) == total
        s.target_send(TARGET_CLEAR)
        for c in chunk:
            want[c] += chunk[c]
            got[c] += text.count(c)
    if alternate:
        alternate.kill()
        alternate.wait(timeout=20)
    check(complete and got == want, "%d random strokes under profile switches: nothing lost (want %s, got %s)" %
          (sent, want, got))
    check(s.target_send(TARGET_KEYS_DOWN) == 0, "no key is left down after the random strokes")
    check(s.main_send(WM_NULL), "the client still answers")


def bench(s, args):
    """The latency figures, printed; only a suite that cannot start fails."""
    if not s.start_client():
        print("latency bench: the client did not start")
        return 1
    rc, out = s.wine(os.path.abspath(args.bench), args.bench_strokes)
    print(out, end="")
    return 0


def main():
    args = wine_session.arguments(
        ("prefix", "dist", "probe", "filtersim", "tw3sim", "target", "sim-crelink", "helper", "icons"),
        ("--strokes", {"type": int, "default": 10000}),
        ("--switch-ms", {"type": int, "default": 100, "help": "0: no profile switches under the random strokes"}),
        ("--only", {"default": "", "help": "run only the tests of these names (NAME,NAME)"}),
        ("--bench", {"default": "", "help": "instead of the tests, run this latency benchmark in the suite"}),
        ("--bench-strokes", {"default": "1000"}))
    wine_checks.quiet = bool(args.bench)  # the benchmark prints figures, not test lines
    wine_session.make_prefix(args.prefix)
    with tempfile.TemporaryDirectory(prefix="tw3e2e") as work:
        s = Suite(args, work)
        try:
            if not s.start_sim():
                return 1
            bindings = profile_bindings(s.marks, args.helper, TEXT_BLOCK)
            bound = s.write_profile("bound", bindings, profile_macros())
            plain = s.write_profile("plain", [])
            again = s.write_profile("again", bindings, profile_macros())
            s.register_profiles([bound, plain, again], 0)
            if args.bench:
                return bench(s, args)
            if not check(s.start_target(), "the target window is open"):
                return 1
            if not check(s.start_client(), "the client runs and hands the simulator its table"):
                return 1
            for test in (remapped_keys, macros, text_and_program, banks, tray_icon, sessions, restarted_simulator,
                         profile_switch, bank_refused_while_editing, random_strokes, key_dialog_apply):
                if not args.only or test.__name__ in args.only.split(","):
                    test(s)
        finally:
            s.close()
    return wine_session.summary()


if __name__ == "__main__":
    sys.exit(main())
