#!/usr/bin/python3
"""The setup program under Wine, in a prefix of its own: a silent install puts the installed layout
(the release zip's files) under Program Files (x86) with its Start-menu, logon and uninstall entries
and starts the client from there, which shows its window on a second start; a second silent install
over it ends that client, leaves exactly one new one and adds no logon entry the user removed; the
silent uninstaller ends the client and removes what was installed but leaves the user's profile file
and settings.

Wine cannot install the drivers: the prefix disables devcon.exe (a DLL override of "d" keeps Wine
from starting it), so Instavel runs for real, finds no virtual device through Crelink.dll and starts
its two devcon commands through cmd, which fail to start, and Instavel ends as always.

    package_wine_test.py --prefix TEMPLATE --release DIR --probe ui_probe.exe --work DIR
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

INSTALL_DIR = r"C:\Program Files (x86)\Vornel\Tavvix_TW3"
RUN_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Run"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tavvix_TW3"
START_MENU = r"C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Vornel"

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from client_numbers import MAIN_TAG_TEXT as MAIN_TAG  # noqa: E402 (the shared helpers live one folder up)
from wine_checks import check, failures, processes, until  # noqa: E402
from wine_session import SETTINGS  # noqa: E402


class Prefix:
    def __init__(self, args):
        self.args = args
        self.prefix = os.path.join(args.work, "prefix")
        shutil.rmtree(args.work, ignore_errors=True)
        os.makedirs(args.work)
        subprocess.run(["cp", "-a", "--reflink=auto", args.prefix, self.prefix], check=True)
        # The template's Documents is a link to the Unix home folder: give this prefix its own.
        users = os.path.join(self.prefix, "drive_c", "users")
        for user in os.listdir(users):
            documents = os.path.join(users, user, "Documents")
            if os.path.islink(documents):
                os.remove(documents)
                os.makedirs(documents)
        self.env = dict(os.environ, WINEDEBUG="-all", WINEPREFIX=self.prefix,
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;devcon.exe=d")
        self.env.pop("TW3_FILTER_PIPE", None)

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def unix(self, windows_path):
        drive, rest = windows_path.split(":", 1)
        assert drive.upper() == "C"
        return os.path.join(self.prefix, "drive_c", *[p for p in rest.split("\\") if p])

    def wine(self, *argv, timeout=120):
        # Output to a file, not a pipe: what the program starts (Wine's services, the client the
        # setup starts) inherits it and would hold a pipe open.
        with tempfile.TemporaryFile() as out:
            r = subprocess.run(["wine", *argv], env=self.env, stdin=subprocess.DEVNULL, stdout=out,
                               stderr=subprocess.DEVNULL, timeout=timeout)
            out.seek(0)
            return r.returncode, out.read().decode("utf-8", "replace").replace("\r", "")

    def reg_value(self, key, name):
        """A 32-bit registry view's value (the setup is a 32-bit program), or None."""
        rc, out = self.wine("reg", "query", key, "/v", name, "/reg:32")
        if rc != 0:
            return None
        m = re.search(r"^\s+%s\s+REG_\w+\s+(.*)$" % re.escape(name), out, re.M)
        return m.group(1).strip() if m else None

    def set_reg_value(self, key, name, value):
        """Sets (or, for None, deletes) a value in the 32-bit registry view."""
        if value is None:
            return self.wine("reg", "delete", key, "/v", name, "/f", "/reg:32")[0] == 0
        return self.wine("reg", "add", key, "/v", name, "/t", "REG_SZ", "/d", value, "/f", "/reg:32")[0] == 0

    def user_value(self, key, name):
        rc, out = self.wine("reg", "query", key, "/v", name)
        return out if rc == 0 else None

    def processes(self, program):
        return processes(self.prefix, program)

    def clients(self):
        return self.processes("Tavvix_TW3.exe")

    def main_window(self, wait=30000):
        rc, out = self.wine(self.args.probe, "find", "--userdata", MAIN_TAG, "--hidden", "--wait", str(wait))
        return out.strip() if rc == 0 else None

    def visible(self, hwnd):
        rc, out = self.wine(self.args.probe, "info", hwnd, "0")
        return rc == 0 and "visible=1" in out.split()


def installed_files(folder):
    found = set()
    for base, _, files in os.walk(folder):
        for name in files:
            found.add(os.path.relpath(os.path.join(base, name), folder).replace(os.sep, "/"))
    return found


def zip_layout(release):
    path = next(os.path.join(release, n) for n in os.listdir(release) if n.endswith(".zip"))
    with zipfile.ZipFile(path) as z:
        names = [n for n in z.namelist() if not n.endswith("/")]
    top = names[0].split("/")[0]
    return path, top, {n[len(top) + 1:] for n in names}


def install(p, setup, what):
    rc, _ = p.wine(setup, "/S")
    check(rc == 0, "%s: the silent setup ends with exit code 0" % what)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--release", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    setup = os.path.join(args.release, "Tavvix_TW3_Setup.exe")
    zip_path, top, layout = zip_layout(args.release)
    version = top.rsplit("_", 1)[1]

    p = Prefix(args)
    try:
        folder = p.unix(INSTALL_DIR)
        client_path = INSTALL_DIR + "\\Tavvix_TW3.exe"

        # A fresh install.
        install(p, setup, "fresh install")
        check(installed_files(folder) == layout | {"uninstall.exe"},
              "the install folder holds the zip's layout and the uninstaller (differences: %s)" %
              sorted(installed_files(folder) ^ (layout | {"uninstall.exe"})))
        check(p.reg_value(RUN_KEY, "Tavvix_TW3") == '"%s"' % client_path,
              "the logon entry starts the installed client")
        check(os.path.isfile(os.path.join(p.unix(START_MENU), "Vornel键盘设定.lnk")), "the Start menu has the client")
        check(p.reg_value(UNINSTALL_KEY, "DisplayVersion") == version,
              "the uninstall entry says version %s" % version)
        check(until(lambda: not p.processes("Instavel.exe")), "Instavel has ended")

        first = p.main_window()
        check(first is not None, "the setup started the client: its main window exists")
        running = p.clients()
        check(len(running) == 1 and running[0][1].lower() == client_path.lower(),
              "one client runs, from the install folder (%s)" % running)
        check(until(lambda: not p.visible(first), 10), "it starts hidden in the tray")
        rc, _ = p.wine(client_path)
        check(rc == 0 and until(lambda: p.visible(first), 10), "a second start shows its window")
        check(len(p.clients()) == 1, "and leaves one client")

        # An upgrade over it: the running client ends before the files are replaced, and a logon
        # entry the user took away stays away.
        help_page = os.path.join(folder, "Help", "index.html")
        with open(help_page, "w") as f:
            f.write("an older help page")
        logon = '"%s"' % client_path
        p.set_reg_value(RUN_KEY, "Tavvix_TW3", None)
        install(p, setup, "upgrade")
        check(p.reg_value(RUN_KEY, "Tavvix_TW3") is None, "the upgrade adds no logon entry the user had not kept")
        with zipfile.ZipFile(zip_path) as z:
            check(open(help_page, "rb").read() == z.read(top + "/Help/index.html"), "the upgrade replaced the files")
        second = p.main_window()
        now = p.clients()
        check(second is not None and len(now) == 1 and now[0][0] != running[0][0],
              "after the upgrade one client runs, a new one (%s)" % now)
        rc, _ = p.wine(client_path)
        check(second is not None and until(lambda: p.visible(second), 10) and len(p.clients()) == 1,
              "the new client shows its window on a second start")

        # The user's own data, which the uninstaller keeps unless asked.
        documents = next(os.path.join(p.prefix, "drive_c", "users", u, "Documents")
                         for u in os.listdir(os.path.join(p.prefix, "drive_c", "users")) if u != "Public")
        profile = os.path.join(documents, "Vornel", "我的情景模式.tw3")
        os.makedirs(os.path.dirname(profile), exist_ok=True)
        with open(profile, "wb") as f:
            f.write(b"TW3 profile of the user")
        check(p.user_value(SETTINGS, "PROFILE00") is not None, "the client keeps its settings in the registry")

        check(p.set_reg_value(RUN_KEY, "Tavvix_TW3", logon), "a logon entry to remove is there")

        # The silent uninstaller runs a copy of itself (Un.exe in the temporary folder) and returns at
        # once: wait for that copy to end.
        rc, _ = p.wine(INSTALL_DIR + "\\uninstall.exe", "/S")
        check(rc == 0, "the silent uninstaller starts")
        check(until(lambda: not os.path.exists(folder) and not p.processes("Un.exe"), 60),
              "the uninstaller removes the install folder (left: %s)" % (
                  sorted(installed_files(folder)) if os.path.exists(folder) else "nothing"))
        check(not p.clients(), "no client runs after the uninstall")
        check(not os.path.exists(os.path.dirname(folder)), "the empty Vornel folder is gone too")
        check(not os.path.exists(p.unix(START_MENU)), "the Start-menu entries are gone")
        check(p.reg_value(RUN_KEY, "Tavvix_TW3") is None, "the logon entry is gone")
        check(p.reg_value(UNINSTALL_KEY, "DisplayVersion") is None, "the uninstall entry is gone")
        check(os.path.isfile(profile) and open(profile, "rb").read() == b"TW3 profile of the user",
              "the profile file in the documents folder stays")
        check(p.user_value(SETTINGS, "PROFILE00") is not None, "the client's registry settings stay")
    finally:
        p.close()
    print("%d failed" % len(failures) if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
