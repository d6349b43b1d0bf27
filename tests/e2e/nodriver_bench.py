"""The no-driver mode's latency benchmark, run by nodriver_test.py --bench: prints figures and
fails only when the suite cannot start."""
import os

from wine_checks import until
from wine_session import windows_path


def bench(s, args):
    if not s.start_client() or not s.bound_ready():
        print("no-driver latency bench: the client did not start")
        return 1
    count = int(args.bench_strokes)
    out = os.path.join(s.work, "latency.txt")
    process = s.wine(os.path.abspath(args.bench), str(count), windows_path(out), background=True)
    hwnd = s.find("--title", "TW3 nodriver latency", wait=20000)
    if hwnd is None:
        print("no-driver latency bench: its window did not open")
        return 1
    r = s.info(hwnd)["rect"]
    s.click((r[0] + r[2]) // 2, (r[1] + r[3]) // 2)
    # In chunks, with a pause between keys so each one's answer has arrived before the next.
    for _ in range(0, count + 10, 20):
        if process.poll() is not None:
            break
        s.xdo("key", "--delay", "25", *(["a", "d"] * 20))
    until(lambda: process.poll() is not None, 70)
    print(open(out).read() if os.path.exists(out) else "no-driver latency bench: no figures", end="")
    return 0
