#include "client/ui/win32/bc_menu.h"

#include "client/ui/model/display_scale.h"
#include "client/ui/win32/skin_dialog.h"
#include "client/ui/win32/window_scale.h"

#include <algorithm>
#include <mutex>

namespace tw3::ui::win32 {
namespace {
constexpr uint32_t kItemTag = 0x42434D49; // 'BCMI'
constexpr LONG kMinMenuTextPixels = 12;

// The live menus: item data is taken for one of our items only when a live menu holds it, so an
// owner-drawn menu of someone else's never gets its data read as ours.
std::mutex gMenusLock;
// Holds plain pointers without ownership. The constructor adds a menu and the destructor removes
// it, so a menu object must stay at one address for its whole life.
std::vector<const BcMenu*> gMenus;

// A palette colour is used as it is, so it must already be in COLORREF order, with red in the
// lowest byte.
COLORREF Pick(bool system, int role, uint32_t colour) {
    return system ? GetSysColor(role) : static_cast<COLORREF>(colour);
}
} // namespace

// The menu leaves the list in the destructor body, before its members are destroyed, so ItemOf
// cannot walk items that are being freed.
BcMenu::~BcMenu() {
    std::lock_guard lock(gMenusLock);
    gMenus.erase(std::remove(gMenus.begin(), gMenus.end(), this), gMenus.end());
}

BcMenu::BcMenu() : menu_(CreatePopupMenu()), look_(LookFromRegistry()) {
    {
        std::lock_guard lock(gMenusLock);
        gMenus.push_back(this);
    }
    UseScale(ScaleOfWindow(nullptr));
}

void BcMenu::UseScale(int percent) {
    if (percent == scale_ && font_) return;
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return;
    // The metrics are the system DPI's; the menu is drawn at its owner's scale. Chinese item texts
    // lose strokes below 12 pixels at 100 %.
    LOGFONTW f = metrics.lfMenuFont;
    f.lfHeight = ScaleFontHeight(f.lfHeight, DpiOfWindow(nullptr), DpiOfScale(percent));
    const LONG minPixels = ScaleLength(kMinMenuTextPixels, percent);
    if (f.lfHeight > -minPixels && f.lfHeight < minPixels) f.lfHeight = -minPixels;
    f.lfCharSet = DEFAULT_CHARSET;
    tw3::win32::UniqueFont font(CreateFontIndirectW(&f));
    f.lfWeight = FW_BOLD;
    tw3::win32::UniqueFont bold(CreateFontIndirectW(&f));
    if (!font || !bold) return;
    font_ = std::move(font);
    boldFont_ = std::move(bold);
    scale_ = percent;
    metrics_ = MenuMetricsAtScale(percent);
}

MenuLook BcMenu::LookFromRegistry() {
    HKEY raw = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\ThemeManager", 0, KEY_READ,
                      &raw) != ERROR_SUCCESS)
        return MenuLook::Plain;
    tw3::win32::UniqueRegKey key(raw);
    // A value that is missing, too long for the buffer or not a string reads as empty.
    const auto read = [&](const wchar_t* name) {
        wchar_t value[MAX_PATH] = {};
        // Registry strings need not end in a null. One character of the zeroed buffer is held
        // back, 518 of 520 bytes being offered, so the result is terminated either way.
        DWORD bytes = sizeof value - sizeof(wchar_t), type = 0;
        if (RegQueryValueExW(key.Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes) !=
                ERROR_SUCCESS ||
            (type != REG_SZ && type != REG_EXPAND_SZ))
            return std::wstring();
        return std::wstring(value);
    };
    return MenuLookFor(read(L"DllName"), read(L"ThemeActive") == L"1");
}

// The menu entries go before the records, because they hold the records' addresses.
void BcMenu::Clear() {
    while (GetMenuItemCount(menu_.Get()) > 0) DeleteMenu(menu_.Get(), 0, MF_BYPOSITION);
    items_.clear();
}

void BcMenu::AppendItem(UINT id, std::wstring text, bool checked) {
    // The record is allocated separately, so its address stays the same when the vector grows.
    // With MF_OWNERDRAW the text parameter of AppendMenuW carries that address.
    items_.push_back(std::make_unique<Item>(Item{kItemTag, this, id, std::move(text), false, checked, false}));
    AppendMenuW(menu_.Get(), MF_OWNERDRAW | (checked ? MF_CHECKED : 0), id,
                reinterpret_cast<LPCWSTR>(items_.back().get()));
}

// A separator gets a record too, since it is also measured and drawn here.
void BcMenu::AppendSeparator() {
    items_.push_back(std::make_unique<Item>(Item{kItemTag, this, 0, L"", true, false, false}));
    AppendMenuW(menu_.Get(), MF_OWNERDRAW | MF_SEPARATOR, 0, reinterpret_cast<LPCWSTR>(items_.back().get()));
}

// The default is kept twice, in the record for the bold drawing and in the menu for Windows. Any
// earlier default loses its mark.
void BcMenu::SetDefault(UINT id) {
    for (auto& item : items_) item->isDefault = !item->separator && item->id == id;
    SetMenuDefaultItem(menu_.Get(), id, FALSE);
}

// The position counts from zero and includes separators. It can index items_ directly because
// records and menu entries are appended together.
void BcMenu::SetDefaultPosition(std::size_t position) {
    for (std::size_t i = 0; i < items_.size(); ++i) items_[i]->isDefault = i == position && !items_[i]->separator;
    SetMenuDefaultItem(menu_.Get(), static_cast<UINT>(position), TRUE);
}

// Draw takes the check mark from the record and not from the menu state, so both must be updated
// together.
void BcMenu::Check(UINT id, bool checked) {
    for (auto& item : items_)
        if (!item->separator && item->id == id) item->checked = checked;
    CheckMenuItem(menu_.Get(), id, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

// Replaces the current items. Because Clear runs first, the source must not be this object's own
// menu.
void BcMenu::CopyFrom(HMENU popup) {
    Clear();
    const int count = GetMenuItemCount(popup);
    const UINT defaultId = GetMenuDefaultItem(popup, FALSE, 0);
    for (int i = 0; i < count; ++i) {
        wchar_t text[256] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STATE | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = 255;
        if (!GetMenuItemInfoW(popup, i, TRUE, &info)) continue;
        if (info.fType & MFT_SEPARATOR) {
            AppendSeparator();
            continue;
        }
        AppendItem(info.wID, text, (info.fState & MFS_CHECKED) != 0);
    }
    // The value -1 means the source has no default. Going by id still finds the right item when a
    // skipped entry has shifted the positions.
    if (defaultId != static_cast<UINT>(-1)) SetDefault(defaultId);
}

UINT BcMenu::Track(HWND owner, POINT at, UINT flags, bool returnOnly) {
    UseScale(SkinDialog::ScaleOf(owner));
    SetForegroundWindow(owner);
    const UINT chosen = static_cast<UINT>(
        TrackPopupMenuEx(menu_.Get(), flags | TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y, owner, nullptr));
    PostMessageW(owner, WM_NULL, 0, 0);
    if (chosen && !returnOnly) SendMessageW(owner, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
    return chosen;
}

// The incoming value is only compared as an address and not dereferenced, so foreign item data
// does no harm. The returned record remains owned by its menu.
BcMenu::Item* BcMenu::ItemOf(ULONG_PTR data) noexcept {
    std::lock_guard lock(gMenusLock);
    for (const BcMenu* menu : gMenus)
        for (const auto& item : menu->items_)
            if (reinterpret_cast<ULONG_PTR>(item.get()) == data && item->tag == kItemTag) return item.get();
    return nullptr;
}

HFONT BcMenu::Font(bool bold) const {
    const HFONT f = bold ? boldFont_.Get() : font_.Get();
    return f ? f : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

BOOL BcMenu::OnMeasureItem(MEASUREITEMSTRUCT& m, HWND owner) {
    // Owner-drawn controls arrive through the same structure, so the type is checked first. FALSE
    // tells the caller that the item is not one of ours.
    Item* item = m.CtlType == ODT_MENU ? ItemOf(m.itemData) : nullptr;
    if (!item) return FALSE;
    item->menu->Measure(*item, m, owner);
    return TRUE;
}

BOOL BcMenu::OnDrawItem(const DRAWITEMSTRUCT& d) {
    Item* item = d.CtlType == ODT_MENU ? ItemOf(d.itemData) : nullptr;
    if (!item) return FALSE;
    item->menu->Draw(*item, d);
    return TRUE;
}

void BcMenu::Measure(const Item& item, MEASUREITEMSTRUCT& m, HWND owner) const {
    if (item.separator) {
        m.itemWidth = 1;
        m.itemHeight = static_cast<UINT>(metrics_.separatorHeight);
        return;
    }
    tw3::win32::WindowDc dc(owner);
    tw3::win32::SelectedObject selected(dc.Get(), Font(item.isDefault));
    RECT box{};
    DrawTextW(dc.Get(), item.text.c_str(), -1, &box, DT_SINGLELINE | DT_CALCRECT | DT_EXPANDTABS);
    m.itemWidth = static_cast<UINT>(MenuItemWidth(box.right - box.left + (item.isDefault ? 1 : 0), metrics_));
    m.itemHeight =
        static_cast<UINT>(std::max<LONG>(metrics_.itemHeight, box.bottom - box.top + ScaleLength(6, scale_)));
}

void BcMenu::Draw(const Item& item, const DRAWITEMSTRUCT& d) const {
    const MenuPalette p = PaletteFor(look_);
    const bool sys = p.systemColours;
    const bool selected = (d.itemState & ODS_SELECTED) && !item.separator;
    const bool disabled = (d.itemState & (ODS_GRAYED | ODS_DISABLED)) != 0;
    const HDC dc = d.hDC;
    RECT r = d.rcItem;
    tw3::win32::UniqueBrush back(CreateSolidBrush(Pick(sys, COLOR_MENU, p.background)));
    FillRect(dc, &r, back.Get());
    if (!sys) {
        RECT gutter{r.left, r.top, r.left + metrics_.gutterWidth, r.bottom};
        tw3::win32::UniqueBrush g(CreateSolidBrush(p.gutter));
        FillRect(dc, &gutter, g.Get());
    }
    if (item.separator) {
        RECT line{r.left + (sys ? 2 : metrics_.gutterWidth + 2), (r.top + r.bottom) / 2, r.right - 2,
                  (r.top + r.bottom) / 2 + 1};
        tw3::win32::UniqueBrush b(CreateSolidBrush(Pick(sys, COLOR_GRAYTEXT, p.separator)));
        FillRect(dc, &line, b.Get());
        return;
    }
    if (selected) {
        RECT s{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
        tw3::win32::UniqueBrush b(CreateSolidBrush(Pick(sys, COLOR_HIGHLIGHT, p.selectedBackground)));
        FillRect(dc, &s, b.Get());
    }
    const COLORREF ink = disabled   ? Pick(sys, COLOR_GRAYTEXT, p.disabledText)
                         : selected ? Pick(sys, COLOR_HIGHLIGHTTEXT, p.selectedText)
                                    : Pick(sys, COLOR_MENUTEXT, p.text);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ink);
    if (item.checked) {
        // A check mark drawn as two strokes, in the text colour, centred in the gutter.
        const auto at = [this](int v) { return ScaleLength(v, scale_); };
        tw3::win32::UniquePen pen(CreatePen(PS_SOLID, at(2), ink));
        tw3::win32::SelectedObject usePen(dc, pen.Get());
        const int cx = r.left + metrics_.gutterWidth / 2, cy = (r.top + r.bottom) / 2;
        MoveToEx(dc, cx - at(5), cy, nullptr);
        LineTo(dc, cx - at(2), cy + at(3));
        LineTo(dc, cx + at(5), cy - at(4));
    }
    tw3::win32::SelectedObject font(dc, Font(item.isDefault));
    RECT text{r.left + metrics_.gutterWidth + 4, r.top, r.right - 4, r.bottom};
    DrawTextW(dc, item.text.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_EXPANDTABS);
    if (item.isDefault) {
        // The Chinese faces that stand in for the menu font often have no bold form, and then the
        // weight alone draws nothing heavier: a second pass one pixel on makes the default item
        // bold in any face.
        OffsetRect(&text, 1, 0);
        DrawTextW(dc, item.text.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_EXPANDTABS);
    }
}

} // namespace tw3::ui::win32
