#include "client/ui/win32/state_sheet.h"

#include "client/ui/model/skin_values.h"

#include <algorithm>

namespace tw3::ui::win32 {
namespace {
constexpr COLORREF kBlankSheet = RGB(40, 42, 46);
constexpr int kSheetMargin = 100;
} // namespace

StateSheet::~StateSheet() {
    // A bitmap cannot be deleted while selected, and bitmap_ is destroyed before dc_, so the
    // original goes back first.
    if (dc_ && original_) SelectObject(dc_.Get(), original_);
}

bool StateSheet::Draw(HWND window, const std::wstring& path) {
    if (dc_) {
        SelectObject(dc_.Get(), original_);
        dc_.Reset();
        bitmap_.Reset();
        decoded_ = false;
    }
    source_.clear();
    RECT client{};
    GetClientRect(window, &client);
    const int w = client.right + kSheetMargin;
    const int h = client.bottom + kSheetMargin;
    tw3::win32::WindowDc screen(window);
    if (!screen) return false;
    dc_.Reset(CreateCompatibleDC(screen.Get()));
    bitmap_.Reset(CreateCompatibleBitmap(screen.Get(), w, h));
    if (!dc_ || !bitmap_) {
        dc_.Reset();
        bitmap_.Reset();
        return false;
    }
    original_ = SelectObject(dc_.Get(), bitmap_.Get());
    source_ = path;
    tw3::win32::UniqueBrush blank(CreateSolidBrush(kBlankSheet));
    const RECT all{0, 0, w, h};
    FillRect(dc_.Get(), &all, blank.Get());

    Gdiplus::GpImage* image = nullptr;
    if (Gdiplus::DllExports::GdipLoadImageFromFile(path.c_str(), &image) != Gdiplus::Ok || !image) return true;
    UINT iw = 0, ih = 0;
    Gdiplus::DllExports::GdipGetImageWidth(image, &iw);
    Gdiplus::DllExports::GdipGetImageHeight(image, &ih);
    Gdiplus::GpGraphics* graphics = nullptr;
    if (Gdiplus::DllExports::GdipCreateFromHDC(dc_.Get(), &graphics) == Gdiplus::Ok && graphics) {
        const INT cw = std::min<INT>(w, static_cast<INT>(iw));
        const INT ch = std::min<INT>(h, static_cast<INT>(ih));
        decoded_ =
            Gdiplus::DllExports::GdipDrawImageRectRectI(graphics, image, 0, 0, cw, ch, 0, 0, cw, ch, Gdiplus::UnitPixel,
                                                        nullptr, nullptr, nullptr) == Gdiplus::Ok;
        Gdiplus::DllExports::GdipDeleteGraphics(graphics);
    }
    Gdiplus::DllExports::GdipDisposeImage(image);
    return true;
}

std::wstring ProgramFolder() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD copied = GetModuleFileNameW(nullptr, buffer, MAX_PATH + 1);
    // A path that does not fit makes copied equal the buffer size, which is why both go to the
    // helper.
    return FolderOfModulePath(std::wstring_view(buffer, MAX_PATH + 1), copied, MAX_PATH + 1).value_or(L"");
}

} // namespace tw3::ui::win32

namespace tw3::ui::win32 {

std::optional<std::wstring> ProgramFile(std::wstring_view relative) {
    const std::wstring folder = ProgramFolder();
    if (folder.empty()) return std::nullopt;
    return JoinSkinPath(folder, relative);
}

} // namespace tw3::ui::win32
