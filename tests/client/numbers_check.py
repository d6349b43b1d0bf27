#!/usr/bin/python3
"""The Wine tests' numbers (tests/wine/client_numbers.py) against the C++ headers they repeat: each
Python name is read from its header by its C++ name and the two must agree."""
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "wine"))
import client_numbers as n  # noqa: E402

MESSAGES = "client/ui/main_window/win32/main_window_messages.h"
CONTROLS = "client/ui/main_window/main_controls.h"
KEYS = "client/ui/main_window/main_keys.h"
TRAY = "client/ui/main_window/tray_model.h"
MANAGER = "client/ui/profile_manager/profile_manager_controls.h"
KEY_DIALOG = "client/ui/key_dialog/key_assignment_model.h"

# Python name: (header, C++ name).
PAIRS = {
    "MSG_KILL": (MESSAGES, "kMsgKill"), "TAG_KILL": (MESSAGES, "kTagKill"),
    "MSG_OPEN": (MESSAGES, "kMsgOpen"), "TAG_OPEN": (MESSAGES, "kTagOpen"),
    "MSG_MACRO_BANK": (MESSAGES, "kMsgMacroBank"), "TAG_BANK": (MESSAGES, "kTagBank"),
    "TRAY_QUERY": (MESSAGES, "kMsgTrayQuery"), "TRAY_TAG": (MESSAGES, "kTagTray"),
    "MSG_TEST_FAULT": (MESSAGES, "kMsgTestFault"), "TAG_TEST_FAULT": (MESSAGES, "kTagTestFault"),
    "TRAY_CALLBACK": (MESSAGES, "kTrayCallback"), "TRAY_ID": (MESSAGES, "kTrayId"),
    "MAIN_TAG": (MESSAGES, "kMainWindowTag"),
    "PROFILE_BUTTON": (CONTROLS, "kProfile"), "APPLY_BUTTON": (CONTROLS, "kApply"), "F1_KEY": (CONTROLS, "kF1"),
    "MACRO_EDITOR_BUTTON": (CONTROLS, "kMacroEditor"), "HELP_BUTTON": (CONTROLS, "kHelp"),
    "FLIP_LEFT": (CONTROLS, "kFlipLeft"), "CMD_PAUSE_FOLLOWING": (CONTROLS, "kCmdPauseFollowing"),
    "CMD_ABOUT": (CONTROLS, "kCmdAbout"), "CMD_EXIT": (CONTROLS, "kCmdExit"),
    "ICON_APP": (TRAY, "kIconApp"), "ICON_ATTACHED": (TRAY, "kIconAttached"), "ICON_PLAYING": (TRAY, "kIconPlaying"),
    "MANAGER_LIST": (MANAGER, "kList"), "MANAGER_LOAD": (MANAGER, "kLoad"), "MANAGER_ADD": (MANAGER, "kAdd"),
    "MANAGER_DELETE": (MANAGER, "kDelete"), "MANAGER_APPLY": (MANAGER, "kApply"),
    "KIND_RADIOS": (KEY_DIALOG, "kKindRadios"),
}
KNOWN = {"WM_APP": 0x8000}


def value(text):
    """A constant's value: a number, a sum of numbers and WM_APP, or a braced list of numbers."""
    text = text.strip()
    if text.startswith("{"):
        return [value(part) for part in text.strip("{}").split(",") if part.strip()]
    total = 0
    for term in text.split("+"):
        term = term.strip()
        total += KNOWN[term] if term in KNOWN else int(term, 0)
    return total


def constants(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        source = f.read()
    found = {}
    for name, expr in re.findall(r"constexpr\s[^=;]*?\b(k\w+)\s*=\s*([^;]+);", source):
        found[name] = expr
    for name, expr in re.findall(r"^\s*(k\w+)\s*=\s*([^,;/\n]+),", source, re.M):
        found.setdefault(name, expr)
    for name, expr in re.findall(r"constexpr\s+std::array<[^>]*>\s+(k\w+)\s*=\s*(\{[^}]*\});", source):
        found[name] = expr
    return found


def main():
    faults = []
    cache = {}
    for python, (header, cpp) in PAIRS.items():
        table = cache.setdefault(header, constants(header))
        if cpp not in table:
            faults.append("%s: no %s (client_numbers.%s)" % (header, cpp, python))
            continue
        want, have = value(table[cpp]), getattr(n, python)
        if want != have:
            faults.append("client_numbers.%s = %r, but %s says %s = %r" % (python, have, header, cpp, want))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
