// A small owner-drawn popup menu (text items with a check mark, one bold default item, separators),
// drawn in the look of the visual style Windows names in the registry, plainly when none is set.
// The window that tracks it routes WM_MEASUREITEM and WM_DRAWITEM of menus here (Dialog does).
#pragma once

#include "client/ui/model/menu_look.h"
#include "client/ui/win32/winapi.h"
#include "common/win32/owners.h"

#include <memory>
#include <string>
#include <vector>

namespace tw3::ui::win32 {

class BcMenu {
public:
    BcMenu();
    ~BcMenu();
    BcMenu(const BcMenu&) = delete;
    BcMenu& operator=(const BcMenu&) = delete;

    void Clear();
    void AppendItem(UINT id, std::wstring text, bool checked = false);
    void AppendSeparator();
    void SetDefault(UINT id);
    void SetDefaultPosition(std::size_t position);
    void Check(UINT id, bool checked);
    // Takes the items of a popup (a submenu of a menu resource, say) with their ids, texts, checks
    // and default item.
    void CopyFrom(HMENU popup);

    HMENU Handle() const noexcept { return menu_.Get(); }
    std::size_t Count() const noexcept { return items_.size(); }
    MenuLook CurrentLook() const noexcept { return look_; }

    // Shows the menu at `at` (screen) for `owner`: the owner comes to the foreground first and gets a
    // WM_NULL after, so that the menu closes when the user clicks elsewhere. The chosen command, 0
    // when none, is returned and also sent to the owner as WM_COMMAND unless `returnOnly`.
    UINT Track(HWND owner, POINT at, UINT flags = TPM_LEFTBUTTON | TPM_RIGHTBUTTON, bool returnOnly = false);

    // Owner-draw messages of any BcMenu's items; 0 when the item is not one of ours.
    static BOOL OnMeasureItem(MEASUREITEMSTRUCT& item, HWND owner);
    static BOOL OnDrawItem(const DRAWITEMSTRUCT& item);

    // The look named by the current user's visual style setting.
    static MenuLook LookFromRegistry();

private:
    struct Item {
        uint32_t tag;
        BcMenu* menu;
        UINT id;
        std::wstring text;
        bool separator, checked, isDefault;
    };
    static Item* ItemOf(ULONG_PTR data) noexcept;
    void Measure(const Item& item, MEASUREITEMSTRUCT& m, HWND owner) const;
    void Draw(const Item& item, const DRAWITEMSTRUCT& d) const;
    HFONT Font(bool bold) const;
    // Fonts and metrics for the owner's display scale (percent).
    void UseScale(int percent);

    tw3::win32::UniqueMenu menu_;
    std::vector<std::unique_ptr<Item>> items_; // stable addresses: the menu keeps them as item data
    MenuLook look_ = MenuLook::Plain;
    tw3::win32::UniqueFont font_, boldFont_;
    int scale_ = 100;
    MenuMetrics metrics_ = kMenuMetrics;
};

} // namespace tw3::ui::win32
