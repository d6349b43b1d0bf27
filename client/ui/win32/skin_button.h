// A push button that paints itself from shared state sheets: the part of the chosen sheet that lies
// under the button, then optional (possibly rotated) text, then an optional after-paint hook.
// Picture, mark and redraw requests may come from any thread; those from another thread are posted
// to the button's own thread, so only that thread writes the button's state or paints it.
#pragma once

#include "client/ui/model/button_look.h"
#include "client/ui/model/rotated_text.h"
#include "client/ui/model/skin_values.h"
#include "client/ui/win32/state_sheet.h"
#include "client/ui/win32/window.h"

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tw3::ui::win32 {

using SheetLooks = Looks<const StateSheet*>;

class SkinButton : public Window {
public:
    using AfterPaint = std::function<void(HWND button, bool normalPicture)>;

    // Makes the button owner-drawn; false when it cannot be subclassed.
    bool Subclass(HWND button) noexcept;

    // Each marks the button for its next paint only when it changes what the button shows; they
    // never paint by themselves. Redraw paints at once.
    void SetPlaceAndPictures(int srcX, int srcY, const SheetLooks& looks);
    void SetPictures(const SheetLooks& looks);
    void SetMarked(bool marked, bool redraw);
    void Redraw() noexcept;
    // The window text the button draws; on the button's own thread.
    void SetCaption(std::wstring_view text);

    void SetText(bool drawText, int points, std::wstring face, COLORREF colour, UINT format);
    void SetTextInsets(const TextInsets& insets);
    void SetRotation(int escapement, bool rotated);
    void SetAfterPaint(AfterPaint hook) { afterPaint_ = std::move(hook); }
    void SetTooltip(std::wstring text, bool activate);

    // For the tests and the probe: what the button would show now.
    Look CurrentLook() const noexcept;
    bool Marked() const noexcept { return marked_; }
    bool Hovering() const noexcept { return hovering_; }

    bool OnReflected(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    bool PreTranslate(MSG& message) override;

protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnDetached() override;

private:
    struct Change {
        enum Kind { PlaceAndPictures, Pictures, Mark, RedrawOnly } kind = RedrawOnly;
        SheetLooks looks{};
        int srcX = 0, srcY = 0;
        bool marked = false, redraw = true;
    };
    void Apply(const Change& change);
    void Post(const Change& change);
    void Paint(HDC dc);
    HFONT TextFont(); // made once for the caption's look and the button's scale
    void ShowTooltip();

    SheetLooks looks_{};
    const StateSheet* lastDrawn_ = nullptr;
    bool hovering_ = false, tracking_ = false, pressedNow_ = false, marked_ = false;
    int srcX_ = 0, srcY_ = 0;
    bool drawText_ = false;
    int points_ = 8;
    std::wstring face_ = L"Tahoma";
    COLORREF colour_ = RGB(0, 0, 0);
    UINT format_ = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    TextInsets insets_{};
    int escapement_ = 0;
    bool rotated_ = false;
    tw3::win32::UniqueFont textFont_;
    int textFontScale_ = 0;
    AfterPaint afterPaint_;
    std::wstring tooltipText_;
    bool tooltipActive_ = false;
    HWND tooltip_ = nullptr;
    int tooltipScale_ = 100; // the scale the tip's font was made for
    tw3::win32::UniqueFont tooltipFont_;
    std::mutex pendingLock_; // changes from other threads, applied on the button's own
    std::vector<Change> pending_;
};

// Places the button by [section] key (x,y,w,h) without repainting and shows the sheets from (x, y).
void ReadButtonRect(SkinButton& button, const SkinSource& ini, std::wstring_view section, std::wstring_view key,
                    const SheetLooks& looks);
// An arrow: placed by the first key, its picture point the first two numbers of the second key,
// one sheet for all five looks.
void ReadArrowRect(SkinButton& button, const SkinSource& ini, std::wstring_view section, std::wstring_view key,
                   std::wstring_view section2, std::wstring_view key2, const StateSheet* sheet);
// Moves any control by [section] key, nothing else.
void PlaceControl(HWND control, const SkinSource& ini, std::wstring_view section, std::wstring_view key);

} // namespace tw3::ui::win32
