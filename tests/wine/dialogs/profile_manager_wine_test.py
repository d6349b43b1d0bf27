#!/usr/bin/python3
"""The profile manager under Wine, opened from the client's main window with the simulated keyboard
filter driver: its rows from the registry, Add (a default profile file in Documents\\Vornel), a
check and Apply reaching the registry, Load of an existing file, Delete of a row and OK. Screenshots
of the dialog are kept in the shots folder; xdotool clicks and types as a user would."""
import os
import sys
import time

TITLE = "情景模式管理"
LIST, LOAD, ADD, DELETE, APPLY = 1007, 1008, 1010, 1011, 1012
PROFILE_SIZE = 16448

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import wine_session  # noqa: E402 (the shared helpers live one folder up)
from wine_checks import check, until  # noqa: E402
from wine_session import SETTINGS  # noqa: E402


class Session(wine_session.Session):
    def __init__(self, args, work):
        super().__init__(args, work)
        # The prefix links Documents to the home folder; the manager's files stay in the work folder.
        self.documents = os.path.join(work, "Documents")
        os.makedirs(self.documents)
        users = os.path.join(self.prefix, "drive_c", "users")
        for user in os.listdir(users):
            link = os.path.join(users, user, "Documents")
            if os.path.islink(link):
                os.remove(link)
                os.symlink(self.documents, link)

    def rows(self, hwnd):
        return self.listview(hwnd, LIST)

    def row(self, hwnd, index):
        rc, out = self.probe("listrow", hwnd, str(LIST), str(index))
        if rc != 0:
            return None
        fields = dict(f.split("=") for f in out.split())
        return {"selected": fields["selected"] == "1", "checked": fields["checked"] == "1",
                "rect": [int(v) for v in fields["rect"].split(",")]}

    def setting(self, name):
        """A value of the settings section, read from an export (reg query's console output loses
        Chinese text)."""
        exported = os.path.join(self.work, "settings.reg")
        if os.path.exists(exported):
            os.remove(exported)
        rc, _ = self.wine("reg", "export", SETTINGS.replace("HKCU", "HKEY_CURRENT_USER"),
                          "Z:" + exported.replace("/", "\\"), "/y")
        if rc != 0 or not os.path.exists(exported):
            return None
        with open(exported, "rb") as f:
            text = f.read().decode("utf-16")
        for line in text.splitlines():
            if line.startswith('"%s"=' % name):
                value = line.split("=", 1)[1]
                return value[1:-1].replace("\\\\", "\\") if value.startswith('"') else value
        return None

    def unix(self, windows_path):
        rc, out = self.wine("winepath", "-u", windows_path)
        return out.strip() if rc == 0 else ""


def make_profile(s, path):
    """A valid profile file written by tw3prof from an empty binding list."""
    rc, out = s.import_profile({"bindings": []}, path)
    return check(rc == 0 and os.path.getsize(path) == PROFILE_SIZE, "tw3prof writes %s (%s)" % (path, out.strip()))


def valid(s, unix_path):
    rc, out = s.wine(os.path.join(s.dist, "tw3prof.exe"), "validate", "Z:" + unix_path.replace("/", "\\"))
    return rc == 0 and out.startswith("1 ")


def shoot(s, hwnd, name):
    rect = s.info(hwnd)["rect"]
    shot = s.screen().crop(tuple(rect))
    os.makedirs(s.args.shots, exist_ok=True)
    shot.save(os.path.join(s.args.shots, name))
    return shot


def file_dialog(s, title_words):
    """The common file dialog the manager opened (its title depends on Wine's language)."""
    for title in title_words:
        hwnd = s.find("--title", title, wait=3000)
        if hwnd:
            return hwnd
    return None


def run(s):
    a = os.path.join(s.work, "alpha.tw3")
    b = os.path.join(s.work, "beta.tw3")
    for p in (a, b):
        if not make_profile(s, p):
            return
    s.register_profiles([a, b], 1)

    client, main = s.open_client()
    if main is None:
        return
    s.probe("press", main, "1005")
    manager = s.find("--title", TITLE)
    if not check(manager is not None, "the profile button opens the profile manager"):
        return
    check(until(lambda: s.info(manager)["visible"], 10), "the manager shows")
    rect = s.info(manager)["rect"]
    check([rect[2] - rect[0], rect[3] - rect[1]] == [718, 376], "the manager has its skin's size (%s)" % rect)
    header, rows = s.rows(manager)
    check(header == "header: 激活\t名称\t路径\t程序", "the columns are 激活, 名称, 路径, 程序 (%s)" % header)
    check([r[1] for r in rows] == ["alpha", "beta"], "the rows are the registry's profiles (%s)" % rows)
    check(rows and rows[0][2] == "Z:" + s.work.replace("/", "\\") + "\\", "the path column holds the folder")
    check(not s.row(manager, 0)["checked"] and s.row(manager, 1)["checked"], "the active profile's row is checked")
    check(not s.info(manager, APPLY)["enabled"], "Apply starts disabled")
    time.sleep(0.3)  # the skinned buttons paint after the first idle
    shoot(s, manager, "profile_manager_open.png")

    # Add: the save dialog proposes 新情景模式 in Documents\Vornel; Enter takes it.
    s.probe("press", manager, str(ADD))
    save = file_dialog(s, ["Save As", "另存为"])
    if check(save is not None, "Add shows the save dialog"):
        s.xdo("key", "Return")
        check(until(lambda: len(s.rows(manager)[1]) == 3, 10), "the new profile gets a row")
    header, rows = s.rows(manager)
    new = rows[2] if len(rows) == 3 else ["", "", ""]
    check(new[1] == "新情景模式", "the row is named 新情景模式 (%s)" % new)
    check(new[2].lower().endswith("\\documents\\vornel\\"), "the new file is in Documents\\Vornel (%s)" % new[2])
    created = os.path.join(s.documents, "Vornel", "新情景模式.tw3")
    check(os.path.isfile(created) and os.path.getsize(created) == PROFILE_SIZE and valid(s, created),
          "a valid %d-byte default profile was written" % PROFILE_SIZE)
    check(s.info(manager, APPLY)["enabled"], "Add enables Apply")

    # Check the new row's box, then Apply: the registry's list and ACTIVE follow.
    box = s.row(manager, 2)["rect"]
    s.click(box[0] + 9, (box[1] + box[3]) // 2)
    check(until(lambda: s.row(manager, 2)["checked"] and not s.row(manager, 1)["checked"], 5),
          "a click on the new row's box checks it and unchecks the previous one")
    shoot(s, manager, "profile_manager_added.png")
    s.probe("press", manager, str(APPLY))
    check(until(lambda: s.setting("ACTIVE") == "2", 10), "Apply stores ACTIVE 2")
    check(s.setting("PROFILE00") == "3", "Apply stores three profiles")
    stored = s.setting("PROFILE03") or ""
    check(stored.lower().endswith("\\documents\\vornel\\新情景模式.tw3"), "PROFILE03 is the new file (%s)" % stored)
    check(until(lambda: not s.info(manager, APPLY)["enabled"], 5), "Apply disables itself")
    rc, out = s.probe("text", main, "1005")
    check(out.strip() == "新情景模式", "the main window's profile button names the new profile (%s)" % out.strip())

    # Add with the same name again: the question names the .tw3 file and No, the default, asks
    # for a name again; Escape then ends the Add with nothing written or added.
    before = os.path.getmtime(created)
    s.probe("press", manager, str(ADD))
    if check(file_dialog(s, ["Save As", "另存为"]) is not None, "Add shows the save dialog again"):
        s.xdo("key", "Return")
        rc, out = s.probe("msgbox", main, "--wait", "5000")
        check(rc == 0 and "新情景模式.tw3 已存在。" in out and "要替换它吗?" in out,
              "an existing file is asked about (%s)" % out.strip().replace("\n", " | "))
        s.xdo("key", "Return")
        check(file_dialog(s, ["Save As", "另存为"]) is not None, "No (the default) asks for a name again")
        s.xdo("key", "Escape")
    check(until(lambda: s.info(manager)["enabled"], 5), "the manager is enabled again")
    check(len(s.rows(manager)[1]) == 3 and os.path.getmtime(created) == before,
          "the refused Add wrote nothing and added no row")

    # Load an existing file from the Vornel folder by its name.
    existing = os.path.join(s.documents, "Vornel", "loaded.tw3")
    make_profile(s, existing)
    s.probe("press", manager, str(LOAD))
    opened = file_dialog(s, ["Open", "打开"])
    if check(opened is not None, "Load shows the open dialog"):
        s.xdo("key", "Home", "shift+End")
        s.xdo("type", "--delay", "30", "loaded.tw3")
        s.xdo("key", "Return")
        check(until(lambda: len(s.rows(manager)[1]) == 4, 10), "the loaded file gets a row")
    rows = s.rows(manager)[1]
    check(len(rows) == 4 and rows[3][1] == "loaded" and not s.row(manager, 3)["checked"],
          "the loaded row is named loaded and unchecked (%s)" % rows)

    # Delete the first row (alpha): select it with a click on its name, then Delete.
    first = s.row(manager, 0)["rect"]
    s.click(first[0] + 90, (first[1] + first[3]) // 2)
    check(until(lambda: s.row(manager, 0)["selected"], 5), "a click selects the first row")
    s.probe("press", manager, str(DELETE))
    check(until(lambda: [r[1] for r in s.rows(manager)[1]] == ["beta", "新情景模式", "loaded"], 5),
          "Delete removes the selected row")
    check(os.path.isfile(a), "the deleted row's file stays on disk")

    # OK stores the list and closes the manager.
    s.probe("press", manager, "1")
    check(until(lambda: s.find("--title", TITLE, wait=0) is None, 10), "OK closes the manager")
    check(s.setting("PROFILE00") == "3" and s.setting("ACTIVE") == "1", "OK stores three rows, the new one active")
    check((s.setting("PROFILE03") or "").lower().endswith("\\vornel\\loaded.tw3"), "the loaded file is stored third")

    # The client's end closes an open manager as Cancel does and still ends cleanly.
    s.probe("press", main, "1005")
    manager = s.find("--title", TITLE)
    check(manager is not None and until(lambda: s.info(manager)["visible"], 10), "the manager opens again")
    rc, _ = s.wine(s.client, "/Kill")
    check(until(lambda: client.poll() is not None, 20) and client.returncode == 0,
          "\"/Kill\" while the manager is open ends the client with exit code 0")
    check(s.setting("PROFILE00") == "3" and s.setting("ACTIVE") == "1", "closing it at the end stored nothing")


def main():
    args = wine_session.arguments(("prefix", "dist", "probe", "sim", "shots"), wine_session.COPY_SHOTS)
    return wine_session.run_test(args, Session, "tw3manager", run)


if __name__ == "__main__":
    sys.exit(main())
