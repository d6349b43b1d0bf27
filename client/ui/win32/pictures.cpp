#include "client/ui/win32/pictures.h"

#include "client/ui/model/region_runs.h"

#include <vector>

namespace tw3::ui::win32 {
namespace {

// Larger than any skin picture; a bigger file is not read into memory whole.
constexpr LONGLONG kMaxPictureBytes = 64LL << 20;

// Lets the Unique owner hold a COM pointer by giving up one reference at the end. Release returns
// the remaining count, not a success code, so Close answers true regardless.
template <typename T>
struct ComRelease {
    using Type = T*;
    static Type Invalid() noexcept { return nullptr; }
    static bool Close(Type p) noexcept { return p->Release(), true; }
};
template <typename T>
using ComPtr = tw3::win32::Unique<ComRelease<T>>;

struct GlobalBlock {
    using Type = HGLOBAL;
    static Type Invalid() noexcept { return nullptr; }
    // GlobalFree returns null on success and the handle itself on failure.
    static bool Close(Type h) noexcept { return GlobalFree(h) == nullptr; }
};

} // namespace

GdiplusSession::GdiplusSession() noexcept {
    Gdiplus::GdiplusStartupInput input;
    // A zero token marks a failed start, and the destructor then skips the shutdown.
    if (Gdiplus::GdiplusStartup(&token_, &input, nullptr) != Gdiplus::Ok) token_ = 0;
}

GdiplusSession::~GdiplusSession() {
    if (token_) Gdiplus::GdiplusShutdown(token_);
}

tw3::win32::UniqueBitmap LoadPictureFile(const std::wstring& path) {
    tw3::win32::UniqueFile file(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size{};
    // The upper limit, 67,108,864 bytes, also keeps the narrowing to DWORD here and to LONG for
    // OleLoadPicture exact.
    if (!file || !GetFileSizeEx(file.Get(), &size) || size.QuadPart <= 0 || size.QuadPart > kMaxPictureBytes) return {};
    const DWORD bytes = static_cast<DWORD>(size.QuadPart);
    // CreateStreamOnHGlobal needs a movable block, which is why the memory is locked just for the
    // read.
    tw3::win32::Unique<GlobalBlock> block(GlobalAlloc(GMEM_MOVEABLE, bytes));
    if (!block) return {};
    void* memory = GlobalLock(block.Get());
    if (!memory) return {};
    DWORD read = 0;
    const BOOL ok = ReadFile(file.Get(), memory, bytes, &read, nullptr);
    GlobalUnlock(block.Get());
    if (!ok || read != bytes) return {};

    ComPtr<IStream> stream;
    // TRUE makes the stream free the block when it is released. Ownership is given up only after
    // success; on failure the block's own owner still frees it.
    if (FAILED(CreateStreamOnHGlobal(block.Get(), TRUE, stream.Out()))) return {};
    (void)block.Release(); // the stream frees it now
    ComPtr<IPicture> picture;
    if (FAILED(OleLoadPicture(stream.Get(), static_cast<LONG>(bytes), FALSE, IID_IPicture,
                              reinterpret_cast<void**>(picture.Out()))))
        return {};
    OLE_HANDLE handle = 0;
    short type = 0;
    // Icons and metafiles load as pictures too, but their handles are not bitmaps and must not
    // reach CopyImage as such.
    if (FAILED(picture.Get()->get_Type(&type)) || type != PICTYPE_BITMAP || FAILED(picture.Get()->get_Handle(&handle)))
        return {};
    // The picture deletes its own bitmap when released: keep a copy.
    return tw3::win32::UniqueBitmap(static_cast<HBITMAP>(
        CopyImage(reinterpret_cast<HBITMAP>(static_cast<UINT_PTR>(handle)), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
}

tw3::win32::UniqueRegion RegionFromMask(HBITMAP mask, COLORREF colour, COLORREF tolerance) {
    BITMAP info{};
    if (!mask || !GetObjectW(mask, sizeof info, &info) || info.bmWidth <= 0 || info.bmHeight <= 0) return {};
    tw3::win32::UniqueMemoryDc source(CreateCompatibleDC(nullptr));
    tw3::win32::UniqueMemoryDc copy(CreateCompatibleDC(nullptr));
    if (!source || !copy) return {};

    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = info.bmWidth;
    bmi.bmiHeader.biHeight = info.bmHeight; // positive: stored bottom-up
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    tw3::win32::UniqueBitmap dib(CreateDIBSection(copy.Get(), &bmi, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!dib || !bits) return {};
    {
        tw3::win32::SelectedObject intoCopy(copy.Get(), dib.Get());
        tw3::win32::SelectedObject intoSource(source.Get(), mask);
        BitBlt(copy.Get(), 0, 0, info.bmWidth, info.bmHeight, source.Get(), 0, 0, SRCCOPY);
        GdiFlush();
    }

    const std::ptrdiff_t stride = ui::RowStride32(info.bmWidth);
    const ui::PixelRows rows{static_cast<const uint8_t*>(bits) + (info.bmHeight - 1) * stride, -stride, info.bmWidth,
                             info.bmHeight};
    const ui::TransparentRange range = ui::TransparentRangeOf(colour, tolerance);
    // A mask too fine for the display is drawn coarser (rows merged into bands) rather than refused
    // by it; one that stays too fine even then is taken as damaged: the window keeps its rectangle.
    const int band = ui::BandHeightWithin(rows, range, ui::kMaxRegionRuns);
    if (band == 0) return {};
    tw3::win32::UniqueRegion result;
    bool failed = false;
    std::vector<uint8_t> buffer;
    ui::CollectRuns(
        rows, range, ui::kRunsPerRegion,
        [&](const ui::RunBatch& batch) {
            if (failed) return;
            const std::size_t count = batch.rects.size();
            buffer.assign(sizeof(RGNDATAHEADER) + count * sizeof(RECT), 0);
            auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
            data->rdh.dwSize = sizeof(RGNDATAHEADER);
            data->rdh.iType = RDH_RECTANGLES;
            data->rdh.nCount = static_cast<DWORD>(count);
            data->rdh.nRgnSize = static_cast<DWORD>(count * sizeof(RECT));
            if (count) {
                SetRect(&data->rdh.rcBound, batch.bounds.left, batch.bounds.top, batch.bounds.right,
                        batch.bounds.bottom);
                auto* rects = reinterpret_cast<RECT*>(data->Buffer);
                for (std::size_t i = 0; i < count; ++i)
                    SetRect(&rects[i], batch.rects[i].left, batch.rects[i].top, batch.rects[i].right,
                            batch.rects[i].bottom);
            }
            tw3::win32::UniqueRegion part(count ? ExtCreateRegion(nullptr, static_cast<DWORD>(buffer.size()), data)
                                                : CreateRectRgn(0, 0, 0, 0));
            if (!part) {
                failed = true;
                return;
            }
            if (!result) result = std::move(part);
            else failed = CombineRgn(result.Get(), result.Get(), part.Get(), RGN_OR) == ERROR;
        },
        band);
    if (failed) return {};
    return result;
}

} // namespace tw3::ui::win32
