"""The client's numbers as the Wine tests speak them: its private messages with their tags, its tray
entry, its window tag, its controls and menu commands, and its icons. They repeat the C++ headers
named beside each group; tests/client/numbers_check.py compares the two, so a number changed on one
side only fails a host test instead of a slow Wine run."""

# Windows' own messages (WinUser.h), which the tests send or post.
WM_COMMAND = 0x111
WM_TIMECHANGE = 0x1E
WM_WTSSESSION_CHANGE = 0x2B1
WM_APP = 0x8000

# client/ui/main_window/win32/main_window_messages.h
MSG_KILL, TAG_KILL = 0x4D4B, 0x4C4C494B
MSG_OPEN, TAG_OPEN = 0x5350, 0x4F50454E
MSG_MACRO_BANK, TAG_BANK = 0x5045, 0x004C4544
TRAY_QUERY, TRAY_TAG = WM_APP + 0x32, 0x54524159
MSG_TEST_FAULT, TAG_TEST_FAULT = WM_APP + 0x33, 0x46414C54
TRAY_CALLBACK, TRAY_ID = 1725, 140
MAIN_TAG = 0x4D41494E  # the main window's user data
MAIN_TAG_TEXT = "0x%08X" % MAIN_TAG  # as the UI probe takes it

# client/ui/main_window/main_controls.h and main_keys.h
PROFILE_BUTTON, APPLY_BUTTON, MACRO_EDITOR_BUTTON = 1005, 1006, 1007
HELP_BUTTON = 1122
F1_KEY = 1010
FLIP_LEFT = 1130
CMD_ABOUT, CMD_EXIT = 32773, 32774
CMD_PAUSE_FOLLOWING = 32790

# client/ui/main_window/tray_model.h
ICON_APP, ICON_ATTACHED, ICON_PLAYING = 128, 141, 142

# client/ui/profile_manager/profile_manager_controls.h
MANAGER_LIST, MANAGER_LOAD, MANAGER_ADD, MANAGER_DELETE, MANAGER_APPLY = 1007, 1008, 1010, 1011, 1012

# client/ui/key_dialog/key_assignment_model.h: the kind radios, Default to Kemdo's functions
KIND_RADIOS = [1023, 1015, 1010, 1012, 1016, 1019, 1020]
