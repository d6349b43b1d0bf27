#!/usr/bin/python3
"""The client program under Wine, started from a copy of dist/ with the simulated keyboard filter
driver: start-up in the tray, single instance, "/Kill", quiet ends without a required part, the
session messages, a bound key drawn marked, the lock indicator, the tray's clicks and menu commands,
and exit while the About box is open. A screenshot of the open window is kept in the shots folder."""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

TOLERANCE = 28
MAIN_TAG = "0x4D41494E"
SETTINGS = r"HKCU\Software\Tenwick3x_HB2700LX\Tavvix_TW3\PROFILES"
WM_COMMAND, WM_WTSSESSION_CHANGE, TRAY_CALLBACK, TRAY_ID = 0x111, 0x2B1, 1725, 140
W_KEY = 0x11  # the key the test profile blocks

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from wine_checks import check, failures, processes, until  # noqa: E402 (the shared helpers live one folder up)


def near(a, b):
    return max(abs(a[i] - b[i]) for i in range(3)) <= TOLERANCE


class Session:
    def __init__(self, args, work):
        self.args, self.work = args, work
        self.prefix = os.path.join(work, "prefix")
        subprocess.run(["cp", "-a", "--reflink=auto", args.prefix, self.prefix], check=True)
        self.env = dict(os.environ, WINEDEBUG="-all", WINEPREFIX=self.prefix,
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        self.dist = os.path.join(work, "dist")
        shutil.copytree(args.dist, self.dist)
        self.client = os.path.join(self.dist, "Tavvix_TW3.exe")
        self.sim = None

    def close(self):
        if self.sim:
            try:
                self.sim.stdin.write("quit\n")
                self.sim.stdin.flush()
                self.sim.wait(timeout=10)
            except Exception:
                self.sim.kill()
        subprocess.run(["wineserver", "-k"], env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def wine(self, program, *argv, background=False, env=None):
        cmd = ["wine", program, *argv]
        e = env or self.env
        if background:
            return subprocess.Popen(cmd, env=e, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                    stdin=subprocess.DEVNULL)
        with tempfile.TemporaryFile() as out:
            r = subprocess.run(cmd, env=e, stdout=out, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                               timeout=90)
            out.seek(0)
            return r.returncode, out.read().decode("utf-8", "replace").replace("\r", "")

    def probe(self, *argv):
        return self.wine(self.args.probe, *argv)

    def start_sim(self):
        self.pipe = "\\\\.\\pipe\\tw3clienttest%d" % os.getpid()
        self.sim = subprocess.Popen(["wine", self.args.sim, self.pipe], env=self.env, stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.sim.stdout.readline()
        check(line.strip() == "ready", "the filter simulator is ready")
        self.env["TW3_FILTER_PIPE"] = self.pipe

    def sim_command(self, line):
        self.sim.stdin.write(line + "\n")
        self.sim.stdin.flush()
        return self.sim.stdout.readline().strip()

    def stroke(self, make):
        return self.sim_command("stroke %d 0" % make).split()[0]

    def clients(self):
        """Linux ids of the client processes of this prefix."""
        return [pid for pid, _ in processes(self.prefix, "Tavvix_TW3.exe")]

    def window(self, wait=20000):
        rc, out = self.probe("find", "--userdata", MAIN_TAG, "--hidden", "--wait", str(wait))
        return out.strip() if rc == 0 else None

    def info(self, hwnd, control=0):
        rc, out = self.probe("info", hwnd, str(control))
        if rc != 0:
            return None
        fields = dict(f.split("=") for f in out.split())
        return {"visible": fields["visible"] == "1", "enabled": fields["enabled"] == "1",
                "rect": [int(v) for v in fields["rect"].split(",")]}

    def reg(self, *argv):
        return self.wine("reg", *argv)

    def screen(self):
        out = subprocess.run(["import", "-window", "root", "png:-"], env=self.env, capture_output=True,
                             check=True).stdout
        from io import BytesIO
        return Image.open(BytesIO(out)).convert("RGB")


def control(expected, key):
    return next(c for c in expected["controls"] if c["key"] == key)


def wait_colour(s, origin, c, sheet, seconds=6.0):
    point = (origin[0] + c["probe"][0], origin[1] + c["probe"][1])
    want = c["colours"][sheet]
    return until(lambda: near(s.screen().getpixel(point), want), seconds)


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
    rc, out = s.probe("text", hwnd, "1005")
    check(out.strip() == "<默认情景模式>", "the profile button names the built-in profile")
    check(not s.info(hwnd, 1006)["enabled"], "Apply starts disabled")

    # The lock indicator follows Caps Lock once a window of the program has the focus.
    origin = rect[:2]
    caps = control(expected, "LOCK_CAPS")
    subprocess.run(["xdotool", "mousemove", str(origin[0] + 532), str(origin[1] + 8), "click", "1"], env=s.env,
                   check=True)
    subprocess.run(["xdotool", "key", "Caps_Lock"], env=s.env, check=True)
    check(wait_colour(s, origin, caps, "S2"), "Caps Lock turned on is shown lit")
    subprocess.run(["xdotool", "key", "Caps_Lock"], env=s.env, check=True)
    check(wait_colour(s, origin, caps, "S1"), "Caps Lock turned off is shown dark")

    shot = s.screen().crop((rect[0], rect[1], rect[2], rect[3]))
    os.makedirs(shots, exist_ok=True)
    shot.save(os.path.join(shots, "client_main.png"))

    # Cancel hides; the tray's double click opens again.
    s.probe("press", hwnd, "2")
    check(until(lambda: not s.info(hwnd)["visible"], 5), "Cancel hides the window")
    s.probe("post", hwnd, str(TRAY_CALLBACK), str(TRAY_ID), str(0x203))
    check(until(lambda: s.info(hwnd)["visible"], 5), "a double click on the tray icon opens the window")

    rc, _ = s.wine(s.client, "/Kill")
    check(rc == 0, "\"/Kill\" ends with exit code 0")
    check(until(lambda: first.poll() is not None, 20) and first.returncode == 0,
          "\"/Kill\" ends the running client with exit code 0")
    check(not s.clients(), "no client process is left")


def bound_profile(s, expected, shots):
    """A profile that blocks W: the key is drawn marked and the driver drops it while the table stands."""
    json_path = os.path.join(s.work, "blocked.json")
    with open(json_path, "w") as f:
        json.dump({"bindings": [{"index": W_KEY, "kind": "Blocked", "keyCode": 0}]}, f)
    profile = os.path.join(s.work, "游戏.tw3")
    rc, out = s.wine(os.path.join(s.dist, "tw3prof.exe"), "import", "Z:" + json_path.replace("/", "\\"),
                     "Z:" + profile.replace("/", "\\"))
    if not check(rc == 0, "tw3prof writes the test profile (%s)" % out.strip()):
        return
    s.reg("add", SETTINGS, "/v", "PROFILE00", "/d", "1", "/f")
    s.reg("add", SETTINGS, "/v", "PROFILE01", "/d", "Z:" + profile.replace("/", "\\"), "/f")
    s.reg("add", SETTINGS, "/v", "ACTIVE", "/d", "0", "/f")

    client = s.wine(s.client, background=True)
    hwnd = s.window()
    if not check(hwnd is not None, "the client starts with the test profile"):
        return
    check(until(lambda: s.stroke(W_KEY) == "dropped", 10), "the driver drops the blocked key")
    rc, out = s.probe("text", hwnd, "1005")
    check(out.strip() == "游戏", "the profile button names the active profile (got \u201c%s\u201d)" % out.strip())

    # Wine reports no session changes: the probe sends them.
    s.probe("send", hwnd, str(WM_WTSSESSION_CHANGE), "7", "0")
    check(s.stroke(W_KEY) == "passed", "locking the session withdraws the table")
    s.probe("send", hwnd, str(WM_WTSSESSION_CHANGE), "2", "0")
    s.probe("send", hwnd, str(WM_WTSSESSION_CHANGE), "8", "0")
    check(s.stroke(W_KEY) == "passed", "after lock and disconnect, unlock does not restore the table")
    s.probe("send", hwnd, str(WM_WTSSESSION_CHANGE), "1", "0")
    check(s.stroke(W_KEY) == "dropped", "reconnecting restores the table")
    s.probe("send", hwnd, "0x4D4B", "0x12345678", "0")
    check(client.poll() is None, "the exit message with another tag is ignored")

    s.wine(s.client)  # open
    check(until(lambda: s.info(hwnd)["visible"], 10), "the window opens")
    rect = s.info(hwnd)["rect"]
    check(wait_colour(s, rect[:2], control(expected, "KEY_011"), "S4"), "the bound key W is drawn marked")
    check(wait_colour(s, rect[:2], control(expected, "KEY_012"), "S1"), "the unbound key E is drawn plain")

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
            subprocess.run(["xdotool", "key", "Escape"], env=s.env, check=True)
            check(until(lambda: s.probe("find", "--class", "#32768")[0] != 0, 5), "Escape closes it")
    s.probe("send", hwnd, str(WM_COMMAND), "32773", "0")
    rc, out = s.probe("find", "--title", "关于", "--wait", "5000")
    if check(rc == 0, "the tray menu's About opens the About box"):
        about = s.info(out.strip())["rect"]
        s.screen().crop(tuple(about)).save(os.path.join(shots, "client_about.png"))
    s.probe("post", hwnd, str(WM_COMMAND), "32774", "0")
    check(until(lambda: client.poll() is not None, 20) and client.returncode == 0,
          "exit from the tray while the About box is open ends the client with exit code 0")
    check(s.stroke(W_KEY) == "passed", "the exit withdrew the table")
    check(not s.clients(), "no client process is left")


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
    p = argparse.ArgumentParser()
    p.add_argument("--prefix", required=True)
    p.add_argument("--dist", required=True)
    p.add_argument("--probe", required=True)
    p.add_argument("--sim", required=True)
    p.add_argument("--expected", required=True)
    p.add_argument("--shots", required=True)
    p.add_argument("--copy-shots", default="")
    args = p.parse_args()
    for name in ("prefix", "dist", "probe", "sim", "expected", "shots"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    with open(args.expected) as f:
        expected = json.load(f)["Main"]
    subprocess.run([os.path.join(os.path.dirname(__file__), "..", "..", "..", "scripts", "wine-prefix"), args.prefix],
                   check=True)
    with tempfile.TemporaryDirectory(prefix="tw3client") as work:
        s = Session(args, work)
        try:
            s.start_sim()
            quiet_ends(s)
            fresh_start(s, expected, args.shots)
            two_at_once(s)
            bound_profile(s, expected, args.shots)
        finally:
            s.close()
    if args.copy_shots and os.path.isdir(args.shots):
        os.makedirs(args.copy_shots, exist_ok=True)
        for name in os.listdir(args.shots):
            shutil.copy(os.path.join(args.shots, name), args.copy_shots)
    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
