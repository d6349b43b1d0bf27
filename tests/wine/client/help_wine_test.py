#!/usr/bin/python3
"""The help page under Wine: with a recorder as the handler of .html files, the main window's Help
button and F1 in the main window, the key dialog, the macro editor and the profile manager each open
<program folder>\\Help\\index.html, and nothing else."""
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, ".."))
import wine_session  # noqa: E402
from wine_checks import check, until  # noqa: E402
from wine_session import windows_path  # noqa: E402

WM_COMMAND = 0x0111
HELP_BUTTON, KEY_A, MACRO_EDITOR, PROFILES = 1122, 1058, 1007, 1005


def install_recorder(s, record):
    """Makes a recorder the handler of .html files: each page opened appends its path to RECORD.
    Wine's HKCR reads HKLM\\Software\\Classes only."""
    classes = r"HKLM\Software\Classes"
    s.reg("add", classes + r"\.html", "/ve", "/d", "TW3TestPage", "/f")
    command = r'C:\windows\system32\cmd.exe /c echo "%%1">>%s' % windows_path(record)
    s.reg("add", classes + r"\TW3TestPage\shell\open\command", "/ve", "/d", command.replace("%%", "%"), "/f")


def opened(record):
    if not os.path.exists(record):
        return []
    with open(record, encoding="utf-8", errors="replace") as f:
        return [line.strip().strip('"').lower() for line in f if line.strip()]


def press_f1(s, window):
    """Focuses WINDOW by a click on its caption band and strikes F1."""
    rect = s.info(window)["rect"]
    s.click(rect[0] + 240, rect[1] + 12)
    s.xdo("key", "F1")


def expect_page(s, record, count, what):
    page = (windows_path(s.dist) + "\\Help\\index.html").lower()
    ok = until(lambda: len(opened(record)) >= count, 10)
    lines = opened(record)
    check(ok and len(lines) == count and lines[-1] == page, "%s opens %s (got %s)" % (what, page, lines[count - 1:]))


def run(s):
    record = os.path.join(s.work, "opened.txt")
    install_recorder(s, record)
    client, main = s.open_client()
    if main is None:
        return
    s.probe("press", main, str(HELP_BUTTON))
    expect_page(s, record, 1, "the main window's Help button")
    press_f1(s, main)
    expect_page(s, record, 2, "F1 in the main window")

    dialogs = [("按键设定", lambda: s.click(*centre(s.info(main, KEY_A)["rect"])), "the key dialog"),
               ("宏编辑器", lambda: s.probe("post", main, str(WM_COMMAND), str(MACRO_EDITOR), "0"), "the macro editor"),
               ("情景模式管理", lambda: s.probe("press", main, str(PROFILES)), "the profile manager")]
    count = 2
    for title, open_it, what in dialogs:
        open_it()
        dialog = s.find("--title", title)
        if not check(dialog is not None and until(lambda: s.info(dialog)["visible"], 5), "%s opens" % what):
            continue
        press_f1(s, dialog)
        count += 1
        expect_page(s, record, count, "F1 in " + what)
        s.probe("press", dialog, "2")  # Cancel
        check(until(lambda: s.probe("find", "--title", title, "--wait", "0")[0] != 0, 5), "%s closes" % what)
    s.wine(s.client, "/Kill")
    check(until(lambda: client.poll() is not None, 20), "the client ends")


def centre(rect):
    return (rect[0] + rect[2]) // 2, (rect[1] + rect[3]) // 2


def main():
    args = wine_session.arguments(("prefix", "dist", "probe", "sim"))
    return wine_session.run_test(args, wine_session.Session, "tw3help", run)


if __name__ == "__main__":
    sys.exit(main())
