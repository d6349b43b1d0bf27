#include "client/ui/main_window/win32/about_box.h"

#include <functional>
#include <string>

#include "client/ui/main_window/no_driver_mode.h"
#include "client/ui/win32/dialog.h"
#include "client/ui/win32/hyperlink.h"
#include "common/client_names.h"
#include "common/utf16.h"

namespace tw3::ui {

class AboutBox::Window final : public win32::Dialog {
public:
    Window(HWND parent, bool noDriver, std::function<void()> gone)
        : Dialog(100, parent), noDriver_(noDriver), gone_(std::move(gone)) {}

private:
    BOOL OnInitDialog() override {
        if (noDriver_) {
            wchar_t name[128] = {};
            GetWindowTextW(Item(kProductLine), name, 128);
            SetWindowTextW(Item(kProductLine), ToWString(WithModeNote(FromWString(name), true)).c_str());
        }
        link_.Subclass(Item(1124), ToWString(kMakerWebAddress));
        SetWindowTextW(Item(1124), ToWString(kMakerWebAddress).c_str());
        return TRUE;
    }
    void OnOK() override { Close(); }
    void OnCancel() override { Close(); }
    void OnDestroy() override { gone_(); }
    void Close() {
        if (!DestroyWindow(Handle())) ShowWindow(Handle(), SW_HIDE);
    }

    static constexpr int kProductLine = 1125;
    bool noDriver_;
    win32::Hyperlink link_;
    std::function<void()> gone_;
};

AboutBox::AboutBox() = default;
AboutBox::~AboutBox() = default;

void AboutBox::Show(HWND parent, bool noDriver) {
    if (shown_) return;
    window_ = std::make_unique<Window>(parent, noDriver, [this] { shown_ = false; });
    shown_ = true;
    if (!window_->Create()) {
        shown_ = false;
        return;
    }
    ShowWindow(window_->Handle(), SW_SHOW);
}

void AboutBox::Close() noexcept {
    if (shown_ && window_->Handle()) DestroyWindow(window_->Handle());
    shown_ = false;
}

} // namespace tw3::ui
