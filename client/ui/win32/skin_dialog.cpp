#include "client/ui/win32/skin_dialog.h"

#include "client/ui/model/skin_values.h"
#include "client/ui/model/window_texts.h"
#include "client/ui/win32/pictures.h"
#include "client/ui/win32/prompts.h"
#include "common/utf16.h"

namespace tw3::ui::win32 {

SkinDialog::SkinDialog(UINT templateId, HWND parent, std::wstring iniPath, MissingSkin onMissing) noexcept
    : Dialog(templateId, parent), ini_(iniPath), iniPath_(iniPath), skinFolder_(FolderOfPath(iniPath)),
      onMissing_(onMissing) {}

BOOL SkinDialog::OnInitDialog() {
    if (ApplySkin()) return TRUE;
    if (onMissing_ == MissingSkin::EndProcess) ExitProcess(0);
    try {
        ShowBox(GetWindow(Handle(), GW_OWNER), std::u16string(text::kSkinFileMissing) + FromWString(unreadable_),
                kMessageStyle);
    } catch (...) {
        // No memory for the message: the dialog is refused all the same.
    }
    Refuse();
    return FALSE;
}

bool SkinDialog::ApplySkin() {
    busy_ = true;
    const ScreenPictures names = ReadScreenPictures(ini_, skinFolder_);
    if (names.background) background_ = LoadPictureFile(*names.background);
    if (names.mask) mask_ = LoadPictureFile(*names.mask);
    // Without its pictures' names the INI itself is missing or damaged.
    if (!names.background || !names.mask) unreadable_ = iniPath_;
    else if (!background_) unreadable_ = *names.background;
    else if (!mask_) unreadable_ = *names.mask;
    if (!background_ || !mask_) {
        DeleteBitmaps();
        busy_ = false;
        return false;
    }
    BITMAP info{};
    GetObjectW(background_.Get(), sizeof info, &info);
    backgroundSize_ = {info.bmWidth, info.bmHeight};
    // The picture is the window: no frame, so the window rectangle is the client rectangle.
    SetWindowPos(Handle(), HWND_TOP, 0, 0, info.bmWidth, info.bmHeight, SWP_NOMOVE | SWP_HIDEWINDOW);
    if (tw3::win32::UniqueRegion region = RegionFromMask(mask_.Get(), RGB(255, 255, 255), 0)) {
        if (SetWindowRgn(Handle(), region.Get(), TRUE)) (void)region.Release(); // the window owns it now
    }
    busy_ = false;
    return true;
}

HBRUSH SkinDialog::SeeThrough(HWND control, HDC dc, COLORREF text) {
    SetTextColor(dc, text);
    SetBkMode(dc, TRANSPARENT);
    if (!backgroundBrush_ && background_) backgroundBrush_.Reset(CreatePatternBrush(background_.Get()));
    if (!backgroundBrush_) return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, Handle(), reinterpret_cast<POINT*>(&r), 2);
    SetBrushOrgEx(dc, -r.left, -r.top, nullptr);
    return backgroundBrush_.Get();
}

void SkinDialog::DeleteBitmaps() noexcept {
    backgroundBrush_.Reset();
    background_.Reset();
    mask_.Reset();
}

void SkinDialog::OnDestroy() { DeleteBitmaps(); }

INT_PTR SkinDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        const HDC dc = BeginPaint(Handle(), &ps);
        if (background_) {
            tw3::win32::UniqueMemoryDc memory(CreateCompatibleDC(dc));
            tw3::win32::SelectedObject selected(memory.Get(), background_.Get());
            BitBlt(dc, 0, 0, backgroundSize_.cx, backgroundSize_.cy, memory.Get(), 0, 0, SRCCOPY);
        }
        EndPaint(Handle(), &ps);
        return TRUE;
    }
    case WM_ERASEBKGND: SetWindowLongPtrW(Handle(), DWLP_MSGRESULT, 1); return TRUE;
    case WM_NCPAINT: return TRUE; // no frame
    case WM_LBUTTONDOWN:
        // A press on the background moves the window, as a press on a caption would.
        {
            POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            ClientToScreen(Handle(), &at);
            SendMessageW(Handle(), WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(at.x, at.y));
        }
        UpdateWindow(Handle());
        return TRUE;
    default: break;
    }
    const INT_PTR answer = Dialog::HandleMessage(message, wParam, lParam);
    if (message == WM_DESTROY) DeleteBitmaps();
    return answer;
}

} // namespace tw3::ui::win32
