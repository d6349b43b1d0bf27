// The UI probe: a small Win32 program the GUI tests run beside the program under test to look at
// and poke its windows. Handles are printed and taken as hexadecimal; rectangles are in screen
// coordinates; texts are printed as UTF-8. Exit code 0 on success, 1 when what was asked for is not
// there, 2 on a usage error.
//
//   ui_probe find --title T | --class C | --userdata N  [--hidden] [--wait MS]   the top-level window
//   ui_probe text HWND ID                  the control's text (ID 0: the window's own)
//   ui_probe info HWND ID                  enabled, visible and rectangle
//   ui_probe listview HWND ID              header items, then one line per row, cells by tabs
//   ui_probe cell HWND ID ROW COLUMN        a list view cell's rectangle, the selected row, and whether
//                                          an edit box or a drop-down is open over the list
//   ui_probe listrow HWND ID ROW           the row's selected and checked state and its rectangle
//   ui_probe measure HWND                  the window's and its visible children's texts measured in
//                                          the window's own process with their own fonts (probe_measure)
//   ui_probe dpichange HWND DPI            a WM_DPICHANGED to DPI sent to the window in its own process,
//                                          its place suggested where it is; then what measure prints
//   ui_probe msgbox HWND [--wait MS]       a message box owned by the window: its text and buttons
//                                          (the default one marked "default")
//   ui_probe press HWND ID                 clicks a button of a dialog (or message box)
//   ui_probe post|send HWND MSG WPARAM LPARAM
//   ui_probe send-atom HWND MSG WPARAM LPARAM   sends; the answer is a global atom: prints its
//                                          text and deletes it (exit 1 for no atom)
//   ui_probe front                         the window in front (0: none)
//   ui_probe at X Y                        the top-level window at a screen point (0: none)
//   ui_probe register NAME                 the number of the window message registered under NAME
//   ui_probe keydown VK                    1 while the virtual key is down (GetAsyncKeyState), else 0
//   ui_probe pipe NAME LINE                one line to a line-based control pipe, its answer
//   ui_probe pipe-until NAME LINE ANSWER   the line again and again, a connection each, until it
//                                          gets ANSWER (exit 0) or the server is gone (exit 1); prints
//                                          the first answer at once (it is asking now), then the last.
//                                          One connection at a time and none after the answer, so a
//                                          server that goes away is not kept busy.
#include "common/win32/owners.h"

#include <commctrl.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

using tw3::win32::UniqueHandle;

void Print(const std::wstring& text) {
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fputc('\n', stdout);
}

HWND ParseHandle(const wchar_t* text) {
    return reinterpret_cast<HWND>(static_cast<UINT_PTR>(std::wcstoull(text, nullptr, 16)));
}
long long ParseNumber(const wchar_t* text) { return std::wcstoll(text, nullptr, 0); }

std::wstring TextOf(HWND window) {
    // WM_GETTEXT crosses processes (the system copies the text), GetWindowText would not for controls.
    const LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT copied = SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(copied));
    return text;
}

struct Search {
    const wchar_t* title = nullptr;
    const wchar_t* cls = nullptr;
    LONG_PTR userData = 0;
    bool byUserData = false;
    bool hidden = false; // a hidden window counts too (a program that lives in the tray)
    HWND found = nullptr;
};

BOOL CALLBACK MatchTop(HWND window, LPARAM param) {
    auto& s = *reinterpret_cast<Search*>(param);
    wchar_t buffer[512] = {};
    if (s.title) {
        GetWindowTextW(window, buffer, 512);
        if (std::wcscmp(buffer, s.title) != 0) return TRUE;
    }
    if (s.cls) {
        GetClassNameW(window, buffer, 512);
        if (std::wcscmp(buffer, s.cls) != 0) return TRUE;
    }
    if (s.byUserData && GetWindowLongPtrW(window, GWLP_USERDATA) != s.userData) return TRUE;
    s.found = window;
    return FALSE;
}

// Polls until found or `waitMs` ran out: the window appears when the other program gets to it.
template <typename Try>
auto WaitFor(DWORD waitMs, Try attempt) {
    const DWORD start = GetTickCount();
    for (;;) {
        if (auto r = attempt()) return r;
        if (GetTickCount() - start >= waitMs) return decltype(attempt())();
        Sleep(50);
    }
}

DWORD WaitOption(int argc, wchar_t** argv, int from) {
    for (int i = from; i + 1 < argc; ++i)
        if (std::wcscmp(argv[i], L"--wait") == 0) return static_cast<DWORD>(ParseNumber(argv[i + 1]));
    return 0;
}

int Find(int argc, wchar_t** argv) {
    Search s;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::wcscmp(argv[i], L"--title") == 0) s.title = argv[i + 1];
        else if (std::wcscmp(argv[i], L"--class") == 0) s.cls = argv[i + 1];
        else if (std::wcscmp(argv[i], L"--userdata") == 0)
            s.userData = static_cast<LONG_PTR>(ParseNumber(argv[i + 1])), s.byUserData = true;
        else if (std::wcscmp(argv[i], L"--hidden") == 0) s.hidden = true, --i; // takes no value
    }
    if (!s.title && !s.cls && !s.byUserData) return 2;
    const HWND found = WaitFor(WaitOption(argc, argv, 2), [&]() -> HWND {
        s.found = nullptr;
        EnumWindows(MatchTop, reinterpret_cast<LPARAM>(&s));
        return s.found && (s.hidden || IsWindowVisible(s.found)) ? s.found : nullptr;
    });
    if (!found) return 1;
    std::printf("%llx\n", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(found)));
    return 0;
}

HWND Control(HWND window, long long id) { return id == 0 ? window : GetDlgItem(window, static_cast<int>(id)); }

int Info(HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    std::printf("enabled=%d visible=%d rect=%ld,%ld,%ld,%ld\n", IsWindowEnabled(control) ? 1 : 0,
                IsWindowVisible(control) ? 1 : 0, r.left, r.top, r.right, r.bottom);
    return 0;
}

// Memory in the other process, for the list view messages that carry pointers.
class RemoteBlock {
public:
    RemoteBlock(HANDLE process, std::size_t size)
        : process_(process), address_(VirtualAllocEx(process, nullptr, size, MEM_COMMIT, PAGE_READWRITE)) {}
    ~RemoteBlock() {
        if (address_) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
    }
    RemoteBlock(const RemoteBlock&) = delete;
    RemoteBlock& operator=(const RemoteBlock&) = delete;
    void* Get() const { return address_; }
    bool Write(const void* data, std::size_t n, std::size_t at = 0) const {
        return WriteProcessMemory(process_, static_cast<char*>(address_) + at, data, n, nullptr);
    }
    bool Read(void* data, std::size_t n, std::size_t at = 0) const {
        return ReadProcessMemory(process_, static_cast<char*>(address_) + at, data, n, nullptr);
    }

private:
    HANDLE process_;
    void* address_;
};

int ListView(HWND list) {
    DWORD pid = 0;
    GetWindowThreadProcessId(list, &pid);
    UniqueHandle process(OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid));
    if (!process) return 1;
    constexpr std::size_t kChars = 512;
    RemoteBlock block(process.Get(), 4096);
    if (!block.Get()) return 1;
    const auto textAt = reinterpret_cast<wchar_t*>(static_cast<char*>(block.Get()) + 1024);

    // Each request: the item record goes over, the control fills the text buffer beside it, the text comes back.
    const auto ask = [&](HWND to, UINT message, WPARAM index, const auto& item) {
        block.Write(&item, sizeof item);
        SendMessageW(to, message, index, reinterpret_cast<LPARAM>(block.Get()));
        wchar_t text[kChars] = {};
        block.Read(text, sizeof text - sizeof(wchar_t), 1024);
        return std::wstring(text);
    };
    const HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    const int columns = header ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
    std::wstring line = L"header:";
    for (int c = 0; c < columns; ++c) {
        HDITEMW item{};
        item.mask = HDI_TEXT;
        item.pszText = textAt;
        item.cchTextMax = kChars;
        line += (c ? L"\t" : L" ") + ask(header, HDM_GETITEMW, c, item);
    }
    Print(line);
    const int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int r = 0; r < rows; ++r) {
        line.clear();
        for (int c = 0; c < (columns ? columns : 1); ++c) {
            LVITEMW item{};
            item.iSubItem = c;
            item.pszText = textAt;
            item.cchTextMax = kChars;
            line += (c ? L"\t" : L"") + ask(list, LVM_GETITEMTEXTW, r, item);
        }
        Print(line);
    }
    return 0;
}

int Cell(HWND list, int row, int column) {
    DWORD pid = 0;
    GetWindowThreadProcessId(list, &pid);
    UniqueHandle process(OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid));
    if (!process) return 1;
    RemoteBlock block(process.Get(), sizeof(RECT));
    RECT r{LVIR_LABEL, column, 0, 0}; // the bounds of column 0 would be the whole row
    if (!block.Get() || !block.Write(&r, sizeof r)) return 1;
    if (!SendMessageW(list, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(block.Get())))
        return 1;
    block.Read(&r, sizeof r);
    MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&r), 2);
    const auto selected = SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
    // An in-place editor is the list's edit child, or a combo box of the list's parent.
    const HWND edit = FindWindowExW(list, nullptr, L"Edit", nullptr);
    const HWND combo = FindWindowExW(GetParent(list), nullptr, L"ComboBox", nullptr);
    const bool editing = (edit && IsWindowVisible(edit)) || (combo && IsWindowVisible(combo));
    std::printf("rect=%ld,%ld,%ld,%ld selected=%ld editing=%d\n", r.left, r.top, r.right, r.bottom,
                static_cast<long>(selected), editing ? 1 : 0);
    return 0;
}

int ListRow(HWND list, int row) {
    DWORD pid = 0;
    GetWindowThreadProcessId(list, &pid);
    UniqueHandle process(OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid));
    if (!process || row < 0 || row >= SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)) return 1;
    RemoteBlock block(process.Get(), sizeof(RECT));
    RECT r{};
    r.left = LVIR_BOUNDS;
    if (!block.Get() || !block.Write(&r, sizeof r)) return 1;
    SendMessageW(list, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(block.Get()));
    block.Read(&r, sizeof r);
    MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&r), 2);
    const UINT state =
        static_cast<UINT>(SendMessageW(list, LVM_GETITEMSTATE, row, LVIS_SELECTED | LVIS_STATEIMAGEMASK));
    std::printf("selected=%d checked=%d rect=%ld,%ld,%ld,%ld\n", (state & LVIS_SELECTED) ? 1 : 0,
                ((state & LVIS_STATEIMAGEMASK) >> 12) == 2 ? 1 : 0, r.left, r.top, r.right, r.bottom);
    return 0;
}

struct BoxSearch {
    DWORD thread;
    HWND owner;
    HWND found = nullptr;
};

BOOL CALLBACK MatchBox(HWND window, LPARAM param) {
    auto& s = *reinterpret_cast<BoxSearch*>(param);
    wchar_t cls[64] = {};
    GetClassNameW(window, cls, 64);
    if (std::wcscmp(cls, L"#32770") != 0 || window == s.owner || !IsWindowVisible(window)) return TRUE;
    if (GetWindow(window, GW_OWNER) != s.owner && GetWindowThreadProcessId(window, nullptr) != s.thread) return TRUE;
    if (!GetDlgItem(window, 0xFFFF)) return TRUE; // a message box has its text in static 0xFFFF
    s.found = window;
    return FALSE;
}

BOOL CALLBACK PrintButton(HWND child, LPARAM) {
    wchar_t cls[64] = {};
    GetClassNameW(child, cls, 64);
    if (lstrcmpiW(cls, L"Button") != 0) return TRUE;
    const bool isDefault = (GetWindowLongPtrW(child, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    Print(L"button " + std::to_wstring(GetDlgCtrlID(child)) + L" " + TextOf(child) + (isDefault ? L" default" : L""));
    return TRUE;
}

int MessageBoxOf(HWND owner, DWORD waitMs) {
    BoxSearch s{GetWindowThreadProcessId(owner, nullptr), owner};
    const HWND box = WaitFor(waitMs, [&]() -> HWND {
        s.found = nullptr;
        EnumWindows(MatchBox, reinterpret_cast<LPARAM>(&s));
        return s.found;
    });
    if (!box) return 1;
    std::printf("%llx\n", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(box)));
    Print(L"title " + TextOf(box));
    Print(L"text " + TextOf(GetDlgItem(box, 0xFFFF)));
    EnumChildWindows(box, PrintButton, 0);
    return 0;
}

tw3::win32::UniqueFile OpenPipe(const wchar_t* name) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        tw3::win32::UniqueFile pipe(
            CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        if (pipe.Valid()) return pipe;
        if (GetLastError() == ERROR_PIPE_BUSY) WaitNamedPipeW(name, 500);
        else Sleep(50);
    }
    return tw3::win32::UniqueFile();
}

// One exchange; false when the connection broke.
bool Exchange(HANDLE pipe, const std::string& line, std::string& answer) {
    const std::string sent = line + "\n";
    DWORD n = 0;
    if (!WriteFile(pipe, sent.data(), static_cast<DWORD>(sent.size()), &n, nullptr)) return false;
    answer.clear();
    char c = 0;
    while (ReadFile(pipe, &c, 1, &n, nullptr) && n == 1) {
        if (c == '\n') return true;
        answer += c;
    }
    return false;
}

std::string Narrow(const wchar_t* text) {
    std::string narrow;
    for (const wchar_t* p = text; *p; ++p) narrow += static_cast<char>(*p);
    return narrow;
}

// One exchange on a connection of its own; false when the server is not there.
bool Ask(const wchar_t* name, const std::string& line, std::string& answer) {
    const tw3::win32::UniqueFile pipe = OpenPipe(name);
    return pipe.Valid() && Exchange(pipe.Get(), line, answer);
}

int Pipe(const wchar_t* name, const wchar_t* line, const wchar_t* until) {
    std::string answer, last;
    if (!until) {
        if (!Ask(name, Narrow(line), answer)) return 1;
        std::printf("%s\n", answer.c_str());
        return 0;
    }
    const std::string wanted = Narrow(until);
    bool first = true;
    while (Ask(name, Narrow(line), answer)) {
        if (first) {
            std::printf("%s\n", answer.c_str());
            std::fflush(stdout);
            first = false;
        }
        last = answer;
        if (answer == wanted) break;
    }
    std::printf("%s\n", last.c_str());
    return last == wanted ? 0 : 1;
}

int PrintAtom(ATOM atom) {
    if (atom == 0) return 1;
    wchar_t text[256] = {}; // an atom holds at most 255 characters
    const UINT length = GlobalGetAtomNameW(atom, text, 256);
    GlobalDeleteAtom(atom);
    if (length == 0) return 1;
    Print(std::wstring(text, length));
    return 0;
}

// The answer of probe_measure.dll, which the message hook loads into the window's process.
std::string gMeasured;
bool gAnswered = false;

LRESULT CALLBACK AnswerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        gMeasured.assign(static_cast<const char*>(data->lpData), data->cbData);
        gAnswered = true;
        return TRUE;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Asks probe_measure.dll, loaded into the window's process by a message hook, the question NAME
// (with `value`) on the window's own thread; prints its answer.
int AskInProcess(HWND window, const wchar_t* name, LPARAM value) {
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dll(path, n);
    dll = dll.substr(0, dll.find_last_of(L'\\') + 1) + L"probe_measure.dll";
    const HMODULE module = LoadLibraryW(dll.c_str());
    const auto hook =
        module ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(module, "MeasureHook"))) : nullptr;
    if (!hook) return 1;
    WNDCLASSW cls{};
    cls.lpfnWndProc = AnswerProc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = L"TW3ProbeAnswer";
    RegisterClassW(&cls);
    const HWND answer =
        CreateWindowExW(0, cls.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, cls.hInstance, nullptr);
    const HHOOK installed = SetWindowsHookExW(WH_GETMESSAGE, hook, module, GetWindowThreadProcessId(window, nullptr));
    if (!answer || !installed) return 1;
    PostMessageW(window, RegisterWindowMessageW(name), reinterpret_cast<WPARAM>(answer), value);
    const DWORD until = GetTickCount() + 5000;
    while (!gAnswered && static_cast<LONG>(until - GetTickCount()) > 0) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
    UnhookWindowsHookEx(installed);
    DestroyWindow(answer);
    if (!gAnswered) return 1;
    std::fwrite(gMeasured.data(), 1, gMeasured.size(), stdout);
    return 0;
}

int Press(HWND dialog, int id) {
    const HWND button = GetDlgItem(dialog, id);
    if (!button) return 1;
    // Posted, not sent: the command may open a modal box that would keep a sent message waiting.
    return PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button)) ? 0 : 1;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    const std::wstring verb = argv[1];
    if (verb == L"find") return Find(argc, argv);
    if (verb == L"at" && argc >= 4) {
        const POINT p{static_cast<LONG>(ParseNumber(argv[2])), static_cast<LONG>(ParseNumber(argv[3]))};
        const HWND w = WindowFromPoint(p);
        std::printf("%llx\n",
                    static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(w ? GetAncestor(w, GA_ROOT) : nullptr)));
        return 0;
    }
    if (verb == L"front") {
        std::printf("%llx\n", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(GetForegroundWindow())));
        return 0;
    }
    if (verb == L"register" && argc >= 3) {
        std::printf("%u\n", RegisterWindowMessageW(argv[2]));
        return 0;
    }
    if (verb == L"keydown" && argc >= 3) {
        std::printf("%d\n", (GetAsyncKeyState(static_cast<int>(ParseNumber(argv[2]))) & 0x8000) ? 1 : 0);
        return 0;
    }
    if (verb == L"pipe" && argc >= 4) return Pipe(argv[2], argv[3], nullptr);
    if (verb == L"pipe-until" && argc >= 5) return Pipe(argv[2], argv[3], argv[4]);
    if (argc < 3) return 2;
    const HWND window = ParseHandle(argv[2]);
    if (!IsWindow(window)) return 1;
    if (verb == L"msgbox") return MessageBoxOf(window, WaitOption(argc, argv, 3));
    if (verb == L"measure") return AskInProcess(window, L"TW3ProbeMeasure", 0);
    if (verb == L"dpichange" && argc >= 4)
        return AskInProcess(window, L"TW3ProbeDpiChange", static_cast<LPARAM>(ParseNumber(argv[3])));
    if ((verb == L"post" || verb == L"send" || verb == L"send-atom") && argc >= 6) {
        const UINT msg = static_cast<UINT>(ParseNumber(argv[3]));
        const auto wp = static_cast<WPARAM>(ParseNumber(argv[4]));
        const auto lp = static_cast<LPARAM>(ParseNumber(argv[5]));
        if (verb == L"post") return PostMessageW(window, msg, wp, lp) ? 0 : 1;
        const LRESULT answer = SendMessageW(window, msg, wp, lp);
        if (verb == L"send") return std::printf("%lld\n", static_cast<long long>(answer)), 0;
        return PrintAtom(static_cast<ATOM>(answer));
    }
    if (argc < 4) return 2;
    const long long id = ParseNumber(argv[3]);
    if (verb == L"press") return Press(window, static_cast<int>(id));
    const HWND control = Control(window, id);
    if (!control) return 1;
    if (verb == L"text") return Print(TextOf(control)), 0;
    if (verb == L"info") return Info(control);
    if (verb == L"listview") return ListView(control);
    if (verb == L"cell" && argc >= 6)
        return Cell(control, static_cast<int>(ParseNumber(argv[4])), static_cast<int>(ParseNumber(argv[5])));
    if (verb == L"listrow" && argc >= 5) return ListRow(control, static_cast<int>(ParseNumber(argv[4])));
    return 2;
}
