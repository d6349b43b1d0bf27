#!/usr/bin/python3
"""The setup program under Wine, in a prefix of its own: a silent install puts the installed layout
(the release zip's files) under Program Files (x86) with its Start-menu, logon and uninstall entries
and starts the client from there, which shows its window on a second start; a second silent install
over it ends that client, leaves exactly one new one and adds no logon entry the user removed; the
silent uninstaller ends the client and removes what was installed but leaves the user's profile file
and settings. With a certificate, every installed program, library and driver image, and the
uninstaller the setup wrote, carry a signature by it.

Wine cannot install the drivers: until the recorders' variant comes in, the prefix disables
devcon.exe (a DLL override of "d" keeps Wine from starting it), so Instavel runs for real, finds no
virtual device through Crelink.dll and starts its two devcon commands through cmd, which fail to
start, and Instavel ends as always. The recorders' variant (devcon.exe and Crelink.dll replaced by
recorders, the INF files one driver version newer) shows what Wine cannot run: an upgrade over a
present device runs "devcon update" for both drivers (Wine has no device whose installed driver
Instavel could read, which counts as older; the version rule itself is a host test), and the
uninstaller removes the devices, the class filter entry and both driver packages. SetupAid, the
setup's helper, is run on its own for what a silent uninstall does not reach (deleting the user's
profiles and settings when asked) and for the folders it must refuse to restrict.

    package_wine_test.py --prefix TEMPLATE --release DIR --probe ui_probe.exe --work DIR
                         [--recorders-setup SETUP --aid SetupAid.exe] [--certificate CERT.pem]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

MAIN_TAG = "0x4D41494E"
INSTALL_DIR = r"C:\Program Files (x86)\Vornel\Tavvix_TW3"
RUN_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Run"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tavvix_TW3"
SETTINGS = r"HKCU\Software\Tenwick3x_HB2700LX\Tavvix_TW3\PROFILES"
START_MENU = r"C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Vornel"
ROOT_ID = r"{8FBC4165-480D-4230-B1DF-7B86F3E5A3CC}\HID_DEVICE"
MOUSE_ID = r"HID\Vid_1bcf&Pid_05e3&Col02"
SECURED_ID = r"HID\Vid_1bcf&Pid_05e3"  # what every collection's ID begins with

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from wine_checks import check, failures, processes, until  # noqa: E402 (the shared helpers live one folder up)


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

    def key_exists(self, key):
        return self.wine("reg", "query", key)[0] == 0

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


def signed_by(path, certificate):
    r = subprocess.run(["osslsigncode", "verify", "-in", path, "-CAfile", certificate], stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT)
    return r.returncode == 0 and b"Signature verification: ok" in r.stdout


def devcon_runs(folder):
    """The argument lists the devcon recorder was started with, in order."""
    path = os.path.join(folder, "devcon_log.txt")
    if not os.path.exists(path):
        return []
    runs = []
    for line in open(path, encoding="utf-8").read().splitlines():
        if line.startswith("run "):
            args = re.findall(r"\|([^|]*)\|", line)
            runs.append([a.rsplit("\\", 1)[-1] if a.lower().endswith(".inf") else a for a in args])
    return runs


def install(p, setup, what):
    rc, _ = p.wine(setup, "/S")
    check(rc == 0, "%s: the silent setup ends with exit code 0" % what)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--release", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--recorders-setup")
    parser.add_argument("--aid")
    parser.add_argument("--certificate")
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
        if args.certificate:
            binaries = sorted(f for f in installed_files(folder) if f.endswith((".exe", ".dll", ".sys")))
            unsigned = [f for f in binaries if not signed_by(os.path.join(folder, f), args.certificate)]
            check("uninstall.exe" in binaries and not unsigned,
                  "the %d installed programs, libraries and driver images and the uninstaller the setup wrote "
                  "are signed (not: %s)" % (len(binaries), unsigned))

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
        if args.aid:
            # The start the setup makes: the desktop shell's own ShellExecute, as the user at the desk.
            rc, _ = p.wine(args.aid, "start", client_path)
        else:
            rc, _ = p.wine(client_path)
        check(rc == 0 and second is not None and until(lambda: p.visible(second), 10) and len(p.clients()) == 1,
              "the new client shows its window on a second start%s" % (" through the desktop shell" if args.aid else ""))
        if args.aid:
            rc, _ = p.wine(args.aid, "others")
            check(rc == 0, "SetupAid counts no client in another session while this session's runs (%d)" % rc)

        # The user's own data, which the uninstaller keeps unless asked.
        documents = next(os.path.join(p.prefix, "drive_c", "users", u, "Documents")
                         for u in os.listdir(os.path.join(p.prefix, "drive_c", "users")) if u != "Public")
        profile = os.path.join(documents, "Vornel", "我的情景模式.tw3")
        os.makedirs(os.path.dirname(profile), exist_ok=True)
        with open(profile, "wb") as f:
            f.write(b"TW3 profile of the user")
        check(p.user_value(SETTINGS, "PROFILE00") is not None, "the client keeps its settings in the registry")

        check(p.set_reg_value(RUN_KEY, "Tavvix_TW3", logon), "a logon entry to remove is there")

        recorders = bool(args.recorders_setup)
        if recorders:
            # The virtual device is there, says the recording Crelink.dll, with an older driver than
            # the variant's INF files carry. From here on devcon.exe is the recorder and may run.
            p.env["WINEDLLOVERRIDES"] = "mscoree,mshtml=;winemenubuilder.exe=d"
            with open(os.path.join(folder, "standin_count.txt"), "w") as f:
                f.write("1")
            install(p, args.recorders_setup, "upgrade with newer drivers")
            check(until(lambda: not p.processes("Instavel.exe")), "Instavel has ended")
            runs = devcon_runs(folder)
            check(runs == [["update", "OndraHid_0.inf", ROOT_ID], ["update", "OndraMouFiltr_0.inf", MOUSE_ID],
                           ["secure", SECURED_ID]],
                  "an upgrade over a present device with older drivers runs devcon update for both, then secures"
                  " the collections (%s)" % runs)
            os.remove(os.path.join(folder, "devcon_log.txt"))

        # The silent uninstaller runs a copy of itself (Un.exe in the temporary folder) and returns at
        # once: wait for that copy to end.
        rc, _ = p.wine(INSTALL_DIR + "\\uninstall.exe", "/S")
        check(rc == 0, "the silent uninstaller starts")
        # The recorders' own files stay behind them, and with them the folder.
        leftovers = {"devcon_log.txt", "standin_count.txt", "crelink_calls.txt"} if recorders else set()
        check(until(lambda: not p.processes("Un.exe") and (installed_files(folder) if os.path.exists(folder) else
                                                           set()) == leftovers, 60),
              "the uninstaller removes the installed files (left: %s)" % (
                  sorted(installed_files(folder)) if os.path.exists(folder) else "nothing"))
        if recorders:
            runs = devcon_runs(folder)
            check(runs == [["remove", ROOT_ID], ["remove", MOUSE_ID],
                           ["remove-class-filter", "OndraMouFiltr_0.inf", "OndraMouFiltr_0"],
                           ["delete-driver", "OndraMouFiltr_0.inf"],
                           ["delete-driver", "OndraHid_0.inf"]],
                  "the uninstaller removes the devices, the class filter entry and both driver packages (%s)" % runs)
            shutil.rmtree(folder)
            os.rmdir(os.path.dirname(folder))
        else:
            check(not os.path.exists(folder), "the install folder is gone")
            check(not os.path.exists(os.path.dirname(folder)), "the empty Vornel folder is gone too")
        check(not p.clients(), "no client runs after the uninstall")
        check(not os.path.exists(p.unix(START_MENU)), "the Start-menu entries are gone")
        check(p.reg_value(RUN_KEY, "Tavvix_TW3") is None, "the logon entry is gone")
        check(p.reg_value(UNINSTALL_KEY, "DisplayVersion") is None, "the uninstall entry is gone")
        check(os.path.isfile(profile) and open(profile, "rb").read() == b"TW3 profile of the user",
              "the profile file in the documents folder stays")
        check(p.user_value(SETTINGS, "PROFILE00") is not None, "the client's registry settings stay")

        if args.aid:
            # What "删除我的情景模式文件和设置" runs, for the user of this session (Wine has one).
            keep = os.path.join(os.path.dirname(profile), "notes.txt")
            with open(keep, "w") as f:
                f.write("not a profile")
            backups = [profile + ".bak", profile + ".2.bak"]
            for backup in backups:
                shutil.copy(profile, backup)
            rc, _ = p.wine(args.aid, "forget-user")
            check(rc == 0 and not os.path.exists(profile) and not any(map(os.path.exists, backups)) and
                  os.path.exists(keep),
                  "SetupAid forget-user deletes the user's profiles and their backups, nothing else (%d)" % rc)
            check(not p.key_exists(r"HKCU\Software\Tenwick3x_HB2700LX"), "and the client's settings")
            refused = {path: p.wine(args.aid, "restrict-folder", path)[0] for path in
                       ["C:\\", "C:\\windows", "C:\\Program Files (x86)", "C:\\users", "C:\\no such folder"]}
            check(all(rc == 1 for rc in refused.values()),
                  "SetupAid will not restrict a drive, a system folder or a missing one (%s)" % refused)

        # A folder of the user's choosing. Wine keeps no file rights (it accepts them and stores
        # nothing), so only the way through the setup shows here: the rights are set before the
        # copy, and a refusal would have stopped the setup.
        p.env["WINEDLLOVERRIDES"] = "mscoree,mshtml=;winemenubuilder.exe=d;devcon.exe=d"
        # No space: the setup takes /D= unquoted, and wine would quote an argument with a space.
        custom = r"C:\Games\TW3键盘"
        rc, _ = p.wine(setup, "/S", "/NORUN", "/D=" + custom)
        check(rc == 0 and installed_files(p.unix(custom)) == layout | {"uninstall.exe"},
              "a silent install with /D= puts the layout into that folder (%d)" % rc)
        check(until(lambda: not p.processes("Instavel.exe")) and not p.clients(), "and /NORUN starts no client")
        rc, _ = p.wine(custom + "\\uninstall.exe", "/S")
        check(rc == 0 and until(lambda: not os.path.exists(p.unix(custom)) and not p.processes("Un.exe"), 60),
              "its uninstaller removes that folder")
    finally:
        p.close()
    print("%d failed" % len(failures) if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
