"""What the Wine GUI tests share about their session: a copy of the build's prefix and of dist/ for
one test, programs run in that prefix with their output read back, the UI probe, the simulated
filter driver and its strokes, the client's main window and processes, profiles written with tw3prof
and registered, the screen, its colours against the skin generator's and xdotool; and the frame of a
test's main (the template prefix made, the session closed whatever
happens, the screenshots copied, the failures counted)."""
import argparse
import json
import os
import shutil
import subprocess
import tempfile

from client_numbers import MAIN_TAG_TEXT
from wine_checks import check, failures, processes, until

MAIN_TAG = MAIN_TAG_TEXT  # the main window's user data, as the probe takes it
SETTINGS = r"HKCU\Software\Tenwick3x_HB2700LX\Tavvix_TW3\PROFILES"
DLL_OVERRIDES = "mscoree,mshtml=;winemenubuilder.exe=d"
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
COPY_SHOTS = ("--copy-shots", {"default": ""})  # where the screenshots also go, for a look after the run
TOLERANCE = 28  # JPEG decoders differ by a few levels; the looks differ by far more


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def near(a, b):
    """Two colours that the same skin picture gives, decoded by different decoders."""
    return max(abs(a[i] - b[i]) for i in range(3)) <= TOLERANCE


def control(expected, key):
    """The skin generator's record of the control KEY in a window's EXPECTED list."""
    return next(c for c in expected["controls"] if c["key"] == key)


def copy_prefix(template, folder):
    subprocess.run(["cp", "-a", "--reflink=auto", template, folder], check=True)


def run(cmd, env, background=False, timeout=90):
    """Runs CMD: its exit code and output once it has ended, or at once its process when BACKGROUND."""
    if background:
        return subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                stdin=subprocess.DEVNULL)
    # Output through a file, not a pipe: Wine's service processes may inherit the pipe and keep it
    # open long after the program ended.
    with tempfile.TemporaryFile() as out:
        r = subprocess.run(cmd, env=env, stdout=out, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                           timeout=timeout)
        out.seek(0)
        return r.returncode, out.read().decode("utf-8", "replace").replace("\r", "")


def end_wine(env):
    """Ends every process of the prefix ENV names."""
    subprocess.run(["wineserver", "-k"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def screen(env):
    from io import BytesIO
    from PIL import Image
    out = subprocess.run(["import", "-window", "root", "png:-"], env=env, capture_output=True, check=True).stdout
    return Image.open(BytesIO(out)).convert("RGB")


def xdotool(env, *argv):
    subprocess.run(["xdotool", *[str(a) for a in argv]], env=env, check=True)


class FilterSim:
    """The simulated filter driver serving PIPE (and CONTROL, its control pipe), spoken to through its
    standard input one command a line."""

    def __init__(self, program, pipe, env, control=None):
        argv = ["wine", program, pipe] + (["--control", control] if control else [])
        self.process = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        self.ready = self.process.stdout.readline().strip() == "ready"

    def ask(self, line):
        """One command: the answer line."""
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        return self.process.stdout.readline().strip()

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=20)

    def quit(self):
        try:
            self.process.stdin.write("quit\n")
            self.process.stdin.flush()
            self.process.wait(timeout=10)
        except Exception:
            self.process.kill()


class Session:
    """A test's own copy of the build's prefix (args.prefix) and of dist/ (args.dist, copied to the
    folder APP of WORK, with CRELINK in place of Crelink.dll when given). ENV adds to the environment
    of every program it runs."""

    def __init__(self, args, work, app="dist", crelink=None, timeout=90, **env):
        self.args, self.work, self.timeout = args, work, timeout
        self.prefix = os.path.join(work, "prefix")
        copy_prefix(args.prefix, self.prefix)
        self.env = dict(os.environ, WINEDEBUG="-all", WINEPREFIX=self.prefix, WINEDLLOVERRIDES=DLL_OVERRIDES, **env)
        self.dist = os.path.join(work, app)
        shutil.copytree(args.dist, self.dist)
        if crelink:
            shutil.copy(crelink, os.path.join(self.dist, "Crelink.dll"))
        self.client = os.path.join(self.dist, "Tavvix_TW3.exe")
        self.sim = None

    def close(self):
        if self.sim:
            self.sim.quit()
        end_wine(self.env)

    def wine(self, program, *argv, background=False, env=None):
        return run(["wine", program, *argv], env or self.env, background, self.timeout)

    def probe(self, *argv):
        return self.wine(self.args.probe, *argv)

    def start_sim(self, what="the filter simulator is ready", program=None, pipe=None, control=None):
        """Starts the filter simulator (args.sim unless PROGRAM) on PIPE, by default one of this
        process's own, and hands the pipe to the programs started after it; checks WHAT, that it is ready."""
        pipe = pipe or "\\\\.\\pipe\\tw3filtertest%d" % os.getpid()
        self.sim = FilterSim(program or self.args.sim, pipe, self.env, control)
        self.env["TW3_FILTER_PIPE"] = pipe
        return check(self.sim.ready, what)

    def ask(self, line):
        """One command to the filter simulator: the answer line."""
        return self.sim.ask(line)

    def stroke(self, make):
        return self.ask("stroke %d 0" % make).split()[0]

    def tap(self, make):
        """A press and its release, as a key played from the keyboard; the press's answer."""
        answer = self.ask("stroke %d 0" % make)
        self.ask("stroke %d 1" % make)
        return answer

    def tap_signalled(self, make, seconds=5.0):
        """Taps until the driver signals the key's event: a table being replaced (after an Apply the
        client runs on its own) passes a key until the new one stands."""
        return until(lambda: "signalled" in self.tap(make), seconds)

    def clients(self):
        """Linux ids of the client processes of this prefix."""
        return [pid for pid, _ in processes(self.prefix, "Tavvix_TW3.exe")]

    def find(self, *how, wait=10000):
        """The window the probe finds by HOW within WAIT ms, or None."""
        rc, out = self.probe("find", *how, "--wait", str(wait))
        return out.strip() if rc == 0 else None

    def window(self, wait=20000):
        """The client's main window, shown or not."""
        return self.find("--userdata", MAIN_TAG, "--hidden", wait=wait)

    def open_client(self, what="the client starts"):
        """Starts the client, checking WHAT, that it made its main window, and opens that window with
        a second start as a user would: the client's process and its main window (None without one)."""
        process = self.wine(self.client, background=True)
        hwnd = self.window()
        if check(hwnd is not None, what):
            self.wine(self.client)  # a second start opens the running client's window
            check(until(lambda: self.info(hwnd)["visible"], 10), "the main window opens")
        return process, hwnd

    def info(self, hwnd, control=0):
        rc, out = self.probe("info", hwnd, str(control))
        if rc != 0:
            return None
        fields = dict(f.split("=") for f in out.split())
        return {"visible": fields["visible"] == "1", "enabled": fields["enabled"] == "1",
                "rect": [int(v) for v in fields["rect"].split(",")]}

    def listview(self, hwnd, control):
        """A list control's header line and its rows, each a list of its cells."""
        rc, out = self.probe("listview", hwnd, str(control))
        lines = out.rstrip("\n").split("\n") if rc == 0 else []
        return lines[0] if lines else "", [line.split("\t") for line in lines[1:]]

    def reg(self, *argv):
        return self.wine("reg", *argv)

    def tw3prof(self, *argv):
        return self.wine(os.path.join(self.dist, "tw3prof.exe"), *argv)

    def import_profile(self, doc, path):
        """Writes the profile file PATH with tw3prof from the JSON document DOC: its exit code and output."""
        source = os.path.join(self.work, os.path.basename(path) + ".json")
        with open(source, "w", encoding="utf-8") as f:
            json.dump(doc, f, ensure_ascii=False)
        return self.tw3prof("import", windows_path(source), windows_path(path))

    def register_profiles(self, paths, active):
        """The settings' profile list: PATHS in order, ACTIVE the index of the chosen one (0: built in)."""
        self.reg("add", SETTINGS, "/v", "PROFILE00", "/d", str(len(paths)), "/f")
        for n, path in enumerate(paths, 1):
            self.reg("add", SETTINGS, "/v", "PROFILE%02d" % n, "/d", windows_path(path), "/f")
        self.reg("add", SETTINGS, "/v", "ACTIVE", "/d", str(active), "/f")

    def screen(self):
        return screen(self.env)

    def xdo(self, *argv):
        xdotool(self.env, *argv)

    def click(self, x, y):
        self.xdo("mousemove", x, y, "click", 1)

    def wait_colour(self, origin, c, sheet, seconds=6.0):
        """Whether control C of the window at ORIGIN shows its colour of SHEET within SECONDS."""
        point = (origin[0] + c["probe"][0], origin[1] + c["probe"][1])
        want = c["colours"][sheet]
        return until(lambda: near(self.screen().getpixel(point), want), seconds)


# Messages of the test's target window (tests/wine/target).
WM_APP = 0x8000
TARGET_FOCUS, TARGET_CLEAR, TARGET_KEY_DOWN, TARGET_KEYS_DOWN = WM_APP, WM_APP + 1, WM_APP + 2, WM_APP + 3


class TargetSession(Session):
    """A session with the target window (args.target), which shows what is typed into it."""

    def __init__(self, *a, **kw):
        super().__init__(*a, **kw)
        self.target = self.target_hwnd = None

    def close(self):
        if self.target and self.target.poll() is None:
            self.target.kill()
        super().close()

    def start_target(self):
        self.target = self.wine(self.args.target, background=True)
        self.target_hwnd = self.find("--title", "TW3 target", wait=20000)
        return self.target_hwnd is not None

    def target_send(self, msg, wparam=0):
        rc, out = self.probe("send", self.target_hwnd, str(msg), str(wparam), "0")
        return int(out.strip()) if rc == 0 and out.strip() else None

    def text(self):
        rc, out = self.probe("text", self.target_hwnd, "100")
        return out[:-1] if out.endswith("\n") else out

    def fresh_target(self, click=False):
        """Empties the target and gives it the keyboard; CLICK gives it the X focus as well."""
        self.target_send(TARGET_CLEAR)
        self.target_send(TARGET_FOCUS)
        if click:
            r = self.info(self.target_hwnd)["rect"]
            self.click((r[0] + r[2]) // 2, (r[1] + r[3]) // 2)

    def typed(self, want, seconds=15.0):
        return until(lambda: self.text() == want and want, seconds) or self.text()

def arguments(paths, *more):
    """The test's options: PATHS, each required and made absolute, and MORE, each (flag, the
    keywords of add_argument)."""
    p = argparse.ArgumentParser()
    for name in paths:
        p.add_argument("--" + name, required=True)
    for flag, how in more:
        p.add_argument(flag, **how)
    args = p.parse_args()
    for name in paths:
        name = name.replace("-", "_")
        setattr(args, name, os.path.abspath(getattr(args, name)))
    return args


def make_prefix(template):
    """The build's template prefix, made once for every test that copies it."""
    subprocess.run([os.path.join(ROOT, "scripts", "wine-prefix"), template], check=True)


def summary():
    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


def run_test(args, make_session, name, body):
    """Runs BODY(session) in a session that MAKE_SESSION(args, work) makes in a work folder of its
    own, the filter simulator started first, and closes the session whatever happens; then copies
    args.shots to args.copy_shots when that is given. The exit code."""
    make_prefix(args.prefix)
    with tempfile.TemporaryDirectory(prefix=name) as work:
        s = make_session(args, work)
        try:
            s.start_sim()
            body(s)
        finally:
            s.close()
    if getattr(args, "copy_shots", "") and os.path.isdir(args.shots):
        os.makedirs(args.copy_shots, exist_ok=True)
        for shot in os.listdir(args.shots):
            shutil.copy(os.path.join(args.shots, shot), args.copy_shots)
    return summary()
