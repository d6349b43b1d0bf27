"""The one description of every skinned window: its size, its controls with their skin keys, control
ids, captions and kinds, and which state picture each control shows in each of its five looks.
make_skin.py paints the pictures and writes the INI files from it, so the two always agree."""

# The suite's version, painted on the main window's version label; make_skin.py sets it from the build.
VERSION = "0"

U = 40  # one key unit in pixels (a 36 pixel cap and a 4 pixel gap)
CAP = 36

# Picture names of each window's state sheets, in sheet order.
MAIN_SHEETS = ["Main_Status1", "Main_Status2", "Main_Status3", "Main_Status4",
               "Main_Status1_2", "Main_Status2_2", "Main_Status3_2", "Main_Status4_2"]


def slot_of(code):
    return code if code < 0x100 else (code - 0x80) & 0xFF


class Control:
    def __init__(self, key, cid, rect, kind, caption="", pictures=None, legend=None, cls=None, tip=""):
        self.key, self.cid, self.rect, self.kind = key, cid, rect, kind
        self.caption = caption      # the dialog template's caption (and the painted caption of buttons)
        self.pictures = pictures    # five sheet short names: normal, hover, pressed, disabled, marked
        self.legend = legend        # what the picture shows on the control, when not the caption
        self.cls = cls              # placed controls: radio, check, combo, edit, memo, list
        self.tip = tip


class Window:
    def __init__(self, name, title, size, sheets, controls, ini_extra=None):
        self.name, self.title, self.size, self.sheets, self.controls = name, title, size, sheets, controls
        self.ini_extra = ini_extra or {}


# --- The main window: a full 104-key keyboard, five macro keys and the function buttons -------------

# (legend, control id, key code, x in units from the main block, row, width in units, height in units)
# Rows: 0 the function row, 1..5 the main rows.
KEYS = [
    ("Esc", 1022, 0x001, 0, 0, 1, 1),
    ("F1", 1010, 0x03B, 2, 0, 1, 1), ("F2", 1011, 0x03C, 3, 0, 1, 1), ("F3", 1012, 0x03D, 4, 0, 1, 1),
    ("F4", 1013, 0x03E, 5, 0, 1, 1), ("F5", 1014, 0x03F, 6.5, 0, 1, 1), ("F6", 1015, 0x040, 7.5, 0, 1, 1),
    ("F7", 1023, 0x041, 8.5, 0, 1, 1), ("F8", 1024, 0x042, 9.5, 0, 1, 1), ("F9", 1025, 0x043, 11, 0, 1, 1),
    ("F10", 1026, 0x044, 12, 0, 1, 1), ("F11", 1027, 0x057, 13, 0, 1, 1), ("F12", 1028, 0x058, 14, 0, 1, 1),
    ("~\n`", 1029, 0x029, 0, 1, 1, 1), ("!\n1", 1030, 0x002, 1, 1, 1, 1), ("@\n2", 1031, 0x003, 2, 1, 1, 1),
    ("#\n3", 1032, 0x004, 3, 1, 1, 1), ("$\n4", 1033, 0x005, 4, 1, 1, 1), ("%\n5", 1034, 0x006, 5, 1, 1, 1),
    ("^\n6", 1035, 0x007, 6, 1, 1, 1), ("&\n7", 1036, 0x008, 7, 1, 1, 1), ("*\n8", 1037, 0x009, 8, 1, 1, 1),
    ("(\n9", 1038, 0x00A, 9, 1, 1, 1), (")\n0", 1039, 0x00B, 10, 1, 1, 1), ("_\n-", 1040, 0x00C, 11, 1, 1, 1),
    ("+\n=", 1041, 0x00D, 12, 1, 1, 1), ("Backspace", 1043, 0x00E, 13, 1, 2, 1),
    ("Tab", 1056, 0x00F, 0, 2, 1.5, 1), ("Q", 1044, 0x010, 1.5, 2, 1, 1), ("W", 1045, 0x011, 2.5, 2, 1, 1),
    ("E", 1046, 0x012, 3.5, 2, 1, 1), ("R", 1047, 0x013, 4.5, 2, 1, 1), ("T", 1048, 0x014, 5.5, 2, 1, 1),
    ("Y", 1049, 0x015, 6.5, 2, 1, 1), ("U", 1050, 0x016, 7.5, 2, 1, 1), ("I", 1051, 0x017, 8.5, 2, 1, 1),
    ("O", 1052, 0x018, 9.5, 2, 1, 1), ("P", 1053, 0x019, 10.5, 2, 1, 1), ("{\n[", 1054, 0x01A, 11.5, 2, 1, 1),
    ("}\n]", 1055, 0x01B, 12.5, 2, 1, 1), ("|\n\\", 1042, 0x02B, 13.5, 2, 1.5, 1),
    ("Caps Lock", 1069, 0x03A, 0, 3, 1.75, 1), ("A", 1058, 0x01E, 1.75, 3, 1, 1), ("S", 1059, 0x01F, 2.75, 3, 1, 1),
    ("D", 1060, 0x020, 3.75, 3, 1, 1), ("F", 1061, 0x021, 4.75, 3, 1, 1), ("G", 1062, 0x022, 5.75, 3, 1, 1),
    ("H", 1063, 0x023, 6.75, 3, 1, 1), ("J", 1064, 0x024, 7.75, 3, 1, 1), ("K", 1065, 0x025, 8.75, 3, 1, 1),
    ("L", 1066, 0x026, 9.75, 3, 1, 1), (":\n;", 1067, 0x027, 10.75, 3, 1, 1), ("\"\n'", 1068, 0x028, 11.75, 3, 1, 1),
    ("Enter", 1070, 0x01C, 12.75, 3, 2.25, 1),
    ("Shift", 1082, 0x02A, 0, 4, 2.25, 1), ("Z", 1071, 0x02C, 2.25, 4, 1, 1), ("X", 1072, 0x02D, 3.25, 4, 1, 1),
    ("C", 1073, 0x02E, 4.25, 4, 1, 1), ("V", 1074, 0x02F, 5.25, 4, 1, 1), ("B", 1075, 0x030, 6.25, 4, 1, 1),
    ("N", 1076, 0x031, 7.25, 4, 1, 1), ("M", 1077, 0x032, 8.25, 4, 1, 1), ("<\n,", 1078, 0x033, 9.25, 4, 1, 1),
    (">\n.", 1079, 0x034, 10.25, 4, 1, 1), ("?\n/", 1080, 0x035, 11.25, 4, 1, 1), ("Shift", 1081, 0x036, 12.25, 4, 2.75, 1),
    ("Ctrl", 1083, 0x01D, 0, 5, 1.5, 1), ("Win", 1084, 0x15B, 1.5, 5, 1.25, 1), ("Alt", 1085, 0x038, 2.75, 5, 1.25, 1),
    ("", 1090, 0x039, 4, 5, 6, 1), ("Alt", 1086, 0x138, 10, 5, 1.25, 1), ("Win", 1087, 0x15C, 11.25, 5, 1.25, 1),
    ("Menu", 1088, 0x15D, 12.5, 5, 1.25, 1), ("Ctrl", 1089, 0x11D, 13.75, 5, 1.25, 1),
    # The navigation cluster (x counted from its own left edge, marked by a leading "n").
    ("PrtSc", 1091, 0x137, "n0", 0, 1, 1), ("ScrLk", 1092, 0x046, "n1", 0, 1, 1), ("Pause", 1093, 0x045, "n2", 0, 1, 1),
    ("Ins", 1094, 0x152, "n0", 1, 1, 1), ("Home", 1095, 0x147, "n1", 1, 1, 1), ("PgUp", 1096, 0x149, "n2", 1, 1, 1),
    ("Del", 1097, 0x153, "n0", 2, 1, 1), ("End", 1098, 0x14F, "n1", 2, 1, 1), ("PgDn", 1099, 0x151, "n2", 2, 1, 1),
    ("\u2191", 1103, 0x148, "n1", 4, 1, 1),
    ("\u2190", 1100, 0x14B, "n0", 5, 1, 1), ("\u2193", 1101, 0x150, "n1", 5, 1, 1), ("\u2192", 1102, 0x14D, "n2", 5, 1, 1),
    # The number pad (leading "p").
    ("Num", 1104, 0x145, "p0", 1, 1, 1), ("/", 1105, 0x135, "p1", 1, 1, 1), ("*", 1106, 0x037, "p2", 1, 1, 1),
    ("-", 1107, 0x04A, "p3", 1, 1, 1),
    ("7", 1108, 0x047, "p0", 2, 1, 1), ("8", 1109, 0x048, "p1", 2, 1, 1), ("9", 1110, 0x049, "p2", 2, 1, 1),
    ("+", 1111, 0x04E, "p3", 2, 1, 2),
    ("4", 1112, 0x04B, "p0", 3, 1, 1), ("5", 1113, 0x04C, "p1", 3, 1, 1), ("6", 1114, 0x04D, "p2", 3, 1, 1),
    ("1", 1115, 0x04F, "p0", 4, 1, 1), ("2", 1116, 0x050, "p1", 4, 1, 1), ("3", 1117, 0x051, "p2", 4, 1, 1),
    ("Enter", 1118, 0x11C, "p3", 4, 1, 2),
    ("0", 1120, 0x052, "p0", 5, 2, 1), (".", 1119, 0x053, "p2", 5, 1, 1),
]

MAIN_W, MAIN_H = 1064, 452
MACRO_X = 24           # the macro-key column
MAIN_X = 100           # the main block
NAV_X = MAIN_X + 15 * U + 20
PAD_X = NAV_X + 3 * U + 20
ROW_Y = [108, 164, 204, 244, 284, 324]  # function row, then the five main rows

KEY_PICS = ["S1", "S2", "S3", "S1", "S4"]
BUTTON_PICS = ["S1", "S2", "S3", "S1", "S1"]
LED_PICS = ["S1", "S1", "S1", "S1", "S2"]


def key_rect(x, row, w, h):
    if isinstance(x, str):
        base = NAV_X if x[0] == "n" else PAD_X
        left = base + int(x[1:]) * U
    else:
        left = MAIN_X + round(x * U)
    top = ROW_Y[row]
    return (left, top, round(w * U) - (U - CAP), round(h * U) - (U - CAP))


def main_window():
    c = []
    for i in range(5):
        c.append(Control("KEY_%03X" % (0x100 + i), 1000 + i, (MACRO_X, ROW_Y[1 + i], 52, CAP), "macrokey",
                         "A%d" % (i + 1), KEY_PICS, legend="M%d" % (i + 1)))
    for legend, cid, code, x, row, w, h in KEYS:
        c.append(Control("KEY_%03X" % slot_of(code), cid, key_rect(x, row, w, h), "key", legend or "Space",
                         KEY_PICS, legend=legend))
    c += [
        Control("VORNEL_LINK", 1121, (22, 14, 132, 30), "link", "www.vornel.com", ["S1", "S2", "S4", "S1", "S1"],
                legend="VORNEL", tip="http://www.vornel.com"),
        Control("FUNC_PROFILES", 1005, (MACRO_X, 378, 250, 60), "profile", "<默认情景模式>", BUTTON_PICS),
        Control("FUNC_MACRO", 1007, (292, 390, 120, 36), "button", "宏编辑...", BUTTON_PICS),
        Control("CONTROL_OK", 1, (MAIN_W - 370, 390, 104, 36), "button", "确定", BUTTON_PICS),
        Control("CONTROL_CANCEL", 2, (MAIN_W - 254, 390, 104, 36), "button", "取消", BUTTON_PICS),
        Control("CONTROL2_APPLY", 1006, (MAIN_W - 138, 390, 104, 36), "button", "应用", ["S1", "S2", "S3", "S4", "S1"]),
        Control("CONTROL_HELP", 1122, (MAIN_W - 124, 12, 32, 28), "winbtn", "Help", BUTTON_PICS, legend="?", tip="帮助"),
        Control("CONTROL_MINIMIZE", 1123, (MAIN_W - 88, 12, 32, 28), "winbtn", "Minimize", BUTTON_PICS, legend="\u2013",
                tip="最小化"),
        Control("CONTROL_CLOSE", 1124, (MAIN_W - 52, 12, 32, 28), "winbtn", "Close", BUTTON_PICS, legend="\u00d7",
                tip="关闭"),
        Control("LOCK_NUM", 1126, (PAD_X, ROW_Y[0] + 2, 36, 32), "led", "Num", LED_PICS, legend="Num"),
        Control("LOCK_CAPS", 1125, (PAD_X + U, ROW_Y[0] + 2, 36, 32), "led", "Caps", LED_PICS, legend="Caps"),
        Control("LOCK_SCROLL", 1127, (PAD_X + 2 * U, ROW_Y[0] + 2, 36, 32), "led", "Scroll", LED_PICS, legend="Scroll"),
        Control("LOCK_AB", 1128, (PAD_X + 3 * U, ROW_Y[0] + 2, 36, 32), "led", "AB", LED_PICS, legend="B"),
        Control("FLIP_1", 1130, (MAIN_X + 2 * U - 4, 70, 26, 26), "fliptoggle", "Flip1", ["S1", "S2", "S3", "S1", "S4"]),
        Control("LEFT_ARROW", 1132, (MAIN_X + 2 * U + 26, 70, 18, 26), "arrow", "LArr", ["AR"] * 5),
        Control("FLIP_0", 1129, (MAIN_X + 2 * U + 46, 70, 68, 26), "flipind", "Flip0", ["S1", "S1", "S1", "S1", "S4"]),
        Control("RIGHT_ARROW", 1133, (MAIN_X + 2 * U + 116, 70, 18, 26), "arrow", "RArr", ["AR"] * 5),
        Control("FLIP_2", 1131, (MAIN_X + 2 * U + 136, 70, 26, 26), "fliptoggle", "Flip2", ["S1", "S2", "S3", "S1", "S4"]),
        Control("VORNEL_VER", 1134, (MAIN_W - 214, 64, 190, 18), "label", "DRIVER VERSION V0.2",
                ["S1"] * 5, legend="DRIVER VERSION V" + VERSION),
    ]
    # Arrow frames inside Arrow.jpg, one 18 x 26 frame each.
    arrows = {"UP_ARROW_LEFT1": (0, 0), "DOWN_ARROW_LEFT1": (18, 0), "UP_ARROW_RIGHT1": (36, 0),
              "DOWN_ARROW_RIGHT1": (54, 0)}
    return Window("Main", "Vornel 游戏键盘设定", (MAIN_W, MAIN_H), MAIN_SHEETS, c,
                  {"BUTTONINFO2": {k: "%d,%d,18,26" % v for k, v in arrows.items()}})


# --- The three configuration dialogs ---------------------------------------------------------------

def dialog_buttons(prefix, n):
    p = ["%s%d" % (prefix, i) for i in range(1, 5)]
    return [p[0], p[1], p[2], p[3], p[0]]


def profile_window():
    P = dialog_buttons("P", 4)
    c = [
        # Wide enough for all four columns (60 + 120 + 230 + 120) with the border and a vertical
        # scroll bar, so the programs column needs no sideways scroll.
        Control("PROGRAM_LIST", 1007, (24, 64, 556, 236), "placed", cls="list"),
        Control("FUNC_ADD", 1010, (598, 64, 96, 34), "button", "添加", P),
        Control("FUNC_LOAD", 1008, (598, 110, 96, 34), "button", "载入", P),
        Control("FUNC_DELETE", 1011, (598, 156, 96, 34), "button", "删除", P),
        Control("CONTROL_OK", 1, (382, 322, 96, 34), "button", "确定", P),
        Control("CONTROL_CANCEL", 2, (490, 322, 96, 34), "button", "取消", P),
        Control("CONTROL2_APPLY", 1012, (598, 322, 96, 34), "button", "应用", P),
    ]
    return Window("Profile", "情景模式管理", (718, 376), ["Profile_Status%d" % i for i in range(1, 5)], c)


def key_window():
    K = dialog_buttons("K", 4)
    radios = [("FUNC_SEL_1", 1023, "默认功能"), ("FUNC_SEL_2", 1015, "无功能(屏蔽按键)"), ("FUNC_SEL_3", 1010, "分配新按键"),
              ("FUNC_SEL_4", 1012, "启动程序"), ("FUNC_SEL_5", 1016, "播放宏"), ("FUNC_SEL_6", 1019, "停止播放中的宏"),
              ("FUNC_SEL_7", 1020, "播放文字块")]
    c = []
    for i, (key, cid, text) in enumerate(radios):
        c.append(Control(key, cid, (28, 66 + i * 34, 156, 24), "placed", text, cls="radio"))
    c += [
        Control("FUNC_EXTRA_1", 1011, (196, 66 + 2 * 34, 226, 200), "placed", cls="combo"),
        Control("FUNC_EXTRA_2", 1013, (196, 66 + 3 * 34, 186, 24), "placed", cls="edit"),
        Control("FUNC_EXTRA_2_2", 1014, (388, 66 + 3 * 34, 34, 24), "button", "...", K),
        Control("FUNC_EXTRA_3", 1017, (196, 66 + 4 * 34, 226, 200), "placed", cls="combo"),
        Control("FUNC_EXTRA_4", 1021, (196, 66 + 6 * 34, 226, 54), "placed", cls="memo"),
        Control("CONTROL_OK", 1, (218, 334, 96, 34), "button", "确定", K),
        Control("CONTROL_CANCEL", 2, (326, 334, 96, 34), "button", "取消", K),
    ]
    return Window("Key", "按键设定", (446, 388), ["Key_Status%d" % i for i in range(1, 5)], c)


def macro_window():
    M = dialog_buttons("M", 4)
    MA = ["M1", "M2", "M3", "M4", "M5"]
    c = [
        Control("PROGRAM_LIST", 1016, (24, 64, 304, 300), "placed", cls="list"),
        Control("PROGRAM_LIST2", 1019, (344, 64, 364, 300), "placed", cls="list"),
        Control("FUNC_ADD", 1017, (24, 376, 96, 34), "button", "添加", M),
        Control("FUNC_DELETE", 1018, (130, 376, 96, 34), "button", "删除", M),
        Control("FUNC_RECORD", 1020, (724, 64, 112, 34), "button", "录制...", MA, legend="record"),
        Control("FUNC_RECORD_DELAY", 1027, (716, 106, 136, 22), "placed", "记录按键之间的延迟", cls="check"),
        Control("FUNC_UP_TOP", 1023, (724, 146, 112, 34), "button", "上移到顶", M),
        Control("FUNC_UP", 1024, (724, 188, 112, 34), "button", "上移", M),
        Control("FUNC_DOWN", 1025, (724, 230, 112, 34), "button", "下移", M),
        Control("FUNC_DOWN_BOTTOM", 1026, (724, 272, 112, 34), "button", "下移到底", M),
        Control("FUNC_DELETE2", 1021, (344, 376, 96, 34), "button", "删除", M),
        Control("FUNC_CLEAR", 1022, (450, 376, 96, 34), "button", "清空", M),
        Control("CONTROL_OK", 1, (520, 428, 96, 34), "button", "确定", M),
        Control("CONTROL_CANCEL", 2, (628, 428, 96, 34), "button", "取消", M),
        Control("CONTROL2_APPLY", 1015, (736, 428, 100, 34), "button", "应用", MA),
    ]
    return Window("Macro", "宏编辑器", (860, 480), ["Macro_Status%d" % i for i in range(1, 6)], c)


def windows():
    return [main_window(), profile_window(), key_window(), macro_window()]
