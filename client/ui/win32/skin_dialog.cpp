#include "client/ui/win32/skin_dialog.h"

#include "client/ui/model/display_scale.h"
#include "client/ui/model/skin_values.h"
#include "client/ui/model/window_texts.h"
#include "client/ui/win32/pictures.h"
#include "client/ui/win32/prompts.h"
#include "client/ui/win32/state_sheet.h"
#include "client/ui/win32/window_scale.h"
#include "common/utf16.h"

namespace tw3::ui::win32 {

SkinDialog::SkinDialog(UINT templateId, HWND parent, std::wstring iniPath, MissingSkin onMissing) noexcept
    : Dialog(templateId, parent), baseIniPath_(iniPath), ini_(iniPath), skinFolder_(FolderOfPath(iniPath)),
      onMissing_(onMissing) {}

std::wstring SkinDialog::SkinFile(std::wstring_view file) const {
    return ProgramFile(SkinFileAtScale(file, scale_)).value_or(L"");
}

int SkinDialog::ScaleOf(HWND window) noexcept {
    if (const auto* skinned = dynamic_cast<const SkinDialog*>(Dialog::FromHandle(GetAncestor(window, GA_ROOT))))
        return skinned->scale_;
    return ScaleOfWindow(window);
}

BOOL SkinDialog::OnInitDialog() {
    KeepDialogScalingOurs(Handle());
    if (const auto font = reinterpret_cast<HFONT>(SendMessageW(Handle(), WM_GETFONT, 0, 0)))
        if (GetObjectW(font, sizeof templateFont_, &templateFont_)) templateDpi_ = DpiOfWindow(Handle());
    scale_ = ScaleOfWindow(Handle());
    ini_.SetPath(SkinFileAtScale(baseIniPath_, scale_));
    skinFolder_ = FolderOfPath(ini_.Path());
    ApplyFont();
    if (ApplySkin(false)) return TRUE;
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

bool SkinDialog::ApplySkin(bool shown) {
    busy_ = true;
    const ScreenPictures names = ReadScreenPictures(ini_, skinFolder_);
    tw3::win32::UniqueBitmap background, mask;
    if (names.background) background = LoadPictureFile(*names.background);
    if (names.mask) mask = LoadPictureFile(*names.mask);
    // Without its pictures' names the INI itself is missing or damaged.
    if (!names.background || !names.mask) unreadable_ = ini_.Path();
    else if (!background) unreadable_ = *names.background;
    else if (!mask) unreadable_ = *names.mask;
    if (!background || !mask) {
        // A change of scale whose skin cannot be read keeps the skin it has.
        if (!shown) DeleteBitmaps();
        busy_ = false;
        return false;
    }
    DeleteBitmaps();
    background_ = std::move(background);
    mask_ = std::move(mask);
    BITMAP info{};
    GetObjectW(background_.Get(), sizeof info, &info);
    backgroundSize_ = {info.bmWidth, info.bmHeight};
    // The picture is the window: no frame, so the window rectangle is the client rectangle.
    SetWindowPos(Handle(), HWND_TOP, 0, 0, info.bmWidth, info.bmHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | (shown ? 0 : SWP_HIDEWINDOW));
    if (tw3::win32::UniqueRegion region = RegionFromMask(mask_.Get(), RGB(255, 255, 255), 0)) {
        if (SetWindowRgn(Handle(), region.Get(), TRUE)) (void)region.Release(); // the window owns it now
    }
    busy_ = false;
    return true;
}

// The controls take the template's font made for the scale's DPI rather than the monitor's own, so
// that text measured against the painted skin keeps its proportions at a DPI between two scales.
void SkinDialog::ApplyFont() {
    if (!templateDpi_) return;
    LOGFONTW f = templateFont_;
    f.lfHeight = ScaleFontHeight(f.lfHeight, templateDpi_, DpiOfScale(scale_));
    tw3::win32::UniqueFont scaled;
    if (f.lfHeight != templateFont_.lfHeight) {
        scaled.Reset(CreateFontIndirectW(&f));
        if (!scaled) return;
    }
    const auto font = scaled ? scaled.Get() : reinterpret_cast<HFONT>(SendMessageW(Handle(), WM_GETFONT, 0, 0));
    if (!scaled && !font_) return; // the template's own font, as created
    for (HWND child = GetWindow(Handle(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    font_ = std::move(scaled); // the old one is no longer selected into any control
}

void SkinDialog::ChangeScale(int dpi, const RECT& suggested) {
    const int scale = ScaleForDpi(dpi);
    if (scale != scale_) {
        const int old = scale_;
        scale_ = scale;
        ini_.SetPath(SkinFileAtScale(baseIniPath_, scale_));
        const std::wstring oldFolder = skinFolder_;
        skinFolder_ = FolderOfPath(ini_.Path());
        if (!ApplySkin(true) || !OnScaleChanged()) {
            scale_ = old;
            ini_.SetPath(SkinFileAtScale(baseIniPath_, scale_));
            skinFolder_ = oldFolder;
            (void)OnScaleChanged();
        } else {
            ApplyFont();
        }
    }
    // The window is its picture: the suggested place with the size the skin of the scale has.
    SetWindowPos(Handle(), nullptr, suggested.left, suggested.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
}

HBRUSH SkinDialog::SeeThrough(HWND control, HDC dc, COLORREF text) {
    SetTextColor(dc, text);
    SetBkMode(dc, TRANSPARENT);
    if (!backgroundBrush_ && background_) backgroundBrush_.Reset(CreatePatternBrush(background_.Get()));
    if (!backgroundBrush_) return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, Handle(), reinterpret_cast<POINT*>(&r), 2);
    // The pattern starts at the brush origin, so shifting it by the control's place lines it up:
    // for a control at (120, 40) the origin becomes (-120, -40) and its first pixel shows picture
    // pixel (120, 40).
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
    case WM_DPICHANGED: ChangeScale(DpiOfChange(wParam), *reinterpret_cast<const RECT*>(lParam)); return TRUE;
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
