// Shows one window of the generated skin through the window layer, as the client will: a skinned
// dialog with a skinned button per skinned key and a plain control per placed key, so the Wine test
// can compare what is on screen with what the generator painted.
//
//   skin_viewer SKINS CONTROLS [--mark KEY,..] [--disable KEY,..] [--lit KEY,..] [--flip] [--missing-skin]
//
// CONTROLS is the generator's <Window>.controls file. Key lists are skin keys.
#include "client/ui/win32/bc_menu.h"
#include "client/ui/win32/dialog.h"
#include "client/ui/win32/pictures.h"
#include "client/ui/win32/skin_button.h"
#include "client/ui/win32/skin_dialog.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace tw3::ui;
using namespace tw3::ui::win32;

// Converts in two calls: the first, without a buffer, gives the length, the second fills the
// string. The size is passed explicitly, so no terminator is counted. Empty text returns early
// because MultiByteToWideChar rejects a length of zero.
std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    std::wstring out(static_cast<std::size_t>(
                         MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0)),
                     L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(),
                        static_cast<int>(out.size()));
    return out;
}

// Empty parts in the middle are kept, but one at the very end is lost: "a,,b" gives three parts,
// "a,b," gives two. ReadLayout goes by the number of fields, so a control line has to write "-"
// for an empty last field.
std::vector<std::string> Split(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, by);) parts.push_back(part);
    return parts;
}

// One "control" line of the list. kind selects the skinned treatment, cls the window class of a
// placed control, and pictures holds short sheet names that are resolved only when the control is
// made.
struct ControlLine {
    std::wstring key;
    int id = 0;
    std::string kind, cls;
    std::vector<std::string> pictures;
    std::wstring caption, tooltip;
};

struct Layout {
    std::wstring title;
    std::map<std::string, std::wstring> sheetFiles; // short name -> file name without .jpg
    std::vector<ControlLine> controls;
};

// Picks lines by their first field and exact number of fields, and passes over everything else.
// False means that the file did not open or held no control line.
bool ReadLayout(const std::wstring& path, Layout& layout) {
    std::ifstream in{std::filesystem::path(path)};
    if (!in) return false;
    for (std::string line; std::getline(in, line);) {
        // A carriage return would otherwise stay in the last field and turn a "-" there into a
        // real tooltip.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::vector<std::string> f = Split(line, '\t');
        if (f.size() == 2 && f[0] == "title") layout.title = Wide(f[1]);
        if (f.size() == 3 && f[0] == "sheet") layout.sheetFiles[f[1]] = Wide(f[2]);
        if (f.size() == 8 && f[0] == "control") {
            ControlLine c{Wide(f[1]),
                          std::stoi(f[2]),
                          f[3],
                          f[4],
                          {},
                          f[6] == "-" ? L"" : Wide(f[6]),
                          f[7] == "-" ? L"" : Wide(f[7])};
            if (f[5] != "-") c.pictures = Split(f[5], ',');
            layout.controls.push_back(std::move(c));
        }
    }
    return !layout.controls.empty();
}

struct Options {
    std::set<std::wstring> marked, disabled, lit;
    bool flip = false;
};

// Id of the hidden static control in which ShowMenu leaves its result.
constexpr int kResultId = 4000;

// The window under test. OnInitDialog loads the picture sheets and then turns each line of the
// layout into a control through Add; after that the window only reacts to messages. The results of
// the menu and of the delete question are written into control texts, where another process can
// read them.
class Viewer final : public SkinDialog {
public:
    Viewer(std::wstring ini, Layout layout, Options options)
        : SkinDialog(100, nullptr, std::move(ini), MissingSkin::Refuse), layout_(std::move(layout)),
          options_(std::move(options)) {
        SetShowWhenIdle(true);
    }

private:
    // Null for a name that no sheet line declared.
    const StateSheet* Sheet(const std::string& name) const {
        const auto it = sheets_.find(name);
        return it == sheets_.end() ? nullptr : it->second.get();
    }
    // At most five names are used. Places without a name stay null, since looks starts out zeroed.
    SheetLooks LooksOf(const std::vector<std::string>& names) const {
        SheetLooks looks{};
        for (std::size_t i = 0; i < names.size() && i < 5; ++i) looks.pictures[i] = Sheet(names[i]);
        return looks;
    }

    // The order matters: the base class sets up the skin first, then all sheets are drawn, and
    // only then are controls added, because Add takes pointers to sheets that must already be in
    // the map.
    BOOL OnInitDialog() override {
        if (!SkinDialog::OnInitDialog()) return FALSE;
        SetWindowTextW(Handle(), layout_.title.c_str());
        // A fixed place on the screen, with the size, the stacking order and the active window
        // left as they are.
        SetWindowPos(Handle(), nullptr, 24, 24, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        // The pictures lie in the same folder as the window's ini file.
        const std::wstring folder = FolderOfPath(Ini().Path());
        for (const auto& [name, file] : layout_.sheetFiles) {
            auto sheet = std::make_unique<StateSheet>();
            // One sheet that cannot be drawn refuses the whole dialog, so an incomplete window is
            // not shown for comparison.
            if (!sheet->Draw(Handle(), folder + L"\\" + file + L".jpg")) return Refuse(), FALSE;
            sheets_[name] = std::move(sheet);
        }
        // The dialog's own font, which new child windows do not take over by themselves.
        const HFONT font = reinterpret_cast<HFONT>(SendMessageW(Handle(), WM_GETFONT, 0, 0));
        for (const ControlLine& c : layout_.controls) Add(c, font);
        // Hidden: where the viewer leaves answers for the probe to read.
        CreateWindowExW(0, WC_STATICW, L"", WS_CHILD, 0, 0, 1, 1, Handle(),
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kResultId)), GetModuleHandleW(nullptr), nullptr);
        if (layout_.title.find(L"游戏键盘") != std::wstring::npos)
            SetWindowLongPtrW(Handle(), GWLP_USERDATA, 0x4D41494E);
        return TRUE;
    }

    // Creates one control. Every kind except "placed" becomes a push button that a SkinButton
    // takes over; a placed control gets its class and style from cls, and an unknown cls ends up
    // as a plain button.
    void Add(const ControlLine& c, HFONT font) {
        const bool skinned = c.kind != "placed";
        const wchar_t* cls = WC_BUTTONW;
        DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
        if (skinned) style |= BS_PUSHBUTTON;
        else if (c.cls == "radio") style |= BS_AUTORADIOBUTTON;
        else if (c.cls == "check") style |= BS_AUTOCHECKBOX;
        else if (c.cls == "combo") cls = WC_COMBOBOXW, style |= CBS_DROPDOWNLIST | WS_VSCROLL;
        else if (c.cls == "edit") cls = WC_EDITW, style |= ES_AUTOHSCROLL | WS_BORDER;
        else if (c.cls == "memo") cls = WC_EDITW, style |= ES_MULTILINE | WS_BORDER | WS_VSCROLL;
        else if (c.cls == "list")
            cls = WC_LISTVIEWW, style |= LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER;
        // Position and size are provisional. The real rectangle is set further down, by
        // PlaceControl or by one of the two Read calls, from the control's key in the ini.
        const HWND control =
            CreateWindowExW(0, cls, c.caption.c_str(), style, 0, 0, 10, 10, Handle(),
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)), GetModuleHandleW(nullptr), nullptr);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        if (!skinned) {
            PlaceControl(control, Ini(), L"BUTTONINFO", c.key);
            if (c.cls == "list") FillList(control);
            if (c.cls == "combo")
                SendMessageW(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"A")),
                    SendMessageW(control, CB_SETCURSEL, 0, 0);
            return;
        }
        auto button = std::make_unique<SkinButton>();
        button->Subclass(control);
        if (c.kind == "arrow") {
            // Any arrow key other than LEFT_ARROW counts as the right one. With --flip, LEFT_ARROW
            // gives the frame name UP_ARROW_LEFT; without it, DOWN_ARROW_LEFT.
            const bool left = c.key == L"LEFT_ARROW";
            const std::wstring frame =
                std::wstring(options_.flip ? L"UP_ARROW_" : L"DOWN_ARROW_") + (left ? L"LEFT" : L"RIGHT");
            ReadArrowRect(*button, Ini(), L"BUTTONINFO", c.key, L"BUTTONINFO2", ArrowFrameKey(frame, 1), Sheet("AR"));
        } else {
            std::vector<std::string> pictures = c.pictures;
            // The two options replace the listed pictures. --lit is looked at second, so it wins
            // for an indicator that is also flipped. In both sets the first four looks share one
            // picture and the fifth differs.
            if (c.kind == "flipind" && options_.flip) pictures = {"S1b", "S1b", "S1b", "S1b", "S4"};
            if (options_.lit.count(c.key)) pictures = {"S2", "S2", "S2", "S2", "S1"};
            ReadButtonRect(*button, Ini(), L"BUTTONINFO", c.key, LooksOf(pictures));
        }
        if (c.kind == "profile") {
            button->SetRotation(268, true);
            button->SetText(true, 10, L"Arial", 0xE4E4E4, 0x28);
        }
        if (c.kind == "label") {
            SetWindowTextW(control, L"");
            button->SetText(true, 8, L"Verdana", 0xE4E4E4, 0x24);
        }
        if (!c.tooltip.empty()) button->SetTooltip(c.tooltip, true);
        if (options_.marked.count(c.key)) button->SetMarked(true, true);
        // These kinds only show something, so they are disabled whatever --disable says.
        const bool indicator = c.kind == "led" || c.kind == "arrow" || c.kind == "label" || c.kind == "flipind";
        if (indicator || options_.disabled.count(c.key)) EnableWindow(control, FALSE);
        // The button object has to live as long as the control it has subclassed, so the viewer
        // keeps it.
        buttons_.push_back(std::move(button));
    }

    // Fills a list with fixed sample rows. The window title marks the profile manager; in other
    // windows the control id 1019 marks the list of macro steps, and any other list gets macro
    // names.
    void FillList(HWND list) {
        ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
        const bool profiles = layout_.title == L"情景模式管理";
        const bool steps = !profiles && GetDlgCtrlID(list) == 1019;
        std::vector<std::pair<const wchar_t*, int>> columns;
        std::vector<std::vector<const wchar_t*>> rows;
        if (profiles) {
            columns = {{L"激活", 60}, {L"名称", 120}, {L"路径", 230}};
            rows = {{L"\u221A", L"<默认情景模式>", L""},
                    {L"", L"射击游戏", L"C:\\Users\\玩家\\Documents\\Vornel\\射击游戏.tw3"}};
        } else if (steps) {
            columns = {{L"延迟(毫秒)", 96}, {L"按键", 184}, {L"动作", 80}};
            rows = {{L"0", L"H", L"按下"}, {L"95", L"H", L"释放"}, {L"120", L"I", L"按下"}, {L"88", L"I", L"释放"}};
        } else {
            columns = {{L"宏名", 300}};
            rows = {{L"连发"}, {L"问候"}};
        }
        for (std::size_t i = 0; i < columns.size(); ++i) {
            LVCOLUMNW col{};
            col.mask = LVCF_TEXT | LVCF_WIDTH;
            // The structure wants a writable pointer, but inserting only reads the text, so
            // casting away const does no harm. The same holds for the items below.
            col.pszText = const_cast<wchar_t*>(columns[i].first);
            col.cx = columns[i].second;
            ListView_InsertColumn(list, static_cast<int>(i), &col);
        }
        // Inserting an item sets its first column only; the others are filled through
        // ListView_SetItemText, starting at 1. The columns must exist by then.
        for (std::size_t r = 0; r < rows.size(); ++r) {
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            item.iItem = static_cast<int>(r);
            item.pszText = const_cast<wchar_t*>(rows[r][0]);
            ListView_InsertItem(list, &item);
            for (std::size_t k = 1; k < rows[r].size(); ++k)
                ListView_SetItemText(list, static_cast<int>(r), static_cast<int>(k), const_cast<wchar_t*>(rows[r][k]));
        }
    }

    // Handles a single command, the click on button 1011 in the profile manager, and returns false
    // for the rest.
    bool OnCommand(int id, int code, HWND) override {
        // The profile manager's delete asks first; the answer lands in the button's text for the probe.
        if (id == 1011 && code == BN_CLICKED && layout_.title == L"情景模式管理") {
            // The second button, No, is the default. The answer is written as a number: Yes gives
            // "answer=6", No gives "answer=7".
            const int answer = MessageBoxW(Handle(), L"确实要删除选中的情景模式吗?", L"删除",
                                           MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION);
            SetDlgItemTextW(Handle(), 1011, (L"answer=" + std::to_wstring(answer)).c_str());
            return true;
        }
        return false;
    }

    // The tray's menu as the client shows it, for a look at the owner-drawn menu.
    void ShowMenu() {
        BcMenu menu;
        menu.AppendItem(32771, L"打开(&O)");
        menu.AppendItem(32773, L"关于(&A)");
        menu.AppendSeparator();
        menu.AppendItem(9000, L"<默认情景模式>", true);
        menu.AppendItem(9001, L"射击游戏");
        menu.AppendSeparator();
        menu.AppendItem(32775, L"退出(&X)");
        menu.SetDefault(32771);
        RECT r{};
        GetWindowRect(Handle(), &r);
        // The menu opens at a fixed distance from the window's corner, in screen coordinates, so
        // it can be found wherever the window stands.
        const UINT chosen = menu.Track(Handle(), {r.left + 320, r.top + 120}, TPM_LEFTBUTTON | TPM_RIGHTBUTTON, true);
        // Choosing the second profile, for example, leaves "menu=9001".
        SetDlgItemTextW(Handle(), kResultId, (L"menu=" + std::to_wstring(chosen)).c_str());
    }

    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Lets another process open the menu by sending a message. It is answered only after
        // ShowMenu has returned.
        if (message == WM_APP + 5) return ShowMenu(), TRUE;
        // Radio buttons and the check box: light grey text straight on the skin.
        if (message == WM_CTLCOLORSTATIC || message == WM_CTLCOLORBTN) {
            const HWND control = reinterpret_cast<HWND>(lParam);
            wchar_t cls[32] = {};
            // WM_CTLCOLORSTATIC also comes from static controls and from disabled or read-only
            // edits, so the class is checked and everything that is not a button goes to the base
            // class.
            GetClassNameW(control, cls, 32);
            if (lstrcmpiW(cls, WC_BUTTONW) == 0)
                return reinterpret_cast<INT_PTR>(
                    SeeThrough(control, reinterpret_cast<HDC>(wParam), RGB(228, 228, 228)));
        }
        return SkinDialog::HandleMessage(message, wParam, lParam);
    }

    Layout layout_;
    Options options_;
    // Declared before buttons_ and therefore destroyed after them: the buttons were given plain
    // pointers to these sheets. Holding each sheet through a unique_ptr keeps its address fixed
    // while the map grows.
    std::map<std::string, std::unique_ptr<StateSheet>> sheets_;
    std::vector<std::unique_ptr<SkinButton>> buttons_;
};

// Splits at commas and skips empty parts: "A,,B," gives A and B. The end of the text counts as a
// last comma, after which from lies beyond the size and the loop ends.
std::set<std::wstring> KeyList(const wchar_t* text) {
    std::set<std::wstring> keys;
    std::wstring all(text);
    for (std::size_t from = 0; from <= all.size();) {
        std::size_t comma = all.find(L',', from);
        if (comma == std::wstring::npos) comma = all.size();
        if (comma > from) keys.insert(all.substr(from, comma - from));
        from = comma + 1;
    }
    return keys;
}

} // namespace

// Exit codes: 0 after the window has been closed, 2 for missing arguments or an unreadable control
// list, 3 when the dialog was refused.
int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: skin_viewer SKINS CONTROLS [--mark K,..] [--disable K,..] [--lit K,..] [--flip]\n");
        return 2;
    }
    Layout layout;
    if (!ReadLayout(argv[2], layout)) {
        std::fprintf(stderr, "skin_viewer: cannot read the control list\n");
        return 2;
    }
    Options options;
    // Arguments that match no option are passed over, as is a list option with nothing after it.
    // Repeating a list option replaces the earlier list.
    for (int i = 3; i < argc; ++i) {
        const std::wstring a = argv[i];
        if (a == L"--flip") options.flip = true;
        else if (i + 1 < argc && a == L"--mark") options.marked = KeyList(argv[++i]);
        else if (i + 1 < argc && a == L"--disable") options.disabled = KeyList(argv[++i]);
        else if (i + 1 < argc && a == L"--lit") options.lit = KeyList(argv[++i]);
    }
    // Registers the common control classes, among them the list view, before the dialog creates
    // any.
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    OleInitialize(nullptr);
    int code = 0;
    {
        // The inner block sets the order of shutdown: the viewer goes first, then the GDI+
        // session, and OLE is released after both.
        GdiplusSession gdiplus;
        std::wstring controls = argv[2];
        // The ini has the control list's name up to its first dot: for out\Main.controls it is
        // Main.ini in the SKINS folder. A path without a separator works too, as npos + 1 is 0.
        const std::wstring name = controls.substr(controls.find_last_of(L"\\/") + 1);
        const std::wstring ini = std::wstring(argv[1]) + L"\\" + name.substr(0, name.find(L'.')) + L".ini";
        Viewer viewer(ini, std::move(layout), std::move(options));
        const INT_PTR result = viewer.RunModal();
        code = result == kDialogRefused ? 3 : 0;
    }
    OleUninitialize();
    return code;
}
