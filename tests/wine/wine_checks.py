"""What the Wine test scripts share: one printed line per check with the failures collected,
polling a condition of the programs under test, which signal nothing a test could wait on, and
finding the processes of a program in one Wine prefix."""
import os
import time

failures = []
quiet = False  # set by a run that prints figures instead of test lines (a benchmark): checks only answer


def check(ok, what):
    if quiet:
        return ok
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def until(predicate, seconds=20.0):
    """Polls a condition of the program under test until it holds or the time is up."""
    deadline = time.monotonic() + seconds
    while True:
        value = predicate()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(0.05)


def processes(prefix, program):
    """(Linux id, Windows path) of each process of the Wine prefix PREFIX that runs PROGRAM (named by
    its file name) and has no "/Kill" among its arguments."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                if ("WINEPREFIX=" + prefix).encode() + b"\0" not in f.read():
                    continue
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                argv = [a.decode("utf-8", "replace") for a in f.read().split(b"\0") if a]
        except OSError:
            continue
        # The program is the first Windows program named: before Wine's loader has started it, the
        # loader's own Unix path comes first.
        at = next((i for i, a in enumerate(argv) if a.lower().endswith(".exe")), None)
        if at is not None and argv[at].replace("/", "\\").lower().endswith("\\" + program.lower()) and \
                not any(a.lower() == "/kill" for a in argv[at + 1:]):
            found.append((int(pid), argv[at]))
    return found
