#!/usr/bin/python3
"""What the client costs while nobody uses it, under Wine with the simulated filter driver: over a
window of seconds, the voluntary context switches (each a wake-up of one of its threads) and the
CPU time of the client's process, beside a bare Win32 program with a tray icon that runs in the
same prefix at the same time; in three states: hidden in the tray with no program links, with
its main window shown, and hidden again with a profile linked to a program. Also the threads and
the private memory (resident anonymous pages) of each. Figures only: it fails only when the suite
cannot start. TW3_IDLE_SECONDS shortens the window (30 s unless it says otherwise)."""
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import wine_checks  # noqa: E402
import wine_session  # noqa: E402
from wine_checks import processes, until  # noqa: E402
from wine_session import SETTINGS  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


def status_field(text, name):
    for line in text.splitlines():
        if line.startswith(name + ":"):
            return int(line.split()[1])
    return 0


class Snapshot:
    """One look at a Linux process: each thread's voluntary switches, the process's CPU ticks (its
    ended threads included), its resident anonymous memory."""

    def __init__(self, pid):
        self.when = time.monotonic()
        self.switches = {}
        for tid in os.listdir("/proc/%d/task" % pid) if os.path.isdir("/proc/%d/task" % pid) else []:
            text = read("/proc/%d/task/%s/status" % (pid, tid))
            if text:
                self.switches[tid] = status_field(text, "voluntary_ctxt_switches")
        stat = read("/proc/%d/stat" % pid)
        fields = stat[stat.rfind(")") + 2:].split() if stat else []
        self.ticks = int(fields[11]) + int(fields[12]) if len(fields) > 12 else 0
        self.private_kb = status_field(read("/proc/%d/status" % pid), "RssAnon")


class Figures:
    def __init__(self, before, after):
        seconds = after.when - before.when
        woke = {tid: n - before.switches.get(tid, 0) for tid, n in after.switches.items()}
        self.wakes = sum(woke.values()) / seconds
        self.cpu = 100.0 * (after.ticks - before.ticks) / TICKS / seconds
        self.threads = len(after.switches)
        self.private_kb = after.private_kb
        self.busiest = sorted(((n, tid) for tid, n in woke.items() if n > 0), reverse=True)[:4]


def measure(pids, seconds):
    """The figures of each process of PIDS (name -> Linux id) over the same SECONDS."""
    before = {name: Snapshot(pid) for name, pid in pids.items()}
    time.sleep(seconds)
    after = {name: Snapshot(pid) for name, pid in pids.items()}
    return {name: Figures(before[name], after[name]) for name in pids}


def report(state, figures, seconds):
    client, bare = figures["client"], figures["bare"]
    print("%s, %.0f s:" % (state, seconds))
    for name, f in (("client", client), ("bare tray program", bare)):
        line = "  %-20s %8.2f wake-ups/s  CPU %6.3f %%  %3d threads  private %7d kB" % (
            name, f.wakes, f.cpu, f.threads, f.private_kb)
        if f.busiest:
            line += "  (threads that woke: %s)" % ", ".join("%s x%d" % (tid, n) for n, tid in f.busiest)
        print(line)
    print("  %-20s %8.2f wake-ups/s  CPU %6.3f %%               private %7d kB" % (
        "client minus bare", client.wakes - bare.wakes, client.cpu - bare.cpu, client.private_kb - bare.private_kb))
    if "wineserver" in figures:
        w = figures["wineserver"]
        print("  %-20s %8.2f wake-ups/s  CPU %6.3f %%  (both programs' and the simulator's)" % (
            "wineserver", w.wakes, w.cpu))
    sys.stdout.flush()


def wineserver_pid(prefix):
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        if not os.path.basename(read("/proc/%s/cmdline" % pid).split("\0")[0]).startswith("wineserver"):
            continue
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                if ("WINEPREFIX=" + prefix).encode() + b"\0" in f.read():
                    return int(pid)
        except OSError:
            continue
    return None


def client_pid(s):
    found = until(lambda: processes(s.prefix, "Tavvix_TW3.exe"), 20)
    return found[0][0] if found else None


def start_client(s):
    s.wine(s.client, background=True)
    s.hwnd = s.window(30000)
    if s.hwnd is None or not until(lambda: "table=1" in s.ask("status"), 20):
        return None
    return client_pid(s)


def end_client(s):
    s.wine(s.client, "/Kill")
    until(lambda: not processes(s.prefix, "Tavvix_TW3.exe"), 20)


def main():
    args = wine_session.arguments(("prefix", "dist", "probe", "filtersim", "sim-crelink", "bare"))
    wine_checks.quiet = True  # figures, not test lines
    seconds = float(os.environ.get("TW3_IDLE_SECONDS", "30"))
    wine_session.make_prefix(args.prefix)
    with tempfile.TemporaryDirectory(prefix="tw3idle") as work:
        s = wine_session.Session(args, work, app="app", crelink=args.sim_crelink)
        try:
            if not s.start_sim(program=args.filtersim):
                print("idle bench: the filter simulator did not start")
                return 1
            profile = os.path.join(work, "linked.tw3")
            rc, out = s.import_profile({"bindings": [{"index": 0x1E, "kind": "RemapKey", "payload": 0x30}],
                                        "macros": []}, profile)
            if rc != 0:
                print("idle bench: tw3prof could not write the profile (%s)" % out.strip())
                return 1
            s.register_profiles([profile], 0)
            s.wine(args.bare, background=True)
            bare = until(lambda: processes(s.prefix, os.path.basename(args.bare)), 20)
            pid = start_client(s)
            if not bare or not pid:
                print("idle bench: the %s did not start" % ("client" if bare else "bare tray program"))
                return 1
            pids = {"client": pid, "bare": bare[0][0]}
            server = wineserver_pid(s.prefix)
            if server:
                pids["wineserver"] = server
            time.sleep(2)  # start-up's own work done
            report("hidden in the tray, no program links", measure(pids, seconds), seconds)

            s.wine(s.client)  # a second start opens the running client's window
            until(lambda: (s.info(s.hwnd) or {}).get("visible"), 10)
            time.sleep(1)
            report("main window shown", measure(pids, seconds), seconds)

            end_client(s)
            # A program that never comes to the front: the watch runs, no switch happens.
            s.reg("add", SETTINGS, "/v", "PROGRAM01", "/d", "tw3nosuchgame.exe", "/f")
            pids["client"] = start_client(s)
            if not pids["client"]:
                print("idle bench: the client did not start again")
                return 1
            time.sleep(2)
            report("hidden in the tray, a profile linked to a program", measure(pids, seconds), seconds)
            end_client(s)
        finally:
            s.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
