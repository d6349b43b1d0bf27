#!/usr/bin/python3
"""The macro editor under Wine, opened from the client's main window on a profile whose key D plays
its one macro: the first macro is shown clean, deleting the used macro asks with No as the default,
an added macro's name is typed at once, keys typed while recording (Esc and Enter among them) become
steps and leave the editor open, a delay typed far too large is cut with its message, the action
drop-down changes a step and back, a header click sorts the macros, and after OK and the main
window's Apply the profile file holds the recorded steps. While the editor is open a quick profile
switch is refused, and a client ended meanwhile ends cleanly. Recording into a full macro goes on, swallowing keys,
and says the list is full. Screenshots of the editor, idle, recording and full, go to the shots folder."""
import json
import os
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(here, ".."), os.path.join(here, "..", "client")]
import client_wine_test as base  # noqa: E402  the client's session: prefix, dist, simulator, probe
import wine_session  # noqa: E402
from client_wine_test import WM_COMMAND  # noqa: E402
from wine_checks import check, until  # noqa: E402
from wine_session import SETTINGS, windows_path  # noqa: E402

TITLE = "宏编辑器"
D_KEY = 0x20
# Set-1 codes of the keys typed below.
H, I, ESC, ENTER = 0x23, 0x17, 0x01, 0x1C


def rows(s, editor, control):
    return s.listview(editor, control)


def centre(rect):
    return (rect[0] + rect[2]) // 2, (rect[1] + rect[3]) // 2


def click_control(s, editor, control):
    s.click(*centre(s.info(editor, control)["rect"]))


def cell(s, editor, control, row, column):
    rc, out = s.probe("cell", editor, str(control), str(row), str(column))
    if rc != 0:
        return None, -1, False
    fields = dict(f.split("=") for f in out.split())
    return [int(v) for v in fields["rect"].split(",")], int(fields["selected"]), fields["editing"] == "1"


def editing(s, editor, control):
    return cell(s, editor, control, 0, 0)[2]


def open_cell(s, editor, control, row, column):
    """A click selects the row; a click on the selected row (not a double click) opens the cell's editor."""
    rect, selected, _ = cell(s, editor, control, row, column)
    if rect is None:
        return False
    x, y = centre(rect)
    if selected != row:
        s.click(x, y)
        if not until(lambda: cell(s, editor, control, row, column)[1] == row, 5):
            return False
        time.sleep(0.8)  # longer than the double-click time: the second click is a click of its own
    s.click(x, y)
    return until(lambda: editing(s, editor, control), 5)


def message_box(s, owner):
    rc, out = s.probe("msgbox", owner, "--wait", "5000")
    if rc != 0:
        return None, "", None
    lines = out.rstrip("\n").split("\n")
    text = "\n".join(lines[2:])
    body = text[len("text "):text.index("\nbutton")] if "\nbutton" in text else text[len("text "):]
    default = next((int(line.split()[1]) for line in lines if line.startswith("button ") and line.endswith(" default")),
                   None)
    return lines[0].strip(), body, default


def shoot(s, editor, shots, name):
    rect = s.info(editor)["rect"]
    os.makedirs(shots, exist_ok=True)
    s.screen().crop(tuple(rect)).save(os.path.join(shots, name))


def write_profile(s):
    profile = os.path.join(s.work, "宏测试.tw3")
    rc, out = s.import_profile({"bindings": [{"index": D_KEY, "kind": "PlayMacro", "keyCode": 0, "payload": 1}],
                                "macros": [{"name": "已用", "macroId": 1,
                                            "steps": [{"delayMs": 10, "keyCode": 0x1E, "action": "press"},
                                                      {"delayMs": 20, "keyCode": 0x1E, "action": "release"}]}]},
                               profile)
    check(rc == 0, "tw3prof writes the test profile (%s)" % out.strip())
    s.register_profiles([profile], 0)
    s.reg("add", SETTINGS, "/v", "RecordDelay", "/d", "1", "/f")
    return profile


def open_editor(s, main):
    s.probe("post", main, str(WM_COMMAND), "1007", "0")
    return s.find("--title", TITLE)


def idle_editor(s, editor, shots):
    header, macros = rows(s, editor, 1016)
    check(header == "header: 宏名", "the macro list has the one column 宏名 (got %r)" % header)
    check(macros == [["已用"]], "the profile's macro is listed (got %s)" % macros)
    header, steps = rows(s, editor, 1019)
    check(header == "header: 延迟(毫秒)\t按键\t动作", "the step list's columns (got %r)" % header)
    check([r[0] for r in steps] == ["10", "20"] and [r[2] for r in steps] == ["↓", "↑"],
          "the first macro is selected and its steps shown (got %s)" % steps)
    check(not s.info(editor, 1015)["enabled"], "Apply starts disabled: the editor is clean")
    rc, out = s.probe("text", editor, "1020")
    check(out.strip() == "录制...", "the record button reads 录制...")
    check(not s.info(editor, 1008)["visible"], "button 1008 is hidden")
    shoot(s, editor, shots, "macro_editor_idle.png")

    # Deleting the macro that key D plays asks first, with No as the default; No keeps it.
    s.probe("press", editor, "1018")
    box, text, default = message_box(s, editor)
    if check(box is not None, "deleting a macro a key uses asks"):
        check(text == "检测到某些按键设定指向这个宏,  \n  确实需要删除此宏?  ", "the question's text (got %r)" % text)
        check(default == 7, "No is the default button (got %s)" % default)
        s.probe("press", box, "7")
        check(until(lambda: message_box_gone(s, editor), 5), "No closes the question")
    check(rows(s, editor, 1016)[1] == [["已用"]], "after No the macro is still there")


def message_box_gone(s, editor):
    return s.probe("msgbox", editor)[0] != 0


def record(s, editor, shots):
    # The editor takes the keyboard: a click on its background (its caption band) focuses it.
    rect = s.info(editor)["rect"]
    s.click(rect[0] + 200, rect[1] + 12)
    s.probe("press", editor, "1017")
    check(until(lambda: len(rows(s, editor, 1016)[1]) == 2, 5), "Add appends a macro")
    name = rows(s, editor, 1016)[1][-1][0]
    check(name.startswith("宏-") and len(name) == 11, "the new macro is named by the time (got %r)" % name)
    # The name is open for editing at once: typing replaces it.
    check(until(lambda: editing(s, editor, 1016), 5), "the new name is open for editing at once")
    s.xdo("type", "--delay", "60", "rec")
    s.xdo("key", "Return")
    check(until(lambda: rows(s, editor, 1016)[1] == [["已用"], ["rec"]], 5),
          "the name typed at once is taken (got %s)" % rows(s, editor, 1016)[1])
    check(s.info(editor, 1015)["enabled"], "Apply is enabled after a change")

    click_control(s, editor, 1020)
    check(until(lambda: s.probe("text", editor, "1020")[1].strip() == "停止录制", 5), "recording: 停止录制")
    check(not s.info(editor, 1017)["enabled"] and not s.info(editor, 1016)["enabled"],
          "while recording, Add and the macro list are disabled")
    s.xdo("type", "--delay", "150", "hi")
    s.xdo("key", "--delay", "150", "Escape", "Return")
    check(until(lambda: len(rows(s, editor, 1019)[1]) == 8, 5),
          "h, i, Esc and Enter each give a press and a release (got %s)" % rows(s, editor, 1019)[1])
    check(s.probe("find", "--title", TITLE)[0] == 0, "Esc and Enter are recorded and leave the editor open")
    shoot(s, editor, shots, "macro_editor_recording.png")
    click_control(s, editor, 1020)
    check(until(lambda: s.probe("text", editor, "1020")[1].strip() == "录制...", 5), "a second click stops")
    check(s.info(editor, 1017)["enabled"], "Add is enabled again")
    steps = rows(s, editor, 1019)[1]
    check([r[2] for r in steps] == ["↓", "↑"] * 4, "presses and releases alternate (got %s)" % steps)
    return [int(r[0]) for r in steps]


def edit_delay(s, editor, row):
    if not check(open_cell(s, editor, 1019, row, 0), "a second click on a selected delay cell opens its edit box"):
        return
    s.xdo("type", "--delay", "40", "99999999")
    s.xdo("key", "Return")
    box, text, _ = message_box(s, editor)
    if check(box is not None, "a delay above the largest shows a message"):
        check(text == "最大延迟时间为: 3600000(毫秒)  ", "the message's text (got %r)" % text)
        s.probe("press", box, "1")
        until(lambda: message_box_gone(s, editor), 5)
    check(until(lambda: rows(s, editor, 1019)[1][row][0] == "3600000", 5),
          "the cell shows the largest delay (got %s)" % rows(s, editor, 1019)[1][row][0])


def choose_action(s, editor, row, keys, want):
    if not check(open_cell(s, editor, 1019, row, 2), "the action cell of step %d opens a drop-down" % row):
        return
    s.xdo("key", "--delay", "100", *keys)
    check(until(lambda: rows(s, editor, 1019)[1][row][2] == want and not editing(s, editor, 1019), 5),
          "the drop-down's choice %s is shown and the drop-down closed (got %s)" % (want, rows(s, editor, 1019)[1][row]))


def sort_macros(s, editor):
    # A click on the column header sorts by name (ordinal: Latin before Chinese); the selected macro
    # stays selected and keeps its steps.
    rect = s.info(editor, 1016)["rect"]
    s.click(rect[0] + 60, rect[1] + 10)
    check(until(lambda: rows(s, editor, 1016)[1] == [["rec"], ["已用"]], 5),
          "a header click sorts the macros (got %s)" % rows(s, editor, 1016)[1])
    check(cell(s, editor, 1016, 0, 0)[1] == 0, "the recorded macro is still the selected one")
    check(len(rows(s, editor, 1019)[1]) == 8, "and its steps are still shown")


def saved_macro(s, profile, delays):
    rc, out = s.tw3prof("dump", windows_path(profile))
    if not check(rc == 0, "tw3prof dumps the saved profile"):
        return
    doc = json.loads(out)
    macros = {m["name"]: m for m in doc["macros"]}
    check(sorted(macros) == ["rec", "已用"], "the file holds both macros (got %s)" % sorted(macros))
    rec = macros.get("rec")
    if not rec:
        return
    got = [(e["keyCode"], e["action"]) for e in rec["steps"]]
    want = [(H, 0), (H, 1), (I, 0), (I, 1), (ESC, 0), (ESC, 1), (ENTER, 0), (ENTER, 1)]
    check(got == want, "the recorded steps are saved: H, I, Esc, Enter (got %s)" % got)
    saved = [e["delayMs"] for e in rec["steps"]]
    check(saved == delays, "the delays are saved as recorded and edited (got %s, shown %s)" % (saved, delays))
    check(rec["macroId"] == 2 and rec["isNew"] == 0, "the new macro has id 2 and is committed")
    used = [b for b in doc["bindings"] if b["index"] == D_KEY]
    check(used and used[0]["payload"] == 1, "key D still plays the kept macro")


def run(s, args):
    profile = write_profile(s)
    client, main = s.open_client("the client starts with the test profile")
    if main is None:
        return
    editor = open_editor(s, main)
    if not check(editor is not None, "the macro button opens the editor"):
        return
    idle_editor(s, editor, args.shots)
    delays = record(s, editor, args.shots)
    edit_delay(s, editor, 4)
    delays[4] = 3600000
    choose_action(s, editor, 0, ["Down", "Return"], "↑")
    choose_action(s, editor, 0, ["Up", "Return"], "↓")
    sort_macros(s, editor)
    s.probe("press", editor, "1")
    check(until(lambda: s.probe("find", "--title", TITLE)[0] != 0, 5), "OK closes the editor")
    check(until(lambda: s.info(main, 1006)["enabled"], 5), "the main window's Apply is enabled")
    s.probe("press", main, "1006")
    check(until(lambda: not s.info(main, 1006)["enabled"], 10), "the main window's Apply saves")
    saved_macro(s, profile, delays)

    # While the editor is open, the profile menu's quick switch is refused; the client's exit
    # closes the editor with Cancel and ends as usual.
    editor = open_editor(s, main)
    check(editor is not None, "the editor opens again")
    s.probe("post", main, str(WM_COMMAND), "9000", "0")
    box, text, _ = message_box(s, main)
    if check(box is not None, "a quick switch while the editor is open is refused"):
        check(text == "当快速切换情景模式时，您首先必须关闭编辑对话框.", "the refusal's text (got %r)" % text)
        s.probe("press", box, "1")
        until(lambda: message_box_gone(s, main), 5)
    rc, out = s.reg("query", SETTINGS, "/v", "ACTIVE")
    check(rc == 0 and out.split()[-1] == "0", "the active profile stays as it was")
    rc, _ = s.wine(s.client, "/Kill")
    check(until(lambda: client.poll() is not None, 20) and client.returncode == 0,
          "\"/Kill\" with the editor open ends the client with exit code 0")
    full_list(s, args)


def full_list(s, args):
    """Recording into a macro whose 576 steps fill its list: the recording starts all the same, the
    record button says the list is full, keys typed (Esc among them) are swallowed without a step and
    leave the editor open, and a click ends the recording."""
    profile = os.path.join(s.work, "满.tw3")
    steps = [{"delayMs": 1, "keyCode": 0x1E, "action": "press" if i % 2 == 0 else "release"} for i in range(576)]
    rc, out = s.import_profile({"bindings": [], "macros": [{"name": "满", "macroId": 1, "steps": steps}]}, profile)
    if not check(rc == 0, "tw3prof writes a profile with a full macro (%s)" % out.strip()):
        return
    s.register_profiles([profile], 0)
    client, main = s.open_client("the client starts with the full macro")
    editor = open_editor(s, main) if main else None
    if not check(editor is not None, "the editor opens on the full macro"):
        return
    check(until(lambda: len(rows(s, editor, 1019)[1]) == 576, 5), "all 576 steps are shown")
    click_control(s, editor, 1020)
    check(until(lambda: s.probe("text", editor, "1020")[1].strip() == "停止(已满)", 5),
          "Record on a full list records, and the button says the list is full (got %r)"
          % s.probe("text", editor, "1020")[1].strip())
    check(until(lambda: s.info(editor, 1101)["visible"], 5), "a note above the steps says the list is full")
    s.xdo("key", "--delay", "150", "a", "Escape", "Return")
    time.sleep(0.5)
    check(s.probe("find", "--title", TITLE)[0] == 0, "Esc and Enter are swallowed: the editor stays open")
    check(len(rows(s, editor, 1019)[1]) == 576, "no step is added past the limit")
    shoot(s, editor, args.shots, "macro_editor_full.png")
    click_control(s, editor, 1020)
    check(until(lambda: s.probe("text", editor, "1020")[1].strip() == "录制...", 5), "a click ends the recording")
    check(not s.info(editor, 1101)["visible"], "and the note goes")
    rc, _ = s.wine(s.client, "/Kill")
    check(until(lambda: client.poll() is not None, 20) and client.returncode == 0, "the client ends")


def main():
    args = wine_session.arguments(("prefix", "dist", "probe", "sim", "expected", "shots"), wine_session.COPY_SHOTS)
    return wine_session.run_test(args, base.Session, "tw3macro", lambda s: run(s, args))


if __name__ == "__main__":
    sys.exit(main())
