#!/usr/bin/python3
"""The suite on a machine where neither driver could be installed, under Wine and Xvfb: the real
client from the installed layout with the real Crelink.dll, no filter driver and no simulator.
Keys are typed with xdotool into the focused target window, as a user types them; the client's
keyboard hook stands in for the filter driver and Crelink's user-mode device for the virtual one.
With --bench, instead of the tests, the latency figures of this mode are printed."""
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wine"))
import wine_checks  # noqa: E402
import wine_session  # noqa: E402
from wine_checks import check, until  # noqa: E402

WM_APP = 0x8000
from wine_session import TARGET_KEYS_DOWN  # noqa: E402
A, B, D, H, I, M, S, T = 0x1E, 0x30, 0x20, 0x23, 0x17, 0x32, 0x1F, 0x14
TEXT_BLOCK = "你好，世界。键盘"
HOOK_SETTING = "NODRIVER_HOOK"
WM_COMMAND, TRAY_CALLBACK, TRAY_ID = 0x111, 1725, 140
CMD_ABOUT, CMD_HOOK = 32773, 32791
TRAY_QUERY, TAG_TRAY = WM_APP + 0x32, 0x54524159
NOTE = "(无驱动模式)"


class NoDriver(wine_session.TargetSession):
    def __init__(self, args, work):
        super().__init__(args, work, app="app", timeout=120)
        self.client_process = self.hwnd = None
        self.filter_pipe = "\\\\.\\pipe\\tw3nodriver%d" % os.getpid()

    def close(self):
        if self.client_process and self.client_process.poll() is None:
            self.client_process.kill()
        super().close()

    def key(self, *keys):
        self.xdo("key", "--delay", "40", *keys)

    # --- the client ----------------------------------------------------------------------------
    def start_client(self):
        self.client_process = self.wine(self.client, background=True)
        self.hwnd = self.window(30000)
        return self.hwnd is not None

    def end_client(self):
        self.wine(self.client, "/Kill")
        if self.client_process:
            try:
                self.client_process.wait(timeout=30)
            except Exception:
                self.client_process.kill()
        self.client_process = self.hwnd = None

    def set_hook(self, on):
        self.reg("add", wine_session.SETTINGS, "/v", HOOK_SETTING, "/d", "1" if on else "0", "/f")

    def bound_ready(self):
        """The client remaps once its link is open and the table handed over: A types b."""
        def attempt():
            self.fresh_target(click=True)
            self.key("a")
            return until(lambda: self.text() != "", 2) and self.text() == "b"
        return until(attempt, 30)


def profile(s):
    def macro(macro_id, name, steps):
        return {"name": name, "macroId": macro_id,
                "steps": [{"delayMs": d, "keyCode": k, "action": a} for d, k, a in steps]}
    bindings = [
        {"index": A, "kind": "RemapKey", "payload": B},
        {"index": S, "kind": "Blocked"},
        {"index": M, "kind": "PlayMacro", "payload": 1},
        {"index": T, "kind": "TypeText", "text": TEXT_BLOCK},
    ]
    macros = [macro(1, "hi", [(0, H, 0), (40, H, 1), (95, I, 0), (40, I, 1)])]
    path = os.path.join(s.work, "bound.tw3")
    rc, out = s.import_profile({"bindings": bindings, "macros": macros}, path)
    check(rc == 0, "tw3prof writes the profile (%s)" % out.strip())
    return path


# --- the tests ----------------------------------------------------------------------------------
def typed_keys(s):
    s.fresh_target(click=True)
    s.key("d")
    check(s.typed("d") == "d", "an unbound key passes")
    s.key("a")
    check(s.typed("db") == "db", "A bound to B types \u201cb\u201d")
    s.key("s", "d")
    check(s.typed("dbd") == "dbd", "a blocked key types nothing")
    s.xdo("keydown", "shift")
    s.key("a")
    got = s.typed("dbdB")
    s.xdo("keyup", "shift")
    check(got == "dbdB", "Shift+A gives \u201cB\u201d (%r)" % got)
    s.fresh_target(click=True)
    s.key("m")
    check(s.typed("hi") == "hi", "a macro plays")
    s.fresh_target(click=True)
    s.key("t")
    check(s.typed(TEXT_BLOCK) == TEXT_BLOCK, "a text block is typed")
    check(until(lambda: s.target_send(TARGET_KEYS_DOWN) == 0, 5), "no key is left down")


def mode_shown(s):
    """The tray tip, the About box and the tray menu while both stand-ins run; screenshots kept."""
    shots = s.args.shots
    os.makedirs(shots, exist_ok=True)
    rc, tip = s.probe("send-atom", s.hwnd, str(TRAY_QUERY), str(TAG_TRAY), "1")
    check(rc == 0 and tip.strip() == "Vornel键盘" + NOTE, "the tray tip is “Vornel键盘%s” (%r)" % (NOTE, tip))
    rc, out = s.probe("find", "--title", "Wine System Tray", "--wait", "5000")
    if check(rc == 0, "the icon is in Wine's tray"):
        tray = s.info(out.strip())["rect"]
        s.xdo("mousemove", tray[0] + 13, tray[1] + 32)
        rc, tip = s.probe("find", "--class", "tooltips_class32", "--wait", "8000")
        if check(rc == 0, "hovering the icon shows its tip"):
            r = s.info(tip.strip())["rect"]
            s.screen().crop((min(r[0], tray[0]), tray[1], max(r[2], tray[2]), max(r[3], tray[3]))).save(
                os.path.join(shots, "nodriver_tray_tip.png"))
        s.xdo("mousemove", 1270, 790)
    s.probe("send", s.hwnd, str(WM_COMMAND), str(CMD_ABOUT), "0")
    rc = s.find("--title", "关于", wait=5000)
    if check(rc is not None, "the About box opens"):
        text = s.probe("text", rc, "1125")[1].strip()
        check(text.endswith(NOTE), "the About box says %s (%r)" % (NOTE, text))
        s.screen().crop(tuple(s.info(rc)["rect"])).save(os.path.join(shots, "nodriver_about.png"))
        s.probe("press", rc, "1")
    s.probe("post", s.hwnd, str(TRAY_CALLBACK), str(TRAY_ID), str(0x205))
    rc, out = s.probe("find", "--class", "#32768", "--wait", "5000")
    if check(rc == 0, "a right click shows the tray menu"):
        s.screen().crop(tuple(s.info(out.strip())["rect"])).save(os.path.join(shots, "nodriver_menu.png"))
        s.xdo("key", "Escape")
        until(lambda: s.probe("find", "--class", "#32768")[0] != 0, 5)


def menu_item_turns_hook_off(s):
    """The tray menu's item: off, typed keys are unchanged at once and the choice is stored."""
    s.probe("send", s.hwnd, str(WM_COMMAND), str(CMD_HOOK), "0")
    rc, tip = s.probe("send-atom", s.hwnd, str(TRAY_QUERY), str(TAG_TRAY), "1")
    check(tip.strip() == "Vornel键盘" + NOTE, "the user-mode device still runs: the tip keeps its note (%r)" % tip)
    s.fresh_target(click=True)
    s.key("a", "s")
    check(s.typed("as") == "as", "the hook turned off from the menu: typed keys unchanged (%r)" % s.text())
    rc, out = s.reg("query", wine_session.SETTINGS, "/v", HOOK_SETTING)
    check(rc == 0 and out.split()[-1] == "0", "the choice is stored beside the other settings")
    s.probe("send", s.hwnd, str(WM_COMMAND), str(CMD_HOOK), "0")
    check(s.bound_ready(), "turned on again, the hook remaps A again")


def hook_turned_off(s):
    s.end_client()
    s.set_hook(False)
    if not check(s.start_client(), "the client starts with the keyboard hook turned off"):
        return
    time.sleep(3)  # the link would have opened by now
    s.fresh_target(click=True)
    s.key("a", "s", "d")
    check(s.typed("asd") == "asd", "with the hook off the typed keys are unchanged (%r)" % s.text())
    s.end_client()
    s.set_hook(True)


def moves_to_simulator(s):
    """A simulator pipe that is not served yet: the hook stands in, and the link moves once it is."""
    s.env["TW3_FILTER_PIPE"] = s.filter_pipe
    if not check(s.start_client(), "the client starts before its filter simulator"):
        return
    check(s.bound_ready(), "until the simulator is there, the hook remaps A")
    if not s.start_sim("the filter simulator starts", s.args.filtersim, s.filter_pipe):
        return
    check(until(lambda: "table=1" in s.ask("status"), 20), "the client moves to the simulator and hands it the table")
    s.fresh_target(click=True)
    s.key("a")
    check(until(lambda: s.text() == "a", 10), "the hook is gone: a typed A is the simulator's to see (%r)" % s.text())
    s.ask("stroke 30 0")
    s.ask("stroke 30 1")
    check(s.typed("ab") == "ab", "the simulator's A stroke types \u201cb\u201d")
    s.end_client()
    del s.env["TW3_FILTER_PIPE"]


def main():
    args = wine_session.arguments(("prefix", "dist", "probe", "target", "filtersim"),
                                  ("--only", {"default": ""}), ("--shots", {"default": "shots"}),
                                  ("--bench", {"default": ""}), ("--bench-strokes", {"default": "200"}))
    wine_checks.quiet = bool(args.bench)
    wine_session.make_prefix(args.prefix)
    with tempfile.TemporaryDirectory(prefix="tw3nodriver") as work:
        s = NoDriver(args, work)
        try:
            s.register_profiles([profile(s)], 0)
            if not check(s.start_target(), "the target window is open"):
                return 1
            if args.bench:
                from nodriver_bench import bench
                return bench(s, args)
            if not check(s.start_client(), "the client starts without any driver or simulator"):
                return 1
            if not check(s.bound_ready(), "the keyboard hook stands in for the filter driver"):
                return 1
            for test in (typed_keys, mode_shown, menu_item_turns_hook_off, hook_turned_off, moves_to_simulator):
                if not args.only or test.__name__ in args.only.split(","):
                    test(s)
        finally:
            s.close()
    return wine_session.summary()


if __name__ == "__main__":
    sys.exit(main())
