#!/usr/bin/python3
"""The client's rooms include only downwards: records < profiles, engine < the window side < app.
The window side keeps its Win32 code in win32/ folders, so the models above them build everywhere.
Prints each include that climbs and fails when there is one."""
import os
import re
import sys

# Each room and the rooms it may never include. The engine and the profiles meet only through the
# records: neither includes the other.
FORBIDDEN = {
    "common": ["keycodes", "client"],
    "keycodes": ["client"],
    "client/records": ["client/profiles", "client/engine", "client/ui", "client/app"],
    "client/profiles": ["client/engine", "client/ui", "client/app"],
    "client/engine": ["client/profiles", "client/ui", "client/app"],
    "client/ui": ["client/app"],
}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
WINDOWS_HEADERS = re.compile(r"^(windows|winapi|commctrl|shellapi|shlobj|commdlg|objbase|gdiplus)\.h$", re.I)


def sources(root, room):
    for folder, _, files in os.walk(os.path.join(root, room)):
        for name in sorted(files):
            if name.endswith((".h", ".cpp")):
                yield os.path.join(folder, name)


def room_faults(root):
    faults = []
    for room, banned in FORBIDDEN.items():
        for path in sources(root, room):
            relative = os.path.relpath(path, root)
            inside_win32 = "/win32/" in "/" + relative
            with open(path, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(2)
                    for b in banned:
                        if target.startswith(b + "/"):
                            faults.append(f"{relative}:{number}: {room} includes {target}")
                    windows = WINDOWS_HEADERS.match(os.path.basename(target)) or "/win32/" in "/" + target
                    if room == "client/ui" and not inside_win32 and windows:
                        faults.append(f"{relative}:{number}: a portable window model includes {target}")
            if room == "client/ui" and not inside_win32:
                with open(path, encoding="utf-8") as f:
                    if re.search(r"\bHWND\b", f.read()):
                        faults.append(f"{relative}: a portable window model names HWND")
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    faults = room_faults(os.path.abspath(root))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
