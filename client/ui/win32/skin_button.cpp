#include "client/ui/win32/skin_button.h"

#include "client/ui/model/display_scale.h"
#include "client/ui/win32/layer_messages.h"
#include "client/ui/win32/skin_dialog.h"
#include "client/ui/win32/window_scale.h"

namespace tw3::ui::win32 {
namespace {
constexpr DWORD kHoverTimeMs = 1;
constexpr int kTooltipDelayMs = 2000;
constexpr LONG kMinTipTextPixels = 12;
} // namespace

bool SkinButton::Subclass(HWND button) noexcept {
    if (!Attach(button)) return false;
    const LONG_PTR style = GetWindowLongPtrW(button, GWL_STYLE);
    // The button type is a number in the low bits, not a set of flags, so the old one must be
    // cleared first: type 6 or-ed with BS_OWNERDRAW (0xB) would give 0xF.
    SetWindowLongPtrW(button, GWL_STYLE, (style & ~static_cast<LONG_PTR>(BS_TYPEMASK)) | BS_OWNERDRAW);
    return true;
}

// A change to what the button already shows draws nothing. A real change only marks the button
// for painting: its owner paints every changed button in one pass (or the next WM_PAINT does),
// rather than each button painting on its own as it changes.
void SkinButton::Apply(const Change& c) {
    bool changed = true;
    switch (c.kind) {
    case Change::PlaceAndPictures:
    case Change::Pictures: {
        const bool place = c.kind == Change::PlaceAndPictures;
        changed = looks_ != c.looks || (place && (srcX_ != c.srcX || srcY_ != c.srcY));
        if (!changed) break;
        if (place) srcX_ = c.srcX, srcY_ = c.srcY;
        looks_ = c.looks;
        hovering_ = pressedNow_ = tracking_ = false;
        break;
    }
    case Change::Mark:
        changed = marked_ != c.marked;
        marked_ = c.marked;
        break;
    case Change::RedrawOnly: break;
    }
    if (changed && c.redraw && Handle()) InvalidateRect(Handle(), nullptr, FALSE);
}

void SkinButton::Post(const Change& c) {
    if (!Handle()) return;
    if (OnOwnThread()) return Apply(c);
    bool wake = false;
    {
        std::lock_guard lock(pendingLock_);
        wake = pending_.empty();
        pending_.push_back(c);
    }
    if (wake) PostMessageW(Handle(), kButtonChangeMessage, 0, 0);
}

void SkinButton::SetPlaceAndPictures(int srcX, int srcY, const SheetLooks& looks) {
    Change c;
    c.kind = Change::PlaceAndPictures;
    c.srcX = srcX;
    c.srcY = srcY;
    c.looks = looks;
    Post(c);
}

void SkinButton::SetPictures(const SheetLooks& looks) {
    Change c;
    c.kind = Change::Pictures;
    c.looks = looks;
    Post(c);
}

void SkinButton::SetMarked(bool marked, bool redraw) {
    Change c;
    c.kind = Change::Mark;
    c.marked = marked;
    c.redraw = redraw;
    Post(c);
}

// UpdateWindow would make another thread wait for the paint, so from there the area is only marked
// invalid.
void SkinButton::Redraw() noexcept {
    if (!Handle()) return;
    if (!OnOwnThread()) {
        InvalidateRect(Handle(), nullptr, FALSE); // painted by the button's own thread
        return;
    }
    InvalidateRect(Handle(), nullptr, FALSE);
    UpdateWindow(Handle());
}

void SkinButton::SetText(bool drawText, int points, std::wstring face, COLORREF colour, UINT format) {
    drawText_ = drawText;
    points_ = points;
    face_ = std::move(face);
    colour_ = colour;
    format_ = format;
    textFont_.Reset();
    if (Handle()) InvalidateRect(Handle(), nullptr, FALSE);
}

void SkinButton::SetTextInsets(const TextInsets& insets) {
    insets_ = insets;
    if (Handle()) InvalidateRect(Handle(), nullptr, FALSE);
}

void SkinButton::SetRotation(int escapement, bool rotated) {
    escapement_ = escapement;
    rotated_ = rotated;
    textFont_.Reset();
    if (Handle()) InvalidateRect(Handle(), nullptr, FALSE);
}

void SkinButton::SetCaption(std::wstring_view text) {
    if (!Handle()) return;
    wchar_t now[261] = {};
    const int length = GetWindowTextW(Handle(), now, 261);
    if (std::wstring_view(now, static_cast<size_t>(length)) == text) return;
    SetWindowTextW(Handle(), std::wstring(text).c_str());
}

HFONT SkinButton::TextFont() {
    const int scale = SkinDialog::ScaleOf(Handle());
    if (!textFont_ || scale != textFontScale_) {
        textFont_.Reset(CreateFontW(FontHeightForPoints(points_, DpiOfScale(scale)), 0, escapement_, 0,
                                    TextWeight(rotated_), FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, face_.c_str()));
        textFontScale_ = scale;
    }
    return textFont_.Get();
}

void SkinButton::SetTooltip(std::wstring text, bool activate) {
    if (text == tooltipText_ && activate == tooltipActive_) return;
    tooltipText_ = std::move(text);
    tooltipActive_ = activate;
    if (tooltip_) {
        TOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.hwnd = Handle();
        tool.uId = 0;
        tool.lpszText = tooltipText_.data();
        SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
        SendMessageW(tooltip_, TTM_ACTIVATE, activate, 0);
    }
}

Look SkinButton::CurrentLook() const noexcept {
    return ChooseLook({Handle() && IsWindowEnabled(Handle()), pressedNow_, hovering_, marked_});
}

void SkinButton::Paint(HDC dc) {
    RECT client{};
    GetClientRect(Handle(), &client);
    const Look look = CurrentLook();
    const StateSheet* sheet = looks_[look];
    lastDrawn_ = sheet;
    if (sheet && sheet->Ready()) BitBlt(dc, 0, 0, client.right, client.bottom, sheet->Dc(), srcX_, srcY_, SRCCOPY);
    if (drawText_) {
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, colour_);
        tw3::win32::SelectedObject selected(dc, TextFont());
        wchar_t text[261] = {};
        const int length = GetWindowTextW(Handle(), text, 261);
        TextRect r = InsetRect({client.left, client.top, client.right, client.bottom}, insets_);
        if (rotated_) {
            SIZE extent{};
            GetTextExtentPoint32W(dc, text, length, &extent);
            r = RotatedTextRect(r, extent.cx, extent.cy, escapement_);
        }
        RECT box{r.left, r.top, r.right, r.bottom};
        DrawTextW(dc, text, length, &box, format_ | (rotated_ ? DT_NOCLIP : 0));
    }
    if (afterPaint_) afterPaint_(Handle(), look == Look::Normal);
}

void SkinButton::ShowTooltip() {
    if (tooltipText_.empty()) return;
    const int scale = SkinDialog::ScaleOf(Handle());
    if (tooltip_ && scale != tooltipScale_) {
        // Moved to a monitor of another scale: the tip is made again with a font for it.
        DestroyWindow(tooltip_);
        tooltip_ = nullptr;
    }
    if (!tooltip_) {
        tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, Handle(), nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
        if (!tooltip_) return;
        // The tip's own font, no smaller than Chinese text stays legible at.
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof metrics;
        if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
            // The metrics are the system DPI's; the tip is drawn at the button's scale.
            LOGFONTW f = metrics.lfStatusFont;
            const int minPixels = ScaleLength(kMinTipTextPixels, scale);
            f.lfHeight = ScaleFontHeight(f.lfHeight, DpiOfWindow(nullptr), DpiOfScale(scale));
            if (f.lfHeight > -minPixels && f.lfHeight < minPixels) f.lfHeight = -minPixels;
            f.lfCharSet = DEFAULT_CHARSET;
            tooltipFont_.Reset(CreateFontIndirectW(&f));
            if (tooltipFont_) SendMessageW(tooltip_, WM_SETFONT, reinterpret_cast<WPARAM>(tooltipFont_.Get()), FALSE);
        }
        TOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.uFlags = 0; // mouse messages reach it through the relay before dispatch
        tool.hwnd = Handle();
        tool.uId = 0;
        GetClientRect(Handle(), &tool.rect);
        tool.lpszText = tooltipText_.data();
        SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
        SendMessageW(tooltip_, TTM_SETDELAYTIME, TTDT_AUTOMATIC, kTooltipDelayMs);
        tooltipScale_ = scale;
    }
    SendMessageW(tooltip_, TTM_ACTIVATE, TRUE, 0);
    SendMessageW(tooltip_, TTM_UPDATE, 0, 0);
}

bool SkinButton::OnReflected(UINT message, WPARAM, LPARAM lParam, LRESULT& result) {
    if (message != WM_DRAWITEM) return false;
    const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    // Paint picks the look from pressedNow_, so the flag must be taken from this item first.
    pressedNow_ = (item.itemState & ODS_SELECTED) != 0;
    Paint(item.hDC);
    result = TRUE;
    return true;
}

bool SkinButton::PreTranslate(MSG& message) {
    // Fast clicks each count as a click rather than a double click.
    if (message.message == WM_LBUTTONDBLCLK && message.hwnd == Handle()) message.message = WM_LBUTTONDOWN;
    // The tip gets a copy of the message, after the rewrite above, and the false result leaves the
    // original to normal dispatch.
    if (tooltip_) {
        MSG relay = message;
        SendMessageW(tooltip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relay));
    }
    return false;
}

LRESULT SkinButton::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case kButtonChangeMessage: {
        std::vector<Change> changes;
        {
            std::lock_guard lock(pendingLock_);
            changes.swap(pending_);
        }
        for (const Change& c : changes) Apply(c);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (!tracking_) {
            TRACKMOUSEEVENT track{sizeof track, TME_LEAVE | TME_HOVER, Handle(), kHoverTimeMs};
            tracking_ = TrackMouseEvent(&track) != FALSE;
        }
        break;
    case WM_MOUSEHOVER:
        hovering_ = true;
        InvalidateRect(Handle(), nullptr, FALSE);
        ShowTooltip();
        break;
    case WM_MOUSELEAVE:
        tracking_ = hovering_ = false;
        if (tooltip_) SendMessageW(tooltip_, TTM_POP, 0, 0); // no tip left over a button the pointer left
        InvalidateRect(Handle(), nullptr, FALSE);
        break;
    case WM_ERASEBKGND: return 1;
    case WM_SETTEXT: {
        // The button class paints a new text there and then; ours is drawn with the next paint,
        // together with whatever else changed.
        const LRESULT set = DefWindowProcW(Handle(), message, wParam, lParam);
        InvalidateRect(Handle(), nullptr, FALSE);
        return set;
    }
    case WM_GETFONT:
        // The font of the caption it draws; none when the caption is in its pictures.
        return reinterpret_cast<LRESULT>(drawText_ ? TextFont() : nullptr);
    case WM_DESTROY:
        if (tooltip_) DestroyWindow(tooltip_), tooltip_ = nullptr;
        break;
    default: break;
    }
    return Default(message, wParam, lParam);
}

void SkinButton::OnDetached() { tooltip_ = nullptr; }

void ReadButtonRect(SkinButton& button, const SkinSource& ini, std::wstring_view section, std::wstring_view key,
                    const SheetLooks& looks) {
    // The qualified name calls the model's parser rather than this function. Its x and y serve
    // twice, as place in the window and as picture point, so the sheet must be laid out like the
    // window.
    const ButtonRect r = ui::ReadButtonRect(ini, section, key);
    MoveWindow(button.Handle(), r.x, r.y, r.w, r.h, FALSE);
    button.SetPlaceAndPictures(r.x, r.y, looks);
}

void ReadArrowRect(SkinButton& button, const SkinSource& ini, std::wstring_view section, std::wstring_view key,
                   std::wstring_view section2, std::wstring_view key2, const StateSheet* sheet) {
    const ButtonRect r = ui::ReadButtonRect(ini, section, key);
    MoveWindow(button.Handle(), r.x, r.y, r.w, r.h, FALSE);
    const ButtonRect from = ui::ReadButtonRect(ini, section2, key2);
    button.SetPlaceAndPictures(from.x, from.y, SheetLooks::All(sheet));
}

void PlaceControl(HWND control, const SkinSource& ini, std::wstring_view section, std::wstring_view key) {
    const ButtonRect r = ui::ReadButtonRect(ini, section, key);
    // A negative height also takes away the width: a rectangle of 80 by -1 is passed on as 0 by
    // -1.
    MoveWindow(control, r.x, r.y, r.h >= 0 ? r.w : 0, r.h, FALSE);
}

} // namespace tw3::ui::win32
